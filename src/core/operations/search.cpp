#include "operations/search.h"

#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/pages.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace operations {

namespace {

// Without "match case" the four letters i, ı, I and İ are one: a text set in capitals does not
// say which i it means, and people without a Turkish keyboard type "istanbul" for "İstanbul".
constexpr char32_t ANY_I = 0x10FFFE;
// A hyphen ending a line of a block before a word goes on: the matcher may step over it, so that
// a word broken over two lines is found whole. It ends a word as a hyphen does, so that the first
// half of a compound still counts as a whole word.
constexpr char32_t LINE_END_HYPHEN = 0x10FFFD;
constexpr char32_t DOT_ABOVE = 0x0307;

bool is_mark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool is_word_char(char32_t c)
{
    return c == ANY_I || c == U'_' || QChar::isLetterOrNumber(c) || is_mark(c);
}


// A text as the matcher compares it: one unit per code point of the composed, folded text, each
// knowing the range of original characters it came from.
struct Folded {
    std::vector<char32_t> units;
    std::vector<int> first;
    std::vector<int> last;
};

class Folder {
public:
    explicit Folder(bool fold_case) : fold_case_(fold_case) {}

    Folded fold(const char32_t* s, int n)
    {
        Folded out;
        out.units.reserve(size_t(n));
        out.first.reserve(size_t(n));
        out.last.reserve(size_t(n));
        for (int i = 0; i < n;) {
            int end = i + 1;
            while (end < n && is_mark(s[end]))
                ++end;
            if (end == i + 1) {
                // Most characters have no decomposition and stand for themselves: no Unicode
                // normalisation for them, which keeps a search of thousands of pages quick.
                if (QChar::decompositionTag(s[i]) == QChar::NoDecomposition)
                    push(out, s[i], i, i);
                else
                    for (char32_t u : composed_alone(s[i]))
                        push(out, u, i, i);
            } else {
                const std::u32string composed = compose(s + i, end - i);
                for (char32_t u : composed)
                    push(out, u, i, end - 1);
            }
            i = end;
        }
        return out;
    }

private:
    static std::u32string compose(const char32_t* s, int n)
    {
        const QList<uint> ucs = QString::fromUcs4(s, n).normalized(QString::NormalizationForm_KC).toUcs4();
        return std::u32string(ucs.begin(), ucs.end());
    }

    const std::u32string& composed_alone(char32_t c)
    {
        auto it = alone_.find(c);
        if (it == alone_.end())
            it = alone_.emplace(c, compose(&c, 1)).first;
        return it->second;
    }

    char32_t fold_unit(char32_t u) const
    {
        if (QChar::isSpace(u))
            return U' ';
        if (!fold_case_)
            return u;
        switch (u) {
        case U'i':
        case U'I':
        case 0x0130: // İ
        case 0x0131: // ı
            return ANY_I;
        default:
            return QChar::toCaseFolded(u);
        }
    }

    void push(Folded& out, char32_t u, int first, int last) const
    {
        u = fold_unit(u);
        // A lower-case İ written the English way is i with a dot above: the dot is part of the i.
        if (fold_case_ && u == DOT_ABOVE && !out.units.empty()
            && out.units.back() == ANY_I) {
            out.last.back() = last;
            return;
        }
        out.units.push_back(u);
        out.first.push_back(first);
        out.last.push_back(last);
    }

    bool fold_case_;
    std::unordered_map<char32_t, std::u32string> alone_;
};

class Matcher {
public:
    Matcher(const QString& query, const SearchOptions& options) : folder_(!options.match_case), options_(options)
    {
        const QList<uint> ucs = query.toUcs4();
        const std::u32string q(ucs.begin(), ucs.end());
        query_ = folder_.fold(q.data(), int(q.size())).units;
    }

