// Image recompression: which images are resampled (by where they are drawn largest, forms
// included), which are left alone, and whether the result still opens and reads the same.
// Font subsetting: the document's own fonts shrink to the glyphs drawn, fields' fonts stay whole.

#include "fixtures.h"
#include "mupdf/context.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "operations/compress.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

using fixtures::run_tool;

namespace {

QByteArray stream(const QByteArray& dict, const QByteArray& content)
{
    return "<< " + dict + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// Samples of a photo-like picture: smooth colour with some noise, so that JPEG pays off.
QByteArray photo(int w, int h, int channels)
{
    QRandomGenerator noise(7);
    QByteArray data(w * h * channels, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k)
                data[(y * w + x) * channels + k] = char((x * 255 / w + k * y * 255 / h + noise.bounded(16)) & 0xff);
    return data;
}

QByteArray image(int w, int h, const QByteArray& cs, const QByteArray& extra = {})
{
    const int channels = cs == "/DeviceRGB" ? 3 : 1;
    return stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h)
                      + " /ColorSpace " + cs + " /BitsPerComponent 8 " + extra,
                  photo(w, h, channels));
}

// Object 5: 600 px drawn at 200 pt (216 dpi) and again at 20 pt, with soft mask 7.
// Object 6: grey, 100 px at 100 pt (72 dpi). Object 9: 300 px inside form 8, drawn at 100 pt.
// Object 10: a 1-bit stencil at 400 px on 100 pt. Object 11: 4 px on 1 pt, too small to gain.
QByteArray sample()
{
    const QByteArray content = "q 200 0 0 200 0 0 cm /Im1 Do Q q 20 0 0 20 300 0 cm /Im1 Do Q "
                               "q 100 0 0 100 250 250 cm /Im2 Do Q q 1 0 0 1 0 200 cm /Fm1 Do Q "
                               "q 100 0 0 100 250 100 cm /Mk Do Q q 1 0 0 1 390 390 cm /Tiny Do Q "
                               "BT /F1 12 Tf 10 380 Td (Merhaba dunya) Tj ET";
    const QByteArray stencil = stream("/Type /XObject /Subtype /Image /Width 400 /Height 400 /ImageMask true "
                                      "/BitsPerComponent 1",
                                      QByteArray(50 * 400, '\x55'));
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R "
        "/Im2 6 0 R /Fm1 8 0 R /Mk 10 0 R /Tiny 11 0 R >> /Font << /F1 12 0 R >> >> >>",
        stream("", content),
        image(600, 600, "/DeviceRGB", "/SMask 7 0 R /DecodeParms << /Colors 3 >>"),
        image(100, 100, "/DeviceGray"),
        image(600, 600, "/DeviceGray"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 0 0] "
               "/Resources << /XObject << /Im3 9 0 R >> >>",
               "q 50 0 0 50 0 0 cm /Im3 Do Q"),
        image(300, 300, "/DeviceRGB"),
        stencil,
        image(4, 4, "/DeviceRGB"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

struct ImageState {
    int width = 0;
    QByteArray filter;
    QByteArray colorspace;
};

ImageState state(pdf_document* doc, int num)
{
    ImageState s;
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_load_object(c, doc, num); // the xref keeps it; no reference taken here
        pdf_drop_obj(c, obj);
        s.width = pdf_dict_get_int(c, obj, PDF_NAME(Width));
        s.filter = pdf_to_name(c, pdf_dict_get(c, obj, PDF_NAME(Filter)));
        s.colorspace = pdf_to_name(c, pdf_dict_get(c, obj, PDF_NAME(ColorSpace)));
    });
    return s;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

const char* const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QByteArray font_program(const QByteArray& name)
{
    const QByteArray ttf = read_file(QString::fromLatin1(SANS));
    return stream("/Length1 " + QByteArray::number(ttf.size()), ttf);
}

