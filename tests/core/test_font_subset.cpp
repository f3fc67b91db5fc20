// Saving cuts the fonts that edits embedded down to the glyphs the document draws with them,
// wherever those glyphs are drawn, and leaves the document's own fonts alone; what MuPDF and
// poppler read and render stays the same.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "fonts/font_catalogue.h"
#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "operations/spans.h"
#include "operations/text_insert.h"
#include "test_main.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The letters ğ, ş, ı and İ lie outside Latin-1, so a reader finds this text in a saved file only
// if the font's mapping from glyphs back to Unicode came through too.
const QString LINE = QStringLiteral("Merhaba ğüşıöçİĞÜŞÖÇ dünya");

// A code of -1 with empty output stands for a program that did not start or did not finish in
// time, so a test that compares the code with 0 fails there as well.
struct Run {
    int code = -1;
    QString out;
};

Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QString pdftotext(const QString& file)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")}).out;
}

// With -singlefile pdftoppm adds no page number, so the picture is the stem plus ".ppm". A failed
// run leaves no such file and gives a null QImage, which the caller must test before comparing.
QImage poppler_render(const QString& file)
{
    const QString stem = file + QStringLiteral(".render");
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-singlefile"), file, stem});
    return QImage(stem + QStringLiteral(".ppm"));
}

// The factor 100/72 gives 100 dots per inch, as in poppler_render: 595 by 842 points become about
// 826 by 1169 pixels.
QImage mupdf_render(const QByteArray& bytes)
{
    mupdf::Document doc = mupdf::open_pdf(bytes);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    return mupdf::render_page(page.get(), 100.0f / 72);
}

// Joins the spans without separators, so a line that the page splits over several spans is still
// found as one string.
QString mupdf_text(const QByteArray& bytes)
{
    mupdf::Document doc = mupdf::open_pdf(bytes);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    QString all;
    for (const operations::Block& b : operations::page_text(page.get()))
        for (const operations::Line& l : b.lines)
            for (const operations::Span& s : l.spans)
                all += s.text;
    return all;
}

// The page's font of that resource name.
mupdf::PageFontEntry font_named(pdf_document* doc, const QString& name)
{
    mupdf::Page page = mupdf::load_page(doc, 0);
    for (const mupdf::PageFontEntry& f : mupdf::list_page_fonts(page.get()))
        if (f.resource_name == name)
            return f;
    return {};
}

// The resource name the editor writes Arial (Liberation Sans here) under.
QString added_name()
{
    return fonts::resolve(QStringLiteral("Arial")).name;
}

// Opens the bytes afresh, so this is the program a reader of the written file gets. The lookup
// goes by resource name because an object number holds within one document only.
mupdf::FontProgram program_of(const QByteArray& bytes, const QString& font)
{
    mupdf::Document doc = mupdf::open_pdf(bytes);
    return mupdf::extract_font_program(doc.get(), font_named(doc.get(), font).xref);
}

// The object number of the TrueType program of a composite font.
int program_object(pdf_document* doc, int font)
{
    int num = 0;
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* f = pdf_load_object(c, doc, font);
        // A composite font keeps its program one level down, in the descriptor of its descendant.
        // These lookups hand back borrowed references, so `f` alone is dropped; FontFile2 stays an
        // unresolved reference, whose number is the result.
        pdf_obj* descendant = pdf_array_get(c, pdf_dict_get(c, f, PDF_NAME(DescendantFonts)), 0);
        num = pdf_to_num(c, pdf_dict_getp(c, descendant, "FontDescriptor/FontFile2"));
        pdf_drop_obj(c, f);
    });
    return num;
}

mupdf::Font catalogue_font()
{
    return mupdf::load_font_file(*fonts::resolve(QStringLiteral("Arial")).file);
}

