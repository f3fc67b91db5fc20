// Tables found on pages: grids drawn with lines, cell outlines, thin fills and shaded cells;
// merged cells; several tables on a page; turned pages; columns of aligned text without rules;
// pages of running text, lists and columns that must not become tables. Then their Markdown
// and the CSV file spreadsheets read.

#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "operations/export.h"
#include "operations/tables.h"
#include "test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

using namespace operations;

namespace {

using Rows = std::vector<std::vector<QString>>;

// A page drawn in the coordinates the page is shown in (origin top-left, y down), written out
// as PDF content. Text is Helvetica (/F1) or Courier (/Mono); the Turkish letters outside Latin-1
// get codes of their own in Helvetica.
struct Sketch {
    // Width and height of the page as shown, A4 in points. Set them before drawing: pt() uses h at
    // the time of the call, so a later change would leave earlier content at the wrong height.
    double w = 595;
    double h = 842;
    int rotate = 0; // 0 or 90: with 90 the content is turned so that it still shows upright
    // Extra points added at each space. text() writes the current value with every string, so
    // whoever changes it puts it back to 0 afterwards.
    double word_spacing = 0;
    QByteArray ops;

    // PDF's y runs up from the bottom edge, so y is flipped: on the default page y = 100 comes out
    // as 742. The trailing space lets the next number or operator follow directly.
    QByteArray pt(double x, double y) const { return QByteArray::number(x) + ' ' + QByteArray::number(h - y) + ' '; }
    void line(double x0, double y0, double x1, double y1) { ops += pt(x0, y0) + "m " + pt(x1, y1) + "l S\n"; }
    void frame(double x0, double y0, double x1, double y1)
    {
        // "re" takes the lower left corner and a positive size. With y down that corner is (x0,
        // y1), so y1 must be the larger y.
        ops += pt(x0, y1) + QByteArray::number(x1 - x0) + ' ' + QByteArray::number(y1 - y0) + " re S\n";
    }
    void fill(double x0, double y0, double x1, double y1, const QByteArray& grey = "0")
    {
        // The fill colour stays set in the content stream, so it goes back to black at the end;
        // otherwise the text drawn after a grey fill would be grey too.
        ops += grey + " g " + pt(x0, y1) + QByteArray::number(x1 - x0) + ' ' + QByteArray::number(y1 - y0)
               + " re f 0 g\n";
    }
    void curve(double x0, double y0, double x1, double y1)
    {
        // One Bézier segment from (x0, y0) to (x1, y0), pulled towards y1 by its two control
        // points.
        ops += pt(x0, y0) + "m " + pt(x0, y1) + pt(x1, y1) + pt(x1, y0) + "c S\n";
    }
    void text(double x, double baseline, const QString& s, double size = 10, const QByteArray& font = "/F1")
    {
        QByteArray bytes;
        for (const QChar c : s) {
            // The order here must match the /Differences list in sketch_pdf, which starts at 128:
            // ğ is found at 0 and becomes code 128, İ at 5 becomes 133. Only /F1 has that list, so
            // text in /Mono should keep to Latin-1.
            static const QString extra = QStringLiteral(u"ğĞşŞıİ");
            const int k = int(extra.indexOf(c));
            const char b = k >= 0 ? char(128 + k) : char(c.toLatin1());
            // Parentheses and backslashes have a meaning inside a PDF string and need a backslash
            // before them.
            if (b == '(' || b == ')' || b == '\\')
                bytes += '\\';
            bytes += b;
        }
        // Each string gets its own BT/ET pair, which resets the text matrix; that is why Td can
        // take the page position itself rather than an offset from the previous string.
        ops += "BT " + font + ' ' + QByteArray::number(size) + " Tf " + QByteArray::number(word_spacing) + " Tw "
               + pt(x, baseline) + "Td (" + bytes + ") Tj ET\n";
    }
};

QByteArray stream(const QByteArray& data)
{
    // The length counts the data alone; the line break before "endstream" is not part of it.
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray sketch_pdf(const QList<Sketch>& pages)
{
    // Object numbers are list positions plus one: 1 is the catalog, 2 the page tree, 3 and 4 the
    // fonts. The page tree stays empty until its children are known, but must hold its place so
    // that the references to 3 and 4 are right.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
                                 "/WinAnsiEncoding /Differences [128 /gbreve /Gbreve /scedilla /Scedilla /dotlessi "
                                 "/Idotaccent] >> >>",
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"};
    QByteArray kids;
    for (const Sketch& s : pages) {
        // Each page adds two objects, itself and then its content: the first page is 5 with
        // content 6, the second 7 with content 8.
        const int page = int(objects.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        // Turned a quarter clockwise, the shown page's x runs along the stored y and its y
        // along the stored x.
        const QByteArray media = s.rotate == 90 ? QByteArray::number(s.h) + ' ' + QByteArray::number(s.w)
                                                : QByteArray::number(s.w) + ' ' + QByteArray::number(s.h);
        // The matrix sends (x, y) to (h - y, x). With h = 595, the shown point (100, 100) is
        // written as (100, 495) and stored at (100, 100); the quarter turn of /Rotate then brings
        // it back to 100 from the left and 100 from the top.
        const QByteArray turn = s.rotate == 90 ? "0 1 -1 0 " + QByteArray::number(s.h) + " 0 cm\n" : QByteArray();
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + media + "] /Rotate "
                       + QByteArray::number(s.rotate) + " /Resources << /Font << /F1 3 0 R /Mono 4 0 R >> >> /Contents "
                       + QByteArray::number(page + 1) + " 0 R >>";
        // Sets the line width to 0.8 points for all strokes of the page, inside a q/Q pair that
        // keeps the turn and the width local to this content.
        objects << stream("q\n" + turn + "0.8 w\n" + s.ops + "Q");
    }
    // Fills the place kept for object 2.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    return fixtures::make_raw_pdf(objects);
}

// Ways to draw the same grid. Booktabs has horizontal rules alone and Stripes has no rules, so
// neither marks where one column ends and the next begins.
enum class Style { Lines, CellFrames, SpacedCells, ThinFills, ShadedCells, InnerLines, Booktabs, Stripes };

// A grid at (x, y) with columns of the given widths and rows 20 points high, its texts drawn
// in the cells.
void draw_table(Sketch& s, double x, double y, const std::vector<double>& widths, const Rows& rows,
                Style style = Style::Lines)
{
    const double rh = 20;
    // Column edges, one more than there are widths: 120, 60, 70, 80 from x = 72 give 72, 192, 252,
    // 322, 402.
    std::vector<double> xs{x};
    for (double w : widths)
        xs.push_back(xs.back() + w);
    const double bottom = y + rh * double(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < widths.size(); ++c) {
            const double x0 = xs[c], x1 = xs[c + 1], y0 = y + rh * double(r), y1 = y0 + rh;
            if (style == Style::CellFrames)
                s.frame(x0, y0, x1, y1);
            // The stripe spans the whole row, so it is drawn once, with the first cell and before
            // any text of that row; drawn later it would cover the text.
            if (style == Style::Stripes && c == 0 && r % 2 == 1)
                s.fill(xs.front(), y0, xs.back(), y1, "0.9");
            // Drawn 2 points inside the cell on each side, so neighbouring outlines stand 4 points
            // apart and share no line.
            if (style == Style::SpacedCells)
                s.frame(x0 + 2, y0 + 2, x1 - 2, y1 - 2);
            if (style == Style::ShadedCells) {
                // Fill first, outline second, so that the outline stays visible on top of the
                // shading.
                s.fill(x0, y0, x1, y1, r == 0 ? "0.75" : "0.92");
                s.frame(x0, y0, x1, y1);
            }
            // A row may be shorter than the list of widths; its missing cells are still outlined
            // but get no text, like empty ones.
            if (c < rows[r].size() && !rows[r][c].isEmpty())
                s.text(x0 + 4, y1 - 6, rows[r][c]);
        }
    }
    // Lies 2 points outside the grid, which leaves the same 4-point gap to the outer cells as
    // between the cells. It moves the table's left edge from 72 to 70, which the tolerance in
    // ruled_and_aligned_tables has to allow for.
    if (style == Style::SpacedCells)
        s.frame(xs.front() - 2, y - 2, xs.back() + 2, bottom + 2);
    if (style == Style::InnerLines) {
        // between rows and between columns only, no frame around
        for (size_t r = 1; r < rows.size(); ++r)
            s.line(xs.front(), y + rh * double(r), xs.back(), y + rh * double(r));
        // Skips the first and the last edge: with five edges, lines are drawn at 1, 2 and 3.
        for (size_t c = 1; c + 1 < xs.size(); ++c)
            s.line(xs[c], y, xs[c], bottom);
    }
    // Three rules: above the header, below it, and under the last row.
    if (style == Style::Booktabs) {
        for (double ry : {y, y + rh, bottom})
            s.line(xs.front(), ry, xs.back(), ry);
    }
    if (style == Style::Lines || style == Style::ThinFills) {
        // Draws one rule as a stroke or as a filled bar 0.6 points thick centred on the same
        // place. The exact comparison of y0 and y1 works because the callers pass the same
        // expression for both ends of a horizontal rule.
        const auto rule = [&](double x0, double y0, double x1, double y1) {
            if (style == Style::Lines)
                s.line(x0, y0, x1, y1);
            else if (y0 == y1)
                s.fill(x0, y0 - 0.3, x1, y0 + 0.3);
            else
                s.fill(x0 - 0.3, y0, x0 + 0.3, y1);
        };
        // Runs one past the last row, since n rows need n + 1 rules.
        for (size_t r = 0; r <= rows.size(); ++r)
            rule(xs.front(), y + rh * double(r), xs.back(), y + rh * double(r));
        for (double cx : xs)
            rule(cx, y, cx, bottom);
    }
}

// Columns of text at the given x positions, one row every 14 points: a table without rules.
void draw_columns(Sketch& s, double y, const std::vector<double>& xs, const Rows& rows)
{
    // Here y is the baseline of the first row, not a top edge. No row may have more cells than
    // there are x positions, as xs[c] is not checked.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            s.text(xs[c], y + 14 * double(r), rows[r][c]);
}

// Both drawn and used as the expected result, so a change here moves the drawing and the
// expectation together.
const Rows PRICES = {
    {"Ürün", "Adet", "Fiyat", "Toplam"},
    {"Elma", "3", "4,50", "13,50"},
    {"Armut", "2", "6,00", "12,00"},
};

// draw_paragraph splits this at single spaces, so each piece but the last ends in a space to keep
// words apart across the joins.
const QString LOREM = QStringLiteral(
    "Bu belge yıllık faaliyet raporunun özetidir ve şirketin geçen yıl içinde yaptığı çalışmaları anlatır. "
    "Raporda satış rakamları, yeni açılan şubeler, çalışan sayısındaki değişim ve gelecek yılın hedefleri yer "
    "alır. Her bölüm kısa bir giriş ile başlar ve ayrıntılar ilgili ekte verilir. Okuyucunun dikkatini çekmek "
    "istediğimiz nokta, büyümenin bütün bölgelerde aynı hızda olmadığıdır. Doğu bölgesinde artış beklenenin "
    "altında kalırken batıda hedefler aşılmıştır.");

// Running text set in lines of about `width` points, each line one string widened by word
// spacing as justified text is.
void draw_paragraph(Sketch& s, double x, double y, double width, const QString& text, int lines_max = 100)
{
    const QStringList words = text.split(QLatin1Char(' '));
    const double per_char = 5.0; // Helvetica 10 pt, roughly
    int line = 0;
    // Each pass sets one line and the inner loop moves i on. Stops at the end of the words or
    // after lines_max lines.
    for (qsizetype i = 0; i < words.size() && line < lines_max; ++line) {
        QStringList row;
        // The first word is taken even if it is too wide, otherwise i would stand still and the
        // loop would not end without lines_max. At 5 points a character, a width of 450 holds up
        // to 90 characters, the joining spaces included.
        while (i < words.size() && (row.isEmpty() || per_char * double(row.join(' ').size() + 1 + words[i].size()) <= width))
            row << words[i++];
        const double slack = width - per_char * double(row.join(' ').size());
        // Shares the free width among the gaps, at most 3 points each: 84 characters in 13 words
        // leave 450 - 420 = 30 points, 2.5 for each of 12 gaps. The paragraph's last line keeps
        // plain spacing, as does a line of one word, which has no gap to divide by.
        s.word_spacing = i < words.size() && row.size() > 1 ? std::clamp(slack / double(row.size() - 1), 0.0, 3.0) : 0;
        s.text(x, y + 13 * line, row.join(' '));
        // Without this, text drawn later on the same sketch would be widened as well.
        s.word_spacing = 0;
    }
}

struct Doc {
    mupdf::Document doc;
    explicit Doc(const QByteArray& bytes) : doc(mupdf::open_pdf(bytes)) {}
    // Page numbers count from 0. The page is held in a local variable so that it lives for as long
    // as find_tables works on it.
    std::vector<Table> tables(int page = 0) const
    {
        mupdf::Page p = mupdf::load_page(doc.get(), page);
        return find_tables(p.get());
    }
};

// Turns tables into one comparable line each, such as "Ad|Şehir / Ayşe|İzmir", so that a failed
// comparison prints the cells. Empty cells show as neighbouring bars. No tables give an empty
// string. Position and the ruled flag are left out and need checks of their own.
QString describe(const std::vector<Table>& tables)
{
    QStringList out;
    for (const Table& t : tables) {
        QStringList rows;
        for (const auto& row : t.rows)
            rows << QStringList(row.begin(), row.end()).join(QLatin1Char('|'));
        out << rows.join(QStringLiteral(" / "));
    }
    return out.join(QStringLiteral("\n"));
}

// A spreadsheet's reading of ";"-separated CSV: quoted fields may hold separators, doubled
// quotes and line breaks.
QList<QStringList> parse_csv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // "any" notes that the row has had a separator or a quoted field. It tells a blank line, which
    // gives a row with no fields, from "a;", which gives "a" and an empty field.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Must be tested before the closing quote: two quotes in a row stand for one in the
            // text, so the second is skipped and the field goes on.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u';') {
            row << field;
            field.clear();
            // A line break on its own falls through to the last branch and becomes part of the
            // field; only the pair \r\n ends a row.
            any = true;
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            if (any || !field.isEmpty())
                row << field;
            rows << row;
            row.clear();
            field.clear();
            any = false;
            ++i;
        } else {
            field += c;
        }
    }
    // Rows are added at \r\n alone, so the text has to end with one for its last row to count; the
    // CSV test checks that before it parses.
    return rows;
}

