/*
 * Compares the text of two PDFs page by page and reports the differences as unified diffs.
 * compare_text splits each page's text with text_lines and passes both lists to unified_diff. That
 * numbers the lines, has mark_changes flag deletions and insertions, lets slide_changes shift the
 * flags to better places, and prints the flagged blocks as hunks. Throughout, the unflagged lines
 * of both sides pair up one to one in order, and the printing relies on it. open_for_comparison
 * yields only documents that open without a password.
 */
#include "operations/compare.h"

#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "mupdf/text_export.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <vector>

namespace operations {

namespace {


// Marks the lines that a shortest edit script deletes from `a` and inserts from `b` (Myers'
// greedy algorithm over the part between the common head and tail).
void mark_changes(const std::vector<int>& a, const std::vector<int>& b, std::vector<char>& del,
                  std::vector<char>& ins)
{
    int lo = 0;
    int ha = int(a.size());
    int hb = int(b.size());
    while (lo < ha && lo < hb && a[lo] == b[lo])
        ++lo;
    // The bound on lo keeps the tail from claiming lines the head already took: for 1, 1 against 1
    // the head uses up the only line of b and the tail must stop there.
    while (ha > lo && hb > lo && a[ha - 1] == b[hb - 1])
        --ha, --hb;
    const int n = ha - lo;
    const int m = hb - lo;
    // With one side used up, the rest of the other is purely deleted or inserted, so at most one
    // of these loops runs.
    if (n == 0 || m == 0) {
        for (int i = lo; i < ha; ++i)
            del[i] = 1;
        for (int j = lo; j < hb; ++j)
            ins[j] = 1;
        return;
    }

    // trace[d] holds the furthest x on every diagonal -d … d reached with d edits.
    std::vector<std::vector<int>> trace;
    std::vector<int> prev; // the furthest x on diagonals -(d-1) … d-1
    const auto furthest = [](const std::vector<int>& row, int d, int k) { return row[k + d]; };
    bool done = false;
    for (int d = 0; !done; ++d) {
        std::vector<int> row(2 * d + 1);
        // Diagonal k is x - y. A deletion raises it by one and an insertion lowers it by one, so d
        // edits only reach diagonals with the parity of d, hence the step of 2. The slots between
        // stay unused.
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (d == 0)
                x = 0;
            else if (k == -d || (k != d && furthest(prev, d - 1, k - 1) < furthest(prev, d - 1, k + 1)))
                x = furthest(prev, d - 1, k + 1); // a line of b inserted
            else
                x = furthest(prev, d - 1, k - 1) + 1; // a line of a deleted
            int y = x - k;
            // Equal lines cost no edit, so each diagonal is followed as far as the lines agree.
            while (x < n && y < m && a[lo + x] == b[lo + y])
                ++x, ++y;
            row[k + d] = x;
            if (x >= n && y >= m)
                done = true;
        }
        trace.push_back(row);
        prev = std::move(row);
    }

