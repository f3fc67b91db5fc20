// korvana-pdf run as users run it: the real binary over documents built here, its results read
// back with MuPDF, poppler and qpdf.

#include "fixtures.h"
#include "signed_fixtures.h"
#include "signing_fixtures.h"
#include "token_fixtures.h"
#include "tsa_server.h"
#include "test_main.h"
#include "text_fixtures.h"

#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "operations/assembly.h"
#include "operations/ocr.h"
#include "scan_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Runs the command-line binary as a separate process on PDFs built in a temporary folder, then
// judges it by its exit code, its two output streams and the files it leaves. initTestCase writes
// four shared inputs; tests hand bare file names to cli(), which runs in that folder, and inspect
// the results through read, page_count, poppler_text and qpdf_ok. The tests expect exit 0 for work
// done, 1 for an operation that failed and 2 for a wrong command line. cleanup() removes what is
// not a shared input, so tests can compare leftovers() with an exact list, and a test that changes
// a shared input has to put it back.
struct Run {
    // -1 stands for a run that did not end normally. It matches none of the codes the tests expect
    // (0, 1, 2), so a crash cannot pass for an ordinary failure.
    int exit = -1;
    QString out;
    QString err;
};

// A file that cannot be opened reads as an empty array, the same as an empty file. Where a file
// must not exist at all, the tests ask QFile::exists instead of relying on this.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int page_count(const QString& path)
{
    // The temporaries for the bytes and the document live until the end of this expression, so the
    // raw pointer from get() stays valid while the pages are counted. Keep it one expression or
    // give the document a name.
    return mupdf::count_pages(mupdf::open_pdf(read(path)).get());
}

// One page's text as poppler reads it, white space collapsed.
QString poppler_text(const QString& path, int page, const QString& password = QString())
{
    // pdftotext counts pages from 1, unlike the MuPDF helpers used here, which count from 0. The
    // same number as first and last page limits the output to one page.
    const QString n = QString::number(page);
    QStringList args{QStringLiteral("-f"), n, QStringLiteral("-l"), n};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    // The final "-" sends the text to standard output instead of a file beside the PDF, which
    // would show up in leftovers(). simplified() also turns line breaks into single spaces, so
    // callers compare a page as one line; a test that cares about lines runs pdftotext itself.
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), args << path << QStringLiteral("-")))
        .simplified();
}