// Pages with a known truth: the cells of the tables they hold (none for the pages that must
// stay without a table).
struct Case {
    const char* name;
    Sketch sketch;
    std::vector<Rows> truth;
    // Expected value of Table::ruled for the tables of this page; without meaning where truth is
    // empty.
    bool ruled = true;
};

std::vector<Case> negative_cases()
{
    std::vector<Case> cases;
    {
        Sketch s;
        s.text(72, 60, QStringLiteral("Yıllık rapor"), 16);
        draw_paragraph(s, 72, 90, 450, LOREM + QLatin1Char(' ') + LOREM + QLatin1Char(' ') + LOREM);
        cases.push_back({"running text", s, {}});
    }
    {
        Sketch s;
        draw_paragraph(s, 50, 80, 230, LOREM + QLatin1Char(' ') + LOREM);
        draw_paragraph(s, 315, 80, 230, LOREM + QLatin1Char(' ') + LOREM);
        cases.push_back({"two-column layout", s, {}});
        Sketch three;
        // Columns about 150 points wide, 180 apart: three aligned left edges with clear gaps
        // between them, much like a table without rules.
        for (const double x : {40.0, 220.0, 400.0})
            draw_paragraph(three, x, 80, 150, LOREM + QLatin1Char(' ') + LOREM);
        cases.push_back({"three narrow columns", three, {}});
    }
    {
        Sketch s;
        const QStringList items = {"Elma", "Armut ve ayva", "Kiraz", "Dut", "Karpuz"};
        // Markers at x = 80 and texts at x = 100 line up like two columns, with the 14-point row
        // distance draw_columns uses.
        for (int i = 0; i < items.size(); ++i) {
            s.text(80, 100 + 14 * i, QStringLiteral("-"));
            s.text(100, 100 + 14 * i, items[i]);
            s.text(80, 200 + 14 * i, QStringLiteral("%1.").arg(i + 1));
            s.text(100, 200 + 14 * i, items[i]);
        }
        cases.push_back({"bulleted and numbered lists", s, {}});
    }
    {
        Sketch s;
        const QStringList entries = {"Giriş", "Yöntem", "Bulgular", "Tartışma", "Kaynaklar"};
        s.text(72, 60, QStringLiteral("İçindekiler"), 16);
        // Title, leader and page number are separate strings at fixed positions, so every entry
        // looks like a row of three cells.
        for (int i = 0; i < entries.size(); ++i) {
            s.text(72, 100 + 16 * i, QStringLiteral("%1  %2").arg(i + 1).arg(entries[i]));
            s.text(200, 100 + 16 * i, QString(40, QLatin1Char('.')));
            s.text(480, 100 + 16 * i, QString::number(3 + 7 * i));
        }
        cases.push_back({"table of contents with dot leaders", s, {}});
        Sketch plain;
        // The harder form: two clean columns with nothing between them. The page numbers are 2, 2,
        // 3, 3, 4 through the whole-number division.
        for (int i = 0; i < entries.size(); ++i) {
            plain.text(72, 100 + 24 * i, QStringLiteral("%1 %2").arg(i + 1).arg(entries[i]), 12);
            plain.text(515, 100 + 24 * i, QString::number(2 + i / 2), 12);
        }
        cases.push_back({"table of contents without leaders", plain, {}});
    }
    {
        Sketch s;
        const QStringList code = {"Kayit ::= SEQUENCE {", "    ad       UTF8String,", "    yas      INTEGER,",
                                  "    adres    Adres OPTIONAL,", "    puan     INTEGER", "}"};
        for (int i = 0; i < code.size(); ++i) {
            const QString line = code[i];
            // as a typesetter sets preformatted text: each run of words where it falls
            const QStringList parts = line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
            // A Courier character is 6 points wide at size 10, so four leading spaces start the
            // line at 72 + 24 = 96.
            double x = 72 + 6 * double(line.size() - line.trimmed().size());
            for (const QString& part : parts) {
                s.text(x, 100 + 12 * i, part, 10, "/Mono");
                // The gap is always six characters, however many spaces the source line has. The
                // second runs therefore start near each other but not in line: 144 after "ad", 150
                // after "yas", 162 after "adres".
                x += 6 * double(part.size()) + 6 * 6;
            }
        }
        cases.push_back({"aligned code in a monospaced font", s, {}});
    }
    {
        Sketch s;
        // A single frame around text is a closed shape of lines but has just one cell, and the
        // rules below enclose nothing.
        s.frame(60, 60, 535, 300);
        draw_paragraph(s, 72, 80, 450, LOREM, 6);
        s.text(72, 360, QStringLiteral("Başlık"), 14);
        s.line(72, 364, 160, 364);
        s.text(72, 400, QStringLiteral("İmza"));
        s.line(110, 402, 250, 402);
        s.text(300, 400, QStringLiteral("Tarih"));
        s.line(340, 402, 480, 402);
        s.line(40, 800, 555, 800);
        s.curve(100, 500, 300, 600);
        cases.push_back({"framed box, underlines and a curve", s, {}});
    }
    return cases;
}