    // Walk back from the end, marking the edit taken at every step.
    int x = n;
    int y = m;
    for (int d = int(trace.size()) - 1; d > 0; --d) {
        const std::vector<int>& before = trace[d - 1];
        const int k = x - y;
        // Must be the same test as in the forward pass, ties included, or the walk would leave the
        // path that was recorded.
        const bool down = k == -d || (k != d && furthest(before, d - 1, k - 1) < furthest(before, d - 1, k + 1));
        const int pk = down ? k + 1 : k - 1;
        const int px = furthest(before, d - 1, pk);
        const int py = px - pk;
        if (down)
            ins[lo + py] = 1;
        else
            del[lo + px] = 1;
        x = px;
        y = py;
    }
}

// Slides every run of changed lines of one side along equal neighbouring lines, as GNU diff
// does: first up, merging with earlier runs, then down as far as it goes, and finally back to
// where it last lined up with a change on the other side. `ch` and `other` carry a false guard
// entry before the first and after the last line.
void slide_changes(std::vector<char>& ch, const std::vector<char>& other, const std::vector<int>& eq)
{
    const int n = int(eq.size());
    // Shifts by one, so that c(-1) and c(n) read the guard entries and the scans over marked lines
    // stop without a bounds test.
    const auto c = [&](int i) -> char& { return ch[i + 1]; };
    const auto o = [&](int j) { return other[j + 1] != 0; };
    int i = 0;
    int j = 0;
    while (true) {
        // Moves i and j together over paired unchanged lines, with j also skipping changed lines
        // of the other side. This keeps j opposite i, which the alignment test further down
        // depends on.
        while (i < n && !c(i)) {
            while (o(j))
                ++j;
            ++j;
            ++i;
        }
        if (i == n)
            break;
        int start = i;
        while (c(++i)) {
        }
        while (o(j))
            ++j;
        int corresponding;
        int length;
        // Repeated until the length settles, because a run that has merged with a neighbour may be
        // able to slide further than before.
        do {
            length = i - start;
            while (start > 0 && eq[start - 1] == eq[i - 1]) {
                c(--start) = 1;
                c(--i) = 0;
                while (c(start - 1))
                    --start;
                do
                    --j;
                while (o(j));
            }
            // Remembers the end position at which the run faces a change on the other side. The
            // value n stands for none found, and then the loop that moves back does nothing.
            corresponding = o(j - 1) ? i : n;
            while (i != n && eq[start] == eq[i]) {
                c(start++) = 0;
                c(i++) = 1;
                while (c(i))
                    ++i;
                for (++j; o(j); ++j)
                    corresponding = i;
            }
        } while (length != i - start);
        // Going back to the faced change lets a deletion and an insertion come out as one replaced
        // block instead of two separate ones.
        while (corresponding < i) {
            c(--start) = 1;
            c(--i) = 0;
            do
                --j;
            while (o(j));
        }
    }
}

// Turns a zero-based start into the one-based form of a hunk header: start 4 gives "5,3" for three
// lines and "5" for one. An empty range names the line before it, so there the start stays 4 and
// gives "4,0".
QString hunk_range(int start, int count)
{
    if (count == 0)
        return QStringLiteral("%1,0").arg(start);
    if (count == 1)
        return QString::number(start + 1);
    return QStringLiteral("%1,%2").arg(start + 1).arg(count);
}

// One block of changed lines: a[a0, a1) replaced by b[b0, b1).
struct Change {
    int a0, a1, b0, b1;
};

} // namespace

QStringList unified_diff(const QStringList& a, const QStringList& b, const QString& name_a, const QString& name_b,
                         int context)
{
    QHash<QString, int> ids;
    // Lines are compared by number: equal texts share one.
    const auto id_list = [&ids](const QStringList& lines) {
        std::vector<int> out;
        out.reserve(lines.size());
        for (const QString& line : lines) {
            auto it = ids.constFind(line);
            if (it == ids.constEnd())
                it = ids.insert(line, int(ids.size()));
            out.push_back(it.value());
        }
        return out;
    };
    const std::vector<int> ea = id_list(a);
    const std::vector<int> eb = id_list(b);

    // Two entries longer than the text, for the guards; the marks are copied in from index 1.
    std::vector<char> del(ea.size() + 2, 0);
    std::vector<char> ins(eb.size() + 2, 0);
    {
        std::vector<char> d(ea.size(), 0);
        std::vector<char> in(eb.size(), 0);
        mark_changes(ea, eb, d, in);
        std::copy(d.begin(), d.end(), del.begin() + 1);
        std::copy(in.begin(), in.end(), ins.begin() + 1);
    }
    slide_changes(del, ins, ea);
    // Runs second, so insertions are aligned with the deletions where they have come to rest.
    slide_changes(ins, del, eb);

    const int n = int(ea.size());
    const int m = int(eb.size());
    std::vector<Change> changes;
    for (int i = 0, j = 0; i < n || j < m;) {
        if (i < n && j < m && !del[i + 1] && !ins[j + 1]) {
            ++i, ++j;
            continue;
        }
        // Starts as an empty range on both sides. A pure insertion keeps a0 equal to a1, and a
        // pure deletion keeps b0 equal to b1.
        Change ch{i, i, j, j};
        while (ch.a1 < n && del[ch.a1 + 1])
            ++ch.a1;
        while (ch.b1 < m && ins[ch.b1 + 1])
            ++ch.b1;
        changes.push_back(ch);
        i = ch.a1;
        j = ch.b1;
    }
    if (changes.empty())
        return {};

    QStringList out{QStringLiteral("--- ") + name_a, QStringLiteral("+++ ") + name_b};
    for (size_t first = 0; first < changes.size();) {
        // Changes closer than twice the context share one hunk.
        size_t last = first;
        // A gap of exactly twice the context still joins, since the two contexts would touch: at
        // context 3, six unchanged lines between changes stay in one hunk and seven split it.
        while (last + 1 < changes.size() && changes[last + 1].a0 - changes[last].a1 <= 2 * context)
            ++last;
        const int a_start = std::max(0, changes[first].a0 - context);
        const int b_start = std::max(0, changes[first].b0 - context);
        const int a_end = std::min(n, changes[last].a1 + context);
        const int b_end = std::min(m, changes[last].b1 + context);
        out << QStringLiteral("@@ -%1 +%2 @@").arg(hunk_range(a_start, a_end - a_start),
                                                    hunk_range(b_start, b_end - b_start));
        int i = a_start;
        for (size_t k = first; k <= last; ++k) {
            // Context lines are taken from a alone; they are equal on both sides, so b needs no
            // position of its own.
            for (; i < changes[k].a0; ++i)
                out << QLatin1Char(' ') + a[i];
            for (int r = changes[k].a0; r < changes[k].a1; ++r)
                out << QLatin1Char('-') + a[r];
            for (int r = changes[k].b0; r < changes[k].b1; ++r)
                out << QLatin1Char('+') + b[r];
            i = changes[k].a1;
        }
        for (; i < a_end; ++i)
            out << QLatin1Char(' ') + a[i];
        first = last + 1;
    }
    return out;
}

