// The outline read and written as (level, title, page, point) entries: what a write makes is
// what MuPDF reads back and what another reader (qpdf) decodes, after a save too.

#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/outline.h"
#include "mupdf/page_tree.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using mupdf::OutlineEntry;

namespace {

// (level, title, 1-based page or -1) of every entry, as qpdf decodes the saved file.
struct Seen {
    int level;
    QString title;
    int page;
    // QList's own comparison relies on this, so lists of Seen can be handed straight to QCOMPARE.
    bool operator==(const Seen& o) const { return level == o.level && title == o.title && page == o.page; }
};

// Flattens qpdf's nested outline tree into the same parent-before-children list that read_outline
// gives. The level isn't read from the JSON but counted from the nesting depth, starting at 1.
QList<Seen> seen_by_qpdf(const QByteArray& pdf)
{
    // The folder is deleted when this goes out of scope, so it has to live until qpdf has run.
    QTemporaryDir dir;
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("o.pdf")), pdf);
    const QByteArray json = fixtures::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"),
                                                                       QStringLiteral("--json-key=outlines"), path});
    QList<Seen> out;
    // A std::function rather than auto, because the lambda calls itself by name through the
    // reference capture.
    std::function<void(const QJsonArray&, int)> walk = [&](const QJsonArray& items, int level) {
        for (const QJsonValue& v : items) {
            const QJsonObject o = v.toObject();
            const QJsonValue page = o.value(QStringLiteral("destpageposfrom1"));
            // Only a JSON null becomes -1, the value OutlineEntry uses for no page. An absent key
            // would come out as 0 and fail the comparison.
            out.append({level, o.value(QStringLiteral("title")).toString(), page.isNull() ? -1 : page.toInt()});
            // The parent is already appended, so its kids follow it directly, before its next
            // sibling.
            walk(o.value(QStringLiteral("kids")).toArray(), level + 1);
        }
    };
    walk(QJsonDocument::fromJson(json).object().value(QStringLiteral("outlines")).toArray(), 1);
    return out;
}

// Drops the point and the URI, which Seen has no room for. Tests that care about them check them
// separately.
QList<Seen> seen(const QList<OutlineEntry>& entries)
{
    QList<Seen> out;
    for (const OutlineEntry& e : entries)
        out.append({e.level, e.title, e.page});
    return out;
}

OutlineEntry entry(int level, const QString& title, int page, std::optional<QPointF> point = {})
{
    OutlineEntry e;
    e.level = level;
    e.title = title;
    e.page = page;
    e.point = point;
    return e;
}

// Points get a tolerance because coordinates may be rounded on their way through the file. A
// failed check returns from this helper only: the failure is recorded, but the calling test goes
// on.
void compare_points(const QList<OutlineEntry>& got, const QList<OutlineEntry>& want)
{
    // Must come first: the loop indexes both lists by the length of got.
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].point.has_value(), want[i].point.has_value());
        // The line above proved that both sides agree on having a point, so got can be
        // dereferenced too. With 300 wanted, 300.01 passes and 300.03 fails.
        if (want[i].point) {
            QVERIFY2(qAbs(got[i].point->x() - want[i].point->x()) < 0.02
                         && qAbs(got[i].point->y() - want[i].point->y()) < 0.02,
                     qPrintable(QStringLiteral("%1: %2,%3").arg(got[i].title).arg(got[i].point->x()).arg(got[i].point->y())));
        }
    }
}

} // namespace

// The slots share no state: each opens its own document, so they can run singly or in any order.
class TestOutline : public QObject {
    Q_OBJECT
private slots:
    void written_outline_reads_back_everywhere()
    {
        // Turkish titles beyond any single-byte encoding, nesting, an entry without a target,
        // an outward one and points on rotated pages (the point is in unrotated coordinates).
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(
            {{595, 842, 0, "Bir"}, {842, 595, 90, "Iki"}, {300, 500, 180, "Uc"}, {612, 792, 270, "Dort"}}));
        // An outward entry has no page of its own, hence -1 beside the URI.
        OutlineEntry web = entry(1, QStringLiteral("Bağlantı"), -1);
        web.uri = QStringLiteral("https://example.org/a?b=1");
        const QList<OutlineEntry> entries = {
            entry(1, QStringLiteral("Giriş ve Şartlar"), 1, QPointF(0, 0)),
            entry(2, QStringLiteral("Ölçüm İçin Ağırlık"), 2, QPointF(100, 300)),
            entry(3, QStringLiteral("ıİğĞşŞçÇöÖüÜ"), 3),
            entry(2, QStringLiteral("Başlıksız"), -1),
            entry(1, QStringLiteral("plain"), 4, QPointF(50, 700)),
            web,
        };
        mupdf::write_outline(doc.get(), entries);
        // Checked on the document in memory, with the entries' own equality; after the save,
        // points are compared with a tolerance instead.
        QCOMPARE(mupdf::read_outline(doc.get()), entries);