    std::vector<TextMatch> find(const char32_t* s, int n)
    {
        std::vector<TextMatch> found;
        const size_t m = query_.size();
        if (m == 0 || n == 0)
            return found;
        const Folded text = folder_.fold(s, n);
        const std::vector<char32_t>& t = text.units;
        for (size_t at = 0; at < t.size();) {
            // A line-end hyphen in the text matches a hyphen of the query, with the line break
            // after it a space of the query, or nothing at all.
            size_t k = 0;
            size_t end = at;
            while (k < m && end < t.size()) {
                if (t[end] == LINE_END_HYPHEN && query_[k] != U'-') {
                    if (k == 0)
                        break;
                    ++end;
                    continue;
                }
                if (query_[k] != t[end] && !(t[end] == LINE_END_HYPHEN && query_[k] == U'-'))
                    break;
                ++k;
                ++end;
                if (t[end - 1] == LINE_END_HYPHEN && k < m && query_[k] == U' ')
                    ++k;
            }
            const bool whole = !options_.whole_word
                               || ((at == 0 || !is_word_char(t[at - 1])) && (end == t.size() || !is_word_char(t[end])));
            if (k == m && whole) {
                const int start = text.first[at];
                found.push_back(TextMatch{start, text.last[end - 1] - start + 1});
                at = end;
            } else {
                ++at;
            }
        }
        return found;
    }

private:
    Folder folder_;
    SearchOptions options_;
    std::vector<char32_t> query_;
};

QPointF point(fz_point p)
{
    return QPointF(p.x, p.y);
}

fz_point centre(const fz_quad& q)
{
    return mupdf::make_point((q.ul.x + q.ur.x + q.ll.x + q.lr.x) / 4, (q.ul.y + q.ur.y + q.ll.y + q.lr.y) / 4);
}

// The page's text beside a hit: the characters whose centre lies within `reach` points before or
// after it along its line and between its top and bottom, line by line. Measured along the hit's
// own direction, so that text turned with its page reads the same as upright text.
QString text_beside(const std::vector<mupdf::QuadLine>& lines, const std::vector<fz_rect>& line_boxes,
                    const fz_quad& hit, float reach)
{
    const fz_point along = mupdf::make_point(hit.ur.x - hit.ul.x, hit.ur.y - hit.ul.y);
    const fz_point down = mupdf::make_point(hit.ll.x - hit.ul.x, hit.ll.y - hit.ul.y);
    const float length = std::hypot(along.x, along.y);
    const float height = std::hypot(down.x, down.y);
    if (length <= 0 || height <= 0)
        return QString();
    const fz_point d = mupdf::make_point(along.x / length, along.y / length);
    const fz_point n = mupdf::make_point(down.x / height, down.y / height);
    // Lines that cannot reach: those outside the hit's box grown by `reach` on every side.
    const fz_rect near = mupdf::expand(mupdf::rect_of(hit), reach);
    QString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (mupdf::is_empty(mupdf::intersect(line_boxes[i], near)))
            continue;
        QString piece;
        for (const mupdf::QuadChar& ch : lines[i].chars) {
            const fz_point c = centre(ch.quad);
            const float x = (c.x - hit.ul.x) * d.x + (c.y - hit.ul.y) * d.y;
            const float y = (c.x - hit.ul.x) * n.x + (c.y - hit.ul.y) * n.y;
            if (x >= -reach && x <= length + reach && y >= 0 && y <= height)
                piece.append(QString::fromUcs4(&ch.c, 1));
        }
        if (piece.isEmpty())
            continue;
        if (!text.isEmpty())
            text.append(QLatin1Char(' '));
        text.append(piece);
    }
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed().left(140);
}

// Where a code point of a block's text comes from: a line and a character in it, or line −1 for
// the space that stands for a line break.
struct Origin {
    int line = -1;
    int ch = 0;
};

// A hit is one quadrilateral per line it runs over: a phrase broken over two lines is one hit of
// two pieces.
PageHit hit_of(const std::vector<mupdf::QuadLine>& lines, const std::vector<Origin>& origins, const TextMatch& m)
{
    PageHit hit;
    for (int i = m.start; i < m.start + m.length;) {
        if (origins[size_t(i)].line < 0) {
            ++i;
            continue;
        }
        const int line = origins[size_t(i)].line;
        int j = i;
        while (j + 1 < m.start + m.length && origins[size_t(j) + 1].line == line)
            ++j;
        const std::vector<mupdf::QuadChar>& chars = lines[size_t(line)].chars;
        const fz_quad& a = chars[size_t(origins[size_t(i)].ch)].quad;
        const fz_quad& b = chars[size_t(origins[size_t(j)].ch)].quad;
        hit.quads.push_back(Quad{point(a.ul), point(b.ur), point(a.ll), point(b.lr)});
        i = j + 1;
    }
    return hit;
}

