// Image recompression: which images are resampled (by where they are drawn largest, forms
// included), which are left alone, and whether the result still opens and reads the same.
// Font subsetting: the document's own fonts shrink to the glyphs drawn, fields' fonts stay whole.

#include "fixtures.h"
#include "mupdf/context.h"
#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/objects.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "operations/compress.h"
#include "test_main.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <QFile>
#include <QTemporaryDir>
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
    QByteArray family; // of the colour space, a name or an array
};

ImageState state(pdf_document* doc, int num)
{
    ImageState s;
    const mupdf::PathStart image = mupdf::from_object(num);
    const auto name = [&](const QByteArray& path) {
        // a name, or nothing: a text string at the path is no name
        const std::optional<QByteArray> text = mupdf::value_text(doc, image, path);
        return text && text->startsWith('/') ? mupdf::value_string(doc, image, path)->toLatin1() : QByteArray();
    };
    s.width = int(mupdf::value_number(doc, image, "Width").value_or(0));
    s.filter = name("Filter");
    s.colorspace = name("ColorSpace");
    s.family = mupdf::value_length(doc, image, "ColorSpace") > 0 && name("ColorSpace").isEmpty() ? name("ColorSpace/0")
                                                                                                 : name("ColorSpace");
    return s;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

const char* const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QByteArray font_program()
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
        font_program(),
        stream("", ""),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /V (Ali) /DA (/FF 12 Tf 0 g) /Rect [20 20 200 50] "
        "/P 3 0 R /AP << /N 12 0 R >> >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>",
        font_program(),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << /FF 10 0 R >> >>",
               "/Tx BMC BT /FF 12 Tf 2 10 Td (Ali) Tj ET EMC"),
        "<< /Type /FontDescriptor /FontName /DejaVuSans" + descriptor + "/FontFile2 11 0 R >>",
    });
}

// Adds DejaVu Sans as a composite font of the document's own (not marked as the editor's) and
// draws "Dünya" with it on the first page, in content stream 8.
void add_composite_text(pdf_document* doc)
{
    const mupdf::Font font = mupdf::load_font_file(QString::fromLatin1(SANS));
    const int ref = mupdf::add_font_object(doc, font.get(), false);
    mupdf::set_value(doc, mupdf::from_page(0), "Resources/Font/F2", QByteArray::number(ref) + " 0 R");
    QByteArray content = "BT /F2 24 Tf 20 180 Td <";
    for (char32_t u : {0x44, 0xfc, 0x6e, 0x79, 0x61})
        content += QByteArray::number(mupdf::glyph_for(font.get(), u), 16).rightJustified(4, '0');
    mupdf::update_stream(doc, 8, content + "> Tj ET");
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
    const mupdf::PathStart page = mupdf::from_page(0);
    for (const QByteArray& dict : {QByteArray("Resources/Font"), QByteArray("Annots/0/AP/N/Resources/Font")}) {
        for (const QByteArray& key : mupdf::value_keys(doc, page, dict)) {
            const QByteArray font = dict + "/" + key;
            const QByteArray described =
                mupdf::value_length(doc, page, font + "/DescendantFonts") > 0 ? font + "/DescendantFonts/0" : font;
            FontState& s = fonts[key];
            s.name = mupdf::value_string(doc, page, font + "/BaseFont").value_or(QString()).toLatin1();
            s.program_size = mupdf::value_stream(doc, page, described + "/FontDescriptor/FontFile2").value_or(QByteArray()).size();
        }
    }
    return fonts;
}

QImage mupdf_render(const QByteArray& pdf)
{
    auto doc = mupdf::open_pdf(pdf);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    return mupdf::render_page(page.get(), 1.0f);
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xff);
    return b;
}

QByteArray s15f16(double v)
{
    return be32(quint32(qint32(std::lround(v * 65536))));
}

QByteArray xyz_tag(double x, double y, double z)
{
    return "XYZ " + be32(0) + s15f16(x) + s15f16(y) + s15f16(z);
}

