#include "operations/tables.h"

#include "document/atomic_write.h"
#include "mupdf/pages.h"
#include "mupdf/table_marks.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>

namespace operations {

namespace {

// ---------------------------------------------------------------------------------------------
// Collecting the rules a page draws
// ---------------------------------------------------------------------------------------------

using mupdf::PageChar;
using mupdf::PageText;
using mupdf::RawRule;

bool is_space(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0xA0 || (c < 0x10000 && QChar(char16_t(c)).isSpace());
}

// The text of a set of characters: pieces of one line each, put in reading order (top to
// bottom, then left to right), joined with single blanks.
QString text_of(const std::vector<const PageChar*>& chars, const PageText& text)
{
    struct Piece {
        int line;
        QString text;
    };
    std::vector<Piece> pieces;
    for (const PageChar* ch : chars) {
        if (pieces.empty() || pieces.back().line != ch->line)
            pieces.push_back(Piece{ch->line, QString()});
        pieces.back().text.append(QString::fromUcs4(&ch->c, 1));
    }
    // Top to bottom; pieces beside one another (most of their height shared) left to right.
    const auto line_of = [&](const Piece& p) -> const QRectF& { return text.lines[size_t(p.line)]; };
    std::stable_sort(pieces.begin(), pieces.end(),
                     [&](const Piece& a, const Piece& b) { return line_of(a).center().y() < line_of(b).center().y(); });
    for (size_t start = 0; start < pieces.size();) {
        const QRectF& first = line_of(pieces[start]);
        size_t end = start + 1;
        while (end < pieces.size()) {
            const QRectF& next = line_of(pieces[end]);
            if (std::min(first.bottom(), next.bottom()) - std::max(first.top(), next.top())
                <= 0.5 * std::min(first.height(), next.height()))
                break;
            ++end;
        }
        std::stable_sort(pieces.begin() + long(start), pieces.begin() + long(end),
                         [&](const Piece& a, const Piece& b) { return line_of(a).left() < line_of(b).left(); });
        start = end;
    }
    QStringList parts;
    for (const Piece& p : pieces) {
        const QString t = p.text.simplified();
        if (!t.isEmpty())
            parts << t;
    }
    return parts.join(QLatin1Char(' '));
}

// ---------------------------------------------------------------------------------------------
// Ruled tables
// ---------------------------------------------------------------------------------------------

// Rules closer than this are one rule: double borders, a stroke over a fill's edge.
constexpr double SNAP = 3.0;
// How far a rule may fall short of a crossing one and still meet it.
constexpr double REACH = 2.5;
// Rows and columns narrower than this hold no text.
constexpr double MIN_CELL = 6.0;

struct Rule {
    double pos; // y of a horizontal rule, x of a vertical one
    double from, to;
};

// Collinear pieces of one orientation joined where they touch or overlap.
std::vector<Rule> merge_rules(std::vector<Rule> rules)
{
    std::sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.pos < b.pos; });
    std::vector<Rule> merged;
    for (size_t i = 0; i < rules.size();) {
        size_t end = i + 1;
        while (end < rules.size() && rules[end].pos - rules[end - 1].pos <= 0.5)
            ++end;
        // One position: its pieces along the axis.
        std::vector<Rule> line(rules.begin() + long(i), rules.begin() + long(end));
        std::sort(line.begin(), line.end(), [](const Rule& a, const Rule& b) { return a.from < b.from; });
        double pos_sum = 0;
        int pos_n = 0;
        for (size_t k = 0; k < line.size(); ++k) {
            if (k > 0 && line[k].from <= merged.back().to + REACH) {
                merged.back().to = std::max(merged.back().to, line[k].to);
            } else {
                if (pos_n)
                    merged.back().pos = pos_sum / pos_n;
                merged.push_back(line[k]);
                pos_sum = 0;
                pos_n = 0;
            }
            pos_sum += line[k].pos;
            ++pos_n;
        }
        if (pos_n)
            merged.back().pos = pos_sum / pos_n;
        i = end;
    }
    return merged;
}

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int i)
    {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    }
    void unite(int a, int b) { parent[size_t(find(a))] = find(b); }
};