std::vector<Case> positive_cases()
{
    std::vector<Case> cases;
    const std::vector<double> widths{120, 60, 70, 80};
    for (const auto& [name, style] :
         {std::pair{"grid of lines", Style::Lines}, std::pair{"cell frames", Style::CellFrames},
          std::pair{"cells drawn apart in a frame", Style::SpacedCells},
          std::pair{"thin fills", Style::ThinFills}, std::pair{"shaded cells", Style::ShadedCells},
          std::pair{"inner rules only", Style::InnerLines}, std::pair{"horizontal rules only", Style::Booktabs},
          std::pair{"shaded stripes, no rules", Style::Stripes}}) {
        Sketch s;
        // The title shares the table's left edge and stands just above it; it is not in the
        // expected cells, so taking it in as a row fails the case.
        s.text(72, 80, QStringLiteral("Satışlar"), 14);
        draw_table(s, 72, 100, widths, PRICES, style);
        // With no rule between the columns, the columns of text find the table.
        cases.push_back({name, s, {PRICES}, style != Style::Booktabs && style != Style::Stripes});
    }
    {
        Sketch s;
        // The size as shown, landscape; it comes before draw_table because the drawing depends on
        // h. sketch_pdf swaps the two for the stored page.
        s.w = 842;
        s.h = 595;
        s.rotate = 90;
        draw_table(s, 100, 100, widths, PRICES);
        cases.push_back({"turned page", s, {PRICES}});
    }
    {
        Sketch s;
        const Rows first = {{"Ad", "Şehir"}, {"Ayşe", "İzmir"}, {"Işık", "Muğla"}};
        const Rows second = {{"Yıl", "Gelir", "Gider"}, {"2023", "10", "8"}, {"2024", "12", "9"}, {"2025", "15", "11"}};
        draw_table(s, 72, 100, {100, 100}, first);
        // Stands between the tables, which end at y = 160 and begin at y = 260, and must end up in
        // neither. The expected order is from top to bottom.
        s.text(72, 220, QStringLiteral("Bir sonraki tablo gelir ve giderleri gösterir."));
        draw_table(s, 72, 260, {60, 60, 60}, second, Style::CellFrames);
        cases.push_back({"two tables", s, {first, second}});
    }
    {
        Sketch s;
        const Rows rows = {{"Ad", "Şehir", "Yaş", "Puan"},
                           {"Ayşe", "İzmir", "34", "88"},
                           {"Mehmet", "Ankara", "41", "72"},
                           {"Işıl", "Muğla", "29", "95"}};
        draw_paragraph(s, 72, 60, 450, LOREM, 3);
        // Rows at 120, 134, 148 and 162, with running text above and below that must not be drawn
        // into the table.
        draw_columns(s, 120, {72, 180, 290, 360}, rows);
        draw_paragraph(s, 72, 200, 450, LOREM, 3);
        cases.push_back({"aligned columns without rules", s, {rows}, false});
    }
    return cases;
}

} // namespace

