// The atomic writer against the system's refusals and against saves cut short: real failing
// writes, and real processes killed half-way through a save.

#include "fixtures.h"
#include "test_main.h"

#include "document/atomic_write.h"
#include "errors.h"
#include "mupdf/document_io.h"
#include "operations/attachments.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <thread>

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

// Words of the system's English error texts that must never reach a message.
bool reads_english(const QString& text)
{
    for (const char* word : {"No such", "file", "directory", "Permission", "denied", "device", "space", "Unknown",
                             "error", "too long", "Too many", "symbolic"})
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// How a failed file operation is named, from where the failure left `file`.
using FailingOperation = std::function<QString(const QString& dir)>;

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

    // Each of these really fails on this system (also for an administrator, whom no
    // permission stops); the reason reads in Turkish and names the cause.
    void failed_file_operations_are_named_in_turkish_data()
    {
        QTest::addColumn<FailingOperation>("operation");
        QTest::addColumn<QString>("cause");
        const auto opened = [](const QByteArray& name, QIODevice::OpenMode mode) {
            return FailingOperation([name, mode](const QString& dir) {
                QFile file(dir + QLatin1Char('/') + QString::fromUtf8(name));
                if (file.open(mode))
                    return QStringLiteral("opened");
                return file_error_text(file);
            });
        };
        QTest::newRow("missing file") << opened("yok.pdf", QIODevice::ReadOnly) << QStringLiteral("dosya bulunamadı");
        QTest::newRow("missing folder") << opened("yok/belge.pdf", QIODevice::WriteOnly)
                                        << QStringLiteral("klasör bulunamadı");
        QTest::newRow("a file for a folder") << opened("dosya.txt/belge.pdf", QIODevice::ReadOnly)
                                             << QStringLiteral("klasör bulunamadı");
        QTest::newRow("folder read as a file") << opened("klasör", QIODevice::ReadOnly) << QStringLiteral("bu bir klasör");
        QTest::newRow("folder written as a file") << opened("klasör", QIODevice::WriteOnly)
                                                  << QStringLiteral("bu bir klasör");
        QTest::newRow("name too long") << opened(QByteArray(300, 'a'), QIODevice::WriteOnly)
                                       << QStringLiteral("dosya adı fazla uzun");
        QTest::newRow("link to itself") << opened("döngü.pdf", QIODevice::ReadOnly)
                                        << QStringLiteral("kendine dönen bağlantı");
        QTest::newRow("full disk") << FailingOperation([](const QString& dir) {
            QFile file(dir + QStringLiteral("/dolu.pdf"));
            if (!file.open(QIODevice::WriteOnly))
                return QStringLiteral("not opened: ") + file_error_text(file);
            if (file.write(QByteArray(100, 'x')) == 100 && file.flush())
                return QStringLiteral("written");
            return file_error_text(file);
        }) << QStringLiteral("diskte yer kalmadı");
        QTest::newRow("attaching a folder") << FailingOperation([](const QString& dir) {
            mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(1));
            try {
                operations::attach_files(doc.get(), {dir + QStringLiteral("/klasör")});
            } catch (const UserError& e) {
                return e.message();
            }
            return QStringLiteral("attached");
        }) << QStringLiteral("Dosya okunamadı");
    }
    void failed_file_operations_are_named_in_turkish()
    {
        QFETCH(FailingOperation, operation);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("klasör")));
        fixtures::write_file(dir.filePath(QStringLiteral("dosya.txt")), "metin");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("döngü.pdf")), dir.filePath(QStringLiteral("döngü.pdf"))));
        if (QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("dolu.pdf"))));
        else if (QByteArray(QTest::currentDataTag()) == "full disk")
            QSKIP("no /dev/full");
        const QString text = operation(dir.path());
        QVERIFY2(text.contains(cause), qPrintable(text));
        QVERIFY2(!reads_english(text), qPrintable(text));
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

    // The recovery copy reads a held file on a worker while a save detaches it on the GUI
    // thread: every read gives the file's bytes, before the switch to the copy and after it.
    void reads_go_on_while_the_file_is_detached()
    {
        QTemporaryDir dir;
        QByteArray pattern(4 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < pattern.size(); ++i)
            pattern[i] = char((i * 131) >> 7);
        const std::shared_ptr<atomic_write::HeldFile> held =
            atomic_write::HeldFile::open(fixtures::write_file(dir.filePath("tutulan.pdf"), pattern));
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            char chunk[4096];
            for (qint64 offset = 0; !stop; offset = (offset + 40961) % (pattern.size() - qint64(sizeof chunk))) {
                const qint64 n = held->read_at(offset, chunk, qint64(sizeof chunk));
                if (n != qint64(sizeof chunk) || std::memcmp(chunk, pattern.constData() + offset, sizeof chunk) != 0)
                    ++wrong;
                ++reads;
            }
        });
        QTRY_VERIFY(reads > 100);
        held->detach();
        const int at_detach = reads;
        QTRY_VERIFY(reads > at_detach + 100);
        stop = true;
        reader.join();
        QVERIFY(held->detached());
        QCOMPARE(wrong.load(), 0);
    }
};

KORVANA_TEST_MAIN(TestAtomicWrite)
#include "test_atomic_write.moc"