// Distinct positions, each a run of positions no farther than SNAP from the previous one.
std::vector<double> distinct_positions(std::vector<double> positions)
{
    std::sort(positions.begin(), positions.end());
    std::vector<double> out;
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (n && positions[i] - positions[i - 1] > SNAP) {
            out.push_back(sum / n);
            sum = 0;
            n = 0;
        }
        sum += positions[i];
        ++n;
    }
    if (n)
        out.push_back(sum / n);
    return out;
}

// Whether some rule at `pos` runs the whole way from `from` to `to`.
bool covered(const std::vector<Rule>& rules, double pos, double from, double to)
{
    for (const Rule& r : rules)
        if (std::fabs(r.pos - pos) <= SNAP && r.from <= from + REACH && r.to >= to - REACH)
            return true;
    return false;
}

// The table drawn by one connected group of rules, if it is one.
std::optional<Table> grid_table(const std::vector<Rule>& hs, const std::vector<Rule>& vs,
                                const PageText& text)
{
    std::vector<double> ys, xs;
    for (const Rule& r : hs)
        ys.push_back(r.pos);
    for (const Rule& r : vs)
        xs.push_back(r.pos);
    ys = distinct_positions(ys);
    xs = distinct_positions(xs);
    if (ys.size() < 3 || xs.size() < 3)
        return std::nullopt;
    // Plans, charts and hatching can draw thousands of rules; no table has that many lines.
    if (ys.size() * xs.size() > 250000)
        return std::nullopt;
    // The rules at each distinct position, so that a side is looked for among them only.
    const auto by_position = [](const std::vector<Rule>& rules, const std::vector<double>& positions) {
        std::vector<std::vector<Rule>> at(positions.size());
        for (const Rule& r : rules) {
            const auto next = std::lower_bound(positions.begin(), positions.end(), r.pos);
            size_t k = size_t(next - positions.begin());
            if (k == positions.size() || (k > 0 && r.pos - positions[k - 1] < positions[k] - r.pos))
                --k;
            at[k].push_back(r);
        }
        return at;
    };
    const std::vector<std::vector<Rule>> h_at = by_position(hs, ys);
    const std::vector<std::vector<Rule>> v_at = by_position(vs, xs);

    // Elementary cells between neighbouring rules; a missing rule between two joins them, a
    // missing outer rule leaves the cell outside the table.
    const int nc = int(xs.size()) - 1;
    const int nr = int(ys.size()) - 1;
    const auto id = [nc](int col, int row) { return row * nc + col; };
    UnionFind cells(size_t(nc * nr));
    std::vector<bool> open(size_t(nc * nr), false);
    for (int row = 0; row < nr; ++row) {
        for (int col = 0; col < nc; ++col) {
            const size_t c = size_t(col), r = size_t(row);
            const bool left = covered(v_at[c], xs[c], ys[r], ys[r + 1]);
            const bool right = covered(v_at[c + 1], xs[c + 1], ys[r], ys[r + 1]);
            const bool top = covered(h_at[r], ys[r], xs[c], xs[c + 1]);
            const bool bottom = covered(h_at[r + 1], ys[r + 1], xs[c], xs[c + 1]);
            if ((col == 0 && !left) || (col == nc - 1 && !right) || (row == 0 && !top) || (row == nr - 1 && !bottom))
                open[size_t(id(col, row))] = true;
            if (col + 1 < nc && !right)
                cells.unite(id(col, row), id(col + 1, row));
            if (row + 1 < nr && !bottom)
                cells.unite(id(col, row), id(col, row + 1));
        }
    }
    // Each region of joined cells is a cell of the table when it is closed and rectangular.
    struct Region {
        int col0 = 1 << 30, row0 = 1 << 30, col1 = -1, row1 = -1, count = 0;
        bool open = false;
    };
    std::vector<Region> regions(size_t(nc * nr));
    for (int row = 0; row < nr; ++row) {
        for (int col = 0; col < nc; ++col) {
            Region& r = regions[size_t(cells.find(id(col, row)))];
            r.col0 = std::min(r.col0, col);
            r.row0 = std::min(r.row0, row);
            r.col1 = std::max(r.col1, col);
            r.row1 = std::max(r.row1, row);
            ++r.count;
            r.open = r.open || open[size_t(id(col, row))];
        }
    }
    // Gaps between cells drawn apart (cell spacing) and double rules leave strips too narrow
    // for text: they are neither cells nor rows or columns of the table.
    std::vector<bool> wide_col(static_cast<size_t>(nc)), wide_row(static_cast<size_t>(nr));
    for (int col = 0; col < nc; ++col)
        wide_col[size_t(col)] = xs[size_t(col + 1)] - xs[size_t(col)] >= MIN_CELL;
    for (int row = 0; row < nr; ++row)
        wide_row[size_t(row)] = ys[size_t(row + 1)] - ys[size_t(row)] >= MIN_CELL;
    const auto first_wide = [](const std::vector<bool>& wide, int from, int to) {
        for (int i = from; i <= to; ++i)
            if (wide[size_t(i)])
                return i;
        return -1;
    };
    const auto is_cell = [&](const Region& r) {
        return r.count > 0 && !r.open && r.count == (r.col1 - r.col0 + 1) * (r.row1 - r.row0 + 1)
            && first_wide(wide_col, r.col0, r.col1) >= 0 && first_wide(wide_row, r.row0, r.row1) >= 0;
    };
    const auto wide_count = [](const std::vector<bool>& wide, int from, int to) {
        return int(std::count(wide.begin() + from, wide.begin() + to + 1, true));
    };
    int col0 = nc, row0 = nr, col1 = -1, row1 = -1, cell_area = 0;
    for (const Region& r : regions) {
        if (!is_cell(r))
            continue;
        col0 = std::min(col0, r.col0);
        row0 = std::min(row0, r.row0);
        col1 = std::max(col1, r.col1);
        row1 = std::max(row1, r.row1);
        cell_area += wide_count(wide_col, r.col0, r.col1) * wide_count(wide_row, r.row0, r.row1);
    }
    if (col1 < 0 || wide_count(wide_col, col0, col1) < 2 || wide_count(wide_row, row0, row1) < 2)
        return std::nullopt; // fewer than two rows or two columns
    // Cells must tile their frame; scattered boxes and bar charts leave most of it open.
    if (cell_area < 0.85 * wide_count(wide_col, col0, col1) * wide_count(wide_row, row0, row1))
        return std::nullopt;

    Table table;
    table.bbox = QRectF(QPointF(xs[size_t(col0)], ys[size_t(row0)]), QPointF(xs[size_t(col1 + 1)], ys[size_t(row1 + 1)]));
    std::vector<std::vector<const PageChar*>> content(regions.size());
    for (const PageChar& ch : text.chars) {
        if (!table.bbox.contains(ch.centre))
            continue;
        const int col = int(std::upper_bound(xs.begin(), xs.end(), ch.centre.x()) - xs.begin()) - 1;
        const int row = int(std::upper_bound(ys.begin(), ys.end(), ch.centre.y()) - ys.begin()) - 1;
        if (col < col0 || col > col1 || row < row0 || row > row1)
            continue;
        const int region = cells.find(id(col, row));
        if (is_cell(regions[size_t(region)]))
            content[size_t(region)].push_back(&ch);
    }
    int filled = 0;
    table.rows.assign(size_t(wide_count(wide_row, row0, row1)),
                      std::vector<QString>(size_t(wide_count(wide_col, col0, col1))));
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        if (!is_cell(r))
            continue;
        QString cell = text_of(content[i], text);
        filled += !cell.isEmpty();
        // the cell's place counts only the table's real rows and columns before it
        const int out_row = wide_count(wide_row, row0, first_wide(wide_row, r.row0, r.row1)) - 1;
        const int out_col = wide_count(wide_col, col0, first_wide(wide_col, r.col0, r.col1)) - 1;
        table.rows[size_t(out_row)][size_t(out_col)] = std::move(cell);
    }
    // A grid without words is a drawing: a chessboard, a form to fill in by hand.
    if (filled < 2)
        return std::nullopt;
    return table;
}

