// korvana-pdf run as users run it: the real binary over documents built here, its results read
// back with MuPDF, poppler and qpdf.

#include "fixtures.h"
#include "test_main.h"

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

#include <unistd.h>

namespace {

struct Run {
    int exit = -1;
    QString out;
    QString err;
};

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int page_count(const QString& path)
{
    return mupdf::count_pages(mupdf::open_pdf(read(path)).get());
}

// One page's text as poppler reads it, white space collapsed.
QString poppler_text(const QString& path, int page, const QString& password = QString())
{
    const QString n = QString::number(page);
    QStringList args{QStringLiteral("-f"), n, QStringLiteral("-l"), n};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), args << path << QStringLiteral("-")))
        .simplified();
}

bool qpdf_ok(const QString& path, const QString& password = QString())
{
    bool ok = false;
    QStringList args{QStringLiteral("--check")};
    if (!password.isEmpty())
        args << QStringLiteral("--password=") + password;
    fixtures::run_tool(QStringLiteral("qpdf"), args << path, &ok);
    return ok;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    Run cli(const QStringList& args) const
    {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(KORVANA_PDF), args);
        if (!process.waitForFinished(120000))
            qFatal("korvana-pdf did not finish");
        Run run;
        run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The folder's entries other than the fixtures: what a run left behind.
    QStringList leftovers() const
    {
        QStringList names = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("six.pdf"));
        names.removeAll(QStringLiteral("two.pdf"));
        names.removeAll(QStringLiteral("fruit.pdf"));
        names.removeAll(QStringLiteral("locked.pdf"));
        return names;
    }

    void clear_outputs() const
    {
        for (const QString& name : leftovers()) {
            QFileInfo info(path(name));
            if (info.isDir() && !info.isSymLink())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(QStringLiteral(KORVANA_PDF)).isExecutable());
        fixtures::write_file(path("six.pdf"), fixtures::make_pdf(6));
        fixtures::write_file(path("two.pdf"),
                             fixtures::make_pdf({{595, 842, 0, QStringLiteral("Ikinci A")}, {595, 842, 0, QStringLiteral("Ikinci B")}}));
        fixtures::write_file(path("fruit.pdf"),
                             fixtures::make_pdf({{595, 842, 0, QStringLiteral("elma armut elma")},
                                                 {595, 842, 0, QStringLiteral("armut")},
                                                 {595, 842, 0, QStringLiteral("Elma")}}));
        fixtures::write_file(path("locked.pdf"), fixtures::make_encrypted_pdf(3, QStringLiteral("gizli"),
                                                                             QStringLiteral("sahip"), PDF_PERM_PRINT));
    }

    void cleanup() { clear_outputs(); }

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

        const auto row = [](const char* name, const QString& args, int pages, int page, const QString& present,
                            const QString& absent = QString(), int rotation = -1) {
            QTest::newRow(name) << args.split(QLatin1Char('|')) << pages << page << present << absent << rotation;
        };
        row("merge", "merge|six.pdf|two.pdf|-o|out.pdf", 8, 7, "Ikinci A");
        row("extract in the order given", "extract|six.pdf|--pages|5,2|-o|out.pdf", 2, 1, "Sayfa 5", "Sayfa 2");
        row("rotate", "rotate|six.pdf|--pages|2|--angle|-90|-o|out.pdf", 6, 2, "Sayfa 2", QString(), 270);
        row("rotate leaves other pages", "rotate|six.pdf|--pages|2|-o|out.pdf", 6, 1, "Sayfa 1", QString(), 0);
        row("delete", "delete|six.pdf|--pages|1-2, 6|-o|out.pdf", 3, 1, "Sayfa 3", "Sayfa 1");
        row("nup", "nup|six.pdf|--n|2|-o|out.pdf", 3, 1, "Sayfa 1");
        row("resize", "resize|six.pdf|--paper|a5|-o|out.pdf", 6, 4, "Sayfa 4");
        row("watermark", "watermark|six.pdf|--text|GİZLİ|--pages|2|-o|out.pdf", 6, 2, "GİZLİ");
        row("watermark only on chosen pages", "watermark|six.pdf|--text|GİZLİ|--pages|2|-o|out.pdf", 6, 3, "Sayfa 3", "GİZLİ");
        row("page numbers", "page-numbers|six.pdf|--template|No {n}/{total}|--start|5|-o|out.pdf", 6, 2, "No 6/10");
        row("metadata", "metadata|six.pdf|--set|title=Başlık|-o|out.pdf", 6, 1, "Sayfa 1");
        row("compress", "compress|six.pdf|-o|out.pdf", 6, 6, "Sayfa 6");
        row("redact", "redact|fruit.pdf|--term|armut|-o|out.pdf", 3, 1, "elma elma", "armut");
        row("redact whole words only", "redact|six.pdf|--term|Sayfa 1|--whole-word|-o|out.pdf", 6, 1, QString(), "Sayfa");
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
        if (rotation >= 0)
            QCOMPARE(mupdf::page_geometry(mupdf::open_pdf(read(out)).get(), page - 1).rotation, rotation);
        QVERIFY(qpdf_ok(out));
        QCOMPARE(leftovers(), QStringList{QStringLiteral("out.pdf")});
    }

    // Results that are folders or other files.
    void split_writes_one_file_per_group()
    {
        const Run run = cli({"split", "six.pdf", "--ranges", "1-2, 5, 6-4", "-o", "parcalar"});
        QCOMPARE(run.exit, 0);
        const QStringList files = QDir(path("parcalar")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files, (QStringList{"six_001_s1-2.pdf", "six_002_s5.pdf", "six_003_s6-4.pdf"}));
        QCOMPARE(page_count(path("parcalar/six_003_s6-4.pdf")), 3);
        QCOMPARE(poppler_text(path("parcalar/six_003_s6-4.pdf"), 1), QStringLiteral("Sayfa 6"));
        QVERIFY(qpdf_ok(path("parcalar/six_002_s5.pdf")));
        // no staging folder is left among the parts
        QCOMPARE(QDir(path("parcalar")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

        QCOMPARE(cli({"split", "six.pdf", "--every", "4", "-o", "parcalar2"}).exit, 0);
        QCOMPARE(QDir(path("parcalar2")).entryList(QDir::Files).size(), 2);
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
        QCOMPARE(QDir(path("resimler")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"six_sayfa0001.png", "six_sayfa0006.png"}));
        const QImage image(path("resimler/six_sayfa0006.png"));
        QCOMPARE(image.size(), QSize(298, 421)); // A4 at half the points' resolution

        const Run tables = cli({"export-tables", "six.pdf", "-o", "tablolar.csv"});
        QCOMPARE(tables.exit, 0);
        QVERIFY(QFileInfo::exists(path("tablolar.csv")));
        QVERIFY(tables.out.contains("0 tablo"));
    }

    void info_and_search_as_json()
    {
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
        QCOMPARE(search({}), QStringLiteral("3 = 1:2 3:1"));
        QCOMPARE(search({"--match-case"}), QStringLiteral("2 = 1:2"));

        const Run plain = cli({"search", "fruit.pdf", "--term", "armut"});
        QCOMPARE(plain.exit, 0);
        QVERIFY(plain.out.contains("Sayfa 2: 1 sonuç"));
        QVERIFY(plain.out.contains("Toplam 2 sonuç, 2 sayfada"));
    }

    // The picture of a 2 × 2 inch page drawn from 600 × 600 pixels (300 dpi) comes back at the
    // resolution asked for, grey.
    void compress_resamples_pictures()
    {
        const QString png = fixtures::write_file(path("resim.png"), fixtures::image_bytes(fixtures::two_colour_image({600, 600})));
        mupdf::Document doc = operations::images_to_pdf({png}, QSizeF(144, 144));
        fixtures::write_file(path("resim.pdf"), mupdf::write_pdf(doc.get(), mupdf::compacting()));

        const Run run = cli({"compress", "resim.pdf", "--dpi", "72", "--gray", "-o", "kucuk.pdf"});
        QCOMPARE(run.exit, 0);
        const QStringList lines = QString::fromUtf8(fixtures::run_tool("pdfimages", {"-list", path("kucuk.pdf")}))
                                      .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // two heading lines and the one picture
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
        QCOMPARE(run.out, summary + QStringLiteral(" → out.pdf\n"));
        QVERIFY(qpdf_ok(path("out.pdf")));
        QCOMPARE(poppler_text(path("out.pdf"), 1), poppler_text(path("karma.pdf"), 1));
        const QString scan = poppler_text(path("out.pdf"), 2);
        QCOMPARE(scan.count(QStringLiteral("Çağlayan")), 1);
        clear_outputs();
        QFile::remove(path("karma.pdf"));
    }

    void protection_round_trip()
    {
        QCOMPARE(cli({"protect", "six.pdf", "--user-password", "açık", "--owner-password", "sahip", "-o", "p.pdf"}).exit, 0);
        QVERIFY(qpdf_ok(path("p.pdf"), QStringLiteral("açık")));
        QCOMPARE(poppler_text(path("p.pdf"), 2, QStringLiteral("açık")), QStringLiteral("Sayfa 2"));
        QCOMPARE(cli({"info", "p.pdf"}).exit, 1); // the password is needed to read it

        const Run info = cli({"info", "p.pdf", "--password", "açık", "--json"});
        QCOMPARE(info.exit, 0);
        QCOMPARE(QJsonDocument::fromJson(info.out.toUtf8()).object()["encrypted"].toBool(), true);

        QCOMPARE(cli({"unprotect", "p.pdf", "--password", "sahip", "-o", "u.pdf"}).exit, 0);
        QVERIFY(!mupdf::needs_password(mupdf::open_pdf(read(path("u.pdf"))).get()));
        QVERIFY(qpdf_ok(path("u.pdf")));
        QCOMPARE(poppler_text(path("u.pdf"), 6), QStringLiteral("Sayfa 6"));
    }

    // The input is written over only when asked, and then keeps what it had: here its protection.
    void in_place()
    {
        const QByteArray original = read(path("locked.pdf"));
        QCOMPARE(cli({"rotate", "locked.pdf", "--password", "gizli", "-o", "locked.pdf"}).exit, 2);
        QCOMPARE(read(path("locked.pdf")), original);

        const Run run = cli({"rotate", "locked.pdf", "--password", "gizli", "--pages", "1", "--in-place"});
        QCOMPARE(run.exit, 0);
        mupdf::Document doc = mupdf::open_pdf(read(path("locked.pdf")));
        QVERIFY(mupdf::needs_password(doc.get()));
        QVERIFY(mupdf::authenticate(doc.get(), QStringLiteral("gizli")) != 0);
        QCOMPARE(mupdf::page_geometry(doc.get(), 0).rotation, 90);
        QCOMPARE(mupdf::page_geometry(doc.get(), 1).rotation, 0);
        QVERIFY(qpdf_ok(path("locked.pdf"), QStringLiteral("gizli")));
        QCOMPARE(leftovers(), QStringList());
        fixtures::write_file(path("locked.pdf"), original);
    }

    // Another name for the input is the input: through a symbolic or a hard link it is refused too.
    void other_names_of_the_input_are_refused()
    {
        QVERIFY(QFile::link(path("six.pdf"), path("sembol.pdf")));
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
        row("in-place over a picture", "rotate|foto.png|--in-place");
        row("no input", "extract|--pages|1|-o|out.pdf");
        row("too many inputs", "extract|six.pdf|two.pdf|--pages|1|-o|out.pdf");
        row("malformed pages", "extract|six.pdf|--pages|1-x|-o|out.pdf");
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
    }

    void usage_errors()
    {
        QFETCH(QStringList, args);
        const Run run = cli(args);
        QCOMPARE(run.exit, 2);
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
        row("delete every page", "delete|six.pdf|--pages|tümü|-o|out.pdf", "sayfa");
        row("split with a damaged file", "split|bozuk.pdf|-o|parts", "açılamadı");
        row("split by missing bookmarks", "split|six.pdf|--bookmarks|-o|parts", "yer imi");
        row("output folder is a file", "export-images|six.pdf|-o|six.pdf/x", "Klasör");
        row("ocr in an unknown language", "ocr|six.pdf|--lang|zzz|--pages|1|-o|out.pdf", "zzz");
    }

    void failed_operations()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        if (args.first() == QLatin1String("ocr") && !operations::tesseract_available())
            QSKIP("no Tesseract language data");
        fixtures::write_file(path("bozuk.pdf"), QByteArray("%PDF-1.7\nthis is no document\n"));
        const Run run = cli(args);
        QCOMPARE(run.exit, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("korvana-pdf: işlem başarısız: ")), qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QCOMPARE(leftovers(), QStringList{QStringLiteral("bozuk.pdf")});
    }

    // A part that cannot take its place leaves the folder as it was: the parts made before it
    // are not left behind either.
    void split_that_cannot_finish_leaves_nothing()
    {
        QVERIFY(QDir().mkpath(path("parcalar/six_003_s3.pdf")));
        const Run run = cli({"split", "six.pdf", "-o", "parcalar"});
        QCOMPARE(run.exit, 1);
        QVERIFY2(run.err.contains("six_003_s3.pdf"), qPrintable(run.err));
        QCOMPARE(QDir(path("parcalar")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"six_003_s3.pdf"});
    }

    void help_is_turkish_and_complete()
    {
        const Run run = cli({"--help"});
        QCOMPARE(run.exit, 0);
        for (const char* name : {"merge", "split", "extract", "rotate", "delete", "nup", "resize", "watermark",
                                 "page-numbers", "metadata", "protect", "unprotect", "compress", "ocr", "export-text",
                                 "export-images", "export-tables", "redact", "info", "search"}) {
            QVERIFY2(run.out.contains(QStringLiteral("\n  %1 ").arg(name)), name);
            const Run own = cli({name, "--help"});
            QCOMPARE(own.exit, 0);
            QVERIFY(own.out.startsWith(QStringLiteral("Kullanım: korvana-pdf %1").arg(name)));
        }
        QVERIFY(run.out.contains(QStringLiteral("Çıkış kodu")));
    }
};

KORVANA_TEST_MAIN(TestCli)
#include "test_cli.moc"
