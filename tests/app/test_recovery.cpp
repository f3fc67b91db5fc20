// Recovery of unsaved work: copies written while a document has unsaved changes, removed when
// they are saved or given up, protected like the document, and offered again after the editor
// was killed.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "shell/recovery.h"
#include "test_main.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QApplication>
#include <QMouseEvent>

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace window_harness;

namespace {

// Plain ASCII, so the same text can be looked for in raw file bytes, in decoded PDF fields and in
// the output of command-line tools.
const QString MARKER = QStringLiteral("KURTARMA-ISARETI");

// Searches `root` recursively and returns paths that begin with `root`. The directory iterator
// promises no order, so the list is sorted to give callers that take the first entry a stable
// answer. A folder that does not exist gives an empty list.
QStringList files_under(const QString& root, const QString& pattern)
{
    QStringList out;
    QDirIterator it(root, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// Counts PDFs alone, not the JSON file beside each one, so the size of the list is the number of
// copied documents.
QStringList copies(const QString& root)
{
    return files_under(root, QStringLiteral("*.pdf"));
}

// A file that cannot be opened reads as empty, so a missing copy makes the comparison after it
// fail instead of stopping the test program.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int mode_of(const QString& path)
{
    // The mask keeps the nine permission bits and drops the file type, so a private file gives
    // 0600. A failed stat gives -1, which no real mode can equal.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// An edit whose trace is easy to find: the document's subject.
bool edit_subject(PdfDocument* model, const QString& value)
{
    // The change goes through the model's edit() rather than straight to the MuPDF document, so
    // that it counts as unsaved work and can be undone, which the tests below rely on.
    return model->edit(QStringLiteral("Konu"), DocumentChange::of(ChangeFlag::DOCUMENT),
                       [&] { mupdf::set_info_entry(model->doc(), "Subject", value); });
}

QString subject_of(const QByteArray& pdf, const QString& password = {})
{
    // A file that needs a password and rejects the given one yields the marker "<parola>" instead
    // of a subject, so callers can tell a locked file from one without a subject, which yields an
    // empty string. A file that needs none ignores `password`.
    mupdf::Document doc = mupdf::open_pdf(pdf);
    if (mupdf::needs_password(doc.get()) && mupdf::authenticate(doc.get(), password) == 0)
        return QStringLiteral("<parola>");
    return mupdf::info_entry(doc.get(), "Subject").value_or(QString());
}

// The copies written so far under `root` become those of an editor that ended without closing
// its documents: they move to a folder no running editor holds.
void orphan_copies(const QString& root)
{
    // The files are duplicated, so until the running session ends, copies() finds both its own
    // file and the one in this folder. Callers therefore call restart() next, which ends that
    // session and leaves the duplicates alone under `root`.
    const QString dead = QDir(root).filePath(QStringLiteral("olmus-duzenleyici"));
    QDir().mkpath(dead);
    // A PDF and its JSON file share a base name and both keep it, so the pair stays together in
    // the new folder. Subfolders are flattened and QFile::copy() does not overwrite, so two files
    // of the same name would fail the check. Files already in the folder are skipped.
    for (const QString& pattern : {QStringLiteral("*.pdf"), QStringLiteral("*.json")})
        for (const QString& file : files_under(root, pattern))
            if (!file.startsWith(dead))
                QVERIFY(QFile::copy(file, QDir(dead).filePath(QFileInfo(file).fileName())));
}

// A window whose unsaved work is copied under `root`, with the given timing; restart() is the
// next start of the editor.
struct Session {
    // The short defaults make a copy appear almost at once: 20 ms of quiet, and no least time
    // between two copies. A test about timing passes its own values.
    explicit Session(const QString& root_, int settle_ms = 20, int min_gap_ms = 0) : root(root_)
    {
        start(settle_ms, min_gap_ms);
    }
    // Runs before the members are destroyed, so the window closes while the keeper it points to is
    // still alive.
    ~Session() { close_quietly(window); }
    void start(int settle_ms = 20, int min_gap_ms = 0)
    {
        // Replaces the previous keeper, so no window may still be using that one; restart() sees
        // to this by closing the window first.
        keeper = std::make_unique<RecoveryKeeper>(root);
        keeper->set_timing(settle_ms, min_gap_ms);
        window = fresh_window();
        // The window receives a bare pointer and Session keeps ownership, so the keeper has to
        // outlive the window.
        window->keep_recovery(keeper.get());
    }
    void restart()
    {
        // The order matters: first the window that uses the keeper, then the keeper, and only then
        // the new pair on the same root. Pointers to the old window, its tabs or its models must
        // be fetched again afterwards.
        close_quietly(window);
        keeper.reset();
        // Uses the default timing, not the values the constructor was given.
        start();
    }

    const QString root;
    // Declared before `window`, since members are destroyed in reverse order and the window must
    // go first.
    std::unique_ptr<RecoveryKeeper> keeper;
    std::unique_ptr<MainWindow> window;
};

// Answers the "Kurtarılan belgeler" dialog with the button `caption`, noting its rows.
std::function<void(QWidget*)> answer_offer(const QString& caption, QStringList* rows = nullptr)
{
    // Captures by value because the function runs after answer_offer() has returned. `rows` is
    // copied as a pointer, so the caller's list must still exist when the dialog appears.
    return [=](QWidget* w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Kurtarılan belgeler"));
        auto* list = w->findChild<QTreeWidget*>();
        QVERIFY(list);
        // Each row is noted as its first two columns joined by a bar, such as "not.pdf|" and the
        // second column's text. Without a list to fill, the loop does not run.
        for (int i = 0; rows && i < list->topLevelItemCount(); ++i)
            *rows << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
        // The button is found by its visible caption, so a changed caption ends in the failure
        // below. Returning right after the click keeps a successful answer from reaching it.
        for (QAbstractButton* b : w->findChild<QDialogButtonBox*>()->buttons())
            if (b->text() == caption) {
                b->click();
                return;
            }
        QFAIL("no such button");
    };
}

} // namespace

// Qt Test runs the private slots in the order declared and uses a slot ending in _data to supply
// the rows of its namesake. Every test builds its own temporary folder before its Session, so the
// folder is removed after the session has ended.
class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void copy_lives_while_changes_are_unsaved();
    void copies_wait_for_quiet_and_are_spaced();
    void encrypted_copy_needs_the_password_data();
    void encrypted_copy_needs_the_password();
    void offer_answers_data();
    void offer_answers();
    void killed_editor_leaves_its_copy();
    void moved_annotation_reaches_the_copy();
};

// Takes one document through the three ways its changes stop being unsaved: saving, undoing and
// discarding on close. Before each of them a copy must exist, or its disappearance would prove
// nothing.
void TestRecovery::copy_lives_while_changes_are_unsaved()
{
    QTemporaryDir dir;
    Session session(dir.filePath(QStringLiteral("state")));
    const QString& root = session.root;
    const QString path = dir.filePath(QStringLiteral("belge.pdf"));
    PdfDocument* model = open_pages(*session.window, path, 2);

    // Well beyond the 20 ms settle time, so a copy wrongly made on opening would have appeared by
    // now.
    QTest::qWait(150);
    QVERIFY2(copies(root).isEmpty(), "a document without changes has no copy");

    QVERIFY(edit_subject(model, MARKER));
    // Copies are written some time after the edit, so the check polls instead of looking once.
    QTRY_COMPARE(copies(root).size(), 1);
    const QString copy = copies(root).first();
    const QByteArray bytes = read(copy);
    QCOMPARE(subject_of(bytes), MARKER);
    QCOMPARE(mupdf::count_pages(mupdf::open_pdf(bytes).get()), 2);
    QVERIFY(fixtures::qpdf_check(bytes));
    // Reads the copy with a second PDF implementation, so the result does not rest on MuPDF
    // reading back its own output.
    QVERIFY(QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdfinfo"), {copy})).contains(MARKER));

    // Dropping the four characters of ".pdf" gives the base name shared with the description:
    // "x.pdf" leads to "x.json".
    const QString info_path = copy.chopped(4) + QStringLiteral(".json");
    const QJsonObject info = QJsonDocument::fromJson(read(info_path)).object();
    QCOMPARE(info.value(QStringLiteral("original_path")).toString(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(info.value(QStringLiteral("title")).toString(), QStringLiteral("belge.pdf"));
    QCOMPARE(info.value(QStringLiteral("pages")).toInt(), 2);
    const QDateTime time = QDateTime::fromString(info.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    // secsTo() allows for differing time zones, and the absolute value accepts a difference in
    // either direction. A minute leaves room for a slow machine.
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    // the user's work, readable by the user alone
    QCOMPARE(mode_of(copy), 0600);
    QCOMPARE(mode_of(info_path), 0600);
    // The folders need the execute bit to be entered, hence 0700 where the files have 0600.
    QCOMPARE(mode_of(QFileInfo(copy).absolutePath()), 0700);
    QCOMPARE(mode_of(root), 0700);

    QVERIFY(session.window->save());
    QTRY_VERIFY(copies(root).isEmpty());
    // Looked at once without polling, so the description must be gone by the time the PDF is seen
    // to be gone.
    QVERIFY(files_under(root, QStringLiteral("*.json")).isEmpty());

    // undoing back to the saved state leaves nothing unsaved either
    QVERIFY(edit_subject(model, QStringLiteral("geri alınacak")));
    QTRY_COMPARE(copies(root).size(), 1);
    // The save above made the current state the saved one, so a single undo returns exactly to it.
    model->undo();
    QTRY_VERIFY(copies(root).isEmpty());

    QVERIFY(edit_subject(model, QStringLiteral("vazgeçilecek")));
    QTRY_COMPARE(copies(root).size(), 1);
    // quitting, with the answer not to save
    dialogs::answer_next(dialogs::press(QMessageBox::Discard));
    // The answer is registered before close(), because the question is raised inside that call.
    QVERIFY(session.window->close());
    QTRY_VERIFY(copies(root).isEmpty());
    QVERIFY(files_under(root, QStringLiteral("*.json")).isEmpty());
}

void TestRecovery::copies_wait_for_quiet_and_are_spaced()
{
    QTemporaryDir dir;
    // A copy needs 400 ms of quiet, and a minute must lie between two copies. The first value is
    // long enough to span the burst below, the second longer than the test waits.
    Session session(dir.filePath(QStringLiteral("state")), 400, 60000);
    const QString& root = session.root;
    PdfDocument* model = open_pages(*session.window, dir.filePath(QStringLiteral("belge.pdf")), 1);
    // Set up before the first edit, so no signal is missed. Counting signals shows how often a
    // copy was written, which the number of files cannot show when a copy is replaced.
    QSignalSpy written(session.keeper.get(), &RecoveryKeeper::copyWritten);

    // a burst of edits is one copy, of its last state
    for (const QString& value : {QStringLiteral("bir"), QStringLiteral("iki"), QStringLiteral("üç")}) {
        QVERIFY(edit_subject(model, value));
        // Pauses of 30 ms are far below the 400 ms settle time, so the quiet period begins anew
        // with each edit and no copy should fall between them.
        QTest::qWait(30);
    }
    QTRY_COMPARE(written.size(), 1);
    QCOMPARE(subject_of(read(copies(root).value(0))), QStringLiteral("üç"));

    // the next one waits for the least time between copies
    QVERIFY(edit_subject(model, QStringLiteral("dört")));
    // One second exceeds the 400 ms settle time but not the 60 s gap. If quiet alone decided, a
    // second copy would have been written by now, so an unchanged count shows that the gap holds
    // it back.
    QTest::qWait(1000);
    QCOMPARE(written.size(), 1);
    QCOMPARE(subject_of(read(copies(root).value(0))), QStringLiteral("üç"));
}

void TestRecovery::encrypted_copy_needs_the_password_data()
{
    QTest::addColumn<bool>("file_encrypted"); // else the user chooses protection for a plain file
    QTest::newRow("the file's own encryption") << true;
    QTest::newRow("protection chosen in the editor") << false;
}

// Both rows lead to a document with the same two passwords and the same permissions, so one set of
// checks serves both. They differ in where the protection comes from: read from the file, or set
// on the model while the file on disk is still plain.
void TestRecovery::encrypted_copy_needs_the_password()
{
    QFETCH(bool, file_encrypted);
    const QString user = QStringLiteral("kullanici"), owner = QStringLiteral("sahip");
    QTemporaryDir dir;
    Session session(dir.filePath(QStringLiteral("state")));
    const QString& root = session.root;
    MainWindow* window = session.window.get();
    const QString path = dir.filePath(QStringLiteral("gizli.pdf"));
    PdfDocument* model = nullptr;
    if (file_encrypted) {
        fixtures::write_file(path, fixtures::make_encrypted_pdf(1, user, owner, PDF_PERM_PRINT,
                                                                mupdf::EncryptionMethod::RC4_128));
        // Registered before open_file(), which asks for the password while it runs.
        dialogs::answer_next(dialogs::input(user));
        window->open_file(path);
        model = window->current_tab()->model;
    } else {
        model = open_pages(*window, path, 1);
        model->set_encryption(mupdf::EncryptionRecord{mupdf::EncryptionMethod::AES_256, user, owner, PDF_PERM_PRINT});
    }
    QVERIFY(edit_subject(model, MARKER));
    QTRY_COMPARE(copies(root).size(), 1);
    const QString copy = copies(root).first();
    const QByteArray bytes = read(copy);

    // nothing of the document in the clear
    QVERIFY(!bytes.contains(MARKER.toLatin1()));
    // This is page text; pdftotext finds it further down once it is given the password, so its
    // absence here is not due to an empty page.
    QVERIFY(!bytes.contains("Sayfa 1"));
    mupdf::Document opened = mupdf::open_pdf(bytes);
    QVERIFY(mupdf::needs_password(opened.get()));
    // Zero means rejected. The 4 expected next is MuPDF's flag for the owner password, where the
    // user password has 2, so the check also tells the two roles apart.
    QCOMPARE(mupdf::authenticate(opened.get(), QStringLiteral("yanlis")), 0);
    // the document's own passwords and permissions, the owner's included
    QCOMPARE(mupdf::authenticate(opened.get(), owner), 4);
    QCOMPARE(mupdf::permissions(opened.get()), int(PDF_PERM_PRINT));
    QCOMPARE(subject_of(bytes, user), MARKER);
    bool ok = true;
    // Without a password the tool is expected to fail, which run_tool() reports through `ok`; the
    // output itself is of no interest here.
    fixtures::run_tool(QStringLiteral("pdftotext"), {copy, QStringLiteral("-")}, &ok);
    QVERIFY2(!ok, "poppler reads the copy without the password");
    QVERIFY(QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-upw"), user, copy,
                                                                               QStringLiteral("-")}, &ok))
                .contains(QStringLiteral("Sayfa 1")));
    QVERIFY(ok);
    fixtures::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=") + user, copy}, &ok);
    QVERIFY(ok);

    // restored after a crash: it asks for the password, and saving keeps the protection
    orphan_copies(root);
    // The copies must have been set aside before this, since the ending session does not leave its
    // own behind.
    session.restart();
    // The earlier pointer belonged to the window that restart() closed.
    window = session.window.get();
    // The answers are given in the order the dialogs appear: first the offer, then the password of
    // the copy being restored.
    dialogs::answer_sequence({answer_offer(QStringLiteral("Geri yükle")), dialogs::input(user)});
    offer_recovered(window, session.keeper.get());
    QCOMPARE(window_harness::tabs(*window)->count(), 1);
    QVERIFY(window->save());
    const QByteArray saved = read(path);
    QVERIFY(!saved.contains(MARKER.toLatin1()));
    // In the second row the file at `path` was plain until this save, so the password it now needs
    // can only have come through the recovery copy.
    QCOMPARE(subject_of(saved), QStringLiteral("<parola>"));
    QCOMPARE(subject_of(saved, user), MARKER);
    opened = mupdf::open_pdf(saved);
    QCOMPARE(mupdf::authenticate(opened.get(), owner), 4);
}

void TestRecovery::offer_answers_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("restore") << QStringLiteral("Geri yükle");
    QTest::newRow("decline") << QStringLiteral("Kopyaları sil");
    QTest::newRow("put off") << QStringLiteral("Sonra karar ver");
}

void TestRecovery::offer_answers()
{
    QFETCH(QString, button);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("state"));
    // Made absolute because the dialog's rows and the restored model's path are compared with it
    // literally.
    const QString path = QFileInfo(dir.filePath(QStringLiteral("belge.pdf"))).absoluteFilePath();
    Session session(root);
    // The model pointer is not kept, since restart() below ends the window it belongs to.
    QVERIFY(edit_subject(open_pages(*session.window, path, 3), MARKER));
    QTRY_COMPARE(copies(root).size(), 1);
    orphan_copies(root);
    session.restart();
    // One copy is left, the orphan; the first session's own went with it.
    QCOMPARE(copies(root).size(), 1);
    MainWindow* window = session.window.get();
    RecoveryKeeper& keeper = *session.keeper;

    QStringList rows;
    dialogs::answer_next(answer_offer(button, &rows));
    offer_recovered(window, &keeper);
    QCOMPARE(rows.size(), 1);
    // The row must begin with the original's full path and the bar, and be longer than both
    // together, which means that the second column is not empty.
    QVERIFY2(rows[0].startsWith(path + QLatin1Char('|')) && rows[0].size() > path.size() + 1, qPrintable(rows[0]));

    if (button == QStringLiteral("Sonra karar ver")) {
        QCOMPARE(window_harness::tabs(*window)->count(), 0);
        QCOMPARE(copies(root).size(), 1); // offered again at the next start
        // Claiming again still finds the copy, so putting the decision off has not used it up.
        QVERIFY(!keeper.store().claim_orphans().isEmpty());
    } else if (button == QStringLiteral("Kopyaları sil")) {
        QCOMPARE(window_harness::tabs(*window)->count(), 0);
        QVERIFY(copies(root).isEmpty());
        // Deleting removes the dead editor's folder as well as the files in it.
        QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1); // only this editor's
    } else {
        QCOMPARE(window_harness::tabs(*window)->count(), 1);
        PdfDocument* model = window->current_tab()->model;
        // The restored document counts as changed from the start, because its content is not yet
        // in the original file.
        QVERIFY(model->modified());
        // The path is that of the original and not of the copy, so a plain save goes back to where
        // the work came from.
        QCOMPARE(model->path().value_or(QString()), path);
        QCOMPARE(model->page_count(), 3);
        QCOMPARE(mupdf::info_entry(model->doc(), "Subject").value_or(QString()), MARKER);
        // the copy is now this editor's: nothing is lost should it end abruptly too
        QCOMPARE(copies(root).size(), 1);
        // With the count of one above, this shows that the copy changed folders and was not
        // duplicated.
        QVERIFY(copies(root).first().startsWith(keeper.store().folder()));

        // another program changed the original meanwhile: saving asks first
        const QByteArray theirs = fixtures::make_pdf(1);
        // A one-page file in place of the three-page one, so it can be told apart from both the
        // old original and the restored work.
        fixtures::write_file(path, theirs);
        QString seen;
        dialogs::answer_next([&seen](QWidget* w) {
            seen = w->windowTitle();
            // The escape button declines, so save() must return false and leave the other
            // program's bytes untouched.
            qobject_cast<QMessageBox*>(w)->escapeButton()->click();
        });
        QVERIFY(!window->save());
        QCOMPARE(seen, QStringLiteral("Dosya diskte değişti"));
        QCOMPARE(read(path), theirs);

        // with the answer "Üzerine yaz" the work lands in the original file and the copy goes
        dialogs::answer_next([](QWidget* w) {
            for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons())
                if (b->text() == QStringLiteral("Üzerine yaz"))
                    b->click();
        });
        QVERIFY(window->save());
        QCOMPARE(subject_of(read(path)), MARKER);
        QTRY_VERIFY(copies(root).isEmpty());
    }
}

