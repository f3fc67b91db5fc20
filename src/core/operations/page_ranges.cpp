#include "operations/page_ranges.h"

#include "errors.h"

#include <QRegularExpression>

#include <limits>

namespace operations {

namespace {

bool means_every_page(const QString& trimmed)
{
    // Lower-casing maps both Turkish capitals (İ and I) to an i that the words below can match.
    QString word = trimmed.toLower();
    word.replace(QChar(0x0131), QLatin1Char('i'));
    word.remove(QChar(0x0307)); // the dot that lower-casing İ may leave behind
    return word.isEmpty() || word == QLatin1String("all") || word == QStringLiteral("tümü")
        || word == QLatin1String("hepsi") || word == QLatin1String("*");
}

UserError bad_piece(const QString& piece)
{
    return UserError(QStringLiteral("Geçersiz sayfa aralığı: \"%1\"").arg(piece));
}

// A whole decimal number with an optional sign; blanks around it are allowed.
void read_number(const QString& text, const QString& piece, qint64* value)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    if (!number.match(text).hasMatch())
        throw bad_piece(piece);
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    if (!ok) // more digits than any document has pages
        *value = text.trimmed().startsWith(QLatin1Char('-')) ? -1 : std::numeric_limits<qint64>::max();
}

void add_span(qint64 from, qint64 to, int count, PageList& pages)
{
    // Only the part inside the document is walked, so a span like 1-999999999 costs nothing.
    if (from <= to) {
        for (qint64 n = std::max<qint64>(from, 1); n <= std::min<qint64>(to, count); ++n)
            pages.append(int(n - 1));
    } else {
        for (qint64 n = std::min<qint64>(from, count); n >= std::max<qint64>(to, 1); --n)
            pages.append(int(n - 1));
    }
}

} // namespace

const PaperSize* find_paper(const QString& name)
{
    for (const PaperSize& p : PAPER_SIZES)
        if (name == QLatin1String(p.name))
            return &p;
    return nullptr;
}

PageList parse_ranges(const QString& text, int count)
{
    const QString trimmed = text.trimmed();
    PageList pages;
    if (means_every_page(trimmed)) {
        for (int i = 0; i < count; ++i)
            pages.append(i);
        return pages;
    }
    QString joined = trimmed;
    joined.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString& raw : joined.split(QLatin1Char(','))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        const qsizetype dash = piece.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            qint64 n = 0;
            read_number(piece, piece, &n);
            add_span(n, n, count, pages);
            continue;
        }
        const QString start = piece.left(dash);
        const QString end = piece.mid(dash + 1);
        qint64 from = 1;
        qint64 to = count;
        if (!start.trimmed().isEmpty())
            read_number(start, piece, &from);
        if (!end.trimmed().isEmpty())
            read_number(end, piece, &to);
        add_span(from, to, count, pages);
    }
    return pages;
}

QList<PageList> parse_range_groups(const QString& text, int count)
{
    QList<PageList> groups;
    for (const QString& raw : text.split(QLatin1Char(','))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        PageList pages = parse_ranges(piece, count);
        if (!pages.isEmpty())
            groups.append(pages);
    }
    return groups;
}

} // namespace operations