// Qt Test runs the private slots; one whose name ends in _data supplies the rows for its namesake.
// As Q_OBJECT stands in a .cpp file, the moc output is included at the end.
class TestTables : public QObject {
    Q_OBJECT
private slots:
    void ruled_and_aligned_tables_data()
    {
        QTest::addColumn<int>("index");
        // The row carries an index and the test builds the list again to look it up, so the list
        // must come out in the same order on each call.
        const std::vector<Case> cases = positive_cases();
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << int(i);
    }
    void ruled_and_aligned_tables()
    {
        QFETCH(int, index);
        const Case c = positive_cases()[size_t(index)];
        Doc d(sketch_pdf({c.sketch}));
        const std::vector<Table> tables = d.tables();
        // QCOMPARE leaves the function when it fails, which keeps c.truth[t] in range below.
        QCOMPARE(tables.size(), c.truth.size());
        for (size_t t = 0; t < tables.size(); ++t) {
            QCOMPARE(describe({tables[t]}), describe({Table{QRectF(), c.truth[t]}}));
            QCOMPARE(tables[t].ruled, c.ruled);
            // Shown coordinates: on the turned page the table lies across its 842-point width.
            QVERIFY(QRectF(0, 0, c.sketch.w, c.sketch.h).contains(tables[t].bbox));
            // The tables start at x = 72, on the turned page at 100. The frame around spaced cells
            // lies 2 points further out, 2.4 with half the line width, which is just within 2.5.
            if (c.ruled)
                QVERIFY(std::abs(tables[t].bbox.left() - (t == 0 && c.sketch.rotate ? 100 : 72)) <= 2.5);
        }
    }