// Tables drawn without an outer frame: the rules between rows end where the table's sides would
// be, and so do those between columns. Where two or more rules of one direction end together
// at the group's outermost point, that line is taken for the missing side, as long as the
// table reaches.
void add_open_sides(const std::vector<Rule>& rules, std::vector<Rule>& across)
{
    if (rules.size() < 2)
        return;
    const auto side = [&](bool at_start) {
        double edge = at_start ? rules.front().from : rules.front().to;
        for (const Rule& r : rules)
            edge = at_start ? std::min(edge, r.from) : std::max(edge, r.to);
        double lo = 1e9, hi = -1e9;
        int ending = 0;
        for (const Rule& r : rules) {
            if (std::fabs((at_start ? r.from : r.to) - edge) <= SNAP) {
                ++ending;
                lo = std::min(lo, r.pos);
                hi = std::max(hi, r.pos);
            }
        }
        // The side runs as far as the table reaches either way.
        for (const Rule& r : across) {
            lo = std::min(lo, r.from);
            hi = std::max(hi, r.to);
        }
        if (ending >= 2 && !covered(across, edge, lo, hi))
            across.push_back(Rule{edge, lo, hi});
    };
    side(true);
    side(false);
}

std::vector<Table> ruled_tables(const std::vector<RawRule>& raw, const PageText& text)
{
    std::vector<Rule> h, v;
    for (const RawRule& r : raw) {
        if (r.y0 == r.y1)
            h.push_back(Rule{r.y0, r.x0, r.x1});
        else
            v.push_back(Rule{r.x0, r.y0, r.y1});
    }
    h = merge_rules(std::move(h));
    v = merge_rules(std::move(v));
    if (h.empty() || v.empty() || h.size() + v.size() < 4)
        return {};

    // Tables are the groups of rules that meet one another.
    UnionFind groups(h.size() + v.size());
    for (size_t i = 0; i < h.size(); ++i)
        for (size_t j = 0; j < v.size(); ++j)
            if (v[j].pos >= h[i].from - REACH && v[j].pos <= h[i].to + REACH && h[i].pos >= v[j].from - REACH
                && h[i].pos <= v[j].to + REACH)
                groups.unite(int(i), int(h.size() + j));
    // Cells drawn apart, each in its own outline, face their neighbours across a narrow gap.
    const auto join_facing = [&](const std::vector<Rule>& rules, size_t offset) {
        for (size_t i = 0; i < rules.size(); ++i) {
            for (size_t j = i + 1; j < rules.size() && rules[j].pos - rules[i].pos < MIN_CELL; ++j) {
                const double shared = std::min(rules[i].to, rules[j].to) - std::max(rules[i].from, rules[j].from);
                const double shorter = std::min(rules[i].to - rules[i].from, rules[j].to - rules[j].from);
                if (rules[j].pos - rules[i].pos > SNAP && shared > 0.5 * shorter)
                    groups.unite(int(offset + i), int(offset + j));
            }
        }
    };
    join_facing(h, 0);
    join_facing(v, h.size());
    std::vector<std::vector<Rule>> group_h(h.size() + v.size()), group_v(h.size() + v.size());
    for (size_t i = 0; i < h.size(); ++i)
        group_h[size_t(groups.find(int(i)))].push_back(h[i]);
    for (size_t j = 0; j < v.size(); ++j)
        group_v[size_t(groups.find(int(h.size() + j)))].push_back(v[j]);

    std::vector<Table> tables;
    for (size_t g = 0; g < group_h.size(); ++g) {
        if (group_h[g].size() + group_v[g].size() < 4 || group_h[g].empty() || group_v[g].empty())
            continue;
        std::vector<Rule> hs = group_h[g];
        std::vector<Rule> vs = group_v[g];
        add_open_sides(hs, vs);
        add_open_sides(vs, hs);
        if (std::optional<Table> t = grid_table(hs, vs, text))
            tables.push_back(std::move(*t));
    }
    return tables;
}

