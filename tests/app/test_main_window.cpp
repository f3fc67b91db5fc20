// The main window: opening documents into tabs, the state that follows the current tab, and
// saving and closing with the unsaved-changes question.

#include "dialogs.h"
#include "dialogs/text_dialog.h"
#include "mupdf/stext.h"
#include "operations/spans.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "shell/app_main.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "shell/view_settings.h"
#include "test_main.h"
#include "window_harness.h"
#include "viewer/pdf_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include <memory>

namespace {

using dialogs::choose_file;
using dialogs::press;

// Builds a new QSettings on each call. Instances with the same organization and application names
// share their values inside one process, so what a test writes through one temporary object is
// seen through the next. QSettings cannot be copied; the return relies on the object being built
// directly in the caller.
QSettings store()
{
    return QSettings(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor"));
}

// Answers a message box with the button showing `text`, remembering the box's title and text.
std::function<void(QWidget*)> press_text(const QString& text, QString* seen = nullptr)
{
    // The text is captured by value but `seen` as a bare pointer, so the caller's string must
    // still be alive when the box comes up.
    return [text, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // QVERIFY and QFAIL return from this lambda alone: the test function goes on after the
        // dialog, though it is already marked as failed.
        QVERIFY(box);
        if (seen)
            *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        // The label is compared whole, so "Farklı kaydet…" must be given with its ellipsis. This
        // reaches buttons that have no standard button code to press by.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) {
                b->click();
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    };
}

} // namespace

// Drives a real window through its public methods, actions and child widgets, with modal dialogs
// answered by callbacks that are queued before the call that opens them. Each test starts with
// cleared settings and a new window, while the temporary folder is shared by the whole run, so
// files written by one test are still there in the next.
class TestMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Tests that need start-up files assign a second window here. The new one is built before the
    // old one is destroyed, so two exist for a moment.
    std::unique_ptr<MainWindow> window;

    // Writes the PDF again on each call, so a name used by several tests gets fresh content and
    // the page count asked for here.
    QString file(const QString& name, int pages = 3)
    {
        return fixtures::write_file(tmp.filePath(name), fixtures::make_pdf(pages));
    }
    // Asks the window anew each time and so follows a tab switch. Most tests dereference the
    // result directly, which needs a document to be open.
    DocumentTab* tab() const { return window->current_tab(); }

private slots:
    // Qt Test runs this before each test function and again before each data row. The settings are
    // cleared first, so that the window is built without a recent list or zoom preference left
    // from the test before.
    void init()
    {
        store().clear();
        window = std::make_unique<MainWindow>();
        window->show();
    }
    // Qt Test runs this after a failed test too, so it has to cope with whatever number of tabs,
    // changed or not, the test left open.
    void cleanup()
    {
        // close without questions
        while (window_harness::tabs(*window)->count()) {
            auto* t = qobject_cast<DocumentTab*>(window_harness::tabs(*window)->widget(0));
            // A modified document would bring up the unsaved-changes question, and with no answer
            // queued the modal box would hold up the run.
            t->model->set_modified(false);
            // Closing a tab shifts the others down, so index 0 is the next one until none is left.
            // The loop ends because close_tab takes the tab away.
            window->close_tab(0);
        }
        window.reset();
    }

    // The welcome page is no sight to flash before the files open; it comes when none does.
    void welcome_page_waits_for_the_files_and_comes_when_all_fail()
    {
        const QString missing = tmp.filePath(QStringLiteral("hiç.pdf"));
        // Replaces the window from init(), which had no files to wait for and is therefore of no
        // use here.
        window = std::make_unique<MainWindow>(QStringList{missing});
        QVERIFY(!window_harness::part<QWidget>(*window, "welcome"));
        QString seen;
        // The answer has to be queued before show(): the files are opened once the window is
        // shown, and the warning about the missing one is modal.
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        window->show();
        // QTRY_VERIFY runs the event loop until the condition holds. The page is looked up before
        // it is asked for visibility, because at first there is none.
        QTRY_VERIFY(window_harness::part<QWidget>(*window, "welcome") && window_harness::part<QWidget>(*window, "welcome")->isVisible());
        QCOMPARE(seen, QStringLiteral("Aç|Dosya bulunamadı:\n") + missing);
        QCOMPARE(window_harness::tabs(*window)->count(), 0);
    }

