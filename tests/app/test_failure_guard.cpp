// No exception ends the editor: one that leaves an event handler, a slot or a timer stops at the
// editor's event dispatch, one that leaves an operation stops at the window's guarded call, and
// one that leaves an edit rolls the edit back. Each is told in the Turkish box, and the document
// with its recovery copy stays.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "shell/editor_application.h"
#include "shell/recovery.h"
#include "test_main.h"
#include "window_harness.h"

#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <new>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Throws what it is given when a user event reaches it.
class Thrower : public QObject {
public:
    std::function<void()> raise;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            raise();
        return QObject::event(e);
    }
};

EditorApplication* application()
{
    return static_cast<EditorApplication*>(QCoreApplication::instance());
}

// Answers the next box, noting "title|text".
void note_box(QString* seen)
{
    dialogs::answer_next(dialogs::press(QMessageBox::Ok, seen));
}

QStringList copies(const QString& root)
{
    QStringList out;
    QDirIterator it(root, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

const QString UNEXPECTED = QStringLiteral("Hata|İşlem başarısız:\nBeklenmeyen bir hata oluştu.");

} // namespace

class TestFailureGuard : public QObject {
    Q_OBJECT
private slots:
    void event_handlers_data()
    {
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<QString>("told");
        QTest::newRow("the program's own failure")
            << std::function<void()>([] { throw UserError(QStringLiteral("Dosya kilitli.")); })
            << QStringLiteral("Hata|İşlem başarısız:\nDosya kilitli.");
        QTest::newRow("the library's failure")
            << std::function<void()>([] { throw mupdf::Error(FZ_ERROR_SYNTAX, "invalid key in dict"); })
            << QStringLiteral("Hata|İşlem başarısız:\nBelge bozuk ya da okunamayan bir yapı içeriyor.");
        QTest::newRow("memory") << std::function<void()>([] { throw std::bad_alloc(); })
                                << QStringLiteral("Hata|İşlem başarısız:\nBellek yetersiz.");
        QTest::newRow("no exception class") << std::function<void()>([] { throw 42; }) << UNEXPECTED;
    }
    void event_handlers()
    {
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, told);
        Thrower thrower;
        thrower.raise = raise;
        const int before = application()->caught();
        QString seen;
        note_box(&seen);
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_COMPARE(seen, told);
        QCOMPARE(application()->caught(), before + 1);

        // a handler failing on every event is told once, not in a box per event
        note_box(&seen);
        seen.clear();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_COMPARE(application()->caught(), before + 6);
        QTRY_COMPARE(seen, told);
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void slots_and_timers()
    {
        // a button's slot, reached through the mouse release that clicked it
        QPushButton button(QStringLiteral("Dene"));
        QObject::connect(&button, &QPushButton::clicked, [] { throw 42; });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QString seen;
        note_box(&seen);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTRY_COMPARE(seen, UNEXPECTED);

        seen.clear();
        note_box(&seen);
        QTimer::singleShot(0, [] { throw std::runtime_error("timer"); });
        QTRY_COMPARE(seen, UNEXPECTED);
    }

    void operations_keep_the_document_and_its_copy()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("state"));
        RecoveryKeeper keeper(root);
        keeper.set_timing(20, 0);
        std::unique_ptr<MainWindow> window = window_harness::fresh_window();
        window->keep_recovery(&keeper);
        PdfDocument* model = window_harness::open_pages(*window, dir.filePath(QStringLiteral("belge.pdf")), 2);
        QVERIFY(model->edit(QStringLiteral("Konu"), DocumentChange::of(ChangeFlag::DOCUMENT),
                            [&] { mupdf::set_info_entry(model->doc(), "Subject", QStringLiteral("kalıcı")); }));
        QTRY_COMPARE(copies(root).size(), 1);

        // the guarded call takes any exception
        QString seen;
        note_box(&seen);
        window->_with_tab([](DocumentTab*) { throw 42; });
        QCOMPARE(seen, UNEXPECTED);

        // an edit that throws something no one expects goes back to where it started
        QString failed;
        connect(model, &PdfDocument::editFailed, this, [&failed](const QString& m) { failed = m; });
        QVERIFY(!model->edit(QStringLiteral("Bozuk adım"), DocumentChange::of(ChangeFlag::DOCUMENT), [&] {
            mupdf::set_info_entry(model->doc(), "Subject", QStringLiteral("yarım"));
            throw 42;
        }));
        QCOMPARE(failed, QStringLiteral("Bozuk adım yapılamadı: Beklenmeyen bir hata oluştu."));
        QCOMPARE(mupdf::info_entry(model->doc(), "Subject").value_or(QString()), QStringLiteral("kalıcı"));
        QCOMPARE(model->undo_label(), QStringLiteral("Konu"));

        QVERIFY(model->modified());
        QTest::qWait(100);
        QCOMPARE(copies(root).size(), 1);
        QFile file(copies(root).first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        mupdf::Document copy = mupdf::open_pdf(file.readAll());
        QCOMPARE(mupdf::info_entry(copy.get(), "Subject").value_or(QString()), QStringLiteral("kalıcı"));
        window_harness::close_quietly(window);
    }
};

KORVANA_TEST_MAIN_WITH(TestFailureGuard, EditorApplication)
#include "test_failure_guard.moc"