QStringList text_lines(const QString& text)
{
    QStringList lines;
    QString current;
    const auto is_break = [](QChar ch) {
        const char16_t u = ch.unicode();
        return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || (u >= 0x1c && u <= 0x1e) || u == 0x85
            || u == 0x2028 || u == 0x2029;
    };
    // A break ends a line and does not start one, so "a\n\nb\n" gives "a", "" and "b" with no
    // empty line at the end. CR followed by LF counts as one break.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (!is_break(ch)) {
            current += ch;
            continue;
        }
        if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        lines << current;
        current.clear();
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

QString page_plain_text(pdf_document* doc, int index)
{
    const mupdf::Page page = mupdf::load_page(doc, index);
    return mupdf::page_plain_text(page.get());
}

QString compare_text(pdf_document* a, pdf_document* b)
{
    const int count_a = mupdf::count_pages(a);
    const int count_b = mupdf::count_pages(b);
    QStringList out;
    for (int i = 0; i < std::max(count_a, count_b); ++i) {
        // A page only one document has is compared with an empty list, so all its lines show as
        // removed or added.
        const QStringList lines_a = i < count_a ? text_lines(page_plain_text(a, i)) : QStringList();
        const QStringList lines_b = i < count_b ? text_lines(page_plain_text(b, i)) : QStringList();
        const QStringList diff = unified_diff(lines_a, lines_b, QStringLiteral("A sayfa %1").arg(i + 1),
                                              QStringLiteral("B sayfa %1").arg(i + 1));
        if (diff.isEmpty())
            continue;
        // The empty entry becomes a blank line after each page's diff. Pages without differences
        // add nothing, so equal texts give an empty string.
        out << diff << QString();
    }
    return out.join(QLatin1Char('\n'));
}

mupdf::Document open_for_comparison(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("%1 okunamadı.").arg(name));
    const QByteArray bytes = file.readAll();
    mupdf::Document doc;
    try {
        doc = mupdf::open_pdf(bytes);
    } catch (const mupdf::Error&) {
        throw UserError(QStringLiteral("%1 açılamadı: dosya bozuk ya da PDF değil.").arg(name));
    }
    // Asked after opening, because a locked document can open without an error and would only fail
    // once its pages are read.
    if (mupdf::needs_password(doc.get()))
        throw UserError(QStringLiteral("%1 parola korumalı; karşılaştırma için parolasız bir kopyasını kullanın.").arg(name));
    return doc;
}

} // namespace operations
