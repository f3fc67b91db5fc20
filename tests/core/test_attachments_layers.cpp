// Embedded files and optional-content layers on real documents: the name tree as other readers
// see it after a save, hostile names a document can give a file, and which layers are shown
// through undo, redo and saving.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/embedded_files.h"
#include "mupdf/layers.h"
#include "mupdf/pages.h"
#include "operations/attachments.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>

using fixtures::run_tool;

namespace {

QStringList entry_names(pdf_document* doc)
{
    QStringList names;
    for (const mupdf::EmbeddedFile& f : mupdf::embedded_files(doc))
        names << f.name;
    return names;
}

// What poppler lists, one file name a line without its number.
QStringList pdfdetach_list(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString path = fixtures::write_file(dir.filePath("in.pdf"), pdf);
    QStringList names;
    const QStringList lines = QString::fromUtf8(run_tool(QStringLiteral("pdfdetach"), {"-list", "-enc", "UTF-8", path}))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(1)) // "N embedded files"
        names << line.section(QStringLiteral(": "), 1);
    return names;
}

QByteArray two_layers() { return fixtures::make_layers_pdf({"Kirmizi", "Mavi"}, "/Order [4 0 R 5 0 R]"); }

// Whether the red square (first layer) and the blue one (second) are drawn.
QPair<bool, bool> squares_shown(PdfDocument& model)
{
    const QImage image = mupdf::render_page(model.page_ref(0), 1.0f);
    const QColor left = image.pixelColor(50, 50);
    const QColor right = image.pixelColor(150, 50);
    return {left.red() > 200 && left.blue() < 50, right.blue() > 200 && right.red() < 50};
}

QList<bool> layer_states(pdf_document* doc)
{
    QList<bool> on;
    for (const mupdf::LayerEntry& e : mupdf::layer_entries(doc))
        on << e.on;
    return on;
}

} // namespace

class TestAttachmentsLayers : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    QString file(const QString& relative, const QByteArray& bytes) { return fixtures::write_file(tmp.filePath(relative), bytes); }

