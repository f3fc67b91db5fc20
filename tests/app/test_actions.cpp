// The window's command surface: menus, toolbars, shortcuts, tool switching and the
// tool-settings widgets that write into the shared settings record.

#include "dialogs.h"
#include "dialogs/widgets/color_button.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "panels/thumbnail_panel.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QWidgetAction>

#include <memory>

namespace {

// Drives a real MainWindow through its menus, toolbars, keys and settings widgets, and checks what
// the window, its tabs and the settings record show afterwards. The helpers list the actions a
// user can reach, take a snapshot of the visible state and close the dialogs an action opens; the
// test that triggers the actions one after another is built from these three. Each test starts
// from cleared stored settings and a new window, and ends with its tabs closed. The stored
// settings and the clipboard are shared by all windows, so a value has to be stored before the
// window that should read it is created. The deletion test also runs the programs pdftotext and
// qpdf.
QSettings store()
{
    return QSettings(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor"));
}

// The texts of a menu's entries, "-" for a separator.
QStringList entries(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Compares the raw title, so the & that marks the keyboard letter is part of it: "&Dosya" is
// found, "Dosya" is not. Gives null when no title matches.
QMenu* menu_named(QMainWindow* w, const QString& title)
{
    for (QAction* a : w->menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

// What poppler reads from a document, and whether qpdf finds it sound.
QString poppler_text(const QByteArray& pdf)
{
    // Removed with its contents on return, so it has to outlive the process that reads from it.
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), pdf);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), in, QStringLiteral("-")});
    // When the program cannot be started or takes longer than 20 seconds, the marker is returned,
    // which tells that case apart from a document without text.
    return p.waitForFinished(20000) ? QString::fromUtf8(p.readAllStandardOutput()) : QStringLiteral("<no answer>");
}

bool qpdf_check(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), pdf);
    QProcess p;
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), in});
    // Exit code 0 is required, so a file that qpdf repairs or reads with warnings, which it
    // reports with another code, fails as well.
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every action a user reaches in the menus (submenus included) and on the toolbars, once each,
// in a fixed order; the widgets embedded in the toolbars are not commands.
QList<QAction*> reachable(MainWindow* w)
{
    QList<QAction*> out;
    // A std::function rather than auto, because the lambda calls itself by name. It holds `out`
    // and itself by reference and is used only inside this function.
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            // An action that sits both in a menu and on a toolbar keeps its first place, the one
            // in the menu, because the menus are walked first.
            if (a->isSeparator() || qobject_cast<QWidgetAction*>(a) || out.contains(a))
                continue;
            // An entry that opens a submenu is replaced by the submenu's contents and is not
            // listed itself.
            if (a->menu())
                walk(a->menu()->actions());
            else
                out << a;
        }
    };
    for (QAction* menu : w->menuBar()->actions())
        walk({menu});
    for (QToolBar* bar : w->findChildren<QToolBar*>())
        walk(bar->actions());
    return out;
}

// What a user can see of the window and its current document, in one string.
QString observed(MainWindow* w)
{
    // These six values are there even without a document. The clipboard is among them so that a
    // command whose only effect is to copy something still shows a difference.
    QStringList s{QString::number(w->isVisible()), QString::number(int(w->windowState())),
                  QString::number(window_harness::tabs(*w)->count()), QString::number(int(w->_current_tool())),
                  w->statusBar()->currentMessage(), QApplication::clipboard()->text()};
    if (DocumentTab* t = w->current_tab()) {
        PdfView* v = t->view;
        s << QString::number(v->current_page()) << QString::number(v->zoom()) << QString::number(v->dark_pages())
          << QString::number(t->sidebar->isVisible()) << QString::number(t->sidebar->currentIndex()) << (v->has_text_selection() ? v->selected_text() : QString())
          << QString::number(t->model->modified()) << t->model->undo_label() << t->model->redo_label()
          << QString::number(t->model->page_count());
        // Page positions reveal a change of layout, such as two pages side by side, even when page
        // number and zoom stay the same.
        for (const PageItem* item : v->items())
            s << QStringLiteral("%1,%2").arg(item->x()).arg(item->y());
    }
    return s.join(QLatin1Char('|'));
}