// Page 3 draws "Merhaba dunya" in font 5, a simple TrueType font embedded whole (program 7).
// A text field (annotation 9) has font 10 (program 11) in its appearance and in the form's
// default resources (unless not `default_resources`). Object 8 is left for a composite font
// added in code.
QByteArray font_sample(bool default_resources)
{
    const QByteArray descriptor = " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 "
                                  "/Descent -236 /CapHeight 700 /StemV 80 ";
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] "
            + QByteArray(default_resources ? "/DR << /Font << /FF 10 0 R >> >> " : "") + "/DA (/FF 12 Tf 0 g) >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents [4 0 R 8 0 R] /Annots [9 0 R] "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        stream("", "BT /F1 24 Tf 20 240 Td (Merhaba dunya) Tj ET"),
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /DejaVuSans" + descriptor + "/FontFile2 7 0 R >>",
        font_program("F1"),
        stream("", ""),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /V (Ali) /DA (/FF 12 Tf 0 g) /Rect [20 20 200 50] "
        "/P 3 0 R /AP << /N 12 0 R >> >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>",
        font_program("FF"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << /FF 10 0 R >> >>",
               "/Tx BMC BT /FF 12 Tf 2 10 Td (Ali) Tj ET EMC"),
        "<< /Type /FontDescriptor /FontName /DejaVuSans" + descriptor + "/FontFile2 11 0 R >>",
    });
}

// Adds DejaVu Sans as a composite font of the document's own (not marked as the editor's) and
// draws "Dünya" with it on the first page, in content stream 8.
void add_composite_text(pdf_document* doc)
{
    mupdf::guarded([&](fz_context* c) {
        fz_font* font = fz_new_font_from_file(c, nullptr, SANS, 0, 0);
        pdf_obj* ref = nullptr;
        fz_buffer* buf = nullptr;
        fz_var(ref);
        fz_var(buf);
        fz_try(c)
        {
            ref = pdf_add_cid_font(c, doc, font);
            pdf_obj* page = pdf_lookup_page_obj(c, doc, 0);
            pdf_dict_putp(c, page, "Resources/Font/F2", ref);
            buf = fz_new_buffer(c, 64);
            fz_append_string(c, buf, "BT /F2 24 Tf 20 180 Td <");
            for (int u : {0x44, 0xfc, 0x6e, 0x79, 0x61})
                fz_append_printf(c, buf, "%04x", fz_encode_character(c, font, u));
            fz_append_string(c, buf, "> Tj ET");
            pdf_obj* content = pdf_new_indirect(c, doc, 8, 0);
            pdf_update_stream(c, doc, content, buf, 0);
            pdf_drop_obj(c, content);
        }
        fz_always(c)
        {
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, ref);
            fz_drop_font(c, font);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

struct FontState {
    QByteArray name;
    qint64 program_size = 0;
};

// The base font name of each font in the first page's resources and in its first annotation's
// appearance, and the decoded size of its program, by resource name.
QMap<QByteArray, FontState> page_fonts(pdf_document* doc)
{
    QMap<QByteArray, FontState> fonts;
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* page = pdf_lookup_page_obj(c, doc, 0);
        pdf_obj* dict = pdf_dict_getp(c, page, "Resources/Font");
        pdf_obj* field = pdf_dict_getp(c, pdf_array_get(c, pdf_dict_get(c, page, PDF_NAME(Annots)), 0), "AP/N/Resources/Font");
        for (pdf_obj* d : {dict, field}) {
            for (int i = 0, n = pdf_dict_len(c, d); i < n; ++i) {
                pdf_obj* font = pdf_dict_get_val(c, d, i);
                pdf_obj* descendant = pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0);
                pdf_obj* desc = pdf_dict_get(c, descendant ? descendant : font, PDF_NAME(FontDescriptor));
                fz_buffer* buf = pdf_load_stream(c, pdf_dict_get(c, desc, PDF_NAME(FontFile2)));
                FontState& s = fonts[pdf_to_name(c, pdf_dict_get_key(c, d, i))];
                s.name = pdf_to_name(c, pdf_dict_get(c, font, PDF_NAME(BaseFont)));
                s.program_size = qint64(fz_buffer_storage(c, buf, nullptr));
                fz_drop_buffer(c, buf);
            }
        }
    });
    return fonts;
}