    void merged_cells_keep_their_text_top_left()
    {
        // "Bölge" spans the first two columns of the header, "Toplam" the first two rows of the
        // last column, the note the whole last row, written on two lines.
        const Rows rows = {{"Bölge", "", "Toplam"}, {"Doğu", "Batı", ""}, {"12", "15", "27"}, {"Not: ön rakamlar", "", ""}};
        Sketch s;
        const double x = 72, y = 100;
        // The last row is 30 points high instead of 20 to hold two lines of text.
        const std::vector<double> ys{y, y + 20, y + 40, y + 60, y + 90};
        // The rule under the first row stops before the last column, which joins the two cells of
        // "Toplam".
        for (size_t r = 0; r < ys.size(); ++r)
            s.line(x, ys[r], r == 1 ? x + 160 : x + 240, ys[r]);
        // Leaves out the upright between columns one and two in the header and both inner uprights
        // in the last row; the remaining pieces are drawn row by row.
        for (size_t r = 0; r + 1 < ys.size(); ++r)
            for (int c = 0; c <= 3; ++c)
                if (!((c == 1 && (r == 0 || r == 3)) || (c == 2 && r == 3)))
                    s.line(x + 80 * c, ys[r], x + 80 * c, ys[r + 1]);
        // Texts of the first three rows only; the note in the last row is set by hand as two
        // lines, expected back joined by a space.
        for (size_t r = 0; r < 3; ++r)
            for (size_t c = 0; c < 3; ++c)
                if (!rows[r][c].isEmpty())
                    s.text(x + 4 + 80 * double(c), ys[r] + 14, rows[r][c]);
        // the second line drawn first: the cell reads top to bottom whatever the drawing order
        s.text(x + 4, ys[3] + 26, QStringLiteral("rakamlar"));
        s.text(x + 4, ys[3] + 13, QStringLiteral("Not: ön"));
        Doc d(sketch_pdf({s}));
        QCOMPARE(describe(d.tables()), describe({Table{QRectF(), rows}}));
    }