// Writes each character as a glyph number of two bytes, for composite fonts whose character codes
// are the glyph numbers. Glyph 36 is hex 24 and is padded to 0024; without the padding the codes
// would be split at the wrong places.
QByteArray gid_hex(fz_font* font, const QString& text)
{
    QByteArray hex;
    for (char32_t ch : text.toUcs4())
        hex += QByteArray::number(mupdf::glyph_for(font, ch), 16).rightJustified(4, '0');
    return '<' + hex + '>';
}

QByteArray blank_page()
{
    return fixtures::make_pdf(QList<fixtures::PageSpec>{{595, 842, 0, QString()}});
}

// An object from PDF syntax. For use inside a guarded block.
pdf_obj* parse_object(fz_context* c, pdf_document* doc, const char* text)
{
    fz_stream* stm = fz_open_memory(c, reinterpret_cast<const unsigned char*>(text), strlen(text));
    pdf_lexbuf lexbuf;
    pdf_lexbuf_init(c, &lexbuf, PDF_LEXBUF_SMALL);
    pdf_obj* obj = nullptr;
    // The parser may throw. The fz_always block frees the lexer buffer and the stream on both
    // paths, and the rethrow hands the error on to the guarded block of the caller.
    fz_try(c) obj = pdf_parse_stm_obj(c, doc, stm, &lexbuf);
    fz_always(c)
    {
        pdf_lexbuf_fin(c, &lexbuf);
        fz_drop_stream(c, stm);
    }
    fz_catch(c) fz_rethrow(c);
    return obj;
}

// Adds an indirect stream with the given dictionary (PDF syntax) and content.
int add_stream(pdf_document* doc, const QByteArray& dict, const QByteArray& content)
{
    int num = 0;
    // MuPDF errors leave by longjmp, which skips C++ destructors, so the guarded block works on
    // plain pointers into byte arrays that live outside it.
    const char* d = dict.constData();
    const char* data = content.constData();
    const size_t size = size_t(content.size());
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* obj = parse_object(c, doc, d);
        fz_buffer* buf = nullptr;
        pdf_obj* ref = nullptr;
        // Both are assigned inside fz_try and read in fz_always. fz_var keeps their values intact
        // across a longjmp, and the null start makes dropping them harmless if the error came
        // first.
        fz_var(buf);
        fz_var(ref);
        fz_try(c)
        {
            buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), size);
            ref = pdf_add_stream(c, doc, buf, obj, 0);
            num = pdf_to_num(c, ref);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, ref);
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, obj);
        }
        fz_catch(c) fz_rethrow(c);
    });
    return num;
}

int add_object(pdf_document* doc, const QByteArray& text)
{
    int num = 0;
    const char* t = text.constData();
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* obj = parse_object(c, doc, t);
        pdf_obj* ref = pdf_add_object_drop(c, doc, obj); // takes `obj`, hands back a reference of ours
        num = pdf_to_num(c, ref);
        pdf_drop_obj(c, ref);
    });
    return num;
}

// Puts `value` (PDF syntax) at `key` of the dictionary `path` leads to from the page ("" for
// the page itself) or the catalog.
void put(pdf_document* doc, bool catalog, const char* path, const char* key, const QByteArray& value)
{
    const QByteArray wrapped = "[" + value + "]"; // a lone "n 0 R" parses as a number otherwise
    const char* v = wrapped.constData();
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* base = catalog ? pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)) : pdf_lookup_page_obj(c, doc, 0);
        pdf_obj* dict = path[0] ? pdf_dict_getp(c, base, path) : base;
        // A missing dictionary is created on the way, such as Resources/XObject on a page that has
        // drawn no form yet. The call gives up our reference to the new dictionary, so it is
        // fetched again as a borrowed one.
        if (!dict) {
            pdf_dict_putp_drop(c, base, path, pdf_new_dict(c, doc, 4));
            dict = pdf_dict_getp(c, base, path);
        }
        pdf_obj* array = parse_object(c, doc, v);
        // The target dictionary takes its own reference to the element, so the wrapping array can
        // be dropped right after.
        fz_try(c) pdf_dict_puts(c, dict, key, pdf_array_get(c, array, 0));
        fz_always(c) pdf_drop_obj(c, array);
        fz_catch(c) fz_rethrow(c);
    });
}

} // namespace