// Triggers the action, closing every modal dialog it opens; says whether one opened.
// The reachable actions still waiting for their command.
QList<QAction*> awaiting(MainWindow* w)
{
    QList<QAction*> out;
    // The tip "Yakında" is the mark of a command that is not built yet; the tests below tell the
    // two kinds apart by it.
    for (QAction* action : reachable(w))
        if (action->toolTip() == QStringLiteral("Yakında"))
            out << action;
    return out;
}

// A modal dialog runs its own event loop inside trigger(), so the code after that call cannot
// reach it. A timer firing in that inner loop can: every 10 ms it rejects the active dialog, and
// one that opens after it is caught by a later tick. The timer runs only during trigger(), so a
// dialog that appears afterwards is not counted.
bool trigger_answering(QAction* action)
{
    bool asked = false;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&asked] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            dialog->reject();
        }
    });
    watcher.start();
    action->trigger();
    watcher.stop();
    return asked;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one and
// after each data row. A slot whose name ends in _data supplies the rows for the test it is named
// after.
class TestActions : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Rebuilt by init() and released by cleanup(), while `tmp` stays for the whole run and
    // collects the files of all tests.
    std::unique_ptr<MainWindow> window;

    // Null while no document is open.
    DocumentTab* tab() const { return window->current_tab(); }
    void open(int pages = 3)
    {
        // Counts across all tests, so each call writes a new file (belge1.pdf, belge2.pdf and so
        // on) and two calls in one test open two different documents.
        static int n = 0;
        window->open_file(fixtures::write_file(tmp.filePath(QStringLiteral("belge%1.pdf").arg(++n)), fixtures::make_pdf(pages)));
    }

    // A window where every command has something to act on: page 2 of 3 current at 150 %, the
    // text of page 1 selected, a step to undo and one to redo, a place to go back to.
    std::unique_ptr<MainWindow> prepared(bool with_document)
    {
        auto w = std::make_unique<MainWindow>();
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()) || !with_document)
            return w;
        static int n = 0;
        w->open_file(fixtures::write_file(tmp.filePath(QStringLiteral("hazır%1.pdf").arg(++n)), fixtures::make_pdf(3)));
        DocumentTab* t = w->current_tab();
        // Two checkpoints and one undo leave "Bir" to be undone and "İki" to be redone, so both
        // commands have work.
        t->model->checkpoint(QStringLiteral("Bir"));
        t->model->checkpoint(QStringLiteral("İki"));
        t->model->undo();
        t->view->set_zoom(1.5);
        t->view->select_all_page(0);
        // Remembered before the jump: page index 0 becomes the place to go back to, and index 1
        // the current page.
        t->view->remember_position();
        t->view->go_to_page(1);
        return w;
    }