        const QByteArray pdf = mupdf::write_pdf(doc.get(), mupdf::compacting());
        // Read from the saved bytes, so nothing still held in memory can hide a loss in writing.
        const mupdf::Document reopened = mupdf::open_pdf(pdf);
        const QList<OutlineEntry> back = mupdf::read_outline(reopened.get());
        QCOMPARE(seen(back), seen(entries));
        compare_points(back, entries);
        // web is the last entry written, and seen() leaves out its URI.
        QCOMPARE(back.last().uri, web.uri);
        QVERIFY(fixtures::qpdf_check(pdf));
        QCOMPARE(seen_by_qpdf(pdf), seen(entries));
    }

    void list_shapes_are_normalised()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(3));
        // One expected list serves both readers, MuPDF and qpdf.
        struct Case {
            const char* name;
            QList<OutlineEntry> in;
            QList<Seen> out;
        };
        // The document has three pages numbered from 1, so 9 and 0 both fall outside it.
        const QList<Case> cases = {
            // A jump of several levels makes a child of the entry before; a level below 1 is the top.
            {"level jump", {entry(1, "a", 1), entry(3, "b", 2), entry(0, "c", 3)}, {{1, "a", 1}, {2, "b", 2}, {1, "c", 3}}},
            // Siblings after a deep branch return to their own level.
            {"branch", {entry(1, "a", 1), entry(2, "b", 2), entry(3, "c", 3), entry(2, "d", 1), entry(1, "e", 2)},
             {{1, "a", 1}, {2, "b", 2}, {3, "c", 3}, {2, "d", 1}, {1, "e", 2}}},
            // A page the document does not have leaves the entry without a target.
            {"page outside", {entry(1, "x", 9), entry(1, "y", 0)}, {{1, "x", -1}, {1, "y", -1}}},
            {"empty title", {entry(1, "", 2)}, {{1, "", 2}}},
        };
        for (const Case& c : cases) {
            // All cases write to the same document, so each write must fully replace the outline
            // of the case before.
            mupdf::write_outline(doc.get(), c.in);
            // QVERIFY2 is used for its message, which names the case; the first failure ends the
            // whole slot.
            QVERIFY2(seen(mupdf::read_outline(doc.get())) == c.out, c.name);
            const QByteArray pdf = mupdf::write_pdf(doc.get(), mupdf::compacting());
            QVERIFY2(fixtures::qpdf_check(pdf), c.name);
            QVERIFY2(seen_by_qpdf(pdf) == c.out, c.name);
        }
        // No entries: no outline at all.
        mupdf::write_outline(doc.get(), {});
        // The last case left one entry behind, so an empty result shows that writing an empty list
        // removes it.
        QVERIFY(mupdf::read_outline(doc.get()).isEmpty());
        QVERIFY(seen_by_qpdf(mupdf::write_pdf(doc.get(), mupdf::compacting())).isEmpty());
    }

    void entry_to_a_deleted_page_loses_only_its_target()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(3));
        mupdf::write_outline(doc.get(), {entry(1, "a", 1), entry(2, "b", 3), entry(1, "c", 2)});
        // Pages count from 0 here but from 1 in entries, so this removes page 1. Entry a loses its
        // target, b moves from page 3 to 2 and c from 2 to 1, while b stays a child of a.
        mupdf::delete_page_range(doc.get(), 0, 1);
        const QList<Seen> want = {{1, "a", -1}, {2, "b", 2}, {1, "c", 1}};
        QCOMPARE(seen(mupdf::read_outline(doc.get())), want);
    }

    void real_outline_survives_a_rewrite()
    {
        CORPUS_FILE(path, QStringLiteral("pdflatex-outline.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const mupdf::Document doc = mupdf::open_pdf(file.readAll());
        const QList<OutlineEntry> before = mupdf::read_outline(doc.get());
        // These two checks keep the comparison below from passing on an empty outline or one
        // without points.
        QVERIFY(before.size() > 3);
        QVERIFY(before.first().point.has_value());
        mupdf::write_outline(doc.get(), before);
        const QList<OutlineEntry> after = mupdf::read_outline(doc.get());
        QCOMPARE(seen(after), seen(before));
        compare_points(after, before);
    }
};

KORVANA_TEST_MAIN(TestOutline)
#include "test_outline.moc"