// A small file system of its own, mounted for one test and gone after it: what a full disk and a
// read-only one do is seen for real. Mounting needs the administrator; elsewhere it fails.
class SmallDisk {
public:
    // The folder is made in any case, but the mount is tried only with root's effective user id.
    // Otherwise mounted() stays false and the caller skips its test.
    explicit SmallDisk(const QString& folder) : folder_(folder)
    {
        QDir().mkpath(folder);
        // 256 KiB is 64 blocks of 4096 bytes (262144 / 4096), so fill() reaches the end after at
        // most 64 rounds, fewer when a document is already there.
        mounted_ = geteuid() == 0
            && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k") == 0;
    }
    // Runs on early returns from a failed check too, so the mount does not outlive its test.
    // MNT_DETACH takes the mount out of the tree at once, even if some file on it is still open.
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Takes every free block.
    void fill() const
    {
        // The filler stays on the disk after this returns, since its blocks are what keep the disk
        // full. The test that uses it expects it in the folder listing and deletes it to get the
        // space back.
        QFile filler(QDir(folder_).filePath("dolgu"));
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        // The flush matters: QFile buffers, so a write alone could report success for bytes that
        // have not reached the disk. The loop ends at the first short write or failed flush, which
        // is when no block is left.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    bool make_read_only() const
    {
        // A remount changes the flags of the existing mount, so source, type and options are not
        // needed. The kernel refuses it while a file there is open for writing; fill() is clear of
        // that because its QFile closes on return.
        return ::mount(nullptr, QFile::encodeName(folder_).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString folder_;
    // Guards the destructor: without a successful mount of its own it must not unmount whatever
    // else may be at that path.
    bool mounted_ = false;
};

bool qpdf_ok(const QString& path, const QString& password = QString())
{
    // Starts as false and is set by run_tool, so the verdict is the tool's result; its printed
    // text is dropped. For a protected file the password has to be given, as the check must be
    // able to open it.
    bool ok = false;
    QStringList args{QStringLiteral("--check")};
    if (!password.isEmpty())
        args << QStringLiteral("--password=") + password;
    fixtures::run_tool(QStringLiteral("qpdf"), args << path, &ok);
    return ok;
}

} // namespace

// Qt Test runs initTestCase once, then the private slots in order. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row, with cleanup() after each
// row. All of them share dir_, which is removed together with its contents when the object is
// destroyed.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The tested process works inside dir_ but this one does not. Arguments may therefore say
    // "six.pdf", while checks made here need the full path.
    QString path(const QString& name) const { return dir_.filePath(name); }

    // `unprivileged`: as the user nobody when the tests run as the administrator, who may write
    // anywhere.
    Run cli(const QStringList& args, bool unprivileged = false) const
    {
        QProcess process;
        // The modifier runs in the child between fork and exec, where just async-signal-safe calls
        // are allowed. That is why it makes bare system calls and uses no Qt. For an ordinary user
        // the switch is left out, as that user is already bound by file permissions.
        if (unprivileged && geteuid() == 0)
            process.setChildProcessModifier([] {
                // The group goes first: once the user id is no longer root's, changing the group
                // would be refused. _exit leaves the child without running the exit handlers
                // copied from the parent, and 99 is a code no test expects, so a failed switch
                // shows up.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        // Makes bare names in the arguments resolve to the fixtures, and puts relative outputs
        // where leftovers() looks for them.
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(KORVANA_PDF), args);
        // Two minutes, then the whole test program is aborted. QVERIFY is no option in this
        // function: on failure it does a plain return, and a Run has to be returned.
        if (!process.waitForFinished(120000))
            qFatal("korvana-pdf did not finish");
        Run run;
        // exitCode() means something only after a normal exit, so a crash is mapped to -1 instead.
        run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The folder's entries other than the fixtures: what a run left behind.
    QStringList leftovers() const
    {
        // Hidden entries are included because temporary files and staging folders may start with a
        // dot, as the split's staging folder does. Entries come sorted by name, so tests can
        // compare whole lists.
        QStringList names = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("six.pdf"));
        names.removeAll(QStringLiteral("two.pdf"));
        names.removeAll(QStringLiteral("fruit.pdf"));
        names.removeAll(QStringLiteral("locked.pdf"));
        names.removeAll(QStringLiteral("disk")); // a mount point while a test uses it
        return names;
    }

    void clear_outputs() const
    {
        // Takes leftovers() as its list, so a fixture added in initTestCase must be added there
        // too, or it is deleted after the first test.
        for (const QString& name : leftovers()) {
            QFileInfo info(path(name));
            // isDir() follows links, so a link to a folder would count as a folder. The second
            // condition makes sure the link itself is removed and not the contents of what it
            // points to.
            if (info.isDir() && !info.isSymLink())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }

private slots:
    void initTestCase()
    {
        // Checked first: without the binary the later tests would fail one by one for a reason
        // that has nothing to do with them.
        QVERIFY(QFileInfo(QStringLiteral(KORVANA_PDF)).isExecutable());
        fixtures::write_file(path("six.pdf"), fixtures::make_pdf(6));
        // Its texts differ from those of six.pdf, so a merged page can be traced to its source:
        // page 7 of the merge must read "Ikinci A".
        fixtures::write_file(path("two.pdf"),
                             fixtures::make_pdf({{595, 842, 0, QStringLiteral("Ikinci A")}, {595, 842, 0, QStringLiteral("Ikinci B")}}));
        // The search results can be counted from here. "elma" is twice on page 1 and, capitalised,
        // once on page 3: 3 hits, or 2 with case respected. "armut" is once each on pages 1 and 2.
        fixtures::write_file(path("fruit.pdf"),
                             fixtures::make_pdf({{595, 842, 0, QStringLiteral("elma armut elma")},
                                                 {595, 842, 0, QStringLiteral("armut")},
                                                 {595, 842, 0, QStringLiteral("Elma")}}));
        // Has a user and an owner password, so it cannot be opened without one. The wrong-password
        // and missing-password rows and in_place() depend on it staying as written here.
        fixtures::write_file(path("locked.pdf"), fixtures::make_encrypted_pdf(3, QStringLiteral("gizli"),
                                                                             QStringLiteral("sahip"), PDF_PERM_PRINT));
    }

    // Called after a failed row as well, so the outputs of one row cannot disturb the leftovers()
    // check of the next.
    void cleanup() { clear_outputs(); }

    // A signed input: edits are appended and keep the signature; whole rewrites are refused
    // unless --break-signatures is given, and then they are done.
    void signed_input_data()
    {
        // The arguments lack input and output, which the test fills in. Three outcomes occur: done
        // with the signature kept (0, true), refused (1, false), and done at the signature's cost
        // (0, false).
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("kept"); // the signed bytes start the result and still verify
        QTest::newRow("rotate") << QStringList{"rotate", "--pages", "1"} << 0 << true;
        QTest::newRow("watermark") << QStringList{"watermark", "--text", "TASLAK"} << 0 << true;
        QTest::newRow("page-numbers") << QStringList{"page-numbers"} << 0 << true;
        QTest::newRow("compress") << QStringList{"compress"} << 1 << false;
        QTest::newRow("hidden data") << QStringList{"metadata", "--sanitize"} << 1 << false;
        QTest::newRow("ocr") << QStringList{"ocr"} << 1 << false;
        QTest::newRow("redact") << QStringList{"redact", "--term", "imza"} << 1 << false;
        QTest::newRow("metadata") << QStringList{"metadata", "--set", "title=Sözleşme"} << 0 << true;
        // The same command as the refused "compress" row plus the flag, so the pair shows that the
        // flag alone makes the difference.
        QTest::newRow("compress, agreed") << QStringList{"compress", "--break-signatures"} << 0 << false;
        QTest::newRow("protect") << QStringList{"protect", "--user-password", "x"} << 1 << false;
    }

    void signed_input()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(bool, kept);
        // A folder apart from dir_, removed at the end of the row, so the signing material and
        // results made here never enter leftovers().
        QTemporaryDir work;
        const QByteArray original = fixtures::make_signed_form_pdf(work.path());
        QVERIFY(!original.isEmpty());
        const QString in = fixtures::write_file(work.filePath(QStringLiteral("imzali.pdf")), original);
        const QString out = work.filePath(QStringLiteral("sonuc.pdf"));
        // The input goes right behind the subcommand: {"rotate", "--pages", "1"} becomes rotate,
        // the input, --pages 1, and the output option is appended after that.
        args.insert(1, in);
        const Run run = cli(args << QStringLiteral("-o") << out);
        QVERIFY2(run.exit == exit, qPrintable(run.err));
        // Comes before the branch on the exit code, so it holds for refused and finished runs
        // alike: the input keeps its bytes.
        QCOMPARE(read(in), original);
        // A refusal must leave no output and has to tell the user which flag would allow the
        // rewrite.
        if (exit != 0) {
            QVERIFY(!QFile::exists(out));
            QVERIFY2(run.err.contains(QStringLiteral("--break-signatures")), qPrintable(run.err));
            return;
        }
        const QByteArray written = read(out);
        QVERIFY(fixtures::qpdf_check(written));
        // An incremental save adds its changes behind the old bytes, so the result begins with the
        // whole input. For a rewrite kept is false, and then the result must not begin with it and
        // the signature must no longer verify.
        QCOMPARE(written.startsWith(original), kept);
        QCOMPARE(fixtures::signatures_intact(out), kept);
        // Proves that the appended part takes effect and is not just harmless ballast. No --angle
        // was given, so this also fixes the default turn at 90 degrees.
        if (args.first() == QLatin1String("rotate"))
            QCOMPARE(mupdf::page_rotation(mupdf::load_page(mupdf::open_pdf(written).get(), 0).get()), 90);
    }

    // verify: a line per signature and a summary, or JSON; exit 1 only when a signature fails.
    void verify()
    {
        QTemporaryDir work;
        const QByteArray original = fixtures::make_signed_form_pdf(work.path());
        QVERIFY(!original.isEmpty());
        const QString in = fixtures::write_file(work.filePath(QStringLiteral("imzali.pdf")), original);
        const QString ca = fixtures::test_ca(work.path());

        // Without --trusted the signer is unknown. The signature still counts as valid and the
        // exit code is 0; just the wording tells of the missing trust.
        const Run untrusted = cli({"verify", in});
        QVERIFY2(untrusted.exit == 0, qPrintable(untrusted.err));
        QVERIFY(untrusted.out.contains(QStringLiteral("Deneme Imzaci (Korvana Test)")));
        QVERIFY(untrusted.out.contains(QStringLiteral("Geçerli, ancak imzacı güvenilir listede değil")));
        QVERIFY(untrusted.out.contains(QStringLiteral("Kapsam: tüm belge")));
        QVERIFY(untrusted.out.contains(QStringLiteral("1 imza geçerli.")));

        // Adds the exit code to the parsed object so one value carries both. Output that is not
        // JSON gives an object holding nothing but "exit", and the field checks then fail on empty
        // values.
        const auto json = [&](const QString& file) {
            const Run run = cli({"verify", file, "--trusted", ca, "--json"});
            QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
            o.insert(QStringLiteral("exit"), run.exit);
            return o;
        };
        const QJsonObject trusted = json(in);
        QCOMPARE(trusted["exit"].toInt(), 0);
        QVERIFY(trusted["all_valid"].toBool());
        const QJsonObject first = trusted["signatures"].toArray().at(0).toObject();
        QCOMPARE(first["status"].toString(), QStringLiteral("valid"));
        QCOMPARE(first["status_text"].toString(), QStringLiteral("Geçerli"));
        QCOMPARE(first["signer"].toString(), QStringLiteral("Deneme Imzaci"));
        QCOMPARE(first["field"].toString(), QStringLiteral("imza"));
        QCOMPARE(first["time_source"].toString(), QStringLiteral("signed-attribute"));
        QVERIFY(first["whole_file"].toBool());
        // A PDF signature covers the file except for the place that holds the signature itself,
        // hence one range before it and one after it.
        QCOMPARE(first["ranges"].toArray().size(), 2);
        QCOMPARE(first["signature_algorithm"].toString(), QStringLiteral("rsaEncryption"));
        // the signer, then the CA the signature carries
        const QJsonArray chain = first["chain"].toArray();
        QCOMPARE(chain.size(), 2);
        QCOMPARE(chain[0].toObject()["subject"].toString(), QStringLiteral("CN=Deneme Imzaci, O=Korvana Test"));
        // Each certificate is linked to the next by name: the issuer of the signer's certificate
        // is the subject of the one behind it.
        QCOMPARE(chain[0].toObject()["issuer"].toString(), chain[1].toObject()["subject"].toString());
        QCOMPARE(chain[1].toObject()["subject"].toString(), QStringLiteral("CN=Korvana Deneme Kok, O=Korvana Test"));
        QVERIFY(!chain[0].toObject()["serial"].toString().isEmpty());
        QVERIFY(chain[0].toObject()["not_before"].toString() < chain[0].toObject()["not_after"].toString());

        // appended to by another command: still valid, no longer the whole file
        const QString stamped = work.filePath(QStringLiteral("damgali.pdf"));
        // The watermark command appends, so the signed bytes stay intact and the status remains
        // "valid". What changes is the coverage: the signature no longer reaches the end of the
        // file.
        QCOMPARE(cli({"watermark", in, "--text", "TASLAK", "-o", stamped}).exit, 0);
        const QJsonObject after = json(stamped)["signatures"].toArray().at(0).toObject();
        QCOMPARE(after["status"].toString(), QStringLiteral("valid"));
        QVERIFY(!after["whole_file"].toBool());
        QCOMPARE(after["later_changes"].toString(), QStringLiteral("page-content")); // the watermark is drawn on the page

        QByteArray changed = original;
        // "Sozlesme metni" has 14 characters, so offset 13 is its last, the "i". Swapping one byte
        // keeps the file's length and its offsets, so the document still opens and just the signed
        // digest is wrong.
        changed[changed.indexOf("Sozlesme metni") + 13] = 'u';
        const QString tampered = fixtures::write_file(work.filePath(QStringLiteral("degisik.pdf")), changed);
        const Run modified = cli({"verify", tampered});
        QCOMPARE(modified.exit, 1);
        QVERIFY(modified.out.contains(QStringLiteral("Belge imzadan sonra değiştirildi")));
        QCOMPARE(json(tampered)["signatures"].toArray().at(0).toObject()["status"].toString(), QStringLiteral("modified"));

        // Having no signature is not a failure: exit 1 is kept for signatures that do not hold, as
        // in the altered file above.
        const Run none = cli({"verify", "six.pdf"});
        QCOMPARE(none.exit, 0);
        QVERIFY(none.out.contains(QStringLiteral("Belgede dijital imza yok.")));
        // A missing file and an option without its value are mistakes in the command line, so 2
        // and not 1.
        QCOMPARE(cli({"verify"}).exit, 2);
        QCOMPARE(cli({"verify", in, "--trusted"}).exit, 2);
    }

    // sign: the identity's password from a file or the environment, a visible or an invisible
    // signature appended to the input, valid for pdfsig and verify; a wrong password or an
    // unusable certificate fails with the reason and writes nothing.
    void sign()
    {
        QTemporaryDir work;
        const QString p12 = fixtures::make_identity(work.path(), fixtures::TestIdentity::TURKISH);
        const QString other = fixtures::make_identity(work.path(), fixtures::TestIdentity::GOOD);
        const QString expired = fixtures::make_identity(work.path(), fixtures::TestIdentity::EXPIRED);
        const QString store = fixtures::trust_store(work.path());
        QVERIFY(!p12.isEmpty() && !other.isEmpty() && !expired.isEmpty() && !store.isEmpty());
        // The file ends with a line break, as one saved by a text editor would. Signing succeeds
        // only if the break is not taken as part of the password.
        const QString secret = fixtures::write_file(work.filePath(QStringLiteral("parola.txt")),
                                                    fixtures::identity_password().toUtf8() + "\n");
        const QString in = path("six.pdf");
        const QString visible = work.filePath(QStringLiteral("gorunur.pdf"));
        // --page counts from 1: the signer's name and the place are looked for below on poppler's
        // page 2. Giving a page and a rectangle is what makes the signature visible.
        const Run run = cli({"sign", in, "-o", visible, "--p12", p12, "--password-file", secret, "--page", "2", "--rect",
                             "300,40,250,70", "--reason", "Onay", "--location", "Çanakkale"});
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(QStringLiteral("Şükrü Çağlayan Işık")));
        // The signature is appended, so the output starts with the untouched input.
        QVERIFY(read(visible).startsWith(read(in)));
        QVERIFY(fixtures::signatures_intact(visible, 1, store));
        QVERIFY(qpdf_ok(visible));
        QVERIFY(poppler_text(visible, 2).contains(QStringLiteral("Şükrü Çağlayan Işık")));
        QVERIFY(poppler_text(visible, 2).contains(QStringLiteral("Çanakkale")));
        const Run verified = cli({"verify", visible, "--trusted", fixtures::test_ca(work.path())});
        QCOMPARE(verified.exit, 0);
        QVERIFY(verified.out.contains(QStringLiteral("Geçerli")));

        // invisible, the password in the environment; a second signer over the first (pdfsig
        // doubts the certificate of a second signature by the same certificate)
        const QString twice = work.filePath(QStringLiteral("iki.pdf"));
        // Started by hand because cli() has no way to pass an environment variable. The system
        // environment is copied first, so the variable is added to it and the child keeps the
        // rest.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIMLIK_PAROLASI"), fixtures::identity_password());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KORVANA_PDF), {QStringLiteral("sign"), visible, QStringLiteral("-o"), twice,
                                                    QStringLiteral("--p12"), other, QStringLiteral("--password-env"),
                                                    QStringLiteral("KIMLIK_PAROLASI")});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        // The second signature must be appended after the first one's file as a whole; a rewrite
        // would break the first signature.
        QVERIFY(read(twice).startsWith(read(visible)));
        QVERIFY(fixtures::signatures_intact(twice, 2, store));