QImage mupdf_render(const QByteArray& pdf)
{
    auto doc = mupdf::open_pdf(pdf);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    return mupdf::render_page(page.get(), 1.0f);
}

QString pdftotext(const QByteArray& pdf, const QString& name)
{
    const QString path = fixtures::write_file(QDir::temp().filePath(QStringLiteral("korvana-compress/") + name), pdf);
    return QString::fromUtf8(run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}));
}

} // namespace

class TestCompress : public QObject {
    Q_OBJECT
private slots:
    void resamples_what_is_drawn_too_finely_data()
    {
        QTest::addColumn<bool>("gray");
        QTest::newRow("colour") << false;
        QTest::newRow("grey") << true;
    }

    void resamples_what_is_drawn_too_finely()
    {
        QFETCH(bool, gray);
        auto doc = mupdf::open_pdf(sample());
        operations::compress(doc.get(), 150, 110, 70, gray);

        const QByteArray colour = gray ? "DeviceGray" : "DeviceRGB";
        struct Expect {
            int num;
            int width;
            QByteArray filter;
            QByteArray colorspace;
        };
        const QList<Expect> expected{
            {5, 306, "DCTDecode", colour},       // 216 dpi where largest -> 110 dpi
            {7, 306, "", "DeviceGray"},          // its soft mask follows, lossless
            {6, 100, "", "DeviceGray"},          // below the threshold
            {9, 153, "DCTDecode", colour},       // found through the form's matrix
            {10, 400, "", ""},                   // stencil masks stay
            {11, 4, "", "DeviceRGB"},            // JPEG would be larger
        };
        for (const Expect& e : expected) {
            const ImageState s = state(doc.get(), e.num);
            QCOMPARE(s.width, e.width);
            QCOMPARE(s.filter, e.filter);
            QCOMPARE(s.colorspace, e.colorspace);
        }

        const QByteArray out = mupdf::write_pdf(doc.get(), mupdf::compacting());
        QVERIFY(out.size() < sample().size() / 3);
        QVERIFY(fixtures::qpdf_check(out));
        const QString path = fixtures::write_file(QDir::temp().filePath(QStringLiteral("korvana-compress/out.pdf")), out);
        QVERIFY(QString::fromUtf8(run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")})).contains(QStringLiteral("Merhaba dunya")));

        // poppler draws the recompressed picture where it was, grey when asked.
        const QImage page = fixtures::poppler_render(out);
        const QColor pixel = page.pixelColor(100, 300);
        QVERIFY(pixel != QColor(Qt::white));
        if (gray)
            QVERIFY(pixel.red() == pixel.green() && pixel.green() == pixel.blue());
    }

    void leaves_images_without_page_use_alone()
    {
        // The same document with the drawing of everything removed: no resolution is known.
        QByteArray pdf = sample();
        auto doc = mupdf::open_pdf(pdf);
        mupdf::guarded([&](fz_context* c) {
            pdf_obj* page = pdf_lookup_page_obj(c, doc.get(), 0);
            pdf_dict_del(c, page, PDF_NAME(Contents));
        });
        operations::compress(doc.get(), 150, 110, 70, true);
        QCOMPARE(state(doc.get(), 5).width, 600);
        QCOMPARE(state(doc.get(), 5).filter, QByteArray());
    }

    void subsets_the_documents_own_fonts_data()
    {
        // The field's font must stay whole whether the form lists it or only its appearance uses it.
        QTest::addColumn<bool>("default_resources");
        QTest::newRow("form lists the field font") << true;
        QTest::newRow("only the appearance uses it") << false;
    }

    void subsets_the_documents_own_fonts()
    {
        QFETCH(bool, default_resources);
        auto doc = mupdf::open_pdf(font_sample(default_resources));
        add_composite_text(doc.get());
        const QByteArray before = mupdf::write_pdf(doc.get(), mupdf::compacting());
        const QMap<QByteArray, FontState> fonts_before = page_fonts(doc.get());

        operations::compress(doc.get());
        const QByteArray after = mupdf::write_pdf(doc.get(), mupdf::compacting());
        const QMap<QByteArray, FontState> fonts_after = page_fonts(doc.get());

        // Simple and composite TrueType fonts are cut to a few glyphs and tagged as subsets; the
        // field's font stays whole and keeps its name, since the field may get any new text.
        for (const char* key : {"F1", "F2"}) {
            QVERIFY2(fonts_after[key].program_size * 10 < fonts_before[key].program_size, key);
            QVERIFY(fonts_after[key].name.endsWith("+" + fonts_before[key].name));
            QCOMPARE(fonts_after[key].name.indexOf('+'), 6);
        }
        QCOMPARE(fonts_after["FF"].program_size, fonts_before["FF"].program_size);
        QCOMPARE(fonts_after["FF"].name, QByteArray("DejaVuSans"));

        QVERIFY(after.size() * 2 < before.size());
        QVERIFY(fixtures::qpdf_check(after));
        const QString text = pdftotext(after, QStringLiteral("fonts-after.pdf"));
        QCOMPARE(text, pdftotext(before, QStringLiteral("fonts-before.pdf")));
        QVERIFY(text.contains(QStringLiteral("Merhaba dunya")) && text.contains(QStringLiteral("Dünya")));
        const QString path = fixtures::write_file(QDir::temp().filePath(QStringLiteral("korvana-compress/fonts.pdf")), after);
        const QStringList listed = QString::fromUtf8(run_tool(QStringLiteral("pdffonts"), {path})).split('\n');
        int embedded_subsets = 0;
        for (const QString& line : listed)
            if (line.contains(QStringLiteral("+DejaVu")) && line.contains(QStringLiteral(" yes yes ")))
                ++embedded_subsets;
        QCOMPARE(embedded_subsets, 2);

        QCOMPARE(fixtures::poppler_render(after), fixtures::poppler_render(before));
        QCOMPARE(mupdf_render(after), mupdf_render(before));
    }

    void corpus_reads_the_same_after_compress_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"002-trivial-libre-office-writer.pdf", "pdflatex-4-pages.pdf", "pdflatex-forms.pdf",
                                 "annotated_pdf.pdf", "minimal-document.pdf"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void corpus_reads_the_same_after_compress()
    {
        QFETCH(QString, name);
        const QString path = fixtures::corpus(name);
        if (path.isEmpty())
            QSKIP("sample folder missing");
        const QByteArray original = read_file(path);
        const QString text = pdftotext(original, QStringLiteral("corpus-before.pdf"));
        auto doc = mupdf::open_pdf(original);
        // Fonts alone must not change a pixel; the images may, but not the text.
        operations::subset_fonts(doc.get());
        const QByteArray subset = mupdf::write_pdf(doc.get(), mupdf::compacting());
        QCOMPARE(fixtures::poppler_render(subset), fixtures::poppler_render(original));
        QCOMPARE(mupdf_render(subset), mupdf_render(original));
        operations::compress(doc.get());
        const QByteArray out = mupdf::write_pdf(doc.get(), mupdf::compacting());
        QVERIFY(fixtures::qpdf_check(out));
        QCOMPARE(pdftotext(out, QStringLiteral("corpus-after.pdf")), text);
    }
};

KORVANA_TEST_MAIN(TestCompress)
#include "test_compress.moc"