bool is_hyphen(char32_t c)
{
    return c == U'-' || c == 0x00AD || c == 0x2010;
}

std::vector<PageHit> search_lines(const std::vector<mupdf::QuadLine>& lines, Matcher& matcher)
{
    std::vector<PageHit> hits;
    std::u32string codes;
    std::vector<Origin> origins;
    for (size_t first = 0; first < lines.size();) {
        // The lines of one block read as one text, a line break as a space.
        size_t end = first;
        codes.clear();
        origins.clear();
        for (; end < lines.size() && lines[end].block == lines[first].block; ++end) {
            const std::vector<mupdf::QuadChar>& chars = lines[end].chars;
            if (chars.empty())
                continue;
            size_t last = codes.size();
            while (last > 0 && QChar::isSpace(codes[last - 1]))
                --last;
            if (last >= 2 && is_hyphen(codes[last - 1]) && QChar::isLetter(codes[last - 2])
                && QChar::isLetter(chars.front().c)) {
                // "mal-" ending a line before "esuada": one word.
                codes[last - 1] = LINE_END_HYPHEN;
                codes.resize(last);
                origins.resize(last);
            } else if (!codes.empty() && !QChar::isSpace(codes.back()) && !QChar::isSpace(chars.front().c)) {
                codes.push_back(U' ');
                origins.push_back(Origin{});
            }
            for (size_t k = 0; k < chars.size(); ++k) {
                codes.push_back(chars[k].c);
                origins.push_back(Origin{int(end), int(k)});
            }
        }
        for (const TextMatch& m : matcher.find(codes.data(), int(codes.size()))) {
            // A query of white space alone may match nothing but the space standing for a break.
            PageHit hit = hit_of(lines, origins, m);
            if (!hit.quads.empty())
                hits.push_back(std::move(hit));
        }
        first = end;
    }
    if (hits.empty())
        return hits;
    std::vector<fz_rect> line_boxes;
    line_boxes.reserve(lines.size());
    for (const mupdf::QuadLine& line : lines) {
        fz_rect box = fz_empty_rect;
        for (const mupdf::QuadChar& ch : line.chars)
            box = mupdf::unite(box, mupdf::rect_of(ch.quad));
        line_boxes.push_back(box);
    }
    for (PageHit& hit : hits) {
        const Quad& q = hit.quads.front();
        const fz_quad quad{mupdf::make_point(float(q[0].x()), float(q[0].y())), mupdf::make_point(float(q[1].x()), float(q[1].y())),
                           mupdf::make_point(float(q[2].x()), float(q[2].y())), mupdf::make_point(float(q[3].x()), float(q[3].y()))};
        hit.context = text_beside(lines, line_boxes, quad, 120);
    }
    return hits;
}

} // namespace

std::vector<TextMatch> match_text(const std::u32string& text, const QString& query, const SearchOptions& options)
{
    Matcher matcher(query, options);
    return matcher.find(text.data(), int(text.size()));
}

std::vector<PageHit> search_page(fz_page* page, const QString& query, const SearchOptions& options)
{
    Matcher matcher(query, options);
    return search_lines(mupdf::text_lines(page), matcher);
}

std::vector<DocumentHit> search_document(pdf_document* doc, const QString& query, const SearchOptions& options,
                                         const std::function<bool(int, int)>& progress)
{
    std::vector<DocumentHit> found;
    Matcher matcher(query, options);
    const int count = mupdf::count_pages(&doc->super);
    for (int pno = 0; pno < count; ++pno) {
        mupdf::Page page = mupdf::load_page(doc, pno);
        for (PageHit& hit : search_lines(mupdf::text_lines(page.get()), matcher))
            found.push_back(DocumentHit{pno, std::move(hit)});
        if (progress && !progress(pno + 1, count))
            break;
    }
    return found;
}

} // namespace operations