        // All failing cases share one output name, which works because each must leave it absent.
        // A failed check returns from the lambda alone, so the later cases still run and are
        // reported.
        const auto fails = [&](const QStringList& args, const QString& reason) {
            const QString out = work.filePath(QStringLiteral("olmamali.pdf"));
            const Run failed = cli(QStringList{"sign", in, "-o", out} + args);
            QCOMPARE(failed.exit, 1);
            QVERIFY2(failed.err.contains(reason), qPrintable(failed.err));
            QVERIFY(!QFile::exists(out));
        };
        const QString wrong = fixtures::write_file(work.filePath(QStringLiteral("yanlis.txt")), "yanlis\n");
        fails({"--p12", p12, "--password-file", wrong}, QStringLiteral("parolası yanlış"));
        fails({"--p12", expired, "--password-file", secret}, QStringLiteral("süresi dolmuş"));
        // The variable is not set. That counts as a failed operation with a reason (1), not as a
        // usage error (2), since the command line itself is well formed.
        fails({"--p12", p12, "--password-env", "KORVANA_TANIMSIZ_DEGISKEN"}, QStringLiteral("tanımlı değil"));
        fails({"--p12", p12, "--password-file", secret, "--field", "yok"}, QStringLiteral("boş bir imza alanı yok"));
        // An empty reason is contained in any message, so for the missing module just the exit
        // code and the absent output are checked.
        fails({"--pkcs11-module", "/yok/modul.so"}, QString());
        QCOMPARE(leftovers(), QStringList());
    }

    // A key on a smart card (a software token here), its PIN from the environment, and a time
    // stamp from a time-stamping server: the signature holds for pdfsig and for verify, whose
    // signing time is the stamp's. A wrong PIN and a server that fails write nothing.
    void sign_on_a_token_with_a_time_stamp()
    {
        QTemporaryDir work;
        const fixtures::SoftToken token = fixtures::make_soft_token(work.path());
        QVERIFY(!token.module.isEmpty());
        // Declared before the signing calls and alive until the end of the test, as the signing
        // process contacts it over its URL while it runs.
        fixtures::BackgroundTsa tsa(work.path());
        QVERIFY(tsa.listening());
        const QString store = fixtures::trust_store_of(work.path(), {token.authority});
        QVERIFY(!store.isEmpty());
        // Output, PIN and server address are the parts that vary, so each failure below changes
        // one thing against the run that succeeds. The PIN travels in the environment, not among
        // the arguments.
        const auto sign = [&](const QString& out, const QByteArray& pin, const QString& tsa_url) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KART_PIN"), QString::fromLatin1(pin));
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(dir_.path());
            process.start(QStringLiteral(KORVANA_PDF),
                          {QStringLiteral("sign"), path("six.pdf"), QStringLiteral("-o"), out, QStringLiteral("--pkcs11-module"),
                           token.module, QStringLiteral("--token-label"), token.label, QStringLiteral("--certificate-id"),
                           QString::fromLatin1(token.id.toHex()), QStringLiteral("--password-env"), QStringLiteral("KART_PIN"),
                           QStringLiteral("--page"), QStringLiteral("1"), QStringLiteral("--rect"), QStringLiteral("40,40,220,60"),
                           QStringLiteral("--tsa"), tsa_url});
            if (!process.waitForFinished(120000))
                qFatal("korvana-pdf did not finish");
            return Run{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError())};
        };
        const QString signed_file = work.filePath(QStringLiteral("kartla.pdf"));
        const Run run = sign(signed_file, token.pin, tsa.url());
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        // The PIN must not be echoed in either stream, also not in a successful run.
        QVERIFY(!run.out.contains(QString::fromLatin1(token.pin)) && !run.err.contains(QString::fromLatin1(token.pin)));
        QVERIFY(read(signed_file).startsWith(read(path("six.pdf"))));
        QVERIFY2(fixtures::signatures_intact(signed_file, 1, store), qPrintable(fixtures::pdfsig(signed_file, store)));
        QVERIFY(qpdf_ok(signed_file));
        QVERIFY(poppler_text(signed_file, 1).contains(QStringLiteral("Kart Sahibi")));
        const Run verified = cli({"verify", signed_file, "--trusted", token.authority, "--json"});
        QCOMPARE(verified.exit, 0);
        const QJsonObject first = QJsonDocument::fromJson(verified.out.toUtf8())["signatures"][0].toObject();
        QCOMPARE(first["status"].toString(), QStringLiteral("valid"));
        // The counterpart of verify(), where a signature without a time stamp reports
        // "signed-attribute" as its source.
        QCOMPARE(first["time_source"].toString(), QStringLiteral("timestamp"));
        QCOMPARE(first["sub_filter"].toString(), QStringLiteral("ETSI.CAdES.detached"));

        const QString refused = work.filePath(QStringLiteral("olmamali.pdf"));
        // The server still answers properly here, so the PIN is the one cause left. The next run
        // turns this round with the right PIN and a failing server.
        const Run wrong_pin = sign(refused, "0000", tsa.url());
        QCOMPARE(wrong_pin.exit, 1);
        QVERIFY2(wrong_pin.err.contains(QStringLiteral("PIN yanlış")), qPrintable(wrong_pin.err));
        // The setting stays in force for later requests, so a run that needs a real stamp has to
        // come before this line.
        tsa.set_answer(fixtures::TsaServer::Answer::HTTP_ERROR);
        const Run no_stamp = sign(refused, token.pin, tsa.url());
        QCOMPARE(no_stamp.exit, 1);
        QVERIFY2(no_stamp.err.contains(QStringLiteral("HTTP 500")), qPrintable(no_stamp.err));
        QVERIFY(!QFile::exists(refused));
        QCOMPARE(leftovers(), QStringList());
    }

    // Each subcommand that writes a PDF: the result has the pages expected, poppler reads the
    // expected text on one of them (and not the one that must be gone), and qpdf finds it sound.
    void pdf_results_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("absent");
        QTest::addColumn<int>("rotation"); // of `page`; -1 unchecked

        // Arguments are split at "|" and not at blanks, because some values contain blanks, such
        // as "1-2, 6" or "No {n}/{total}". An argument with a "|" in it cannot be written this
        // way.
        const auto row = [](const char* name, const QString& args, int pages, int page, const QString& present,
                            const QString& absent = QString(), int rotation = -1) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << pages << page << present << absent << rotation;
        };
        // 6 + 2 pages give 8, and page 7 is the first one of the second file.
        row("merge", "merge|six.pdf|two.pdf|-o|out.pdf", 8, 7, "Ikinci A");
        // The order given is kept and not sorted: page 5 becomes the first page, so "Sayfa 2" must
        // not be on it.
        row("extract in the order given", "extract|six.pdf|--pages|5,2|-o|out.pdf", 2, 1, "Sayfa 5", "Sayfa 2");
        // -90 is stored as its equal between 0 and 359: 360 - 90 = 270.
        row("rotate", "rotate|six.pdf|--pages|2|--angle|-90|-o|out.pdf", 6, 2, "Sayfa 2", QString(), 270);
        row("rotate leaves other pages", "rotate|six.pdf|--pages|2|-o|out.pdf", 6, 1, "Sayfa 1", QString(), 0);
        // Mixes a range, a blank and a single page: 1, 2 and 6 go, 3 of 6 remain, and the old page
        // 3 is now the first.
        row("delete", "delete|six.pdf|--pages|1-2, 6|-o|out.pdf", 3, 1, "Sayfa 3", "Sayfa 1");
        row("nup", "nup|six.pdf|--n|2|-o|out.pdf", 3, 1, "Sayfa 1");
        row("resize", "resize|six.pdf|--paper|a5|-o|out.pdf", 6, 4, "Sayfa 4");
        row("watermark", "watermark|six.pdf|--text|GİZLİ|--pages|2|-o|out.pdf", 6, 2, "GİZLİ");
        row("watermark only on chosen pages", "watermark|six.pdf|--text|GİZLİ|--pages|2|-o|out.pdf", 6, 3, "Sayfa 3", "GİZLİ");
        // Numbering starts at 5, so page 2 is number 6. {total} is the last number printed and not
        // the page count: 5 + 6 - 1 = 10.
        row("page numbers", "page-numbers|six.pdf|--template|No {n}/{total}|--start|5|-o|out.pdf", 6, 2, "No 6/10");
        row("metadata", "metadata|six.pdf|--set|title=Başlık|-o|out.pdf", 6, 1, "Sayfa 1");
        row("compress", "compress|six.pdf|-o|out.pdf", 6, 6, "Sayfa 6");
        row("redact", "redact|fruit.pdf|--term|armut|-o|out.pdf", 3, 1, "elma elma", "armut");
        // With an empty expected text the first check passes on anything, so the row rests on the
        // absent word: the whole phrase has to be gone from page 1.
        row("redact whole words only", "redact|six.pdf|--term|Sayfa 1|--whole-word|-o|out.pdf", 6, 1, QString(), "Sayfa");
        // Page 3 already has text, so recognition must leave it readable as it was.
        row("ocr", "ocr|six.pdf|--pages|3|--dpi|150|-o|out.pdf", 6, 3, "Sayfa 3");
    }

    void pdf_results()
    {
        QFETCH(QStringList, args);
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(QString, present);
        QFETCH(QString, absent);
        QFETCH(int, rotation);
        // OCR needs language data that a machine may lack; the other rows run regardless.
        if (args.first() == QLatin1String("ocr") && !operations::tesseract_available())
            QSKIP("no Tesseract language data");

        const Run run = cli(args);
        QCOMPARE(run.exit, 0);
        // Not a terminal: no progress line, and success has nothing to report on stderr.
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QVERIFY(!run.out.isEmpty());
        const QString out = path("out.pdf");
        QCOMPARE(page_count(out), pages);
        // Turned text comes out of poppler with spaces between its letters: compare without any.
        const QString text = poppler_text(out, page).remove(QLatin1Char(' '));
        QVERIFY2(text.contains(QString(present).remove(QLatin1Char(' '))), qPrintable(text));
        if (!absent.isEmpty())
            QVERIFY2(!text.contains(QString(absent).remove(QLatin1Char(' '))), qPrintable(text));
        // Poppler's page numbers start at 1 and MuPDF's at 0, hence the minus one. Rows that leave
        // the rotation at -1 skip this.
        if (rotation >= 0)
            QCOMPARE(mupdf::page_geometry(mupdf::open_pdf(read(out)).get(), page - 1).rotation, rotation);
        QVERIFY(qpdf_ok(out));
        // The output is the one new entry, so no temporary file was left next to it.
        QCOMPARE(leftovers(), QStringList{QStringLiteral("out.pdf")});
    }

    // Results that are folders or other files.
    void split_writes_one_file_per_group()
    {
        // A range may run backwards: "6-4" gives the three pages 6, 5, 4, so the third file has 3
        // pages and starts with "Sayfa 6". File names carry a running number and the range as
        // typed.
        const Run run = cli({"split", "six.pdf", "--ranges", "1-2, 5, 6-4", "-o", "parcalar"});
        QCOMPARE(run.exit, 0);
        const QStringList files = QDir(path("parcalar")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files, (QStringList{"six_001_s1-2.pdf", "six_002_s5.pdf", "six_003_s6-4.pdf"}));
        QCOMPARE(page_count(path("parcalar/six_003_s6-4.pdf")), 3);
        QCOMPARE(poppler_text(path("parcalar/six_003_s6-4.pdf"), 1), QStringLiteral("Sayfa 6"));
        QVERIFY(qpdf_ok(path("parcalar/six_002_s5.pdf")));
        // no staging folder is left among the parts
        QCOMPARE(QDir(path("parcalar")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

        // Six pages in groups of four make 4 + 2, so the last file is a short one and not dropped.
        QCOMPARE(cli({"split", "six.pdf", "--every", "4", "-o", "parcalar2"}).exit, 0);
        QCOMPARE(QDir(path("parcalar2")).entryList(QDir::Files).size(), 2);
    }

    // The staging folder of a split that was killed is removed by the next split into the same
    // folder; one whose process still runs is left alone.
    void split_clears_what_a_killed_split_left()
    {
        // Yields a process id that is no longer in use: the process is started, its id noted, and
        // waitForFinished() sees it end. The wait before reading the id is needed because it is
        // not known until the process has started.
        QProcess gone;
        gone.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
        QVERIFY(gone.waitForStarted());
        const qint64 dead = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString left = path(QStringLiteral("parcalar/.korvana-pdf-%1-aB3dE9").arg(dead));
        // The id of this test program, which is certainly alive during the split. The two folder
        // names differ in the id alone, so that is what decides between removing and keeping.
        const QString running = path(QStringLiteral("parcalar/.korvana-pdf-%1-aB3dE9").arg(qint64(::getpid())));
        fixtures::write_file(left + "/six_001_s1.pdf", fixtures::make_pdf(1));
        QVERIFY(QDir().mkpath(running));

        QCOMPARE(cli({"split", "six.pdf", "--every", "3", "-o", "parcalar"}).exit, 0);
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(QFileInfo::exists(running));
        // Without QDir::Hidden the surviving staging folder plays no part; 6 pages by 3 are the
        // two files counted.
        QCOMPARE(QDir(path("parcalar")).entryList(QDir::Files).size(), 2);
    }

    void exports_write_files()
    {
        QCOMPARE(cli({"export-text", "six.pdf", "--pages", "2-3", "-o", "metin.txt"}).exit, 0);
        const QString text = QString::fromUtf8(read(path("metin.txt")));
        QVERIFY(text.contains("Sayfa 2") && text.contains("Sayfa 3") && !text.contains("Sayfa 1"));

        // the format follows the extension
        QCOMPARE(cli({"export-text", "six.pdf", "-o", "metin.json"}).exit, 0);
        QVERIFY(!QJsonDocument::fromJson(read(path("metin.json"))).isNull());

        QCOMPARE(cli({"export-images", "six.pdf", "--pages", "1,6", "--dpi", "36", "-o", "resimler"}).exit, 0);
        // The number in the file name is the page's number in the source, not a running count:
        // pages 1 and 6 give 0001 and 0006.
        QCOMPARE(QDir(path("resimler")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"six_sayfa0001.png", "six_sayfa0006.png"}));
        const QImage image(path("resimler/six_sayfa0006.png"));
        // 595 × 36 / 72 = 297.5, rounded up to 298, and 842 × 36 / 72 = 421.
        QCOMPARE(image.size(), QSize(298, 421)); // A4 at half the points' resolution

        // Finding no table is not an error: the command exits with 0, still writes the file and
        // reports a count of 0.
        const Run tables = cli({"export-tables", "six.pdf", "-o", "tablolar.csv"});
        QCOMPARE(tables.exit, 0);
        QVERIFY(QFileInfo::exists(path("tablolar.csv")));
        QVERIFY(tables.out.contains("0 tablo"));
    }

    void info_and_search_as_json()
    {
        // --set may be repeated, and for the same key the last one wins: "Taslak" is replaced by
        // "Çizelge" while the author is kept.
        QCOMPARE(cli({"metadata", "six.pdf", "--set", "title=Taslak", "--set", "author=Ayşe", "--set", "title=Çizelge", "-o",
                      "m.pdf"})
                     .exit,
                 0);
        const Run info = cli({"info", "m.pdf", "--json"});
        QCOMPARE(info.exit, 0);
        const QJsonObject object = QJsonDocument::fromJson(info.out.toUtf8()).object();
        QCOMPARE(object["pages"].toInt(), 6);
        QCOMPARE(object["encrypted"].toBool(), false);
        QCOMPARE(object["metadata"].toObject()["title"].toString(), QStringLiteral("Çizelge"));
        QCOMPARE(object["metadata"].toObject()["author"].toString(), QStringLiteral("Ayşe"));

        // Folds the answer into one string, total and then page:hits pairs, so a mismatch shows
        // the whole result at once. A failed run becomes "exit N", which cannot equal an expected
        // result.
        const auto search = [this](const QStringList& extra) {
            const Run run = cli(QStringList{"search", "fruit.pdf", "--term", "elma", "--json"} + extra);
            if (run.exit != 0)
                return QString("exit %1").arg(run.exit);
            QStringList pages;
            const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
            for (const QJsonValue& entry : result["pages"].toArray())
                pages << QString("%1:%2").arg(entry["page"].toInt()).arg(entry["hits"].toInt());
            return QString("%1 = %2").arg(result["total"].toInt()).arg(pages.join(' '));
        };
        // Page 2 has no hit and is left out of the list instead of appearing with 0.
        QCOMPARE(search({}), QStringLiteral("3 = 1:2 3:1"));
        QCOMPARE(search({"--match-case"}), QStringLiteral("2 = 1:2"));

        const Run plain = cli({"search", "fruit.pdf", "--term", "armut"});
        QCOMPARE(plain.exit, 0);
        QVERIFY(plain.out.contains("Sayfa 2: 1 sonuç"));
        QVERIFY(plain.out.contains("Toplam 2 sonuç, 2 sayfada"));
    }

    // The command line counts as the window does: the four i letters are one without
    // --match-case, and a hit over a line break is one hit, also when it is redacted.
    void search_counts_like_the_window()
    {
        // Five spellings of one word that differ in their first letter or in case, and a phrase
        // broken over two lines. The counts below follow from this text.
        fixtures::write_file(path("il.pdf"),
                             fixtures::make_written_pdf({{0, {QStringLiteral("İSTANBUL istanbul Istanbul ıstanbul İstanbul"),
                                                              QStringLiteral("Bu cümle iki\nsatıra bölünmüş")}}}));
        // Returns the number of hits, or the exit code with its sign turned: exit 1 becomes -1,
        // which is no possible count.
        const auto total = [this](const QString& term, const QStringList& extra = {}) {
            const Run run = cli(QStringList{"search", "il.pdf", "--term", term, "--json"} + extra);
            return run.exit == 0 ? QJsonDocument::fromJson(run.out.toUtf8()).object()["total"].toInt() : -run.exit;
        };
        for (const char* term : {"istanbul", "İSTANBUL", "İstanbul", "ISTANBUL", "Istanbul", "ıstanbul"}) {
            QCOMPARE(total(QString::fromUtf8(term)), 5);
            QCOMPARE(total(QString::fromUtf8(term), {"--match-case"}), QString::fromUtf8(term) == "ISTANBUL" ? 0 : 1);
        }
        // In the document a line break stands between the two words; the blank in the term has to
        // match it.
        QCOMPARE(total(QStringLiteral("iki satıra")), 1);

        const Run redact = cli({"redact", "il.pdf", "--term", "iki satıra", "-o", "out.pdf"});
        QCOMPARE(redact.exit, 0);
        QVERIFY2(redact.out.startsWith(QStringLiteral("1 sonuç bulundu ve 1 sayfada karartıldı")), qPrintable(redact.out));
        const QString text = poppler_text(path("out.pdf"), 1);
        QVERIFY2(!text.contains(QStringLiteral("iki")) && !text.contains(QStringLiteral("satıra")), qPrintable(text));
        // The words before the hit on the first line and after it on the second have to survive,
        // so the redaction may not cover whole lines or one box around both.
        QVERIFY2(text.contains(QStringLiteral("Bu cümle")) && text.contains(QStringLiteral("bölünmüş")), qPrintable(text));
        QVERIFY(qpdf_ok(path("out.pdf")));
    }

    // Page trees whose /Count lies: the pages there are, or the file is damaged.
    void lying_page_counts()
    {
        // Objects are numbered by their place in the list: 1 the catalog, 2 the page tree, 3 the
        // page. The trees passed in refer to these numbers.
        const auto tree = [this](const char* name, const QByteArray& pages) {
            fixtures::write_file(path(name), fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", pages,
                                                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}));
        };
        tree("eksi.pdf", "<< /Type /Pages /Kids [3 0 R] /Count -5 >>");
        // 2147483647 is the largest signed 32-bit number, so code that trusts it for loops or
        // memory would run away. The one page in /Kids is what must be counted.
        tree("milyar.pdf", "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>");
        // The tree names itself as its child, so following it never arrives at a page. The command
        // has to end with the file reported as damaged and not go round for ever.
        tree("sayfasiz.pdf", "<< /Type /Pages /Kids [2 0 R] /Count 1000000000 >>");

        const Run info = cli({"info", "eksi.pdf"});
        QCOMPARE(info.exit, 0);
        // The line break is part of the match: without it "1" would also fit 10 or 1000.
        QVERIFY2(info.out.contains(QStringLiteral("Sayfa sayısı: 1\n")), qPrintable(info.out));
        const Run json = cli({"info", "milyar.pdf", "--json"});
        QCOMPARE(json.exit, 0);
        QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).object()["pages"].toInt(), 1);
        QCOMPARE(cli({"rotate", "milyar.pdf", "-o", "döndü.pdf"}).exit, 0);
        QCOMPARE(page_count(path("döndü.pdf")), 1);
        QVERIFY(qpdf_ok(path("döndü.pdf")));

        const Run none = cli({"info", "sayfasiz.pdf"});
        QCOMPARE(none.exit, 1);
        QVERIFY2(none.err.contains(QStringLiteral("Dosya hasarlı: sayfasiz.pdf")), qPrintable(none.err));
        QVERIFY(!none.out.contains(QStringLiteral("Sayfa sayısı")));
    }

    // The picture of a 2 × 2 inch page drawn from 600 × 600 pixels (300 dpi) comes back at the
    // resolution asked for, grey.
    void compress_resamples_pictures()
    {
        const QString png = fixtures::write_file(path("resim.png"), fixtures::image_bytes(fixtures::two_colour_image({600, 600})));
        // The page is 144 points wide, 2 inches, so 600 pixels lie at 300 dpi. At the 72 dpi asked
        // for below, 2 inches need 144 pixels.
        mupdf::Document doc = operations::images_to_pdf({png}, QSizeF(144, 144));
        fixtures::write_file(path("resim.pdf"), mupdf::write_pdf(doc.get(), mupdf::compacting()));

        const Run run = cli({"compress", "resim.pdf", "--dpi", "72", "--gray", "-o", "kucuk.pdf"});
        QCOMPARE(run.exit, 0);
        const QStringList lines = QString::fromUtf8(fixtures::run_tool("pdfimages", {"-list", path("kucuk.pdf")}))
                                      .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // two heading lines and the one picture
        // The columns of pdfimages -list are page, number, type, width, height and colour, so the
        // three fields from index 3 on are the size and the colour space.
        const QStringList fields = lines[2].simplified().split(' ');
        QCOMPARE(fields.mid(3, 3), (QStringList{"144", "144", "gray"}));
        QVERIFY(QFileInfo(path("kucuk.pdf")).size() < QFileInfo(path("resim.pdf")).size());
        QVERIFY(qpdf_ok(path("kucuk.pdf")));
    }

    // OCR leaves pages that have text alone unless asked, and says what it did in the words the
    // window uses; a rescan or a rebuild never doubles the scan's text.
    void ocr_reports_what_it_did_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("summary");
        const QString skipped = QStringLiteral("1 sayfa zaten metin içerdiği için atlandı");
        QTest::newRow("default") << QStringList{"ocr", "karma.pdf", "-o", "out.pdf"}
                                 << QStringLiteral("1 sayfada metin tanındı; ") + skipped;
        QTest::newRow("rebuilt") << QStringList{"ocr", "karma.pdf", "--rerender", "-o", "out.pdf"}
                                 << QStringLiteral("1 sayfada metin tanındı; ") + skipped;
        // Asked to include it, the page with text is looked at and no longer skipped, so the
        // summary changes from "skipped" to "no new text found" for that page.
        QTest::newRow("text pages too")
            << QStringList{"ocr", "karma.pdf", "--include-text-pages", "--dpi", "200", "-o", "out.pdf"}
            << QStringLiteral("1 sayfada metin tanındı; 1 sayfada tanınacak yeni metin bulunamadı");
    }
    void ocr_reports_what_it_did()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, summary);
        if (!operations::tesseract_available())
            QSKIP("no Tesseract language data");
        fixtures::write_file(path("karma.pdf"), fixtures::mixed_pdf());
        const Run run = cli(args);
        QCOMPARE(run.exit, 0);
        // Compares the whole of standard output, so an extra line or a changed word fails the test
        // as well.
        QCOMPARE(run.out, summary + QStringLiteral(" → out.pdf\n"));
        QVERIFY(qpdf_ok(path("out.pdf")));
        // Page 1 is the one that already had text: it must read the same before and after.
        QCOMPARE(poppler_text(path("out.pdf"), 1), poppler_text(path("karma.pdf"), 1));
        const QString scan = poppler_text(path("out.pdf"), 2);
        // A word of the scan has to occur exactly once: 0 would mean it was not recognised, 2 that
        // a text layer was laid over another.
        QCOMPARE(scan.count(QStringLiteral("Çağlayan")), 1);
        clear_outputs();
        QFile::remove(path("karma.pdf"));
    }

    void protection_round_trip()
    {
        QCOMPARE(cli({"protect", "six.pdf", "--user-password", "açık", "--owner-password", "sahip", "-o", "p.pdf"}).exit, 0);
        QVERIFY(qpdf_ok(path("p.pdf"), QStringLiteral("açık")));
        QCOMPARE(poppler_text(path("p.pdf"), 2, QStringLiteral("açık")), QStringLiteral("Sayfa 2"));
        // A missing password is a failed operation (1) and not a usage error, since it cannot be
        // told from the command line that the file needs one.
        QCOMPARE(cli({"info", "p.pdf"}).exit, 1); // the password is needed to read it

        const Run info = cli({"info", "p.pdf", "--password", "açık", "--json"});
        QCOMPARE(info.exit, 0);
        QCOMPARE(QJsonDocument::fromJson(info.out.toUtf8()).object()["encrypted"].toBool(), true);

        // Protected with two passwords and unlocked with the owner's, whereas the reading above
        // used the user's.
        QCOMPARE(cli({"unprotect", "p.pdf", "--password", "sahip", "-o", "u.pdf"}).exit, 0);
        QVERIFY(!mupdf::needs_password(mupdf::open_pdf(read(path("u.pdf"))).get()));
        QVERIFY(qpdf_ok(path("u.pdf")));
        QCOMPARE(poppler_text(path("u.pdf"), 6), QStringLiteral("Sayfa 6"));
    }

    // The input is written over only when asked, and then keeps what it had: here its protection.
    void in_place()
    {
        const QByteArray original = read(path("locked.pdf"));
        // Naming the input as output is a usage error (2) even though the password is right; the
        // next line checks that not a byte was written.
        QCOMPARE(cli({"rotate", "locked.pdf", "--password", "gizli", "-o", "locked.pdf"}).exit, 2);
        QCOMPARE(read(path("locked.pdf")), original);

        const Run run = cli({"rotate", "locked.pdf", "--password", "gizli", "--pages", "1", "--in-place"});
        QCOMPARE(run.exit, 0);
        mupdf::Document doc = mupdf::open_pdf(read(path("locked.pdf")));
        // In-place saving must carry the protection over: the file still asks for a password and
        // still accepts the old one.
        QVERIFY(mupdf::needs_password(doc.get()));
        QVERIFY(mupdf::authenticate(doc.get(), QStringLiteral("gizli")) != 0);
        QCOMPARE(mupdf::page_geometry(doc.get(), 0).rotation, 90);
        // The untouched second page shows that --pages limited the turn.
        QCOMPARE(mupdf::page_geometry(doc.get(), 1).rotation, 0);
        QVERIFY(qpdf_ok(path("locked.pdf"), QStringLiteral("gizli")));
        QCOMPARE(leftovers(), QStringList());
        // clear_outputs() spares locked.pdf, so the turned version would stay for the tests that
        // follow. The original bytes are put back here.
        fixtures::write_file(path("locked.pdf"), original);
    }

    // Another name for the input is the input: through a symbolic or a hard link it is refused too.
    void other_names_of_the_input_are_refused()
    {
        QVERIFY(QFile::link(path("six.pdf"), path("sembol.pdf")));
        // A hard link has no target to resolve: both names are equal entries for one file, so
        // comparing paths, even resolved ones, would not notice it. The refusal has to go by the
        // identity of the file.
        QCOMPARE(::link(QFile::encodeName(path("six.pdf")).constData(), QFile::encodeName(path("sert.pdf")).constData()), 0);
        const QByteArray original = read(path("six.pdf"));
        for (const char* name : {"sembol.pdf", "sert.pdf", "./six.pdf"}) {
            const Run run = cli({"delete", "six.pdf", "--pages", "1", "-o", name});
            QCOMPARE(run.exit, 2);
            QVERIFY(run.err.contains("--in-place"));
        }
        QCOMPARE(read(path("six.pdf")), original);
    }

    void usage_errors_data()
    {
        QTest::addColumn<QStringList>("args");
        const auto row = [](const char* name, const QString& args) {
            // Splitting an empty string gives a list with one empty string, which would pass an
            // empty argument. For "no command" the list itself must be empty.
            QTest::newRow(name) << (args.isEmpty() ? QStringList() : args.split(QLatin1Char('|')));
        };
        row("no command", "");
        row("unknown command", "birlestir|six.pdf|-o|out.pdf");
        row("unknown option", "rotate|six.pdf|--speed|3|-o|out.pdf");
        row("option of another command", "merge|six.pdf|two.pdf|--angle|90|-o|out.pdf");
        row("missing value", "rotate|six.pdf|-o");
        row("flag given a value", "rotate|six.pdf|--in-place=yes");
        row("no output", "rotate|six.pdf");
        row("output and in-place", "rotate|six.pdf|--in-place|-o|out.pdf");
        row("in-place for a new document", "merge|six.pdf|two.pdf|--in-place");
        // No foto.png is made for this test, and the answer is still a usage error and not a
        // missing file.
        row("in-place over a picture", "rotate|foto.png|--in-place");
        row("no input", "extract|--pages|1|-o|out.pdf");
        row("too many inputs", "extract|six.pdf|two.pdf|--pages|1|-o|out.pdf");
        row("malformed pages", "extract|six.pdf|--pages|1-x|-o|out.pdf");
        // Six pages, so 9-12 picks none. A selection outside the document counts as misuse
        // although the document must be opened to know it.
        row("pages outside the document", "extract|six.pdf|--pages|9-12|-o|out.pdf");
        row("delete without pages", "delete|six.pdf|-o|out.pdf");
        row("angle not a quarter turn", "rotate|six.pdf|--angle|45|-o|out.pdf");
        row("angle not a number", "rotate|six.pdf|--angle|sağa|-o|out.pdf");
        row("nup count", "nup|six.pdf|--n|5|-o|out.pdf");
        row("unknown paper", "resize|six.pdf|--paper|B5|-o|out.pdf");
        row("opacity out of range", "watermark|six.pdf|--text|X|--opacity|2|-o|out.pdf");
        row("bad colour", "watermark|six.pdf|--text|X|--color|mor-ish|-o|out.pdf");
        row("no watermark text", "watermark|six.pdf|-o|out.pdf");
        row("bad position", "page-numbers|six.pdf|--position|middle|-o|out.pdf");
        row("unknown metadata key", "metadata|six.pdf|--set|colour=red|-o|out.pdf");
        row("metadata output without change", "metadata|six.pdf|-o|out.pdf");
        row("no password to protect with", "protect|six.pdf|-o|out.pdf");
        row("unknown permission", "protect|six.pdf|--user-password|a|--allow|fly|-o|out.pdf");
        row("no search term", "search|six.pdf");
        row("two ways to split", "split|six.pdf|--every|2|--bookmarks|-o|parts");
        row("unknown text format", "export-text|six.pdf|--format|doc|-o|out.doc");
        row("sign without an identity", "sign|six.pdf|-o|out.pdf");
        // The identity files named in the sign rows are not created here, yet the code expected is
        // 2: these mistakes are reported as such and not as unreadable files.
        row("sign with two identities", "sign|six.pdf|--p12|a.p12|--pkcs11-module|/m.so|-o|out.pdf");
        row("sign with a password argument", "sign|six.pdf|--p12|a.p12|--p12-password|x|-o|out.pdf");
        row("sign with two password sources", "sign|six.pdf|--p12|a.p12|--password-file|p|--password-env|P|-o|out.pdf");
        row("sign a rect without a page", "sign|six.pdf|--p12|a.p12|--rect|10,10,100,40|-o|out.pdf");
        row("sign a malformed rect", "sign|six.pdf|--p12|a.p12|--page|1|--rect|10;10;100;40|-o|out.pdf");
        row("sign a page outside", "sign|six.pdf|--p12|a.p12|--page|9|--rect|10,10,100,40|-o|out.pdf");
        row("sign into the input", "sign|six.pdf|--p12|a.p12|-o|six.pdf");
        row("sign in place", "sign|six.pdf|--p12|a.p12|--in-place");
        row("sign with a time server not on the web", "sign|six.pdf|--p12|a.p12|--tsa|ftp://zaman|-o|out.pdf");
    }

    void usage_errors()
    {
        QFETCH(QStringList, args);
        const Run run = cli(args);
        QCOMPARE(run.exit, 2);
        // Usage errors share a fixed shape: the program's name first, a pointer to the help, and
        // nothing written to the folder.
        QVERIFY(run.err.startsWith(QStringLiteral("korvana-pdf: ")));
        QVERIFY(run.err.contains(QStringLiteral("Yardım için")));
        QCOMPARE(leftovers(), QStringList());
    }

    // A failed operation answers 1 with a Turkish reason and writes nothing: no output, no
    // temporary file, no half-filled folder.
    void failed_operations_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* name, const QString& args, const QString& reason) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << reason;
        };
        row("missing input", "rotate|yok.pdf|-o|out.pdf", "bulunamadı");
        row("damaged input", "rotate|bozuk.pdf|-o|out.pdf", "açılamadı");
        row("password needed", "rotate|locked.pdf|-o|out.pdf", "Parola gerekli");
        row("wrong password", "rotate|locked.pdf|--password|yanlış|-o|out.pdf", "Parola yanlış");
        row("merge with a damaged file", "merge|six.pdf|bozuk.pdf|-o|out.pdf", "bozuk.pdf");
        // Well-formed arguments with an impossible result: a document must keep a page, so this
        // ends with 1 and not with 2.
        row("delete every page", "delete|six.pdf|--pages|tümü|-o|out.pdf", "sayfa");
        row("split with a damaged file", "split|bozuk.pdf|-o|parts", "açılamadı");
        row("split by missing bookmarks", "split|six.pdf|--bookmarks|-o|parts", "yer imi");
        // six.pdf is a file, so no folder can be made below it. The input doubles as the obstacle,
        // which saves another fixture.
        row("output folder is a file", "export-images|six.pdf|-o|six.pdf/x", "Klasör");
        row("ocr in an unknown language", "ocr|six.pdf|--lang|zzz|--pages|1|-o|out.pdf", "zzz");
    }

    void failed_operations()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        if (args.first() == QLatin1String("ocr") && !operations::tesseract_available())
            QSKIP("no Tesseract language data");
        // Begins with a proper PDF header, so it passes a look at its first bytes and fails only
        // when the document is really read. It is written for all rows, also those that do not use
        // it.
        fixtures::write_file(path("bozuk.pdf"), QByteArray("%PDF-1.7\nthis is no document\n"));
        const Run run = cli(args);
        QCOMPARE(run.exit, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("korvana-pdf: işlem başarısız: ")), qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        // Just the damaged input remains. For the split rows this means that even the output
        // folder was not left behind.
        QCOMPARE(leftovers(), QStringList{QStringLiteral("bozuk.pdf")});
    }

    // A document that shows no page is damaged, whatever its page tree claims and whichever
    // command reads it: exit 1 and the same Turkish reason, never a usage error or a count.
    void documents_without_pages_are_damaged_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QStringList>("args");
        // Zero is an honest count for an empty tree; -2147483648, the smallest signed 32-bit
        // number, cannot even be negated in its own type.
        for (const char* count : {"0", "-2147483648"}) {
            const auto row = [count](const char* command, const QString& args) {
                // Command and count together form the row's name, so the two passes of the loop do
                // not produce equal names.
                QTest::newRow(qPrintable(QStringLiteral("/Count %1, %2").arg(count, command)))
                    << QByteArray(count) << args.split(QLatin1Char('|'));
            };
            row("info", "info|boş.pdf");
            row("info --json", "info|boş.pdf|--json");
            row("export-text", "export-text|boş.pdf|-o|out.txt");
            row("rotate every page", "rotate|boş.pdf|--pages|tümü|-o|out.pdf");
            // merge opens its inputs its own way, beside a sound one
            row("merge", "merge|two.pdf|boş.pdf|-o|out.pdf");
        }
    }

    void documents_without_pages_are_damaged()
    {
        QFETCH(QByteArray, count);
        QFETCH(QStringList, args);
        fixtures::write_file(path("boş.pdf"), fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                                      "<< /Type /Pages /Kids [] /Count " + count + " >>"}));
        const Run run = cli(args);
        QCOMPARE(run.exit, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Dosya hasarlı: boş.pdf")), qPrintable(run.err));
        // The claimed count may not show up in the message. For "0" the check is waived.
        QVERIFY2(!run.err.contains(QString::fromLatin1(count)) || count == "0", qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(leftovers(), QStringList{QStringLiteral("boş.pdf")});
    }

    // A file that opens without a password is still an encrypted file: the JSON flag and the
    // "Şifreleme" row say the same.
    void encryption_without_a_user_password_is_reported()
    {
        fixtures::write_file(path("açık.pdf"), fixtures::make_encrypted_pdf(2, QString(), QStringLiteral("sahip"),
                                                                           PDF_PERM_PRINT));
        for (const char* name : {"açık.pdf", "six.pdf"}) {
            const Run run = cli({"info", name, "--json"});
            QCOMPARE(run.exit, 0);
            const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
            // The row is searched by its label. For six.pdf it has to exist and read "Yok":
            // without it method stays empty, which counts as encrypted and fails the comparison.
            QString method;
            for (const QJsonValue& row : object["rows"].toArray())
                if (row["label"].toString() == QStringLiteral("Şifreleme"))
                    method = row["value"].toString();
            const bool encrypted = QLatin1String(name) == QLatin1String("açık.pdf");
            QCOMPARE(object["encrypted"].toBool(), encrypted);
            QVERIFY2((method != QStringLiteral("Yok")) == encrypted, qPrintable(method));
        }
    }

    // A typed "\n" breaks the watermark's line; a family installed on the system is found and
    // embedded; a family that exists nowhere is refused by name.
    void watermark_lines_and_fonts()
    {
        // The doubled backslash hands the program a backslash and an "n" as two characters, as a
        // shell would, not a line break. With angle 0 the text stays level, so poppler reports the
        // lines as they are.
        const Run lines = cli({"watermark", "six.pdf", "--text", "ÜST\\nALT", "--angle", "0", "--pages", "1", "-o", "out.pdf"});
        QCOMPARE(lines.exit, 0);
        const QStringList text = QString::fromUtf8(fixtures::run_tool("pdftotext", {"-f", "1", "-l", "1", path("out.pdf"), "-"}))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // contains() on a list asks for a whole entry, so both words must be lines of their own;
        // "ÜST ALT" on one line would not pass.
        QVERIFY2(text.contains(QStringLiteral("ÜST")) && text.contains(QStringLiteral("ALT")), qPrintable(text.join('|')));
        // Removes the first output now, as the check after the refused font expects an empty
        // folder.
        clear_outputs();

        const Run missing = cli({"watermark", "six.pdf", "--text", "X", "--font", "Olmayan Yazı", "-o", "out.pdf"});
        QCOMPARE(missing.exit, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("Yazı tipi bulunamadı: \"Olmayan Yazı\"")), qPrintable(missing.err));
        QCOMPARE(leftovers(), QStringList());

        // Placed after the checks that need no installed font, so those have already run on a
        // machine where the rest is skipped.
        if (!fixtures::run_tool("fc-list", {"DejaVu Sans:style=Bold", "file"}).contains("DejaVuSans-Bold"))
            QSKIP("DejaVu Sans Bold is not installed");
        const Run dejavu = cli({"watermark", "six.pdf", "--text", "GİZLİ", "--font", "DejaVu Sans", "-o", "out.pdf"});
        QCOMPARE(dejavu.exit, 0);
        const QString fonts = QString::fromUtf8(fixtures::run_tool("pdffonts", {path("out.pdf")}));
        const QStringList dejavu_lines = fonts.split(QLatin1Char('\n')).filter(QStringLiteral("DejaVu"));
        QCOMPARE(dejavu_lines.size(), 1);
        QVERIFY2(dejavu_lines.first().contains(QStringLiteral(" yes yes ")), qPrintable(fonts)); // embedded, subset
        QVERIFY(qpdf_ok(path("out.pdf")));
    }

    // A full disk and a read-only one are named as such, in Turkish, for the direct write
    // (rotate) and for the rewritten copy (watermark, compress); the document stays as it was
    // and nothing is left beside it.
    void refused_writes_name_their_cause()
    {
        const QString folder = path("disk");
        // Unmounted by its destructor when the function ends, whichever check ends it.
        const SmallDisk disk(folder);
        if (!disk.mounted())
            QSKIP("mounting a small file system needs the administrator");
        // Has to be written before fill(), while there is still room for it.
        const QString doc = fixtures::write_file(folder + "/belge.pdf", fixtures::make_pdf(6));
        const QByteArray original = read(doc);
        disk.fill();
        // Checks that the message names the real cause and says the document was not touched, and
        // that it does not blame a damaged file or a library or quote an English system message.
        // The document must also have kept its bytes.
        const auto refused = [&](const QStringList& args, const QString& cause) {
            const Run run = cli(args);
            QCOMPARE(run.exit, 1);
            QVERIFY2(run.err.contains(cause) && run.err.contains(QStringLiteral("dokunulmadı")), qPrintable(run.err));
            QVERIFY2(!run.err.contains(QStringLiteral("hasarlı")) && !run.err.contains(QStringLiteral("kitaplığı"))
                         && !run.err.contains(QStringLiteral("space")),
                     qPrintable(run.err));
            QCOMPARE(read(doc), original);
        };
        const QString full = QStringLiteral("diskte yer kalmadı");
        refused({"rotate", doc, "--in-place"}, full);
        refused({"watermark", doc, "--text", "GİZLİ", "--in-place"}, full);
        refused({"compress", doc, "--in-place"}, full);
        // The document and the filler are all there is, so the failed saves left no half-written
        // copy behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"belge.pdf", "dolgu"}));

        // The order matters: on a read-only disk the filler could not be deleted, and on a full
        // one the next refusal might be about space. With room again, being read-only is the one
        // cause left.
        QVERIFY(QFile::remove(folder + "/dolgu"));
        QVERIFY(disk.make_read_only());
        const QString read_only = QStringLiteral("dosya sistemi salt okunur");
        refused({"rotate", doc, "--in-place"}, read_only);
        // A new file instead of an in-place save: the input lies on the ordinary disk, just the
        // target folder is read-only.
        const Run fresh = cli({"rotate", "six.pdf", "-o", folder + "/yeni.pdf"});
        QCOMPARE(fresh.exit, 1);
        QVERIFY2(fresh.err.contains(read_only), qPrintable(fresh.err));
    }

    // A folder the user may not write to: the document in it cannot be saved in place, nor a
    // new file made there.
    void missing_permission_is_named()
    {
        QTemporaryDir outer;
        // QTemporaryDir creates its folder for the owner alone. The user nobody must be able to
        // pass through it, or the run would fail on reading and not on writing.
        QFile::setPermissions(outer.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        const QString folder = outer.filePath("kilitli");
        const QString doc = fixtures::write_file(folder + "/belge.pdf", fixtures::make_pdf(2));
        const QString input = fixtures::write_file(outer.filePath("girdi.pdf"), fixtures::make_pdf(2));
        const auto everyone = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        // The document itself may be written by all, so it is the folder that stands in the way:
        // saving in place needs to create or replace an entry there.
        QFile::setPermissions(doc, everyone | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
        QFile::setPermissions(input, everyone);
        // Read and enter but no write, for the owner as well, so the test also works when run by
        // an ordinary user.
        QFile::setPermissions(folder, everyone | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        const QByteArray original = read(doc);
        for (const QStringList& args : {QStringList{"rotate", doc, "--in-place"}, QStringList{"rotate", input, "-o", folder + "/yeni.pdf"}}) {
            // Runs as nobody when started by root, because root is not held back by permission
            // bits.
            const Run run = cli(args, true);
            QCOMPARE(run.exit, 1);
            QVERIFY2(run.err.contains(QStringLiteral("yazma izniniz yok")), qPrintable(run.err));
        }
        QCOMPARE(read(doc), original);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"belge.pdf"});
        // Write permission is needed again to delete the folder's entries; without it
        // QTemporaryDir could not clear up for an ordinary user.
        QFile::setPermissions(folder, everyone | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A content stream whose /Length names the stream itself, as some producers write it: read
    // with a warning by every reader, and turned like any other page.
    void rotate_a_stream_that_measures_itself()
    {
        // The stream is object 4 and its /Length is "4 0 R", itself, which yields no number. A
        // reader has to find the end by looking for "endstream".
        const QByteArray content = "BT /F1 24 Tf 40 700 Td (Kendini olcen) Tj ET";
        fixtures::write_file(path("kendi.pdf"),
                             fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                                                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                                                     "<< /Length 4 0 R >>\nstream\n" + content + "\nendstream",
                                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
        const Run run = cli({"rotate", "kendi.pdf", "-o", "out.pdf"});
        QCOMPARE(run.exit, 0);
        QCOMPARE(mupdf::page_geometry(mupdf::open_pdf(read(path("out.pdf"))).get(), 0).rotation, 90);
        QCOMPARE(poppler_text(path("out.pdf"), 1).remove(QLatin1Char(' ')), QStringLiteral("Kendiniolcen"));
        QVERIFY(qpdf_ok(path("out.pdf")));
        QCOMPARE(leftovers(), (QStringList{QStringLiteral("kendi.pdf"), QStringLiteral("out.pdf")}));
    }

    // A part that cannot take its place leaves the folder as it was: the parts made before it
    // are not left behind either.
    void split_that_cannot_finish_leaves_nothing()
    {
        // A folder bearing the name of the third part: a file cannot be moved over it. With no
        // options the split makes one file per page, so two parts are due before it is reached.
        QVERIFY(QDir().mkpath(path("parcalar/six_003_s3.pdf")));
        const Run run = cli({"split", "six.pdf", "-o", "parcalar"});
        QCOMPARE(run.exit, 1);
        QVERIFY2(run.err.contains("six_003_s3.pdf"), qPrintable(run.err));
        // The obstacle is all that remains: parts 1 and 2 were taken back and the staging folder
        // is gone.
        QCOMPARE(QDir(path("parcalar")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"six_003_s3.pdf"});
    }

    // Every part is read back as a save reads its file: a part that lost what the source showed
    // is refused, and none of the set is left in the folder.
    void split_checks_every_part_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("turn");
        auto stream = [](const QByteArray& content) {
            // /Length is computed from the content, so these streams are sound and the sources are
            // unusual just in the point under test.
            return "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        };
        // Uses two fonts on purpose: "Hello World" is set in F1 and "!" in F2. A part that loses
        // F2 alone would read "Hello World" and fail the comparison with "Hello World!".
        const QByteArray text = stream("BT /F1 24 Tf 40 200 Td (Hello World) Tj /F2 12 Tf (!) Tj ET");
        const QByteArray helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        // turn and resources inherited from the tree, shared by both pages
        QTest::newRow("inherited from the tree") << fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /Rotate 180 /Resources << /Font << /F1 6 0 R /F2 6 0 R >> >> >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R >>", text,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R >>", helvetica}) << 180;
        // a font entry naming an object that is itself a reference: renumbered, that object
        // referred to itself and the font was lost
        QTest::newRow("font by a reference to a reference") << fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources 6 0 R /Contents 4 0 R >>", text,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources 6 0 R /Contents 4 0 R >>",
            "<< /Font << /F1 7 0 R /F2 8 0 R >> >>", helvetica, "7 0 R"}) << 0;
    }

    void split_checks_every_part()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, turn);
        fixtures::write_file(path("kaynak.pdf"), pdf);
        const Run run = cli({"split", "kaynak.pdf", "-o", "parcalar"});
        const QStringList files = QDir(path("parcalar")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        // Both sources have two pages and no range is given, so one file per page, numbered and
        // named after its page.
        QCOMPARE(files, (QStringList{"kaynak_001_s1.pdf", "kaynak_002_s2.pdf"}));
        for (const QString& file : files) {
            const QString part = path("parcalar/" + file);
            QVERIFY(qpdf_ok(part));
            QCOMPARE(poppler_text(part, 1), QStringLiteral("Hello World!"));
            // The first source has its 180 degrees on the page tree and not on the page. The part
            // has to show the same turn, though its page now hangs in another tree.
            QCOMPARE(mupdf::page_geometry(mupdf::open_pdf(read(part)).get(), 0).rotation, turn);
        }
    }

    // Two sources whose cross-reference table is wrong for the font the page uses. They can still
    // be read after a repair, and the test asks that turning and stamping survive it.
    void damaged_files_keep_turns_and_stamps_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        auto stream = [](const QByteArray& content) {
            return "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        };
        const QByteArray helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        // The fixed objects take the numbers 1 to 4 and those in `more` follow from 5 on, so
        // `font` must name a number that fits the list: "5 0 R" for the first extra object, "6 0
        // R" for the second.
        auto hello = [&](const QByteArray& font, const QList<QByteArray>& more) {
            return fixtures::make_raw_pdf(QList<QByteArray>{
                "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 " + font
                    + " >> >> /Contents 4 0 R >>",
                stream("BT /F1 24 Tf 40 200 Td (Hello World) Tj ET")} + more);
        };
        // The repair MuPDF makes on first reading the font took the turn back during the write.
        QTest::newRow("font entry in the header") << fixtures::with_xref_offset(hello("5 0 R", {helvetica}), 5, 3);
        // The font read as null, and the stamp's first object took its number.
        QTest::newRow("font past the end of the table") << fixtures::without_last_xref_entry(
            hello("6 0 R", {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", helvetica}));
    }

    void damaged_files_keep_turns_and_stamps()
    {
        QFETCH(QByteArray, pdf);
        fixtures::write_file(path("damaged.pdf"), pdf);
        const Run turned = cli({"rotate", "damaged.pdf", "-o", "turned.pdf"});
        QVERIFY2(turned.exit == 0, qPrintable(turned.err));
        // Starts again from the damaged source and not from the turned file, so the repair happens
        // in this run too. Angle 0 keeps the stamp readable as one word.
        const Run stamped = cli({"watermark", "damaged.pdf", "-o", "stamped.pdf", "--text", "WMARK", "--angle", "0"});
        QVERIFY2(stamped.exit == 0, qPrintable(stamped.err));
        QCOMPARE(poppler_text(path("turned.pdf"), 1), QStringLiteral("Hello World"));
        // Old text and stamp must both be there: a lost font would drop the first, a stamp object
        // written over another could drop either.
        QCOMPARE(poppler_text(path("stamped.pdf"), 1), QStringLiteral("Hello World WMARK"));
        QVERIFY(qpdf_ok(path("turned.pdf")) && qpdf_ok(path("stamped.pdf")));
        mupdf::Document doc = mupdf::open_pdf(read(path("turned.pdf")));
        QCOMPARE(mupdf::page_geometry(doc.get(), 0).rotation, 90);
    }

    void help_is_turkish_and_complete()
    {
        const Run run = cli({"--help"});
        QCOMPARE(run.exit, 0);
        for (const char* name : {"merge", "split", "extract", "rotate", "delete", "nup", "resize", "watermark",
                                 "page-numbers", "metadata", "protect", "unprotect", "compress", "ocr", "export-text",
                                 "export-images", "export-tables", "redact", "info", "search"}) {
            // The line break, two blanks and the blank after the name match the command's own
            // entry in the list, so a mention inside another description does not count.
            QVERIFY2(run.out.contains(QStringLiteral("\n  %1 ").arg(name)), name);
            const Run own = cli({name, "--help"});
            QCOMPARE(own.exit, 0);
            QVERIFY(own.out.startsWith(QStringLiteral("Kullanım: korvana-pdf %1").arg(name)));
        }
        QVERIFY(run.out.contains(QStringLiteral("Çıkış kodu")));
    }
};

// The .moc file below holds the meta-object code for the class. It has to be included here, after
// the class, because a class with Q_OBJECT declared in a .cpp file is unknown to other translation
// units.
KORVANA_TEST_MAIN(TestCli)
#include "test_cli.moc"