// A version 4 matrix-and-curve ICC profile: RGB with wide-gamut (ProPhoto) primaries, or grey,
// both with a plain gamma, so that an image tagged with it looks clearly unlike the same
// numbers read as sRGB.
QByteArray icc_profile(bool rgb, double gamma)
{
    const QByteArray name("\0t\0e\0s\0t", 8);
    const QByteArray desc = "mluc" + be32(0) + be32(1) + be32(12) + "enUS" + be32(quint32(name.size())) + be32(28) + name;
    QByteArray curve = "curv" + be32(0) + be32(1);
    curve += char(int(gamma)) + QByteArray(1, char(int((gamma - int(gamma)) * 256)));
    curve += QByteArray(2, '\0');
    QList<QPair<QByteArray, QByteArray>> tags{{"desc", desc}, {"wtpt", xyz_tag(0.9642, 1.0, 0.8249)}};
    if (rgb) {
        tags << qMakePair(QByteArray("rXYZ"), xyz_tag(0.7977, 0.2880, 0.0))
             << qMakePair(QByteArray("gXYZ"), xyz_tag(0.1352, 0.7119, 0.0))
             << qMakePair(QByteArray("bXYZ"), xyz_tag(0.0313, 0.0001, 0.8249));
        for (const char* t : {"rTRC", "gTRC", "bTRC"})
            tags << qMakePair(QByteArray(t), curve);
    } else {
        tags << qMakePair(QByteArray("kTRC"), curve);
    }
    QByteArray table = be32(quint32(tags.size()));
    QByteArray data;
    const int start = 128 + 4 + 12 * int(tags.size());
    for (const auto& [sig, body] : tags) {
        table += sig + be32(quint32(start + data.size())) + be32(quint32(body.size()));
        data += body;
        while (data.size() % 4)
            data += '\0';
    }
    QByteArray header = be32(quint32(start + data.size())) + be32(0) + be32(0x04200000) + "mntr"
                        + (rgb ? "RGB " : "GRAY") + "XYZ " + QByteArray(12, '\0') + "acsp" + QByteArray(24, '\0')
                        + be32(0) + s15f16(0.9642) + s15f16(1.0) + s15f16(0.8249);
    header += QByteArray(128 - header.size(), '\0');
    return header + table + data;
}

// Smooth samples with a block of one colour (the title red #EC4033 in the first three channels)
// blending into the rest over a few pixels in the top-left quarter: JPEG pays off, a colour shift
// shows, and the page looks like a photograph, not like line art.
QByteArray smooth(int w, int h, int channels)
{
    const int red[4] = {0xec, 0x40, 0x33, 0x20};
    QByteArray data(w * h * channels, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k) {
                const double t = std::clamp((w / 2 - x) / 24.0, 0.0, 1.0) * std::clamp((h / 2 - y) / 24.0, 0.0, 1.0);
                const int ground = x * 160 / w + (k + 1) * y * 30 / h;
                data[(y * w + x) * channels + k] = char(std::lround(t * red[k % 4] + (1 - t) * ground));
            }
    return data;
}

// 256 RGB entries running through many hues, as an Indexed colour space's lookup string.
QByteArray rainbow_palette()
{
    QByteArray palette;
    for (int i = 0; i < 256; ++i)
        palette += char(255 - i) + QByteArray(1, char(i / 2)) + QByteArray(1, char(i));
    return palette;
}

// Root mean square of the difference of two pages drawn at the same size, in 0…1.
double rmse(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += double(p[i] - q[i]) * double(p[i] - q[i]);
    }
    return std::sqrt(sum / (double(x.width()) * x.height() * 3)) / 255.0;
}

// A 300 × 300 pt page drawing image 5 (600 px, 144 dpi at 300 pt) in colour space `cs` with
// `channels` samples; object 6 is `resource` (a profile, a lookup table, a function) and object
// 7 a soft mask.
QByteArray colour_sample(const QByteArray& cs, int channels, const QByteArray& resource, const QByteArray& extra)
{
    const int w = 600;
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>",
        stream("", "q 300 0 0 300 0 0 cm /Im Do Q"),
        stream("/Type /XObject /Subtype /Image /Width 600 /Height 600 /BitsPerComponent 8 /ColorSpace " + cs + " " + extra,
               smooth(w, w, channels)),
        resource.isEmpty() ? QByteArray("null") : resource,
        stream("/Type /XObject /Subtype /Image /Width 600 /Height 600 /BitsPerComponent 8 /ColorSpace /DeviceGray",
               smooth(w, w, 1)),
    });
}