// ---------------------------------------------------------------------------------------------
// Tables of aligned text without rules
// ---------------------------------------------------------------------------------------------

struct Word {
    QRectF box;
    QString text;
    double size = 0;
    bool mono = true;
};

// A row's words, split where the gap is too wide for a word space.
struct Chunk {
    QRectF box;
    QString text;
    int words = 0;
    bool mono = true;
};

struct TextRow {
    QRectF box;
    std::vector<Word> words;
    std::vector<Chunk> chunks;
    double size = 0;
};

std::vector<Word> page_words(const PageText& text, const std::vector<Table>& ruled)
{
    std::vector<Word> words;
    Word current;
    int line = -1;
    const auto flush = [&] {
        if (!current.text.isEmpty())
            words.push_back(current);
        current = Word{};
    };
    for (const PageChar& ch : text.chars) {
        const bool skip = !text.line_horizontal[size_t(ch.line)]
            || std::any_of(ruled.begin(), ruled.end(),
                           [&](const Table& t) { return t.bbox.adjusted(-2, -2, 2, 2).contains(ch.centre); });
        if (ch.line != line || skip || is_space(ch.c)
            || (!current.text.isEmpty() && ch.box.left() - current.box.right() > 0.5 * ch.size)) {
            flush();
            line = ch.line;
        }
        if (skip || is_space(ch.c))
            continue;
        current.box = current.text.isEmpty() ? ch.box : current.box.united(ch.box);
        current.text.append(QString::fromUcs4(&ch.c, 1));
        current.size = std::max(current.size, double(ch.size));
        current.mono = current.mono && ch.mono;
    }
    flush();
    return words;
}

