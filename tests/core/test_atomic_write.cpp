// The atomic writer against the system's refusals and against saves cut short: real failing
// writes, and real processes killed half-way through a save.

#include "fixtures.h"
#include "test_main.h"

#include "document/atomic_write.h"
#include "errors.h"
#include "mupdf/document_io.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

namespace {

int mode_of(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A save of `target` in a process of its own, stopped while it writes; answers the temporary
// file it is filling, checked to be readable by its owner only.
QString start_save(QProcess& writer, const QString& target)
{
    writer.start(QStringLiteral(ATOMIC_WRITE_HELPER), {target});
    if (!writer.waitForReadyRead(20000))
        return QString();
    const QString temp = QFile::decodeName(writer.readLine().trimmed());
    if (mode_of(temp) != 0600)
        return QStringLiteral("mode %1 of %2").arg(mode_of(temp), 0, 8).arg(temp);
    return temp;
}

void kill_save(QProcess& writer)
{
    writer.kill(); // SIGKILL: nothing of the writer runs any more
    writer.waitForFinished(20000);
}

} // namespace

class TestAtomicWrite : public QObject {
    Q_OBJECT

private slots:
    // Killed saves leave their temporary files; the next save of the same document removes
    // them, and leaves those of a save still running and of another document.
    void interrupted_saves_are_cleared_by_the_next_save()
    {
        QTemporaryDir dir;
        const QString doc = fixtures::write_file(dir.filePath("gizli rapor.pdf"), fixtures::make_pdf(1));
        const QString other = fixtures::write_file(dir.filePath("gizli.pdf"), fixtures::make_pdf(1));
        QFile::setPermissions(doc, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

        QProcess live, killed, killed_other;
        const QString live_temp = start_save(live, doc);
        const QString killed_temp = start_save(killed, doc);
        const QString other_temp = start_save(killed_other, other);
        for (const QString& temp : {live_temp, killed_temp, other_temp})
            QVERIFY2(QFileInfo(temp).isFile(), qPrintable(temp));
        kill_save(killed);
        kill_save(killed_other);
        QVERIFY(QFileInfo::exists(killed_temp));

        const QByteArray content = fixtures::make_pdf(3);
        atomic_write::write_file(doc, content);
        QCOMPARE(read_all(doc), content);
        QVERIFY(!QFileInfo::exists(killed_temp));
        QVERIFY(QFileInfo::exists(live_temp));
        QVERIFY(QFileInfo::exists(other_temp));
        // the document keeps its own permissions, not the temporary file's
        QCOMPARE(mode_of(doc), 0644);

        kill_save(live);
        QCOMPARE(atomic_write::remove_stale_temporaries(other), 1);
        QCOMPARE(atomic_write::remove_stale_temporaries(doc), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"gizli rapor.pdf", "gizli.pdf"}));
    }

    // /dev/full refuses every write with ENOSPC, as a full disk does: the cause reaches the
    // user in Turkish, whether MuPDF or the program's own writer met it, and MuPDF's English
    // stays out.
    void a_full_disk_is_named()
    {
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("no /dev/full");
        // Reached through a link: a writer that replaced the file at its path would replace
        // the link, never the device.
        QTemporaryDir dir;
        const QString full = dir.filePath("dolu.pdf");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
        mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(1));
        try {
            mupdf::write_pdf(doc.get(), full, mupdf::compacting());
            QFAIL("a write to a full device succeeded");
        } catch (const mupdf::Error& e) {
            QCOMPARE(e.system_error(), ENOSPC);
            const QString text = error_text(e);
            QVERIFY2(text.contains(QStringLiteral("diskte yer kalmadı")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("space")), qPrintable(text));
        }
        try {
            atomic_write::write_bytes(full, QByteArray(100, 'x'));
            QFAIL("a write to a full device succeeded");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("diskte yer kalmadı")), qPrintable(e.message()));
        }
    }
};

KORVANA_TEST_MAIN(TestAtomicWrite)
#include "test_atomic_write.moc"