    void pages_without_tables_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<Case> cases = negative_cases();
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << int(i);
    }
    void pages_without_tables()
    {
        QFETCH(int, index);
        Doc d(sketch_pdf({negative_cases()[size_t(index)].sketch}));
        // Compared as text rather than by count, so a failure shows what was wrongly taken for a
        // table.
        QCOMPARE(describe(d.tables()), QString());
    }

    // Cells found against the cells drawn, over every page with a known truth.
    void cell_precision_and_recall()
    {
        std::vector<Case> cases = positive_cases();
        // Pages without tables add nothing to the drawn cells, but whatever is found on them
        // lowers the precision.
        for (Case& c : negative_cases())
            cases.push_back(std::move(c));
        int found = 0, drawn = 0, right = 0;
        for (const Case& c : cases) {
            // Counts how often each text is drawn on the page. Cells are matched by text alone,
            // not by position.
            std::map<QString, int> truth;
            for (const Rows& rows : c.truth)
                for (const auto& row : rows)
                    for (const QString& cell : row)
                        if (!cell.isEmpty()) {
                            ++truth[cell];
                            ++drawn;
                        }
            Doc d(sketch_pdf({c.sketch}));
            for (const Table& t : d.tables())
                for (const auto& row : t.rows)
                    for (const QString& cell : row) {
                        if (cell.isEmpty())
                            continue;
                        ++found;
                        // Each match uses up one drawn cell: if "3" is drawn once and found twice,
                        // both count as found and one as right. A text never drawn starts at 0 and
                        // does not count.
                        if (truth[cell]-- > 0)
                            ++right;
                    }
        }
        // Also keeps the divisions below from dividing by zero. The two ratios are logged, not
        // held against a limit.
        QVERIFY(found > 0 && drawn > 0);
        qInfo("cells: precision %.3f (%d of %d found), recall %.3f (%d of %d drawn)", double(right) / found, right,
              found, double(right) / drawn, right, drawn);
    }

    void real_documents_hold_no_false_tables()
    {
        // None of these has a table; their pages of prose, forms and figures must stay so.
        CORPUS_FILE(tex, QStringLiteral("pdflatex-4-pages.pdf"));
        // Takes in every PDF in the folder of the named file, so a document added there is tested
        // as well and must hold no table.
        const QDir dir(QFileInfo(tex).absolutePath());
        qint64 slowest = 0;
        for (const QString& name : dir.entryList({QStringLiteral("*.pdf")})) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            mupdf::Document doc;
            try {
                doc = mupdf::open_pdf(file.readAll());
                if (mupdf::needs_password(doc.get()))
                    continue;
            } catch (const std::exception&) {
                // Files that do not open, like those with a password, are passed over. Only the
                // opening is covered; an exception from a page further down is not caught here.
                continue;
            }
            for (int i = 0; i < mupdf::count_pages(doc.get()); ++i) {
                mupdf::Page page = mupdf::load_page(doc.get(), i);
                QElapsedTimer timer;
                // Started after the page is loaded, so the time is that of find_tables alone.
                timer.start();
                const std::vector<Table> tables = find_tables(page.get());
                slowest = std::max(slowest, timer.elapsed());
                QVERIFY2(tables.empty(), qPrintable(QStringLiteral("%1 p%2: %3").arg(name).arg(i + 1).arg(describe(tables))));
            }
        }
        qInfo("slowest page: %lld ms", slowest);
    }

    void markdown()
    {
        QCOMPARE(table_markdown(Table{}), QString());
        // One table for three rules: a bar in a cell is escaped, a line break becomes a space, and
        // a short row is filled up to the width of the header.
        const Table t{QRectF(), {{"Ad", "Not"}, {"a|b", "iki\nsatır"}, {"tek"}}, true};
        QCOMPARE(table_markdown(t), QStringLiteral("| Ad | Not |\n| --- | --- |\n| a\\|b | iki satır |\n| tek |  |"));
    }

    // The Markdown export puts a found table where it stands on the page, and the cell texts
    // do not come again as paragraphs of their own.
    void markdown_export_puts_the_table_in_place()
    {
        Sketch page;
        page.text(72, 60, QStringLiteral("Rapor"), 20);
        page.text(72, 100, QStringLiteral("Önce gelen paragraf."));
        draw_table(page, 72, 140, {120, 120}, {{"Şehir", "Nüfus"}, {"Iğdır", "203"}, {"Çorum", "524"}});
        page.text(72, 260, QStringLiteral("Sonra gelen paragraf."));
        const Doc d(sketch_pdf({page}));
        const QString md = to_markdown(&d.doc->super, {0});
        // The whole output is compared, so a cell text repeated as a paragraph or a table out of
        // place would both show.
        QCOMPARE(md, QStringLiteral("# Rapor\n\nÖnce gelen paragraf.\n\n| Şehir | Nüfus |\n| --- | --- |\n"
                                    "| Iğdır | 203 |\n| Çorum | 524 |\n\nSonra gelen paragraf.\n"));
    }

    // Two tables on page 3 (and none before): titles, rows and empty rows in order; cells that
    // hold separators, quotes and Turkish letters come back as they were drawn.
    void csv_export_reads_back_in_a_spreadsheet()
    {
        Sketch plain;
        draw_paragraph(plain, 72, 80, 450, LOREM);
        Sketch tables;
        const Rows first = {{"Ad", "Açıklama"}, {"a;b", "\"tırnaklı\" söz"}, {"Işık", "İğneada; Şile"}};
        const Rows second = {{"Kod", "Miktar"}, {"X-1", "3"}, {"Y-2", "5"}};
        draw_table(tables, 72, 100, {100, 160}, first);
        draw_table(tables, 72, 300, {100, 100}, second);
        // The same plain page twice puts the tables on page 3, which the titles in the file have
        // to count from 1.
        const QByteArray pdf = sketch_pdf({plain, plain, tables});
        QTemporaryDir dir;
        // poppler reads the fixture's Turkish letters too
        const QString pdf_path = fixtures::write_file(dir.filePath(QStringLiteral("t.pdf")), pdf);
        // Checks the fixture with a second PDF reader, so that a wrong letter code in the sketch
        // is not mistaken for a fault in the export.
        QVERIFY(QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {pdf_path, QStringLiteral("-")}))
                    .contains(QStringLiteral("İğneada; Şile")));

        Doc d(pdf);
        const QString path = dir.filePath(QStringLiteral("tablolar.csv"));
        // The result is the number of tables written, not of pages asked for.
        QCOMPARE(export_tables(&d.doc->super, {0, 1, 2}, path), 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // Equal counts mean that no line break stands without its \r.
        QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
        // Drops the three bytes of the byte-order mark, which would otherwise become part of the
        // first title.
        const QString text = QString::fromUtf8(bytes.mid(3));
        // Checks the raw quoting apart from parse_csv: a field with a separator is quoted, and
        // quotes inside a field are doubled.
        QVERIFY(text.contains(QStringLiteral("\r\n\"a;b\";\"\"\"tırnaklı\"\" söz\"\r\n")));
        // Each table gives a title row, its own rows and an empty row, the last table included.
        const QList<QStringList> expected = {
            {"Sayfa 3 - Tablo 1"}, {"Ad", "Açıklama"}, {"a;b", "\"tırnaklı\" söz"}, {"Işık", "İğneada; Şile"}, {},
            {"Sayfa 3 - Tablo 2"}, {"Kod", "Miktar"}, {"X-1", "3"}, {"Y-2", "5"}, {},
        };
        QCOMPARE(parse_csv(text), expected);
    }

    void csv_export_edge_cases()
    {
        QTemporaryDir dir;
        Sketch plain;
        draw_paragraph(plain, 72, 80, 450, LOREM);
        Doc d(sketch_pdf({plain}));
        // No tables: an empty file, the byte-order mark included only with a first row.
        const QString empty = dir.filePath(QStringLiteral("bos.csv"));
        QCOMPARE(export_tables(&d.doc->super, {0}, empty), 0);
        QVERIFY(QFileInfo::exists(empty));
        QCOMPARE(QFileInfo(empty).size(), qint64(0));
        // A page that cannot be read is skipped like one without tables.
        Sketch ruled;
        draw_table(ruled, 72, 100, {120, 60, 70, 80}, PRICES);
        Doc two(sketch_pdf({ruled}));
        const QString some = dir.filePath(QStringLiteral("bir.csv"));
        // Page index 5 does not exist in this one-page document. It comes first to show that the
        // export goes on to the next page and still counts its table.
        QCOMPARE(export_tables(&two.doc->super, {5, 0}, some), 1);
        // A folder that is not there: the user is told which file failed, and nothing is left.
        const QString missing = dir.filePath(QStringLiteral("yok/tablolar.csv"));
        try {
            export_tables(&two.doc->super, {0}, missing);
            // Reached only if the export returns without an exception.
            QFAIL("written into a missing folder");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("yok")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(missing));
    }
};

KORVANA_TEST_MAIN(TestTables)
#include "test_tables.moc"