std::vector<TextRow> text_rows(std::vector<Word> words)
{
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.box.center().y() < b.box.center().y(); });
    std::vector<TextRow> rows;
    for (Word& w : words) {
        if (rows.empty() || std::fabs(w.box.center().y() - rows.back().box.center().y()) > 0.4 * std::min(w.box.height(), rows.back().box.height())) {
            rows.emplace_back();
            rows.back().box = w.box;
        }
        rows.back().box = rows.back().box.united(w.box);
        rows.back().size = std::max(rows.back().size, w.size);
        rows.back().words.push_back(std::move(w));
    }
    for (TextRow& row : rows) {
        std::sort(row.words.begin(), row.words.end(), [](const Word& a, const Word& b) { return a.box.left() < b.box.left(); });
        for (const Word& w : row.words) {
            const double em = std::max(w.size, row.chunks.empty() ? 0.0 : row.chunks.back().box.height() * 0.8);
            if (row.chunks.empty() || w.box.left() - row.chunks.back().box.right() >= em) {
                row.chunks.push_back(Chunk{w.box, w.text, 1, w.mono});
            } else {
                Chunk& c = row.chunks.back();
                c.box = c.box.united(w.box);
                c.text += QLatin1Char(' ') + w.text;
                ++c.words;
                c.mono = c.mono && w.mono;
            }
        }
    }
    return rows;
}

// Dot leaders and fill-in lines: a table of contents or a form, not a table.
bool has_leader(const TextRow& row)
{
    static thread_local const QRegularExpression leader(QStringLiteral(u"(\\.\\s?){4,}|(…\\s?){2,}|(·\\s?){3,}|_{4,}"));
    return std::any_of(row.chunks.begin(), row.chunks.end(),
                       [](const Chunk& c) { return leader.match(c.text).hasMatch(); });
}

bool list_marker(const QString& text)
{
    static thread_local const QRegularExpression marker(QStringLiteral(
        u"^([•◦▪▫■□●○‣∙·*–—-]|\\(?\\d{1,3}[.)]|\\(?[a-zA-Z][.)]|\\(?[ivxlcIVXLC]{1,6}[.)])$"));
    return marker.match(text).hasMatch();
}

struct Band {
    double left, right;
};

// The columns a run of rows shares: the x extents of their chunks, overlapping ones joined.
// Empty when some row puts two chunks into one column or the columns are not clearly apart.
std::vector<Band> shared_bands(const std::vector<TextRow>& rows, size_t first, size_t last)
{
    std::vector<Band> spans;
    double size = 0;
    for (size_t i = first; i <= last; ++i) {
        for (const Chunk& c : rows[i].chunks)
            spans.push_back(Band{c.box.left(), c.box.right()});
        size = std::max(size, rows[i].size);
    }
    std::sort(spans.begin(), spans.end(), [](const Band& a, const Band& b) { return a.left < b.left; });
    std::vector<Band> bands;
    for (const Band& s : spans) {
        if (!bands.empty() && s.left <= bands.back().right)
            bands.back().right = std::max(bands.back().right, s.right);
        else
            bands.push_back(s);
    }
    if (bands.size() < 2)
        return {};
    for (size_t b = 1; b < bands.size(); ++b)
        if (bands[b].left - bands[b - 1].right < 0.8 * size)
            return {};
    for (size_t i = first; i <= last; ++i) {
        std::vector<bool> used(bands.size(), false);
        for (const Chunk& c : rows[i].chunks) {
            const size_t b = size_t(std::find_if(bands.begin(), bands.end(), [&](const Band& band) {
                                        return c.box.left() >= band.left && c.box.right() <= band.right;
                                    }) - bands.begin());
            if (b >= bands.size() || used[b])
                return {};
            used[b] = true;
        }
    }
    return bands;
}