// A folder of this run's own: two runs of the suite at once must not read each other's files.
QString scratch(const QString& name)
{
    static QTemporaryDir dir;
    return dir.filePath(name);
}

QString pdftotext(const QByteArray& pdf, const QString& name)
{
    const QString path = fixtures::write_file(scratch(name), pdf);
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
        const QString path = fixtures::write_file(scratch(QStringLiteral("out.pdf")), out);
        QVERIFY(QString::fromUtf8(run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")})).contains(QStringLiteral("Merhaba dunya")));

        // poppler draws the recompressed picture where it was, grey when asked.
        const QImage page = fixtures::poppler_render(out);
        const QColor pixel = page.pixelColor(100, 300);
        QVERIFY(pixel != QColor(Qt::white));
        if (gray)
            QVERIFY(pixel.red() == pixel.green() && pixel.green() == pixel.blue());
    }

    void keeps_the_colours_of_every_colour_space_data()
    {
        QTest::addColumn<QByteArray>("cs");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("kept_as"); // the family that must be resampled and kept; empty: either kept or left alone
        auto profile = [](bool rgb, double gamma) {
            return stream("/N " + QByteArray(rgb ? "3" : "1"), icc_profile(rgb, gamma));
        };
        const QByteArray palette = rainbow_palette();
        const QByteArray tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.7 0.05] /N 1 >>";
        QTest::newRow("ICC RGB") << QByteArray("[/ICCBased 6 0 R]") << 3 << profile(true, 1.8) << QByteArray() << QByteArray("ICCBased");
        QTest::newRow("ICC grey") << QByteArray("[/ICCBased 6 0 R]") << 1 << profile(false, 1.0) << QByteArray() << QByteArray("ICCBased");
        QTest::newRow("ICC RGB, soft mask") << QByteArray("[/ICCBased 6 0 R]") << 3 << profile(true, 1.8) << QByteArray("/SMask 7 0 R") << QByteArray("ICCBased");
        QTest::newRow("RGB") << QByteArray("/DeviceRGB") << 3 << QByteArray() << QByteArray() << QByteArray("DeviceRGB");
        QTest::newRow("RGB, Decode") << QByteArray("/DeviceRGB") << 3 << QByteArray() << QByteArray("/Decode [1 0 0 1 1 0]") << QByteArray("DeviceRGB");
        QTest::newRow("CalRGB") << QByteArray("[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] /Matrix [0.4497 0.2446 0.0252 0.3163 0.672 0.1412 0.1845 0.0833 0.9227] >>]") << 3 << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("Lab") << QByteArray("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]") << 3 << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("Indexed over ICC") << QByteArray("[/Indexed [/ICCBased 6 0 R] 255 <" + palette.toHex() + ">]") << 1 << profile(true, 1.8) << QByteArray() << QByteArray();
        QTest::newRow("Separation") << QByteArray("[/Separation /Spot /DeviceCMYK 6 0 R]") << 1 << tint << QByteArray() << QByteArray();
        QTest::newRow("DeviceN") << QByteArray("[/DeviceN [/Spot /Black] /DeviceCMYK 6 0 R]") << 2 << QByteArray("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 24 >>\nstream\n{ 0 0 4 -1 roll 0 exch }\nendstream") << QByteArray() << QByteArray();
        QTest::newRow("CMYK") << QByteArray("/DeviceCMYK") << 4 << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("CMYK, Decode") << QByteArray("/DeviceCMYK") << 4 << QByteArray() << QByteArray("/Decode [1 0 1 0 1 0 1 0]") << QByteArray();
    }

    void keeps_the_colours_of_every_colour_space()
    {
        QFETCH(QByteArray, cs);
        QFETCH(int, channels);
        QFETCH(QByteArray, resource);
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, kept_as);
        const QByteArray original = colour_sample(cs, channels, resource, extra);
        auto doc = mupdf::open_pdf(original);
        operations::compress(doc.get(), 110, 100, 85, false);
        const QByteArray out = mupdf::write_pdf(doc.get(), mupdf::compacting());
        QVERIFY(fixtures::qpdf_check(out));

        auto reread = mupdf::open_pdf(out);
        const ImageState s = state(reread.get(), 5);
        if (!kept_as.isEmpty()) {
            QCOMPARE(s.width, 417); // 600 px at 144 dpi resampled to 100 dpi
            QCOMPARE(s.family, kept_as);
        }
        const double by_mupdf = rmse(mupdf_render(out), mupdf_render(original));
        const double by_poppler = rmse(fixtures::poppler_render(out), fixtures::poppler_render(original));
        QVERIFY2(by_mupdf < 0.01, qPrintable(QString::number(by_mupdf)));
        QVERIFY2(by_poppler < 0.01, qPrintable(QString::number(by_poppler)));
    }

    // Grey replaces every colour but spot colours and Lab, through the image's own profile;
    // grey samples stay in their own space.
    void grey_mode_data()
    {
        QTest::addColumn<QByteArray>("cs");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QByteArray>("family");
        const QByteArray palette = rainbow_palette();
        const QByteArray rgb_profile = stream("/N 3", icc_profile(true, 1.8));
        QTest::newRow("ICC RGB") << QByteArray("[/ICCBased 6 0 R]") << 3 << rgb_profile << QByteArray("DeviceGray");
        QTest::newRow("ICC grey") << QByteArray("[/ICCBased 6 0 R]") << 1 << stream("/N 1", icc_profile(false, 1.0))
                                  << QByteArray("ICCBased");
        QTest::newRow("palette") << QByteArray("[/Indexed [/ICCBased 6 0 R] 255 <" + palette.toHex() + ">]") << 1
                                 << rgb_profile << QByteArray("DeviceGray");
        QTest::newRow("Lab") << QByteArray("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]") << 3
                             << QByteArray() << QByteArray("Lab");
        QTest::newRow("spot colour") << QByteArray("[/Separation /Spot /DeviceCMYK 6 0 R]") << 1
                                     << QByteArray("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.7 0.05] /N 1 >>")
                                     << QByteArray("Separation");
    }

    void grey_mode()
    {
        QFETCH(QByteArray, cs);
        QFETCH(int, channels);
        QFETCH(QByteArray, resource);
        QFETCH(QByteArray, family);
        const QByteArray original = colour_sample(cs, channels, resource, {});
        auto doc = mupdf::open_pdf(original);
        operations::compress(doc.get(), 110, 100, 85, true);
        const QByteArray out = mupdf::write_pdf(doc.get(), mupdf::compacting());
        QVERIFY(fixtures::qpdf_check(out));
        QCOMPARE(state(doc.get(), 5).family, family);
        if (family == "Separation" || family == "Lab")
            return; // left as they were
        // The red block keeps its lightness: grey as MuPDF draws the original, through its profile.
        const QColor before = mupdf_render(original).pixelColor(40, 40);
        const QColor after = mupdf_render(out).pixelColor(40, 40);
        QVERIFY2(after.red() == after.green() && after.green() == after.blue(), qPrintable(after.name()));
        const int expected = qGray(before.rgb());
        QVERIFY2(std::abs(after.red() - expected) <= 12, qPrintable(before.name() + " → " + after.name()));
    }

    void leaves_images_without_page_use_alone()
    {
        // The same document with the drawing of everything removed: no resolution is known.
        QByteArray pdf = sample();
        auto doc = mupdf::open_pdf(pdf);
        mupdf::delete_value(doc.get(), mupdf::from_page(0), "Contents");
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
        const QString path = fixtures::write_file(scratch(QStringLiteral("fonts.pdf")), after);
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
        CORPUS_FILE(path, name);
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
