/*
 * Builds small test PDFs in memory by two routes. make_content_pdf writes the object bodies as
 * text and hands the list to make_raw_pdf, so a body's place in the list decides the number others
 * refer to it by. The other two open blank pages from make_pdf, draw on them through mupdf or the
 * editor's text insertion, and serialize the document.
 */
#include "text_fixtures.h"

#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "operations/text_insert.h"

#include <QRegularExpression>

#include <algorithm>

namespace fixtures {

namespace {

QByteArray stream_object(const QByteArray& dict, const QByteArray& data)
{
    // /Length counts the data alone, not the line break added before endstream: 5 bytes of data
    // give /Length 5.
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray glyphs(fz_font* font, const QString& text)
{
    QByteArray hex;
    // Walking UCS-4 instead of UTF-16 units gives one glyph for a character stored as a surrogate
    // pair. Ids are padded to four hex digits, so glyph 0x2a becomes 002a.
    for (const char32_t c : text.toUcs4())
        hex += QByteArray::number(mupdf::glyph_for(font, c), 16).rightJustified(4, '0');
    return "<" + hex + ">";
}

} // namespace

QByteArray make_content_pdf(const QByteArray& content, const QList<QByteArray>& annots, const QByteArray& form_content)
{
    // 1 catalog, 2 pages, 3 page, 4 contents, 5 and 6 fonts, 7 the form, then annotations
    // followed by their appearance streams
    const QByteArray fonts = "/Font << /F1 5 0 R /F2 6 0 R >>";
    QList<QByteArray> objects = {
        QByteArray(), // the catalog, once the fields are known
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        QByteArray(), // the page, once the annotations are numbered
        stream_object(QByteArray(), content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << " + fonts + " >>",
                      form_content),
    };
    QByteArray refs;
    QList<QByteArray> appearances;
    // The match ends at the first closing brace, so the operators themselves cannot contain one.
    const QRegularExpression appearance(QStringLiteral("APPEARANCE\\{([^}]*)\\}"));
    for (QByteArray annot : annots) {
        const QRegularExpressionMatch m = appearance.match(QString::fromLatin1(annot));
        if (m.hasMatch()) {
            const int num = int(objects.size() + annots.size() + appearances.size()) + 1;
            appearances << stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << "
                                         "/Helv 5 0 R >> >>",
                                         m.captured(1).toLatin1());
            annot.replace(m.captured(0).toLatin1(), QByteArray::number(num) + " 0 R");
        }
        // Taken before the annotation joins the list: after the seven fixed objects, the first
        // annotation is object 8.
        refs += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects << annot;
    }
    objects << appearances;
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] /DA (/Helv 12 Tf 0 g) >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << " + fonts
        + " /XObject << /Fm0 7 0 R >> >> /Annots [" + refs + "] >>";
    return make_raw_pdf(objects);
}

QByteArray make_mixed_direction_pdf()
{
    mupdf::Document doc = mupdf::open_pdf(make_pdf(QList<PageSpec>{{595, 842, 0, QString()}}));
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    const mupdf::Font font = mupdf::load_font_file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    mupdf::ensure_font(page.get(), QStringLiteral("FA"), font.get());
    QString visual = ARABIC_WORD;
    // Reversing UTF-16 units works because each of these letters is a single unit; the order drawn
    // is U+0645, U+0627, U+0644, U+0633.
    std::reverse(visual.begin(), visual.end());
    // Each Tj goes on where the one before it ended, so the three parts form one line. Its
    // baseline is 700 from the bottom of the page, 842 - 700 = 142 from the top.
    mupdf::append_content(page.get(), "BT /FA 14 Tf 72 700 Td " + glyphs(font.get(), QStringLiteral("Merhaba ")) + " Tj "
                                          + glyphs(font.get(), visual) + " Tj "
                                          + glyphs(font.get(), QStringLiteral(" dünya")) + " Tj ET\n");
    page.reset();
    return mupdf::write_pdf(doc.get(), mupdf::compacting());
}

QByteArray make_written_pdf(const QList<QPair<int, QStringList>>& pages)
{
    QList<PageSpec> specs;
    for (const auto& p : pages)
        specs.append(PageSpec{595, 842, p.first, QString()});
    mupdf::Document doc = mupdf::open_pdf(make_pdf(specs));
    for (int i = 0; i < pages.size(); ++i) {
        mupdf::Page page = mupdf::load_page(doc.get(), i);
        double y = 100;
        for (const QString& line : pages[i].second) {
            operations::insert_text_lines(page.get(), {72, y}, line, QStringLiteral("Arial"), 14, Rgb{0, 0, 0});
            // The step is the same however many lines an entry breaks into: entries start at y
            // 100, 140, 180.
            y += 40;
        }
    }
    return mupdf::write_pdf(doc.get(), mupdf::WriteOptions{});
}

} // namespace fixtures