    void command_line_opens_files_over_the_shown_window()
    {
        const QString a = file("a.pdf"), b = file("b.pdf"), missing = tmp.filePath("yok.pdf");
        // The program name and the empty argument are dropped, but the missing file is kept:
        // reporting it is left to the window.
        QCOMPARE(command_line_files({"prog", a, missing, "", b}), (QStringList{a, missing, b}));
        window = std::make_unique<MainWindow>(QStringList{a, missing, b});
        QCOMPARE(window_harness::tabs(*window)->count(), 0); // nothing opens before the window is shown
        QString seen;
        // Starts as false, so the check below fails as well when the box never appears.
        bool over_the_window = false;
        dialogs::answer_next([&](QWidget* w) {
            // Looked at while the box is up: it must belong to this window, and the window must
            // already be on the screen by then.
            over_the_window = w->parentWidget() == window.get() && window->isVisible();
            press(QMessageBox::Ok, &seen)(w);
        });
        window->show();
        // Three names give two tabs: the missing file in the middle is reported and the one after
        // it still opens.
        QTRY_COMPARE(window_harness::tabs(*window)->count(), 2);
        QCOMPARE(seen, QStringLiteral("Aç|Dosya bulunamadı:\n") + missing);
        QVERIFY(over_the_window);
        QCOMPARE(tab()->model->title(), QStringLiteral("b.pdf"));
        // The failed file takes no place among the tabs, so b.pdf is at index 1 though it was
        // third in the list.
        QCOMPARE(window_harness::tabs(*window)->tabToolTip(1), b);
    }

    // The welcome page: its four commands, and at most eight recent files whose names, however
    // odd, show as they are and reach open_file unchanged.
    void welcome_page_buttons_and_recent_files()
    {
        QStringList texts;
        for (const QToolButton* button : window_harness::part<QWidget>(*window, "welcome")->findChildren<QToolButton*>()) {
            texts << button->text();
            QVERIFY(button->minimumWidth() >= 150 && button->minimumHeight() >= 44);
        }
        // An exact list comparison, so an added, missing or reordered button fails here.
        QCOMPARE(texts, (QStringList{"PDF Aç…", "Yeni boş belge", "PDF birleştir…", "Görsellerden PDF…"}));

        // The apostrophe, the ampersand and the angle brackets all have a meaning in HTML. Put
        // into the label's markup unescaped, they would break the link or vanish from the text.
        const QString odd = file("Ali'nin & <taslak>.pdf");
        QStringList stored{odd};
        // Eleven more names make twelve in all. With eight shown, these are the odd one and /yok/1
        // to /yok/7, so /yok/8 is the first that must be left out.
        for (int i = 1; i < 12; ++i)
            stored << QStringLiteral("/yok/%1.pdf").arg(i);
        store().setValue("recent", stored);
        // The list was changed directly in the settings, without the window taking part, so the
        // label is refilled by hand.
        window->_fill_welcome_recent();
        const QString html = window_harness::part<QLabel>(*window, "recent_files")->text();
        QCOMPARE(html.count(QStringLiteral("<a ")), 8);
        QVERIFY(!html.contains(QStringLiteral("/yok/8.pdf")));
        // Lets Qt's own rich text reader turn the markup back into plain text, which is how the
        // name looks to the user.
        QTextDocument shown;
        shown.setHtml(html);
        QVERIFY(shown.toPlainText().contains(QStringLiteral("Ali'nin & <taslak>.pdf")));
        // Takes the first link, which is the odd name, up to the closing quote. What is captured
        // is still escaped for HTML.
        const auto href = QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).match(html);
        QTextDocument target;
        // A second pass through the rich text reader resolves the escapes in the address, which
        // must then equal the path exactly.
        target.setHtml(href.captured(1));
        QCOMPARE(target.toPlainText(), odd);
        // Stands in for a mouse click on the link: the signal carries the path with its escapes
        // already resolved.
        emit window_harness::part<QLabel>(*window, "recent_files")->linkActivated(target.toPlainText());
        QCOMPARE(window_harness::tabs(*window)->count(), 1);
        QCOMPARE(*tab()->model->path(), odd);