// The tests edit a PdfDocument, write it with save() or build_bytes(), which cut the added fonts,
// and compare the result with a plain write_pdf() of the same document, which keeps them whole. A
// slot ending in _data fills the rows for the slot of the same name.
class TestFontSubset : public QObject {
    Q_OBJECT

private slots:
    void saved_line_keeps_its_looks_in_a_small_file_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::newRow("blank page") << blank_page();
        const QString corpus = fixtures::corpus(QStringLiteral("002-trivial-libre-office-writer.pdf"));
        if (!corpus.isEmpty()) {
            QFile f(corpus);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QTest::newRow("writer file") << f.readAll();
        }
    }
    void saved_line_keeps_its_looks_in_a_small_file()
    {
        QFETCH(QByteArray, original);
        QTemporaryDir dir;
        PdfDocument d(QString(), original);
        {
            mupdf::Page page = d.page(0);
            QCOMPARE(operations::insert_text_lines(page.get(), {72, 120}, LINE, QStringLiteral("Arial"), 16, Rgb{0, 0, 0}), 1);
        }
        // The plain write is the reference for font size and looks: same document, same edit, font
        // left whole.
        const QString whole_path = fixtures::write_file(dir.filePath("whole.pdf"), mupdf::write_pdf(d.doc(), mupdf::WriteOptions{}));
        const QString saved_path = dir.filePath("saved.pdf");
        d.save(saved_path);
        QFile file(saved_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QFile whole_file(whole_path);
        QVERIFY(whole_file.open(QIODevice::ReadOnly));
        const QByteArray whole = whole_file.readAll();

        // The whole Liberation Sans program is some 400 KB; the line needs a few dozen glyphs.
        const mupdf::FontProgram before = program_of(whole, added_name());
        const mupdf::FontProgram after = program_of(saved, added_name());
        QCOMPARE(after.type, QStringLiteral("ttf"));
        QVERIFY2(after.bytes.size() * 5 < before.bytes.size(),
                 qPrintable(QStringLiteral("%1 → %2").arg(before.bytes.size()).arg(after.bytes.size())));
        // This bounds the growth of the whole file, so it also fails if the uncut program stayed
        // behind as another object, which looking up the page's font would not show.
        QVERIFY2(saved.size() < original.size() + 40000,
                 qPrintable(QStringLiteral("%1 → %2").arg(original.size()).arg(saved.size())));

        QVERIFY(mupdf_text(saved).contains(LINE));
        QVERIFY(pdftotext(saved_path).contains(LINE));
        QCOMPARE(mupdf_render(saved), mupdf_render(whole));
        const QImage poppler = poppler_render(saved_path);
        // Two null images compare equal, so without this check a poppler that failed twice would
        // pass the comparison below.
        QVERIFY(!poppler.isNull());
        QCOMPARE(poppler, poppler_render(whole_path));

        const Run fonts = run(QStringLiteral("pdffonts"), {saved_path});
        QCOMPARE(fonts.code, 0);
        bool listed = false;
        for (const QString& row : fonts.out.split(QLatin1Char('\n'))) {
            if (!row.contains(QLatin1String("Liberation Sans")))
                continue;
            listed = true;
            // name type encoding emb sub uni object id
            const QStringList cols = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Columns are counted from the end because font names and types contain spaces. The
            // last two are the object's number and generation, so embedded, subset and Unicode sit
            // at 5, 4 and 3 from the end.
            QVERIFY2(cols.size() >= 7 && cols[cols.size() - 5] == QLatin1String("yes")
                         && cols[cols.size() - 4] == QLatin1String("yes") && cols[cols.size() - 3] == QLatin1String("yes"),
                     qPrintable(row));
            QVERIFY2(row.contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+Liberation Sans"))), qPrintable(row));
        }
        QVERIFY2(listed, qPrintable(fonts.out));
        const Run check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved_path});
        QVERIFY2(check.code == 0, qPrintable(check.out));

        // The live document still holds the whole font: the next edit may want any glyph.
        QCOMPARE(mupdf::extract_font_program(d.doc(), font_named(d.doc(), added_name()).xref).bytes,
                 before.bytes);
    }

    void glyphs_drawn_anywhere_are_kept()
    {
        PdfDocument d(QString(), blank_page());
        {
            mupdf::Page page = d.page(0);
            operations::insert_text_lines(page.get(), {72, 120}, QStringLiteral("A"), QStringLiteral("Arial"), 16, Rgb{0, 0, 0});
        }
        pdf_document* doc = d.doc();
        const mupdf::PageFontEntry added = font_named(doc, added_name());
        QVERIFY(added.xref > 0);
        const mupdf::Font font = catalogue_font();
        // The places prepared below name the same font object as the inserted line, each drawing a
        // letter that appears nowhere else. A search that missed one of them would lose exactly
        // that glyph.
        const QByteArray ref = QByteArray::number(added.xref) + " 0 R";
        const QByteArray resources = "<</Font <</KF " + ref + ">>>>";

        // A form the page draws, the appearance of a hidden annotation, and a layer switched off.
        const int form = add_stream(doc, "<</Type/XObject/Subtype/Form/BBox[0 0 595 842]/Resources " + resources + ">>",
                                    "BT /KF 16 Tf 72 600 Td " + gid_hex(font.get(), QStringLiteral("Ş")) + " Tj ET");
        put(doc, false, "Resources/XObject", "KFm", QByteArray::number(form) + " 0 R");
        const int appearance = add_stream(doc, "<</Type/XObject/Subtype/Form/BBox[0 0 100 30]/Resources " + resources + ">>",
                                          "BT /KF 16 Tf 2 8 Td " + gid_hex(font.get(), QStringLiteral("ğ")) + " Tj ET");
        // F 2 is the Hidden flag: the annotation is not drawn now, but a viewer may show it later
        // and then needs the glyph.
        const int annot = add_object(doc, "<</Type/Annot/Subtype/Square/Rect[72 400 172 430]/F 2/AP <</N "
                                               + QByteArray::number(appearance) + " 0 R>>>>");
        put(doc, false, "", "Annots", "[" + QByteArray::number(annot) + " 0 R]");
        const int layer = add_object(doc, "<</Type/OCG/Name(Gizli)>>");
        const QByteArray layer_ref = QByteArray::number(layer) + " 0 R";
        put(doc, true, "", "OCProperties", "<</OCGs[" + layer_ref + "]/D<</OFF[" + layer_ref + "]/Order[" + layer_ref + "]>>>>");
        put(doc, false, "Resources/Properties", "oc1", layer_ref);
        {
            mupdf::Page page = d.page(0);
            // The layer's marked content names its group through oc1 in the page's Properties, and
            // the group is in the catalog's OFF list, so İ is on the page without being shown.
            mupdf::append_content(page.get(), "q /KFm Do Q\n/OC /oc1 BDC BT /" + added.resource_name.toLatin1()
                                                  + " 16 Tf 72 300 Td " + gid_hex(font.get(), QStringLiteral("İ"))
                                                  + " Tj ET EMC\n");
        }

        const QByteArray saved = d.build_bytes();
        const mupdf::FontProgram program = program_of(saved, added_name());
        // Glyph numbers from the whole font are looked up in the subset. That works only while
        // cutting keeps the numbering, which the page content depends on too, as its strings hold
        // these numbers.
        const mupdf::Font subset = mupdf::load_font_buffer(program.bytes);
        for (const QString& letter : {QStringLiteral("A"), QStringLiteral("Ş"), QStringLiteral("ğ"), QStringLiteral("İ")})
            QVERIFY2(mupdf::glyph_has_outline(subset.get(), mupdf::glyph_for(font.get(), letter.front().unicode())),
                     qPrintable(letter));
        // Z is drawn nowhere. Its missing outline shows that the font was really cut and that the
        // checks above did not pass on a whole one.
        QVERIFY(!mupdf::glyph_has_outline(subset.get(), mupdf::glyph_for(font.get(), U'Z')));
        QVERIFY(program.bytes.size() < 60000);
        // Rendering speaks for the visible letters; those in the hidden annotation and the
        // switched-off layer rest on the outline checks above.
        QCOMPARE(mupdf_render(saved), mupdf_render(mupdf::write_pdf(d.doc(), mupdf::WriteOptions{})));
    }

    void a_documents_own_font_stays_whole()
    {
        // A file written earlier with Liberation Sans embedded whole, as older versions of the
        // editor wrote it: the font is the document's own now.
        QByteArray earlier;
        {
            PdfDocument d(QString(), blank_page());
            mupdf::Page page = d.page(0);
            const mupdf::Font font = catalogue_font();
            fz_font* f = font.get();
            pdf_document* doc = d.doc();
            mupdf::guarded([&](fz_context* c) {
                // Embeds the whole program and returns a reference of ours, which the _drop call
                // below passes on to the Font dictionary.
                pdf_obj* ref = pdf_add_cid_font(c, doc, f);
                pdf_obj* res = pdf_dict_put_dict(c, pdf_lookup_page_obj(c, doc, 0), PDF_NAME(Resources), 2);
                pdf_dict_puts_drop(c, pdf_dict_put_dict(c, res, PDF_NAME(Font), 1), "KOwn", ref);
            });
            mupdf::append_content(page.get(), "BT /KOwn 16 Tf 72 200 Td " + gid_hex(f, QStringLiteral("Eski")) + " Tj ET\n");
            earlier = mupdf::write_pdf(d.doc(), mupdf::WriteOptions{});
        }
        const int whole_size = program_of(earlier, QStringLiteral("KOwn")).bytes.size();
        QVERIFY(whole_size > 200000);

        // An edit adds the same program again; a deduplicating write may merge the two copies.
        PdfDocument edited(QString(), earlier);
        {
            mupdf::Page page = edited.page(0);
            operations::insert_text_lines(page.get(), {72, 120}, QStringLiteral("Yeni"), QStringLiteral("Arial"), 16, Rgb{0, 0, 0});
        }
        const QByteArray apart = edited.build_bytes();
        QCOMPARE(program_of(apart, QStringLiteral("KOwn")).bytes.size(), whole_size);
        QVERIFY(program_of(apart, added_name()).bytes.size() * 5 < whole_size);

        mupdf::WriteOptions deep = mupdf::compacting();
        // Level 4 compares stream contents as well, so the two equal font programs become one
        // object.
        deep.garbage = 4;
        PdfDocument d(QString(), mupdf::write_pdf(edited.doc(), deep));
        // Makes sure the merge took place. Otherwise the rest would repeat the case of two
        // separate programs already covered above.
        QCOMPARE(program_object(d.doc(), font_named(d.doc(), added_name()).xref),
                 program_object(d.doc(), font_named(d.doc(), QStringLiteral("KOwn")).xref));

        const QByteArray saved = d.build_bytes();
        // The added font shares this program with KOwn, so cutting it for the added text alone
        // would take glyphs away from the document's own font.
        QCOMPARE(program_of(saved, QStringLiteral("KOwn")).bytes.size(), whole_size);
        const QString text = mupdf_text(saved);
        QVERIFY2(text.contains(QLatin1String("Eski")) && text.contains(QLatin1String("Yeni")), qPrintable(text));
        QCOMPARE(mupdf_render(saved), mupdf_render(mupdf::write_pdf(d.doc(), mupdf::WriteOptions{})));
    }
};

KORVANA_TEST_MAIN(TestFontSubset)
#include "test_font_subset.moc"
