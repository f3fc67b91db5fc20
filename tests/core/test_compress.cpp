// Image recompression: which images are resampled (by where they are drawn largest, forms
// included), which are left alone, and whether the result still opens and reads the same.

#include "fixtures.h"
#include "mupdf/context.h"
#include "mupdf/document_io.h"
#include "operations/compress.h"
#include "test_main.h"

#include <QDir>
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
};

KORVANA_TEST_MAIN(TestCompress)
#include "test_compress.moc"