        // the "Yeni boş belge" button works whatever the window enables
        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
        // click() also works on a button that is hidden but does nothing on a disabled one, so the
        // second tab shows that the button was enabled.
        for (QToolButton* button : window_harness::part<QWidget>(*window, "welcome")->findChildren<QToolButton*>())
            if (button->text() == QStringLiteral("Yeni boş belge"))
                button->click();
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
    }

    void recent_menu_and_clearing()
    {
        auto* recent_menu = window->findChild<QMenu*>(QStringLiteral("recent"));
        QVERIFY(recent_menu);
        // Calling the signal fills the menu as opening it would, without a popup that would have
        // to be closed again.
        recent_menu->aboutToShow();
        QCOMPARE(recent_menu->actions().size(), 1);
        QCOMPARE(recent_menu->actions().first()->text(), QStringLiteral("(boş)"));
        // The placeholder is an entry like any other to the menu, so it must be disabled or it
        // could be chosen as a file.
        QVERIFY(!recent_menu->actions().first()->isEnabled());

        store().setValue("recent", QStringList{"/a.pdf", "/b.pdf"});
        recent_menu->aboutToShow();
        QStringList texts;
        for (const QAction* action : recent_menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The menu is filled from scratch each time: the "(boş)" entry of the first round must be
        // gone.
        QCOMPARE(texts, (QStringList{"/a.pdf", "/b.pdf", "-", "Listeyi temizle"}));
        recent_menu->actions().last()->trigger();
        QCOMPARE(window->_recent(), QStringList());
        // Clearing has to reach both places that show the list, the stored setting and the label
        // on the welcome page.
        QCOMPARE(window_harness::part<QLabel>(*window, "recent_files")->text(), QString());
    }

    // Dropped files open in the order of the drop, the last one current; web links open nothing.
    void dropped_files_open()
    {
        const QString a = file("a.pdf"), b = file("b.pdf");
        QMimeData data;
        // The web link stands between the two files, so it is also seen that skipping it does not
        // stop the rest of the drop.
        data.setUrls({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://ornek.example/c.pdf")), QUrl::fromLocalFile(b)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once and leaves the event with the caller, so its accepted flag
        // can be read on the next line.
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
        QCOMPARE(window_harness::tabs(*window)->currentIndex(), 1);
        QCOMPARE(tab()->model->title(), QStringLiteral("b.pdf"));

        QMimeData text;
        text.setText(QStringLiteral("yalnızca metin"));
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Begins as refused, so that the flag can be true afterwards only if the window accepts
        // the drag itself.
        refused.setAccepted(false);
        QApplication::sendEvent(window.get(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    void go_to_page_offers_the_pages_there_are()
    {
        window->open_file(file("tek.pdf", 1));
        // Zero can never match the expected maximum, so a dialog that does not come up is noticed
        // below.
        int most = 0;
        QString label;
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            QVERIFY(dialog);
            most = dialog->intMaximum();
            label = dialog->labelText();
            dialog->reject();
        });
        // trigger() returns only after the modal dialog is closed, so both captured values are set
        // by the next line.
        window->action("view.go_to_page")->trigger();
        QCOMPARE(most, 1);
        QCOMPARE(label, QStringLiteral("Sayfa (1-1):"));
    }

    void opening_an_open_file_activates_its_tab()
    {
        const QString a = file("a.pdf"), b = file("b.pdf");
        window->open_file(a);
        window->open_file(b);
        // Both settings get marker values after the first two opens. If the third call went
        // through the normal opening path, it would replace them.
        store().setValue("last_dir", "/başka");
        store().setValue("recent", QStringList{"/x.pdf"});
        // The same file under another spelling: the "./" stays in the path, so comparing the plain
        // strings would open it a second time.
        window->open_file(tmp.filePath("./a.pdf"));
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
        QCOMPARE(window_harness::tabs(*window)->currentIndex(), 0);
        QCOMPARE(store().value("last_dir").toString(), QStringLiteral("/başka"));
        QCOMPARE(store().value("recent").toStringList(), QStringList{"/x.pdf"});
    }

    void recent_list_and_last_dir()
    {
        const QString a = file("a.pdf"), b = file("b.pdf");
        store().setValue("recent", QStringLiteral("/tek.pdf")); // a single element may come back as a string
        window->open_file(a);
        window->open_file(b);
        // Newest first, with the single stored string read as a list of one and kept at the end.
        QCOMPARE(window->_recent(), (QStringList{b, a, "/tek.pdf"}));
        QCOMPARE(store().value("last_dir").toString(), tmp.path());
        // Three entries are there already, so twenty more make 23 different names, of which the
        // newest 15 stay: /d/19.pdf down to /d/5.pdf.
        for (int i = 0; i < 20; ++i)
            window->_add_recent(QStringLiteral("/d/%1.pdf").arg(i));
        QCOMPARE(window->_recent().size(), 15);
        QCOMPARE(window->_recent().first(), QStringLiteral("/d/19.pdf"));
    }

    void missing_file_warns_and_leaves_recent()
    {
        const QString missing = tmp.filePath("silinmiş.pdf");
        // The second entry does not exist either, yet it must stay: only the file that was asked
        // for is taken off the list.
        store().setValue("recent", QStringList{missing, "/diğer.pdf"});
        QString seen;
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        window->open_file(missing);
        QCOMPARE(seen, QStringLiteral("Aç|Dosya bulunamadı:\n") + missing);
        QCOMPARE(window_harness::tabs(*window)->count(), 0);
        QCOMPARE(window->_recent(), QStringList{"/diğer.pdf"});
    }

    // The window refuses what the command line refuses: a sound page tree of no page is no
    // empty document but a damaged file.
    void unreadable_file_reports_and_opens_nothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("seen");
        QTest::newRow("not a PDF") << QByteArray("bu bir PDF değil")
                                   << QStringLiteral("Aç|Dosya açılamadı: bozuk.pdf — bu bir PDF dosyası değil");
        // This one is a readable PDF whose page tree is empty, so it passes as a PDF and must be
        // refused later, with the message for a damaged file.
        QTest::newRow("no page") << fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                            "<< /Type /Pages /Kids [] /Count 0 >>"})
                                 << QStringLiteral("Aç|Dosya hasarlı: bozuk.pdf — belgede okunabilen bir sayfa yok.");
    }
    void unreadable_file_reports_and_opens_nothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, seen);
        const QString bad = fixtures::write_file(tmp.filePath("bozuk.pdf"), content);
        // A marker: a file that could not be opened must not change the folder remembered for the
        // next dialog.
        store().setValue("last_dir", "/önce");
        QString shown;
        dialogs::answer_next(press(QMessageBox::Ok, &shown));
        window->open_file(bad);
        QCOMPARE(shown, seen);
        QCOMPARE(window_harness::tabs(*window)->count(), 0);
        QCOMPARE(store().value("last_dir").toString(), QStringLiteral("/önce"));
    }

    void password_loop()
    {
        const QString locked = fixtures::write_file(
            tmp.filePath("gizli.pdf"), fixtures::make_encrypted_pdf(2, "doğru", "sahip", PDF_PERM_PRINT));
        QString first, second, third;
        // The first attempt turns the question down, which must end the opening quietly, with
        // neither a tab nor an error box.
        dialogs::answer_next(dialogs::input(QString(), false, &first));
        window->open_file(locked);
        QCOMPARE(first, QStringLiteral("gizli.pdf parola korumalı.\nParola:"));
        QCOMPARE(window_harness::tabs(*window)->count(), 0);

        // Each string receives the text of the dialog being answered, so it shows the reaction to
        // the answer before it. The empty password counts as a wrong one: the second question
        // already says so.
        dialogs::answer_sequence({dialogs::input("", true, &first), dialogs::input("yanlış", true, &second),
                                  dialogs::input("doğru", true, &third)});
        window->open_file(locked);
        QCOMPARE(first, QStringLiteral("gizli.pdf parola korumalı.\nParola:"));
        QCOMPARE(second, QStringLiteral("Parola yanlış. Tekrar deneyin:"));
        QCOMPARE(third, QStringLiteral("Parola yanlış. Tekrar deneyin:"));
        QCOMPARE(window_harness::tabs(*window)->count(), 1);
        // The password that worked is kept with the document. value_or turns a missing one into an
        // empty string, so the comparison fails with a readable message.
        QCOMPARE(tab()->model->password().value_or(QString()), QStringLiteral("doğru"));
    }

    void converted_file_opens_as_unsaved_pdf()
    {
        const QString text = fixtures::write_file(tmp.filePath("notlar.txt"), "Merhaba dünya");
        window->open_file(text);
        QCOMPARE(window_harness::tabs(*window)->count(), 1);
        // modified from the start, on the tab as in the title
        QCOMPARE(window_harness::tabs(*window)->tabText(0), QStringLiteral("● notlar.pdf"));
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("● notlar.pdf — ")));
        // The PDF made from the text has no file of its own yet, so there is nothing to list as
        // recent.
        QVERIFY(window->_recent().isEmpty());

        // a second "notlar" from another folder: the tooltips tell the two apart
        const QString other = fixtures::write_file(tmp.filePath("eski/notlar.txt"), "Eski notlar");
        window->open_file(other);
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
        // Both tabs read the same, so the tooltips must show the source files and not the PDF
        // names.
        QCOMPARE(window_harness::tabs(*window)->tabText(1), QStringLiteral("● notlar.pdf"));
        QCOMPARE(window_harness::tabs(*window)->tabToolTip(0), text);
        QCOMPARE(window_harness::tabs(*window)->tabToolTip(1), other);
    }

    void open_dialog_offers_webp_and_every_file()
    {
        QStringList filters;
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            filters = dialog->nameFilters();
            dialog->reject();
        });
        window->open_dialog();
        QCOMPARE(filters.size(), 3);
        QVERIFY(filters.first().startsWith(QStringLiteral("Desteklenen dosyalar (")));
        // The spaces on both sides make sure that this is a whole pattern of its own within the
        // list.
        QVERIFY(filters.first().contains(QStringLiteral(" *.webp ")));
        QCOMPARE(filters.last(), QStringLiteral("Tüm dosyalar (*)"));
    }

    void default_zoom_setting()
    {
        store().setValue("default_zoom", "%100");
        window->open_file(file("a.pdf"));
        // Gives any delayed fitting time to happen. Without the wait, the zoom could still be
        // changed after the check had passed.
        QTest::qWait(120);
        QCOMPARE(tab()->view->zoom(), 1.0);
        QCOMPARE(window_harness::part<QComboBox>(*window, "zoom")->currentText(), QStringLiteral("%100"));

        // The preference is read when a document opens, so this applies to the second file.
        store().remove("default_zoom"); // fit to width
        window->open_file(file("b.pdf"));
        // Fitting may come after open_file returns, so the mode is polled instead of being checked
        // once.
        QTRY_VERIFY(tab()->view->fit_mode() == FitMode::WIDTH);
        QCOMPARE(window_harness::part<QComboBox>(*window, "zoom")->currentText(),
                 QLatin1Char('%') + QString::number(tab()->view->zoom() * 100, 'f', 0));
    }

    // What the preference stored stays readable, and each choice is written back as it was.
    void default_zoom_texts_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no key
        QTest::addColumn<DefaultZoom>("read");
        QTest::addColumn<QString>("written");
        QTest::newRow("no key") << QVariant() << DefaultZoom::FIT_WIDTH << "Genişliğe sığdır";
        QTest::newRow("fit width") << QVariant("Genişliğe sığdır") << DefaultZoom::FIT_WIDTH << "Genişliğe sığdır";
        QTest::newRow("fit page") << QVariant("Sayfaya sığdır") << DefaultZoom::FIT_PAGE << "Sayfaya sığdır";
        QTest::newRow("actual size") << QVariant("%100") << DefaultZoom::ACTUAL_SIZE << "%100";
        // A missing key means fit to width, but a text that is not recognized means actual size.
        // The two cases must stay apart, and the comparison is case-sensitive, as the next row
        // shows.
        QTest::newRow("unknown text") << QVariant("%150") << DefaultZoom::ACTUAL_SIZE << "%100";
        QTest::newRow("other case") << QVariant("sayfaya sığdır") << DefaultZoom::ACTUAL_SIZE << "%100";
    }
    void default_zoom_texts()
    {
        QFETCH(QVariant, stored);
        QFETCH(DefaultZoom, read);
        QFETCH(QString, written);
        QSettings settings = store();
        // An invalid QVariant stands for the missing key: it must be removed, since storing an
        // empty value would be a different case.
        if (stored.isValid())
            settings.setValue("default_zoom", stored);
        else
            settings.remove("default_zoom");
        QVERIFY(read_default_zoom(settings) == read);
        write_default_zoom(settings, read);
        QCOMPARE(settings.value("default_zoom").toString(), written);
        // Reading, writing and reading again must settle on the same choice. "%150", for example,
        // is read as actual size, written as "%100" and read as actual size once more.
        QVERIFY(read_default_zoom(settings) == read);
        settings.remove("default_zoom");
    }

    void zoom_box_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("zoom");
        QTest::newRow("plain") << "150" << 1.5;
        QTest::newRow("Turkish percent") << "%136" << 1.36;
        QTest::newRow("percent after") << "136%" << 1.36;
        // The comma is the decimal sign here: 150,5 percent is a factor of 1.505.
        QTest::newRow("comma and percent") << "150,5%" << 1.505;
        QTest::newRow("spaces") << " 75 % " << 0.75;
        // Text without a number leaves the zoom as it was, which is the 1.0 the test starts from.
        QTest::newRow("letters") << "abc" << 1.0;
        // 5000 percent would be a factor of 50, which is cut to the upper limit of 16.
        QTest::newRow("clamped") << "5000" << 16.0;
    }
    void zoom_box()
    {
        QFETCH(QString, typed);
        QFETCH(double, zoom);
        // Fixes the starting zoom at 1.0, so that the result does not depend on the size of the
        // window.
        store().setValue("default_zoom", "%100");
        window->open_file(file("a.pdf"));
        window_harness::part<QComboBox>(*window, "zoom")->setEditText(typed);
        // Editing the text is not enough; the value is taken over when Return is pressed in the
        // line edit.
        QTest::keyClick(window_harness::part<QComboBox>(*window, "zoom")->lineEdit(), Qt::Key_Return);
        QCOMPARE(tab()->view->zoom(), zoom);
    }

    void page_box_and_status_text()
    {
        store().setValue("default_zoom", "%100");
        window->open_file(file("üç.pdf", 3));
        QCOMPARE(window_harness::part<QLabel>(*window, "page_total")->text(), QStringLiteral(" / 3 "));
        QCOMPARE(window_harness::part<QSpinBox>(*window, "page")->maximum(), 3);
        QCOMPARE(window_harness::part<QLabel>(*window, "status_info")->text(), QStringLiteral("Sayfa 1/3   210×297 mm   "));
        window_harness::part<QSpinBox>(*window, "page")->setValue(3);
        // The box counts pages from 1 and the view from 0, so page 3 in the box is page 2 in the
        // view.
        QCOMPARE(tab()->view->current_page(), 2);
        QCOMPARE(window_harness::part<QLabel>(*window, "status_info")->text(), QStringLiteral("Sayfa 3/3   210×297 mm   "));
        // The other direction: moving the view must update the box, here from index 1 to page 2.
        tab()->view->go_to_page(1);
        QCOMPARE(window_harness::part<QSpinBox>(*window, "page")->value(), 2);
    }

    void undo_texts_follow_the_model()
    {
        window->open_file(file("a.pdf"));
        QCOMPARE(window->action("edit.undo")->text(), QStringLiteral("Geri al"));
        QVERIFY(!window->action("edit.undo")->isEnabled());
        // A checkpoint alone creates an undo step and marks the document as modified, so no page
        // has to be changed for this test.
        tab()->model->checkpoint(QStringLiteral("Sayfa sil"));
        QCOMPARE(window->action("edit.undo")->text(), QStringLiteral("Geri al: Sayfa sil"));
        QVERIFY(window->action("edit.undo")->isEnabled());
        QCOMPARE(window_harness::tabs(*window)->tabText(0), QStringLiteral("● a.pdf"));
        window->action("edit.undo")->trigger();
        QCOMPARE(window->action("edit.undo")->text(), QStringLiteral("Geri al"));
        // The undone step passes to the other action under the same name, while undo goes back to
        // its bare text.
        QCOMPARE(window->action("edit.redo")->text(), QStringLiteral("Yinele: Sayfa sil"));
        QVERIFY(window->action("edit.redo")->isEnabled());
    }

    void without_documents_only_the_always_actions_work()
    {
        window->open_file(file("a.pdf"));
        // Checked first with a document open, so that the disabled state further down is known to
        // come from closing it.
        QVERIFY(window->action("file.save")->isEnabled());
        QVERIFY(window_harness::part<QSpinBox>(*window, "page")->isEnabled());
        // close_tab gives an optional: true when the tab was closed, and no value when there is no
        // such tab, as for -1 at the end of the test.
        QVERIFY(window->close_tab(0).value_or(false));
        QVERIFY(window_harness::part<QWidget>(*window, "welcome")->isVisible());
        QVERIFY(!window_harness::tabs(*window)->isVisible());
        QCOMPARE(window->windowTitle(), APP_NAME);
        QCOMPARE(window_harness::part<QLabel>(*window, "page_total")->text(), QStringLiteral(" / 0 "));
        QCOMPARE(window_harness::part<QLabel>(*window, "status_info")->text(), QString());
        QVERIFY(!window->action("file.save")->isEnabled());
        QVERIFY(!window->action("edit.undo")->isEnabled());
        QVERIFY(!window_harness::part<QSpinBox>(*window, "page")->isEnabled());
        QVERIFY(!window_harness::part<QComboBox>(*window, "zoom")->isEnabled());
        QVERIFY(window->action("file.open")->isEnabled());
        QVERIFY(window->action("file.quit")->isEnabled());
        QVERIFY(!window->close_tab(-1).has_value());
    }

    void save_as_appends_extension_and_records_recent()
    {
        window->open_file(fixtures::write_file(tmp.filePath("kaynak.txt"), "metin"));
        store().setValue("last_dir", tmp.path());
        QString proposed;
        // An empty choice stands for cancelling the dialog. The proposed name is recorded before
        // that: the source's name with .pdf in place of .txt.
        dialogs::answer_next(choose_file(QString(), &proposed));
        QVERIFY(!window->save()); // a converted document has no path: save asks for one
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("kaynak.pdf"));
        // A cancelled save must not clear the mark, or the document could later be closed without
        // a question.
        QVERIFY(tab()->model->modified());

        // The name is given without an extension, and the path checked below must have gained
        // ".pdf".
        dialogs::answer_next(choose_file(tmp.filePath("yeni ad")));
        QVERIFY(window->save_as());
        const QString saved = tmp.filePath("yeni ad.pdf");
        QCOMPARE(tab()->model->path().value_or(QString()), saved);
        QCOMPARE(window_harness::tabs(*window)->tabText(0), QStringLiteral("yeni ad.pdf"));
        QCOMPARE(window->_recent().value(0), saved);

        // plain save keeps the recent list as it is
        store().setValue("recent", QStringList{"/x.pdf"});
        // The document has a path by now, so save() writes to it without a dialog; none is
        // answered here.
        tab()->model->checkpoint(QStringLiteral("Değişiklik"));
        QVERIFY(window->save());
        QCOMPARE(window->_recent(), QStringList{"/x.pdf"});
        QVERIFY(!tab()->model->modified());
    }

    void failed_save_keeps_document_modified()
    {
        const QString target = file("salt-okunur.pdf");
        window->open_file(target);
        tab()->model->checkpoint(QStringLiteral("Değişiklik"));
        // Taking the write permission away from the file makes the save fail after the document
        // was opened normally.
        QFile::setPermissions(target, QFile::ReadOwner);
        QString seen;
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        QVERIFY(!window->save());
        QVERIFY(seen.startsWith(QStringLiteral("Hata|İşlem başarısız:\n")));
        QVERIFY(tab()->model->modified());
        // The permission is given back, so that no read-only file stays behind in the folder the
        // tests share.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }

    void save_asks_when_the_file_changed_on_disk()
    {
        const QString target = file("paylaşılan.pdf", 3);
        window->open_file(target);
        tab()->model->checkpoint(QStringLiteral("Değişiklik"));
        // Five pages against our three: the page count tells later whose version is in the file.
        const QByteArray theirs = fixtures::make_pdf(5); // another program's version
        fixtures::write_file(target, theirs);
        const auto on_disk = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); };

        QString seen;
        dialogs::answer_next(press_text(QStringLiteral("İptal"), &seen));
        QVERIFY(!window->save());
        QVERIFY(seen.startsWith(QStringLiteral("Dosya diskte değişti|Dosya diskte değişti: 'paylaşılan.pdf' ")));
        // Cancelling has to keep both sides: the other program's file byte for byte, and our
        // changes still marked as unsaved.
        QCOMPARE(on_disk(), theirs);
        QVERIFY(tab()->model->modified());

        // "Farklı kaydet…" leaves their file alone and writes the document elsewhere
        const QString copy = tmp.filePath("benim kopyam.pdf");
        dialogs::answer_next(press_text(QStringLiteral("Farklı kaydet…")));
        // the question is still open underneath the save dialog
        dialogs::answer_next(choose_file(copy), [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
        QVERIFY(window->save());
        QCOMPARE(on_disk(), theirs);
        QCOMPARE(tab()->model->path().value_or(QString()), copy);
        QCOMPARE(PdfDocument(copy).page_count(), 3);

        // the copy is now the known file; changed again, "Üzerine yaz" writes over it
        fixtures::write_file(copy, theirs);
        // The file was changed behind the window a second time, now at its new path, so the
        // question must come up for the copy as well.
        tab()->model->checkpoint(QStringLiteral("Değişiklik"));
        dialogs::answer_next(press_text(QStringLiteral("Üzerine yaz")));
        QVERIFY(window->save());
        // Three pages again, so the five-page version written a moment ago has been replaced.
        QCOMPARE(PdfDocument(copy).page_count(), 3);
        // and a file nobody touched is saved without a question
        tab()->model->checkpoint(QStringLiteral("Değişiklik"));
        // Overwriting also renewed what the window knows of the file. No answer is queued, so a
        // question here would not be pressed away.
        QVERIFY(window->save());
    }

    void closing_the_window_asks_last_first()
    {
        for (const char* name : {"bir.pdf", "iki.pdf", "üç.pdf"}) {
            // Names outside ASCII come from plain char literals here and have to be decoded as
            // UTF-8.
            window->open_file(file(QString::fromUtf8(name)));
            tab()->model->checkpoint(QStringLiteral("Değişiklik"));
        }
        QString third, second;
        // The answers are used in order: the last tab is discarded, and the question about the one
        // before it is cancelled.
        dialogs::answer_sequence({press(QMessageBox::Discard, &third), press(QMessageBox::Cancel, &second)});
        QVERIFY(!window->close());
        QCOMPARE(third, QStringLiteral("Kaydedilmemiş değişiklikler|'üç.pdf' belgesindeki değişiklikler kaydedilsin mi?"));
        QVERIFY(second.contains(QStringLiteral("'iki.pdf'")));
        // Cancelling stops the closing but does not undo it: üç.pdf is already gone, while iki.pdf
        // and bir.pdf stay.
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
        // The geometry belongs to a window that really closes, so the refused attempt must not
        // have stored it.
        QVERIFY(!store().contains("geometry"));

        dialogs::answer_sequence({press(QMessageBox::Discard), press(QMessageBox::Discard)});
        QVERIFY(window->close());
        QCOMPARE(window_harness::tabs(*window)->count(), 0);
        QVERIFY(store().contains("geometry"));
    }

    void edit_save_and_reopen()
    {
        // the user's whole road: open, pick "Mevcut metni düzenle" with E, click a line, type,
        // save with Ctrl+S, and find the new text in the file
        CORPUS_FILE(source, QStringLiteral("002-trivial-libre-office-writer.pdf"));
        const QString target = tmp.filePath("düzenlenecek.pdf");
        // QFile::copy refuses to overwrite, so a file left under this name has to go first.
        QFile::remove(target);
        QVERIFY(QFile::copy(source, target));
        // The copy takes over the permissions of its source, which may be read-only, and the save
        // at the end needs to write.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        store().setValue("default_zoom", "%100");
        window->open_file(target);
        PdfView* view = tab()->view;
        window->activateWindow(); // shortcuts reach the active window only
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        view->setFocus(); // as after a first click on the page
        QTest::keyClick(window.get(), Qt::Key_E);
        QCOMPARE(view->tool(), Tool::TEXT_EDIT);
        // Looks for text near this point of the first page to get a real span to click on. Its old
        // text is needed again at the end, to see that it is gone.
        const auto [span, line] = *operations::find_span_in(view->stext(0), {60, 80}, 30);
        dialogs::answer_next([](QWidget* w) {
            auto* dialog = qobject_cast<TextDialog*>(w);
            QVERIFY(dialog);
            dialog->text_edit->setPlainText(QStringLiteral("Lorem ipsum"));
            dialog->accept();
        });
        // The middle of the second character is a spot surely on the text. It goes from page to
        // scene to viewport coordinates, since the mouse event expects the last.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(view->pdf_to_scene(0, span.chars[1].box.center())));
        QCOMPARE(window_harness::tabs(*window)->tabText(0), QStringLiteral("● düzenlenecek.pdf"));
        QCOMPARE(window->action("edit.undo")->text(), QStringLiteral("Geri al: Metni düzenle"));
        window->activateWindow(); // the offscreen platform does not hand activation back after a dialog
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window_harness::tabs(*window)->tabText(0), QStringLiteral("düzenlenecek.pdf"));

        // Opened anew from the disk, so the check sees what was saved and not the document in
        // memory.
        PdfDocument reopened(target);
        mupdf::Page page = reopened.page(0);
        bool found = false, old_line = false;
        for (const operations::Block& b : operations::page_text(page.get()))
            for (const operations::Line& l : b.lines) {
                // A line may be split into several spans, so their texts are joined before
                // comparing. Spaces at the ends do not count.
                QString text;
                for (const operations::Span& s : l.spans)
                    text += s.text;
                found = found || text.trimmed() == QStringLiteral("Lorem ipsum");
                old_line = old_line || text.trimmed() == span.text.trimmed();
            }
        QVERIFY(found);
        // The old line must be gone from the page's text as well: drawing the new words over it
        // would not be an edit.
        QVERIFY(!old_line);
    }

    void closing_an_unmodified_tab_never_asks()
    {
        window->open_file(file("a.pdf"));
        // No answer is queued for this call, so it can return true only if the tab closes without
        // a question.
        QVERIFY(window->close_tab(0).value_or(false));
        QCOMPARE(window_harness::tabs(*window)->count(), 0);
    }
};

KORVANA_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