size_t band_of(const std::vector<Band>& bands, const Chunk& c)
{
    for (size_t b = 0; b < bands.size(); ++b)
        if (c.box.left() >= bands[b].left && c.box.right() <= bands[b].right)
            return b;
    return 0;
}

// A table of contents without leaders: titles and, in a second column, page numbers that never
// go down; the titles numbered as sections or the numbers far off at the margin.
bool contents_like(const std::vector<TextRow>& rows, size_t first, size_t last, const std::vector<Band>& bands)
{
    if (bands.size() != 2)
        return false;
    static thread_local const QRegularExpression page_number(QStringLiteral("^(\\d{1,4}|[ivxlcdm]{1,7}|[IVXLCDM]{1,7})$"));
    static thread_local const QRegularExpression section(QStringLiteral("^([A-Z]|\\d{1,3})(\\.\\d{1,3})*\\.?\\s"));
    int previous = -1;
    bool numbered = true;
    for (size_t i = first; i <= last; ++i) {
        const std::vector<Chunk>& chunks = rows[i].chunks;
        if (chunks.size() != 2 || !page_number.match(chunks[1].text).hasMatch())
            return false;
        bool is_int = false;
        const int number = chunks[1].text.toInt(&is_int);
        if (is_int) {
            if (number < previous)
                return false;
            previous = number;
        }
        numbered = numbered && section.match(chunks[0].text).hasMatch();
    }
    return numbered || bands[1].left - bands[0].right > 100;
}

// Whether rows first…last, sharing `bands`, read as a table rather than as running text, a
// list or a page of several columns.
bool looks_tabular(const std::vector<TextRow>& rows, size_t first, size_t last, const std::vector<Band>& bands)
{
    const size_t n = last - first + 1;
    int cells = 0, words = 0, mono = 0;
    std::vector<int> per_band(bands.size(), 0);
    bool markers_only = true;
    for (size_t i = first; i <= last; ++i) {
        for (const Chunk& c : rows[i].chunks) {
            ++cells;
            words += c.words;
            mono += c.mono;
            const size_t b = band_of(bands, c);
            ++per_band[b];
            if (b == 0 && !list_marker(c.text))
                markers_only = false;
        }
    }
    if (markers_only)
        return false; // bullets or numbers before items of a list
    // Sentences, not cell entries: the lines of a page set in columns.
    if (double(words) / cells > 4.0)
        return false;
    // Narrow page columns hold few words a line, but many letters: most of a column's lines
    // are long, where cells of a table seldom are.
    std::vector<int> letters(bands.size(), 0);
    for (size_t i = first; i <= last; ++i)
        for (const Chunk& c : rows[i].chunks)
            letters[band_of(bands, c)] += int(c.text.size());
    size_t prose_bands = 0;
    for (size_t b = 0; b < bands.size(); ++b)
        prose_bands += letters[b] >= 20 * per_band[b];
    if (2 * prose_bands > bands.size())
        return false;
    if (cells < 0.6 * double(n * bands.size()))
        return false;
    // Aligned source code or terminal output: preformatted text, not a table.
    if (mono == cells)
        return false;
    if (contents_like(rows, first, last, bands))
        return false;
    return std::all_of(per_band.begin(), per_band.end(), [](int k) { return k >= 2; });
}

Table aligned_table(const std::vector<TextRow>& rows, size_t first, size_t last, const std::vector<Band>& bands)
{
    Table table;
    table.ruled = false;
    for (size_t i = first; i <= last; ++i) {
        std::vector<QString> cells(bands.size());
        for (const Chunk& c : rows[i].chunks) {
            QString& cell = cells[band_of(bands, c)];
            cell = cell.isEmpty() ? c.text : cell + QLatin1Char(' ') + c.text;
            table.bbox = table.bbox.isNull() ? c.box : table.bbox.united(c.box);
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

std::vector<Table> aligned_tables(const PageText& text, const std::vector<Table>& ruled)
{
    const std::vector<TextRow> rows = text_rows(page_words(text, ruled));
    const auto usable = [&](size_t i) { return rows[i].chunks.size() >= 2 && !has_leader(rows[i]); };
    std::vector<Table> tables;
    for (size_t first = 0; first < rows.size();) {
        if (!usable(first)) {
            ++first;
            continue;
        }
        size_t last = first;
        std::vector<Band> bands;
        while (last + 1 < rows.size() && usable(last + 1)) {
            const TextRow& above = rows[last];
            const TextRow& below = rows[last + 1];
            const double line = std::max(above.box.height(), below.box.height());
            if (below.box.top() - above.box.bottom() > 1.5 * line)
                break;
            std::vector<Band> wider = shared_bands(rows, first, last + 1);
            if (wider.empty())
                break;
            bands = std::move(wider);
            ++last;
        }
        if (last - first + 1 >= 3 && looks_tabular(rows, first, last, bands)) {
            tables.push_back(aligned_table(rows, first, last, bands));
            first = last + 1;
        } else {
            ++first;
        }
    }
    return tables;
}

// ---------------------------------------------------------------------------------------------
// CSV
// ---------------------------------------------------------------------------------------------

QString one_line(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029)})
        text.replace(c, QLatin1Char(' '));
    return text;
}