private slots:
    void entry_names_for_added_files_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("free") << QStringList{} << QStringList{"/a/rapor.pdf"} << QStringList{"rapor.pdf"};
        QTest::newRow("same name twice beside an existing one")
            << QStringList{"rapor.pdf"} << QStringList{"/a/rapor.pdf", "/b/rapor.pdf"}
            << QStringList{"1_rapor.pdf", "2_rapor.pdf"};
        // the counter starts again for each file and always prefixes the plain name
        QTest::newRow("counter per file") << QStringList{"a", "1_a"} << QStringList{"/p/a", "/q/b", "/r/a", "/s/1_a"}
                                          << QStringList{"2_a", "b", "3_a", "1_1_a"};
    }

    void entry_names_for_added_files()
    {
        QFETCH(QStringList, taken);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expected);
        QCOMPARE(operations::attachment_entry_names(taken, paths), expected);
    }

    // Names a document may give an embedded file; what is proposed must stay inside the folder
    // the user picks and must be no device.
    void hostile_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "rapor.pdf" << "rapor.pdf";
        QTest::newRow("turkish") << "çizelge ğüşıöç.xlsx" << "çizelge ğüşıöç.xlsx";
        QTest::newRow("parent") << ".." << "ek";
        QTest::newRow("current") << "." << "ek";
        QTest::newRow("empty") << "" << "ek";
        QTest::newRow("climbing") << "../../.bashrc" << ".bashrc";
        QTest::newRow("climbing backslash") << "..\\..\\Startup\\x.bat" << "x.bat";
        QTest::newRow("absolute") << "/etc/passwd" << "passwd";
        QTest::newRow("drive absolute") << "C:\\Windows\\System32\\x.dll" << "x.dll";
        QTest::newRow("drive relative") << "C:x.exe" << "x.exe";
        QTest::newRow("unc") << "\\\\server\\share\\y.txt" << "y.txt";
        QTest::newRow("trailing slash") << "klasor/" << "ek";
        QTest::newRow("device") << "CON" << "ek";
        QTest::newRow("device lower case with extension") << "nul.txt" << "ek";
        QTest::newRow("serial port") << "COM1.pdf" << "ek";
        QTest::newRow("printer port in a path") << "a/LPT9" << "ek";
        QTest::newRow("device-like word") << "CONSOLE.txt" << "CONSOLE.txt";
        QTest::newRow("newline") << "rapor\n.pdf" << "ek";
        QTest::newRow("nul character") << QStringLiteral("rapor.pdf") + QChar(0) + ".exe" << "ek";
        QTest::newRow("escape") << "\x1b[31mrapor.pdf" << "ek";
        QTest::newRow("c1 control") << QStringLiteral("a") + QChar(0x85) + "b" << "ek";
        QTest::newRow("direction override") << QStringLiteral("rapor") + QChar(0x202E) + "fdp.exe" << "ek";
        QTest::newRow("windows-reserved characters") << "a<b>c:d\"e|f?g*h.txt" << "a_b_c_d_e_f_g_h.txt";
        QTest::newRow("trailing dots and spaces") << "rapor.pdf. . " << "rapor.pdf";
        QTest::newRow("only dots and spaces") << " . . " << "ek";
    }

    void hostile_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(operations::safe_file_name(name), safe);
    }

    void sizes_in_kilobytes()
    {
        // the Turkish default locale would write a comma
        QCOMPARE(operations::kilobytes_text(1536), QStringLiteral("1.5 KB"));
        QCOMPARE(operations::kilobytes_text(0), QStringLiteral("0.0 KB"));
        QCOMPARE(operations::kilobytes_text(12595), QStringLiteral("12.3 KB"));
        QCOMPARE(operations::kilobytes_text(5 * 1024 * 1024), QStringLiteral("5120.0 KB"));
    }

    // Added files keep their bytes, sizes and names through undo, redo and a save that poppler
    // and qpdf read; deleting takes out only the one entry.
    void add_delete_undo_and_save()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        const QByteArray half_and_one(1536, 'x');
        const QStringList paths = {file("a/rapor.pdf", "%PDF-1.4 bir"), file("b/rapor.pdf", "%PDF-1.4 iki"),
                                   file("çizelge ğüş.txt", half_and_one), file("boş.txt", QByteArray())};
        QVERIFY(model.edit("Dosya ekle", DocumentChange::of(ChangeFlag::ATTACHMENTS),
                           [&] { operations::attach_files(model.doc(), paths); }));
        // sorted by the keys' bytes: names outside PDFDocEncoding are UTF-16, whose byte-order
        // mark sorts after ASCII
        QCOMPARE(entry_names(model.doc()), (QStringList{"1_rapor.pdf", "rapor.pdf", "boş.txt", "çizelge ğüş.txt"}));
        const std::vector<mupdf::EmbeddedFile> files = mupdf::embedded_files(model.doc());
        QCOMPARE(files[0].file_name, QStringLiteral("rapor.pdf")); // the base name, not the entry name
        QCOMPARE(files[2].size, 0);
        QCOMPARE(files[3].size, 1536);
        QVERIFY(files[3].has_info && files[3].description.isEmpty());
        QCOMPARE(mupdf::embedded_file_contents(model.doc(), "1_rapor.pdf"), QByteArray("%PDF-1.4 iki"));
        QCOMPARE(mupdf::embedded_file_contents(model.doc(), "çizelge ğüş.txt"), half_and_one);

        QVERIFY(model.edit("Eki sil", DocumentChange::of(ChangeFlag::ATTACHMENTS),
                           [&] { QVERIFY(mupdf::remove_embedded_file(model.doc(), "rapor.pdf")); }));
        QCOMPARE(entry_names(model.doc()), (QStringList{"1_rapor.pdf", "boş.txt", "çizelge ğüş.txt"}));
        QVERIFY(!mupdf::remove_embedded_file(model.doc(), "yok.pdf"));
        model.undo();
        QCOMPARE(entry_names(model.doc()).size(), 4);
        model.redo();
        QCOMPARE(entry_names(model.doc()).size(), 3);

        const QString saved = tmp.filePath("ekli.pdf");
        model.save(saved);
        QFile in(saved);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        QVERIFY(fixtures::qpdf_check(bytes));
        QCOMPARE(pdfdetach_list(bytes), (QStringList{"rapor.pdf", "boş.txt", "çizelge ğüş.txt"}));
        PdfDocument reopened(saved);
        QCOMPARE(entry_names(reopened.doc()), (QStringList{"1_rapor.pdf", "boş.txt", "çizelge ğüş.txt"}));
        QCOMPARE(mupdf::embedded_file_contents(reopened.doc(), "çizelge ğüş.txt"), half_and_one);

        model.undo();
        model.undo();
        QVERIFY(entry_names(model.doc()).isEmpty());
    }

    // A file that cannot be read ends the whole step: the files embedded before it go too, and
    // the user reads why in Turkish.
    void unreadable_file_rolls_the_step_back()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        QString failure;
        connect(&model, &PdfDocument::editFailed, this, [&](const QString& text) { failure = text; });
        const QStringList paths = {file("var.txt", "var"), tmp.filePath("yok.txt")};
        QVERIFY(!model.edit("Dosya ekle", DocumentChange::of(ChangeFlag::ATTACHMENTS),
                            [&] { operations::attach_files(model.doc(), paths); }));
        QVERIFY(entry_names(model.doc()).isEmpty());
        QVERIFY(!model.can_undo());
        QVERIFY(failure.startsWith(QStringLiteral("Dosya ekle yapılamadı: Dosya okunamadı:")));
        QVERIFY(failure.contains(QStringLiteral("yok.txt")));
    }

    // Trees written by other programs: kids with limits, a kid that leads back to the root, an
    // entry that is no file specification. Reading lists what there is; adding leaves one sorted
    // tree that poppler reads whole.
    void foreign_name_trees()
    {
        const QByteArray file_dict = "<< /Type /Filespec /F (b.txt) /UF (b.txt) /Desc (Aciklama) /EF << /F 8 0 R >> >>";
        const QByteArray pdf = fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 4 0 R >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
            "<< /Kids [5 0 R 6 0 R] >>",
            "<< /Limits [(a) (b)] /Names [(a) 7 0 R (b) 9 0 R] >>",
            "<< /Limits [(c) (z)] /Names [(c) 42] /Kids [4 0 R] >>", // loops back to the root
            "<< /Type /Filespec /F (a.txt) /EF << /F 10 0 R >> >>",
            "<< /Length 3 /Params << /Size 2000 >> >>\nstream\nabc\nendstream",
            file_dict,
            "<< /Length 5 >>\nstream\nhello\nendstream",
        });
        mupdf::Document doc = mupdf::open_pdf(pdf);
        const std::vector<mupdf::EmbeddedFile> files = mupdf::embedded_files(doc.get());
        QCOMPARE(int(files.size()), 3);
        QCOMPARE(files[0].file_name, QStringLiteral("a.txt"));
        QCOMPARE(files[0].size, 5); // no uncompressed size given: the stored length
        QCOMPARE(files[1].size, 2000); // the uncompressed size as the file states it
        QCOMPARE(files[1].description, QStringLiteral("Aciklama"));
        QCOMPARE(files[2].name, QStringLiteral("c"));
        QVERIFY(files[2].file_name.isEmpty());
        QCOMPARE(files[2].size, 0);
        QCOMPARE(mupdf::embedded_file_contents(doc.get(), "a"), QByteArray("hello"));

        mupdf::add_embedded_file(doc.get(), "0.txt", "0.txt", "sifir");
        QCOMPARE(entry_names(doc.get()), (QStringList{"0.txt", "a", "b", "c"}));
        const QByteArray written = mupdf::write_pdf(doc.get(), mupdf::compacting());
        QVERIFY(fixtures::qpdf_check(written));
        QCOMPARE(pdfdetach_list(written).mid(0, 3), (QStringList{"0.txt", "a.txt", "b.txt"}));
    }

    // The bytes land at the chosen path and nowhere else: a link planted there is replaced, not
    // followed, and the file written is not executable.
    void extract_replaces_links_and_never_executes()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        mupdf::add_embedded_file(model.doc(), "betik.sh", "betik.sh", "#!/bin/sh\necho ek\n");
        const QString outside = file("disari/hedef.txt", "dokunulmamali");
        QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString target = tmp.filePath("klasor/betik.sh");
        QVERIFY(QDir().mkpath(tmp.filePath("klasor")));
        QVERIFY(QFile::link(outside, target));

        operations::extract_attachment(model.doc(), "betik.sh", target);
        QVERIFY(!QFileInfo(target).isSymLink());
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("#!/bin/sh\necho ek\n"));
        QVERIFY(!(QFileInfo(target).permissions() & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)));
        QFile untouched(outside);
        QVERIFY(untouched.open(QIODevice::ReadOnly));
        QCOMPARE(untouched.readAll(), QByteArray("dokunulmamali"));
        QCOMPARE(QDir(tmp.filePath("klasor")).entryList(QDir::Files | QDir::Hidden), QStringList{"betik.sh"});

        QVERIFY_THROWS_EXCEPTION(mupdf::Error, operations::extract_attachment(model.doc(), "yok", tmp.filePath("yok")));
        QVERIFY(!QFile::exists(tmp.filePath("yok")));
    }

    void layer_entries_with_depth_and_state()
    {
        mupdf::Document doc = mupdf::open_pdf(fixtures::make_layers_pdf(
            {"Kirmizi", "Mavi", "Alt", "En alt"}, "/Order [4 0 R 5 0 R [6 0 R [7 0 R]]] /OFF [5 0 R]"));
        const std::vector<mupdf::LayerEntry> entries = mupdf::layer_entries(doc.get());
        QStringList seen;
        for (const mupdf::LayerEntry& e : entries)
            seen << QStringLiteral("%1:%2:%3:%4").arg(e.number).arg(e.text).arg(e.depth).arg(e.on);
        QCOMPARE(seen, (QStringList{"0:Kirmizi:0:1", "1:Mavi:0:0", "2:Alt:1:1", "3:En alt:2:1"}));

        mupdf::Document none = mupdf::open_pdf(fixtures::make_pdf(1));
        QVERIFY(mupdf::layer_entries(none.get()).empty());
    }

    // Switching is drawn at once, is no undo step and leaves the document unmodified; undo and
    // redo of other edits keep what is shown; saving writes the file's own defaults.
    void switching_layers_through_history_and_save()
    {
        const QString path = file("katman.pdf", two_layers());
        PdfDocument model(path);
        QCOMPARE(squares_shown(model), qMakePair(true, true));
        mupdf::set_layer(model.doc(), 1, false);
        QCOMPARE(layer_states(model.doc()), (QList<bool>{true, false}));
        model.announce(DocumentChange::on_pages({0}, ChangeFlag::PAGE_CONTENT));
        QCOMPARE(squares_shown(model), qMakePair(true, false));
        QVERIFY(!model.modified());
        QVERIFY(!model.can_undo());

        QVERIFY(model.edit("Dosya ekle", DocumentChange::of(ChangeFlag::ATTACHMENTS),
                           [&] { mupdf::add_embedded_file(model.doc(), "x", "x", "x"); }));
        model.undo();
        QCOMPARE(layer_states(model.doc()), (QList<bool>{true, false}));
        QCOMPARE(squares_shown(model), qMakePair(true, false));
        model.redo();
        QCOMPARE(layer_states(model.doc()), (QList<bool>{true, false}));

        model.save();
        QCOMPARE(layer_states(model.doc()), (QList<bool>{true, false})); // the open document keeps it
        PdfDocument reopened(path);
        QCOMPARE(layer_states(reopened.doc()), (QList<bool>{true, true}));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(fixtures::qpdf_check(bytes));
        const QColor right = fixtures::poppler_render(bytes).pixelColor(150, 50);
        QVERIFY(right.blue() > 200 && right.red() < 50); // other readers show the file's defaults
    }

    // The choices go to a copy of the same document only: another set of layers keeps its own.
    void carrying_states_to_a_copy()
    {
        const QByteArray pdf = fixtures::make_layers_pdf({"Kirmizi", "Mavi"}, "/Order [4 0 R 5 0 R] /OFF [5 0 R]");
        mupdf::Document doc = mupdf::open_pdf(pdf);
        mupdf::set_layer(doc.get(), 0, false);
        mupdf::set_layer(doc.get(), 1, true);
        mupdf::Document copy = mupdf::open_pdf(pdf);
        mupdf::carry_layer_states(copy.get(), mupdf::layer_entries(doc.get()));
        QCOMPARE(layer_states(copy.get()), (QList<bool>{false, true}));
        mupdf::Document other = mupdf::open_pdf(fixtures::make_layers_pdf({"Bir", "Iki"}, "/Order [4 0 R 5 0 R]"));
        mupdf::carry_layer_states(other.get(), mupdf::layer_entries(doc.get()));
        QCOMPARE(layer_states(other.get()), (QList<bool>{true, true}));
    }
};

KORVANA_TEST_MAIN(TestAttachmentsLayers)
#include "test_attachments_layers.moc"