void TestRecovery::killed_editor_leaves_its_copy()
{
    // A real editor, killed. Its unsaved document is a text file it converted on opening: such a
    // document is unsaved from the start, which spares the child any test-only way of editing.
    QTemporaryDir dir;
    // The marker is the whole text of the file, so finding it on a page later proves that the
    // converted content was recovered.
    const QString text = fixtures::write_file(dir.filePath(QStringLiteral("not.txt")), MARKER.toUtf8() + "\n");
    const QString state = dir.filePath(QStringLiteral("state"));
    // The place where the child keeps its copies, below the XDG_STATE_HOME it is given. The
    // Session further down uses the same root and so plays the next start of that editor.
    const QString root = QDir(state).filePath(QStringLiteral("korvana-pdf-editor/recovery"));

    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    // State and configuration both point into the temporary folder, so the settings of whoever
    // runs the test neither influence it nor are changed by it.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("KORVANA_RECOVERY_SETTLE_MS"), QStringLiteral("100"));
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QStringLiteral(EDITOR_BINARY), {text});
    QVERIFY(editor.waitForStarted());
    // The wait covers the start of a whole process, the conversion and the first copy, hence far
    // more time than in the other tests.
    QTRY_COMPARE_WITH_TIMEOUT(copies(root).size(), 1, 30000);

    {
        // while that editor runs, its copies are its own
        recovery::Store other(root);
        QVERIFY(other.claim_orphans().isEmpty());
    }

    editor.kill(); // SIGKILL: nothing of the editor's own clean-up runs
    // The process must really be gone before the copies can count as orphaned; kill() alone does
    // not wait for that.
    QVERIFY(editor.waitForFinished());
    QCOMPARE(copies(root).size(), 1);

    Session session(root);
    MainWindow* window = session.window.get();
    QStringList rows;
    dialogs::answer_next(answer_offer(QStringLiteral("Geri yükle"), &rows));
    offer_recovered(window, session.keeper.get());
    QCOMPARE(rows.size(), 1);
    // A converted document has no original path, so the row shows its title: "not.txt" became
    // "not.pdf".
    QVERIFY2(rows[0].startsWith(QStringLiteral("not.pdf")), qPrintable(rows[0]));
    QCOMPARE(window_harness::tabs(*window)->count(), 1);
    PdfDocument* model = window->current_tab()->model;
    QVERIFY(model->modified());
    // There is no path even after the restore, so the text file is not taken for the place to save
    // to.
    QVERIFY(!model->path());
    QCOMPARE(model->title(), QStringLiteral("not.pdf"));
    QVERIFY(page_labels(model).contains(MARKER));
    // the dead editor's folder is gone; the copy lives on as this editor's
    QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(session.keeper->store().folder()).fileName()});
}