QString csv_field(const QString& field)
{
    const bool quote = field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'))
        || (!field.isEmpty() && (field.front().isSpace() || field.back().isSpace()));
    if (!quote)
        return field;
    QString inner = field;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

std::vector<Table> find_tables(fz_page* page)
{
    // The page is interpreted once; rules and text are read from the recording.
    const mupdf::DisplayList list = mupdf::record_page(page);
    const std::vector<RawRule> rules = mupdf::page_rules(list.get(), mupdf::displayed_rect(page));
    const PageText text = mupdf::page_chars(list.get());
    std::vector<Table> tables = ruled_tables(rules, text);
    std::vector<Table> aligned = aligned_tables(text, tables);
    tables.insert(tables.end(), std::make_move_iterator(aligned.begin()), std::make_move_iterator(aligned.end()));
    std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        if (std::fabs(a.bbox.top() - b.bbox.top()) > 1)
            return a.bbox.top() < b.bbox.top();
        return a.bbox.left() < b.bbox.left();
    });
    return tables;
}

QString table_markdown(const Table& table)
{
    size_t columns = 0;
    for (const auto& row : table.rows)
        columns = std::max(columns, row.size());
    if (table.rows.empty() || columns == 0)
        return {};
    const auto line = [columns](const std::vector<QString>& row) {
        QString out = QStringLiteral("|");
        for (size_t c = 0; c < columns; ++c) {
            QString cell = c < row.size() ? one_line(row[c]).trimmed() : QString();
            cell.replace(QLatin1String("|"), QLatin1String("\\|"));
            out += QLatin1Char(' ') + cell + QStringLiteral(" |");
        }
        return out;
    };
    QStringList lines;
    lines << line(table.rows.front());
    lines << line(std::vector<QString>(columns, QStringLiteral("---")));
    for (size_t r = 1; r < table.rows.size(); ++r)
        lines << line(table.rows[r]);
    return lines.join(QLatin1Char('\n'));
}

int export_tables(fz_document* doc, const std::vector<int>& pages, const QString& path)
{
    QString csv;
    const auto row = [&csv](const QStringList& fields) {
        QStringList out;
        for (const QString& f : fields)
            out << csv_field(f);
        csv += out.join(QLatin1Char(';')) + QLatin1String("\r\n");
    };
    int count = 0;
    for (const int index : pages) {
        std::vector<Table> tables;
        try {
            mupdf::Page page = mupdf::load_page(doc, index);
            tables = find_tables(page.get());
        } catch (const mupdf::Error&) {
            continue; // a page that cannot be read has no tables to give
        }
        for (size_t t = 0; t < tables.size(); ++t) {
            row({QStringLiteral("Sayfa %1 - Tablo %2").arg(index + 1).arg(t + 1)});
            size_t columns = 0;
            for (const auto& cells : tables[t].rows)
                columns = std::max(columns, cells.size());
            for (const auto& cells : tables[t].rows) {
                QStringList fields;
                for (size_t c = 0; c < columns; ++c)
                    fields << (c < cells.size() ? one_line(cells[c]) : QString());
                row(fields);
            }
            row({});
            ++count;
        }
    }
    // The byte-order mark goes out with the first row: no tables, an empty file.
    QByteArray bytes;
    if (!csv.isEmpty())
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + csv.toUtf8();
    atomic_write::write_file(path, bytes);
    return count;
}

} // namespace operations