private slots:
    void init()
    {
        // Cleared before the window is made, because the window takes stored values over while it
        // is being constructed.
        store().clear();
        // Fixes the starting zoom, from which the shortcut test expects one step to reach 1.2.
        store().setValue("default_zoom", "%100");
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Runs after a failed test too, so whatever that test left open is closed here. Closing tab 0
    // moves the next one into its place, which is why the index stays 0. The modified flag is
    // dropped first so that closing has no unsaved change to ask about.
    void cleanup()
    {
        while (window_harness::tabs(*window)->count()) {
            qobject_cast<DocumentTab*>(window_harness::tabs(*window)->widget(0))->model->set_modified(false);
            window->close_tab(0);
        }
        window.reset();
    }

    void menus_and_toolbars_in_order()
    {
        QStringList titles;
        for (QAction* a : window->menuBar()->actions())
            titles << a->text();
        // The & stands before the letter that opens the menu with Alt, so this comparison also
        // fixes those letters: Z for "Dü&zen", G for "&Görünüm".
        QCOMPARE(titles, (QStringList{"&Dosya", "Dü&zen", "&Görünüm", "&Araçlar", "&Sayfa", "&Belge", "&Yardım"}));
        QCOMPARE(entries(menu_named(window.get(), "&Dosya")->actions()),
                 (QStringList{"Yeni", "Aç…", "Son açılanlar", "-", "Kaydet", "Farklı kaydet…",
                              "Optimize et / sıkıştır ve kaydet…", "-", "Dışa aktar", "Görsellerden PDF oluştur…", "-",
                              "Yazdır…", "Belge bilgisi…", "-", "Sekmeyi kapat", "Çıkış"}));
        // the thumbnails offer what the page menu holds
        open();
        QList<QAction*> page_entries;
        for (QAction* a : menu_named(window.get(), "&Sayfa")->actions())
            if (!a->isSeparator())
                page_entries << a;
        QCOMPARE(page_entries.size(), 18);
        // Compares pointers in order: the thumbnails must offer the very same QAction objects, not
        // copies with equal texts, so enabling or renaming one shows in both places.
        QCOMPARE(tab()->thumbs->actions(), page_entries);
        QCOMPARE(entries(menu_named(window.get(), "&Yardım")->actions()),
                 (QStringList{"Klavye kısayolları", "-", "Korvana web sitesi", "İletişim sayfası",
                              "Destek: " + company::EMAIL, "-", "Hakkında"}));

        // 32 tools in eight groups, each group closed by a separator
        const QStringList tools = entries(menu_named(window.get(), "&Araçlar")->actions());
        // entries() gives "-" for a separator, so a menu of 40 entries with 8 of them leaves 32
        // tools.
        QCOMPARE(tools.count("-"), 8);
        QCOMPARE(tools.size() - 8, 32);
        QCOMPARE(tools.last(), QStringLiteral("-"));

        QStringList bars;
        for (QToolBar* bar : window->findChildren<QToolBar*>())
            bars << bar->objectName();
        // The order is the one findChildren gives, so a new bar, or another place among the
        // window's children, changes this list.
        QCOMPARE(bars, (QStringList{"main", "tools", "toolsettings"}));
        auto* tools_bar = window->findChild<QToolBar*>("tools");
        // True when a break comes before the bar, which starts it on a new row; this holds for
        // "tools" and for "toolsettings".
        QVERIFY(window->toolBarBreak(tools_bar));
        QVERIFY(window->toolBarBreak(window->findChild<QToolBar*>("toolsettings")));
        QCOMPARE(tools_bar->iconSize(), QSize(20, 20));
        QCOMPARE(tools_bar->actions().last()->text(), QStringLiteral("Karartmaları uygula (kalıcı)"));
    }

    // Every command a user reaches is found by its id, and finds itself again.
    void every_reachable_action_has_an_id()
    {
        // An id is the action's object name, in the form "page.rotate_left". The lookup must give
        // back the same object, and an id met twice fails, since it could then lead to only one of
        // its actions.
        QSet<QString> seen;
        for (QAction* a : reachable(window.get())) {
            const QString id = a->objectName();
            QVERIFY2(id.contains(QLatin1Char('.')), qPrintable(a->text()));
            QCOMPARE(window->action(id), a);
            QVERIFY2(!seen.contains(id), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(window->action(tool_action_id(Tool::MEASURE))->text(), QStringLiteral("Ölçüm"));
        QCOMPARE(window->action("page.rotate_left")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    }

    void tool_actions_carry_their_shortcut_in_the_tip()
    {
        // The tip is the action's text followed by its key in brackets. UNDERLINE shows the case
        // without a key, where the tip is the bare text.
        QCOMPARE(window->action(tool_action_id(Tool::SELECT))->toolTip(), QStringLiteral("Seç / metin seç (V)"));
        QCOMPARE(window->action(tool_action_id(Tool::UNDERLINE))->toolTip(), QStringLiteral("Altını çiz"));
        QVERIFY(window->action(tool_action_id(Tool::SELECT))->isChecked());
        QCOMPARE(window->_current_tool(), Tool::SELECT);
    }

    void keyboard_switches_tools_in_every_tab()
    {
        open();
        open();
        QTest::keyClick(window.get(), Qt::Key_H);
        QCOMPARE(window->_current_tool(), Tool::HAND);
        // The key went to the window, yet the view of the tab in the background has to change as
        // well.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(qobject_cast<DocumentTab*>(window_harness::tabs(*window)->widget(i))->view->tool(), Tool::HAND);

        QTest::keyClick(window.get(), Qt::Key_E);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Düzenlemek istediğiniz metne tıklayın."));
        // a new tab starts with the window's tool; Escape in a view returns everyone to selection
        open();
        QCOMPARE(tab()->view->tool(), Tool::TEXT_EDIT);
        // Sent to the viewport and not to the window, because leaving a tool starts in the view
        // and has to travel from there to the window.
        QTest::keyClick(tab()->view->viewport(), Qt::Key_Escape);
        QCOMPARE(window->_current_tool(), Tool::SELECT);
        QCOMPARE(tab()->view->tool(), Tool::SELECT);
    }

    void navigation_and_zoom_shortcuts()
    {
        // Page indexes start at 0, so the last of the four pages is 3.
        open(4);
        PdfView* view = tab()->view;
        QTest::keyClick(window.get(), Qt::Key_End);
        QCOMPARE(view->current_page(), 3);
        QTest::keyClick(window.get(), Qt::Key_Right); // stays on the last page
        QCOMPARE(view->current_page(), 3);
        QTest::keyClick(window.get(), Qt::Key_Left);
        QCOMPARE(view->current_page(), 2);
        QTest::keyClick(window.get(), Qt::Key_Home);
        QCOMPARE(view->current_page(), 0);
        // "Geri git" returns to a remembered place, as after following a link
        view->remember_position();
        view->go_to_page(3);
        QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(view->current_page(), 0);
        QCOMPARE(window->action("view.back")->text(), QStringLiteral("Geri git"));
        QTest::keyClick(window.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.2);
        QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.0);
        // The zoom box follows a change made by a key, not only one made in the box itself.
        QCOMPARE(window_harness::part<QComboBox>(*window, "zoom")->currentText(), QStringLiteral("%100"));
    }

    void view_commands()
    {
        open();
        open();
        // Acts on the current tab, the second one opened. The layout belongs to one view, so tab 0
        // keeps its single pages, while dark pages below apply to both tabs.
        window->action("view.two_pages")->trigger();
        QVERIFY(tab()->view->layout_mode() == PageLayout::DOUBLE);
        QVERIFY(qobject_cast<DocumentTab*>(window_harness::tabs(*window)->widget(0))->view->layout_mode() == PageLayout::SINGLE);

        window->action("view.dark_pages")->trigger();
        for (int i = 0; i < 2; ++i)
            QVERIFY(qobject_cast<DocumentTab*>(window_harness::tabs(*window)->widget(i))->view->dark_pages());

        // Hides the sidebar of tab 1 only. Tab 0 still shows its own, so the checkmark has to come
        // on when switching there and go off again on the way back.
        QTest::keyClick(window.get(), Qt::Key_F4);
        QVERIFY(!tab()->sidebar->isVisible());
        window_harness::tabs(*window)->setCurrentIndex(0);
        QVERIFY(window->action("view.sidebar")->isChecked()); // follows the tab that is now current
        window_harness::tabs(*window)->setCurrentIndex(1);
        QVERIFY(!window->action("view.sidebar")->isChecked());
    }

    void delete_key_takes_the_annotation_then_the_text()
    {
        CORPUS_FILE(path, QStringLiteral("annotated_pdf.pdf"));
        window->open_file(path);
        PdfView* view = tab()->view;
        // Lambdas, not values: each call counts again on page 0, so the same two names serve
        // before and after a deletion.
        const auto annots = [view] { return mupdf::page_annots(view->page_obj(0)).size(); };
        const auto text = [view] { return view->words(0).size(); };
        const std::size_t annots_before = annots();
        const std::size_t words_before = text();
        QVERIFY(annots_before > 0 && words_before > 0);

        // the Düzen menu lists the command with its key
        QAction* listed = nullptr;
        for (QAction* a : menu_named(window.get(), "Dü&zen")->actions())
            listed = a->text() == QStringLiteral("Seçili metni sil") ? a : listed;
        // Stays null when the menu has no such entry, and the test stops here before using it.
        QVERIFY(listed);
        QCOMPARE(listed->shortcut(), QKeySequence(QKeySequence::Delete));

        // Delete in a box of the window is the box's own
        view->select_all_page(0);
        window_harness::part<QComboBox>(*window, "zoom")->lineEdit()->setFocus();
        QTest::keyClick(window_harness::part<QComboBox>(*window, "zoom")->lineEdit(), Qt::Key_Delete);
        // With the page's text selected, nothing to undo proves that the key stayed in the zoom
        // box and did not reach the document.
        QVERIFY(!tab()->model->can_undo());

        // a selected annotation goes first, the text stays selected
        view->select_annot(0, mupdf::page_annots(view->page_obj(0)).front().xref);
        view->setFocus();
        QTest::keyClick(view->viewport(), Qt::Key_Delete);
        QCOMPARE(tab()->model->undo_label(), QStringLiteral("Açıklamayı sil"));
        QCOMPARE(annots(), annots_before - 1);
        QCOMPARE(text(), words_before);

        // Taken after the annotation is gone but with the text still in place. Finding it with
        // pdftotext now is what gives its absence further down a meaning.
        const QString word = view->words(0).front().text;
        QVERIFY(poppler_text(tab()->model->build_bytes()).contains(word));
        view->select_all_page(0);
        QTest::keyClick(view->viewport(), Qt::Key_Delete);
        QCOMPARE(tab()->model->undo_label(), QStringLiteral("Metni sil"));
        // Fewer words rather than none: the check does not demand that the page ends up empty.
        QVERIFY(text() < words_before);
        QVERIFY(!view->has_text_selection());
        // other readers see the same
        const QByteArray written = tab()->model->build_bytes();
        QVERIFY(!poppler_text(written).contains(word));
        QVERIFY(qpdf_check(written));
    }

    void goto_page_offers_the_pages_there_are()
    {
        open(1);
        // Starts at 0, so the comparison at the end also fails when the dialog never appears and
        // the lambda is not run.
        int maximum = 0;
        // Registered before the trigger, because a modal dialog keeps trigger() from returning
        // until it is answered. A check that fails inside leaves only the lambda, not the test.
        dialogs::answer_next([&](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            QVERIFY(input);
            maximum = input->intMaximum();
            QCOMPARE(input->labelText(), QStringLiteral("Sayfa (1-1):"));
            input->reject();
        });
        window->action("view.go_to_page")->trigger();
        QCOMPARE(maximum, 1);
    }

    void image_tool_asks_for_a_file()
    {
        open();
        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        window->set_tool(Tool::IMAGE);
        // Without a file there is nothing to place, so a cancelled choice ends on the selection
        // tool.
        QCOMPARE(window->_current_tool(), Tool::SELECT);

        // Written before the dialog opens, since the dialog only accepts a file that exists.
        QImage(8, 8, QImage::Format_RGB32).save(tmp.filePath("logo.png"));
        dialogs::answer_next([this](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            // Waits 50 ms so that the dialog is filled in from its own event loop. Passing the
            // dialog as context drops the call if it is gone by then.
            QTimer::singleShot(50, dialog, [this, dialog] {
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(tmp.filePath("logo.png"));
                // Called by name because accept() is protected in QFileDialog. The line edit
                // "fileNameEdit" belongs to Qt's own dialog, so this way of answering does not
                // work with a native one.
                QMetaObject::invokeMethod(dialog, "accept");
            });
        });
        window->set_tool(Tool::IMAGE);
        QCOMPARE(window->_current_tool(), Tool::IMAGE);
        QCOMPARE(window->tool_settings()->image_path.value_or(QString()), tmp.filePath("logo.png"));
        QCOMPARE(store().value("last_img_dir").toString(), tmp.path());
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("Görseli yerleştirmek için sayfada tıklayın veya bir alan çizin."));
    }

    void stamp_box()
    {
        ToolSettings* s = window->tool_settings();
        QCOMPARE(s->stamp, QStringLiteral("ONAYLANDI"));
        window_harness::part<QComboBox>(*window, "stamp")->setCurrentText(QStringLiteral("İPTAL"));
        QCOMPARE(s->stamp_color, Color(Rgb{0.8, 0, 0}));
        QCOMPARE(window_harness::part<ColorButton>(*window, "stamp_color")->color(), Color(Rgb{0.8, 0, 0}));
        // Free text has no colour of its own, so the red of the preset chosen before it stays.
        window_harness::part<QComboBox>(*window, "stamp")->setEditText(QStringLiteral("Benim damgam"));
        QCOMPARE(s->stamp, QStringLiteral("Benim damgam"));
        QCOMPARE(s->stamp_color, Color(Rgb{0.8, 0, 0}));
        // The box shows the line break as a backslash and an n, two characters on one line, while
        // the record holds a real newline. {date} is left as it is in both.
        QCOMPARE(window_harness::part<QComboBox>(*window, "stamp")->itemText(1), QStringLiteral("ONAYLANDI\\n{date}"));
        window_harness::part<QComboBox>(*window, "stamp")->setCurrentIndex(1);
        QCOMPARE(s->stamp, QStringLiteral("ONAYLANDI\n{date}"));
        QCOMPARE(s->stamp_color, Color(Rgb{0.0, 0.55, 0.15}));
        QCOMPARE(window_harness::part<ColorButton>(*window, "stamp_color")->toolTip(), QStringLiteral("Damga rengi"));
    }

    void settings_widgets_write_the_record()
    {
        ToolSettings* s = window->tool_settings();
        // Emitting the signal directly stands for a choice in the button and needs no colour
        // dialog. An empty colour is kept for the fill but refused for the stroke, which stays
        // black.
        emit window_harness::part<ColorButton>(*window, "fill")->colorChanged(std::nullopt);
        QCOMPARE(s->fill, Color());
        emit window_harness::part<ColorButton>(*window, "stroke")->colorChanged(std::nullopt); // no "none" for strokes
        QCOMPARE(s->stroke, Color(Rgb{0, 0, 0}));
        // The slider starts at 5, so 1 is raised to 5 and reaches the record as a fraction: 5 /
        // 100 = 0.05.
        window_harness::part<QSlider>(*window, "opacity")->setValue(1);
        QCOMPARE(window_harness::part<QSlider>(*window, "opacity")->value(), 5);
        QCOMPARE(s->opacity, 0.05);
        window_harness::part<QDoubleSpinBox>(*window, "width")->setValue(3.5);
        QCOMPARE(s->width, 3.5);
        // the font list is completed once the window is on screen
        QTRY_VERIFY(window_harness::part<QComboBox>(*window, "font")->count() > 1);
        window_harness::part<QComboBox>(*window, "font")->setCurrentText(QStringLiteral("Courier New"));
        QCOMPARE(s->font_family, QStringLiteral("Courier New"));

        // the view's report after adding text updates the widgets without writing back
        s->font_family = QStringLiteral("Times New Roman");
        s->font_size = 20;
        s->text_color = Rgb{0, 0, 1};
        // The fields are plain members, so setting them tells no one; this one call after the last
        // of them brings all the widgets up to date.
        s->emit_changed();
        QCOMPARE(window_harness::part<QComboBox>(*window, "font")->currentText(), QStringLiteral("Times New Roman"));
        QCOMPARE(window_harness::part<QDoubleSpinBox>(*window, "font_size")->value(), 20.0);
        QCOMPARE(window_harness::part<ColorButton>(*window, "text_color")->color(), Color(Rgb{0, 0, 1}));
    }

    void stored_author_reaches_the_settings()
    {
        store().setValue("author", "Ayşe Yılmaz");
        // A second window, because the one made by init() was there before the author was stored.
        MainWindow other;
        QCOMPARE(other.tool_settings()->author, QStringLiteral("Ayşe Yılmaz"));
    }

    void without_a_document_the_document_commands_are_disabled()
    {
        for (QAction* a : {window->action("file.save"), window->action("view.zoom_in"), window->action(tool_action_id(Tool::SELECT)), window->action("view.sidebar"),
                           window->action("view.dark_pages"), window->action("file.close")})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        for (QAction* a : {window->action("file.open"), window->action("file.quit"), window->action("view.full_screen"), window->action("help.website"), window->action("help.support"),
                           window->action("help.contact")})
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        // The element type is spelled out because the parts are pointers to different widget
        // classes, from which no common type can be deduced.
        for (QWidget* w : std::initializer_list<QWidget*>{window_harness::part<QComboBox>(*window, "font"), window_harness::part<QComboBox>(*window, "stamp"), window_harness::part<ColorButton>(*window, "fill"),
                                                          window_harness::part<QSlider>(*window, "opacity"), window_harness::part<QSpinBox>(*window, "page")})
            QVERIFY(!w->isEnabled());
        open();
        QVERIFY(window_harness::part<QComboBox>(*window, "font")->isEnabled());
        QVERIFY(window->action("view.zoom_in")->isEnabled());
    }

    void every_enabled_action_does_something_data()
    {
        QTest::addColumn<bool>("with_document");
        QTest::newRow("with a document") << true;
        QTest::newRow("without a document") << false;
    }
    // A command the user can click acts: it changes what the window shows or asks something.
    // One not built yet is disabled and says it is coming.
    void every_enabled_action_does_something()
    {
        QFETCH(bool, with_document);
        // Counted once on the window from init(). The loop then picks actions by position from a
        // new window each round, so it depends on reachable() giving the same order every time.
        const int count = reachable(window.get()).size();
        QStringList coming, acting;
        for (int i = 0; i < count; ++i) {
            // A new window for each action, since the one before may have closed a tab, changed
            // the tool or hidden the window.
            const auto w = prepared(with_document);
            QAction* action = reachable(w.get()).at(i);
            const QString label = action->text();
            const bool soon = action->toolTip() == QStringLiteral("Yakında");
            // The mark has to be in both tips or in neither.
            QCOMPARE(action->statusTip() == QStringLiteral("Yakında"), soon);
            if (soon) {
                QVERIFY2(!action->isEnabled(), qPrintable(label));
                coming << label;
                continue;
            }
            // a disabled command with a document is only one with nothing to act on
            QVERIFY2(action->isEnabled() || !with_document, qPrintable(label));
            // the desktop's own handlers, not started from a test
            if (!action->isEnabled() || action == w->action("help.website") || action == w->action("help.contact") || action == w->action("help.support"))
                continue;
            // choosing what is already chosen changes nothing: start from a neighbour
            if (action->isChecked() && action->actionGroup() && action->actionGroup()->isExclusive())
                for (QAction* other : action->actionGroup()->actions())
                    if (other != action) {
                        // For example, with SELECT checked another tool is triggered first, so
                        // that triggering SELECT is a change again. The snapshot is taken only
                        // after this.
                        other->trigger();
                        break;
                    }
            // Emptied so that copying the selected text shows as a difference even if an earlier
            // round copied the same text.
            QApplication::clipboard()->clear();
            const QString before = observed(w.get());
            const bool asked = trigger_answering(action);
            QVERIFY2(asked || observed(w.get()) != before, qPrintable(label));
            acting << label;
            // The action may have closed the tab or opened more, so the loop goes by the count and
            // not by the one document it started with.
            while (window_harness::tabs(*w)->count()) {
                w->current_tab()->model->set_modified(false);
                w->close_tab(0);
            }
        }
        // the acting side is never empty; the coming side empties as the commands are built
        QCOMPARE(coming.size(), qsizetype(awaiting(window.get()).size()));
        QVERIFY(acting.contains(QStringLiteral("Aç…")));
        // Saving needs a document: in the row without one the action is disabled and never gets
        // into `acting`.
        QCOMPARE(acting.contains(QStringLiteral("Kaydet")), with_document);
    }

    void switching_tabs_keeps_the_rule()
    {
        // Collected while no document is open; the loop checks that opening and switching tabs
        // does not enable any of them by accident.
        const QList<QAction*> coming = awaiting(window.get());
        open();
        // Gives only the first tab something to undo, so "edit.undo" must be enabled at index 0
        // and disabled at index 1.
        tab()->model->checkpoint(QStringLiteral("Değişiklik"));
        open();
        // Coming back to 0 shows that the state is worked out at each switch and does not stay as
        // tab 1 left it.
        for (int i : {0, 1, 0}) {
            window_harness::tabs(*window)->setCurrentIndex(i);
            QCOMPARE(window->action("edit.undo")->isEnabled(), i == 0);
            QVERIFY(window->action("view.zoom_in")->isEnabled());
            QVERIFY(window->action(tool_action_id(Tool::HAND))->isEnabled());
            for (QAction* action : coming)
                QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        }
        while (window_harness::tabs(*window)->count()) {
            window->current_tab()->model->set_modified(false);
            window->close_tab(0);
        }
        // With the last tab gone the commands that need a document are off again, while opening a
        // file stays possible.
        QVERIFY(!window->action("view.zoom_in")->isEnabled());
        QVERIFY(!window->action("file.print")->isEnabled());
        QVERIFY(window->action("file.open")->isEnabled());
    }

    // What a feature does once its command exists: one call makes the action available, under
    // the rule for documents the action already has.
    void a_connected_command_makes_its_action_available()
    {
        const QList<QAction*> coming = awaiting(window.get());
        if (coming.isEmpty())
            QSKIP("every command is built");
        // Any waiting action will do. Once none is left the test is skipped, as there is nothing
        // to connect.
        QAction* action = coming.first();
        int triggered = 0;
        window->set_command(action, [&triggered] { ++triggered; });
        QVERIFY(action->toolTip() != QStringLiteral("Yakında"));
        QVERIFY(action->statusTip() != QStringLiteral("Yakında"));
        // available at once, or as soon as there is a document to act on
        if (!action->isEnabled())
            open();
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        action->trigger();
        // Exactly one call for one trigger: the command must not be connected twice.
        QCOMPARE(triggered, 1);

        // a shortcut reaches the command it belongs to
        if (!tab())
            open();
        bool asked = false;
        dialogs::answer_next([&asked](QWidget* w) {
            asked = true;
            qobject_cast<QDialog*>(w)->reject();
        });
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
        // Keeps the event loop running until the dialog has been answered, as it need not open
        // during the key press itself.
        QTRY_VERIFY(asked);
        // the tip given at creation returns with the command
        QAction* tipped = window->action(tool_action_id(Tool::SELECT));
        QCOMPARE(tipped->statusTip(), QStringLiteral("Seç / metin seç (V)"));
    }
};

KORVANA_TEST_MAIN(TestActions)
#include "test_actions.moc"