void TestRecovery::moved_annotation_reaches_the_copy()
{
    // A square and a circle as another program writes them: appearance streams of their own,
    // and text longer than the parser's small buffer (rich text, a UTF-16 author).
    const QByteArray square_ap = "0 0 1 RG 2 w 1 1 98 58 re S";
    const QByteArray circle_ap = "1 0 0 RG 2 w 50 1 m 90 1 99 59 50 59 c S";
    // The doubled backslashes put octal escapes into the PDF string: \303\247 and \304\261 are the
    // UTF-8 bytes of "ç" and "ı". The text holds no parentheses, which would otherwise have to
    // balance inside the PDF string.
    const QByteArray rich = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>"
                            + QByteArray("Uzun bir a\\303\\247\\304\\261klama ").repeated(40) + "</p></body>";
    // The references count the entries from 1 in the order listed: catalog 1, page tree 2, page 3,
    // square 4, circle 5, and their appearance streams 6 and 7. Inserting an entry shifts every
    // number after it. The author is a byte order mark followed by 0130 015F 0131 006B, "İşık",
    // thirty times.
    const QByteArray pdf = fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R] >>",
        "<< /Type /Annot /Subtype /Square /Rect [20 200 120 260] /C [0 0 1] /F 4 /P 3 0 R /AP << /N 6 0 R >> "
        "/T <FEFF" + QByteArray("0130015F0131006B").repeated(30) + "> /RC (" + rich + ") /Contents ("
            + QByteArray("x").repeated(400) + ") >>",
        "<< /Type /Annot /Subtype /Circle /Rect [150 200 250 260] /C [1 0 0] /F 4 /P 3 0 R /AP << /N 7 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 60] /Resources << >> /Length "
            + QByteArray::number(square_ap.size()) + " >>\nstream\n" + square_ap + "\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 60] /Length " + QByteArray::number(circle_ap.size())
            + " >>\nstream\n" + circle_ap + "\nendstream",
    });
    QTemporaryDir dir;
    Session session(dir.filePath(QStringLiteral("state")));
    PdfDocument* model = open_document(*session.window, dir.filePath(QStringLiteral("sekiller.pdf")), pdf);
    QSignalSpy written(session.keeper.get(), &RecoveryKeeper::copyWritten);

    // dragged with the selection tool, as the user does
    PdfView* view = session.window->current_tab()->view;
    // The middle of the square: its x runs from 20 to 120, its y from 200 to 260 from the bottom.
    // Measured from the top of the 300 high page the centre is 300 - 230 = 70, so the point is
    // (70, 70), well clear of the circle.
    const QPoint from = view->mapFromScene(view->pdf_to_scene(0, QPointF(70, 70)));
    const QPoint to = from + QPoint(40, 20);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    // Moves in four steps, at offsets (10, 5), (20, 10), (30, 15) and (40, 20), so the view sees a
    // drag and not a single jump.
    for (int i = 1; i <= 4; ++i) {
        const QPoint at = from + (to - from) * i / 4;
        // Built by hand so that the event states the left button as held, which is what makes a
        // move a drag.
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &move);
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QVERIFY(model->modified());
    const std::vector<mupdf::AnnotInfo> moved = mupdf::page_annots(model->page_ref(0));
    QCOMPARE(int(moved.size()), 2);
    // The left edge started at 20, so anything above 25 is a real move and not rounding.
    QVERIFY2(moved[0].rect.left() > 25, "the square was not moved");

    // the copy is written on the worker; the editor lives on and the copy holds the move
    QTRY_COMPARE(written.size(), 1);
    const QByteArray copy = read(copies(session.root).value(0));
    QVERIFY(fixtures::qpdf_check(copy));
    mupdf::Document reopened = mupdf::open_pdf(copy);
    mupdf::Page page = mupdf::load_page(reopened.get(), 0);
    const std::vector<mupdf::AnnotInfo> copied = mupdf::page_annots(page.get());
    QCOMPARE(int(copied.size()), 2);
    // Compared index by index, so the copy must also keep the order of the annotations.
    for (size_t i = 0; i < copied.size(); ++i) {
        QCOMPARE(copied[i].subtype, moved[i].subtype);
        QCOMPARE(copied[i].rect, moved[i].rect);
    }
    // Each document is asked with its own object number, since the copy need not number its
    // objects as the open document does.
    const auto before = mupdf::annot_properties(model->page_ref(0), moved[0].xref);
    const auto after = mupdf::annot_properties(page.get(), copied[0].xref);
    // Either lookup may come back empty, so both are checked before they are dereferenced below.
    QVERIFY(before && after);
    // Checked against the literal text as well as the open document, so a fault shared by both
    // readings would still show.
    QCOMPARE(after->author, QStringLiteral("İşık").repeated(30));
    QCOMPARE(after->author, before->author);
    QCOMPARE(after->contents, before->contents);
    QVERIFY(QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdfinfo"), {copies(session.root).value(0)}))
                .contains(QStringLiteral("Pages:")));
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
KORVANA_TEST_MAIN(TestRecovery)
#include "test_recovery.moc"
