// Page-tree operations: the new order of moves and drops, and what a reordered, thinned, turned
// or extended document keeps: page sizes and rotations inherited from the tree, resources,
// annotations, links and bookmarks that follow their pages, and a file other readers accept.

#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/links.h"
#include "mupdf/outline.h"
#include "mupdf/pages.h"
#include "mupdf/text_export.h"
#include "operations/page_ops.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>

using operations::MoveWhere;

namespace {

// The /Length is taken from the content itself, so a changed text needs no hand-counted number.
// For "Alfa" the operators come to 34 bytes; the line breaks that frame the data are not counted,
// as PDF expects.
QByteArray stream(const QByteArray& content)
{
    return "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// Four pages "Alfa", "Bravo", "Charlie", "Delta" under two intermediate nodes. The root gives
// the media box and the font; the first node turns its pages by 90, the second crops its
// pages; "Delta" has a media box of its own. "Alfa" holds a square and a link to "Charlie",
// and the one bookmark goes to "Charlie" as well.
QByteArray tree_pdf()
{
    // `parent` and `content` are object numbers, not page indexes. `more` lands inside the page
    // dictionary, which is how "Delta" gets boxes that override those of its node and how "Alfa"
    // gets its annotations.
    auto page = [](int parent, int content, const QByteArray& more = {}) {
        return "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /Contents "
               + QByteArray::number(content) + " 0 R " + more + " >>";
    };
    auto text = [](const QByteArray& word) { return stream("BT /F1 20 Tf 40 60 Td (" + word + ") Tj ET"); };
    // An object's number is its place in this list, counted from 1, and the references in the
    // strings rely on it. An object put in the middle shifts every later one, so the /Kids,
    // /Parent, /Contents and /Dest references would have to change with it.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 16 0 R >>",                                     // 1
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /MediaBox [0 0 400 500]"
        " /Resources << /Font << /F1 5 0 R >> >> >>",                                              // 2
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 /Rotate 90 >>",               // 3
        "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 /CropBox [0 0 300 400] >>",   // 4
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",       // 5
        page(3, 10, "/Annots [14 0 R 15 0 R]"),                                                   // 6
        page(3, 11),                                                                               // 7
        page(4, 12),                                                                               // 8
        page(4, 13, "/MediaBox [0 0 600 300] /CropBox [0 0 600 300]"),                            // 9
        text("Alfa"), text("Bravo"), text("Charlie"), text("Delta"),                              // 10-13
        "<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /Border [0 0 0] /Dest [8 0 R /Fit] >>", // 14
        "<< /Type /Annot /Subtype /Square /Rect [150 150 250 250] /C [1 0 0] >>",                 // 15
        "<< /Type /Outlines /First 17 0 R /Last 17 0 R /Count 1 >>",                               // 16
        "<< /Title (Charlie) /Parent 16 0 R /Dest [8 0 R /Fit] >>",                                 // 17
    });
}

// The pages' words as poppler reads them, page by page.
QStringList poppler_pages(const QByteArray& pdf)
{
    // The folder and the input file in it vanish on return, after the tool has finished and its
    // output has been copied into `text`.
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), pdf);
    QString text = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", in, "-"}));
    // pdftotext ends each page with a form feed, so four pages split into five parts, the last one
    // empty. If the tool prints nothing, the split gives a single empty part, and the function
    // returns an empty list that matches no expected words.
    QStringList pages = text.split(QLatin1Char('\f'));
    pages.removeLast(); // after the last page's form feed
    // Line breaks and runs of spaces depend on the layout, so they are folded before comparing. A
    // page without text stays in the list as an empty string, which keeps list positions equal to
    // page indexes.
    for (QString& p : pages)
        p = p.simplified();
    return pages;
}

// The pages' words as MuPDF reads them.
QStringList mupdf_pages(pdf_document* doc)
{
    QStringList out;
    for (int i = 0; i < mupdf::count_pages(doc); ++i) {
        // The page handle is released at the end of each round, before the next page is loaded.
        mupdf::Page page = mupdf::load_page(doc, i);
        out << mupdf::page_plain_text(page.get()).simplified();
    }
    return out;
}

// The written document, reopened: what a save and a later session see.
mupdf::Document written(pdf_document* doc)
{
    // Checks made on the result cannot pass thanks to state that lives only in the edited
    // document's memory, because the pages are read again from the written bytes.
    return mupdf::open_pdf(mupdf::write_pdf(doc, mupdf::compacting()));
}

// Looks at the first bookmark alone. Entries count pages from 1 and anything below 1 means no
// target, so a bookmark to the third page gives 2, the same 0-based index that the page functions
// and links use.
int outline_page(pdf_document* doc)
{
    // -1: a bookmark without a target; -2: no bookmark
    const QList<mupdf::OutlineEntry> entries = mupdf::read_outline(doc);
    if (entries.isEmpty())
        return -2;
    return entries.front().page > 0 ? entries.front().page - 1 : -1;
}

// Width and height are those of the page as shown, after its turn: a 400 by 500 box turned by 90
// reads "500x400@90". One string per page lets a single comparison cover size and rotation.
QString geometry_text(const mupdf::PageGeometry& g)
{
    return QStringLiteral("%1x%2@%3").arg(g.width).arg(g.height).arg(g.rotation);
}

} // namespace

// The slots split into pure calculations of page orders and edits of real documents. An edit runs
// on a document opened from generated or corpus bytes, which is then written and reopened, and the
// result is read through MuPDF, poppler and qpdf. Most edits start from tree_pdf(), because its
// pages differ in what they inherit. Slots share no document, so they can run in any order; a slot
// with a matching _data slot runs once per row.
class TestPageOps : public QObject {
    Q_OBJECT
private slots:
    void new_orders_data()
    {
        // The orders are worked out while the rows are built, so new_orders() itself only
        // compares. An order lists old page indexes by new position: {1, 0} would put the second
        // page first.
        QTest::addColumn<std::vector<int>>("order");
        QTest::addColumn<std::vector<int>>("expected");
        // Pages 4 and 6 of 7 (1-based).
        const std::vector<int> s{3, 5};
        // The selected pages travel as one block, to just before the unselected page that stood
        // ahead of the first of them. Here page index 2 precedes 3, so 3 and 5 both go before 2
        // and the gap between them closes.
        QTest::newRow("up") << operations::moved_order(s, 7, MoveWhere::UP) << std::vector<int>{0, 1, 3, 5, 2, 4, 6};
        // Going down, the block lands behind the unselected page that follows the last selected
        // one. After index 5 comes 6, so 3 and 5 go behind 6; since 6 is the last page, the "last"
        // row expects the same order.
        QTest::newRow("down") << operations::moved_order(s, 7, MoveWhere::DOWN)
                              << std::vector<int>{0, 1, 2, 4, 6, 3, 5};
        QTest::newRow("first") << operations::moved_order(s, 7, MoveWhere::FIRST)
                               << std::vector<int>{3, 5, 0, 1, 2, 4, 6};
        QTest::newRow("last") << operations::moved_order(s, 7, MoveWhere::LAST)
                              << std::vector<int>{0, 1, 2, 4, 6, 3, 5};
        // There is no page ahead of index 0 to pass, so the order comes back unchanged instead of
        // wrapping round or failing. The next row is the same case at the other end.
        QTest::newRow("first page up") << operations::moved_order({0}, 7, MoveWhere::UP)
                                       << std::vector<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("last page down") << operations::moved_order({6}, 7, MoveWhere::DOWN)
                                        << std::vector<int>{0, 1, 2, 3, 4, 5, 6};
        // Only the page ahead of the first selected one counts. Index 0 precedes 1, so the block
        // 1, 4 goes before 0, although 4 on its own would have moved by one place.
        QTest::newRow("gap closes going up") << operations::moved_order({1, 4}, 6, MoveWhere::UP)
                                             << std::vector<int>{1, 4, 0, 2, 3, 5};
        // Pages 1 and 3 of five dropped behind the last one, or at the end.
        QTest::newRow("drop right of last") << operations::dropped_order({0, 2}, 5, 5)
                                            << std::vector<int>{1, 3, 4, 0, 2};
        // The last argument is a gap in the old numbering, from 0 before the first page to the
        // page count behind the last. Gaps 1 and 2 lie on either side of page index 1, so dropping
        // that page into either leaves the order as it was.
        QTest::newRow("drop on itself") << operations::dropped_order({1}, 5, 1) << std::vector<int>{0, 1, 2, 3, 4};
        QTest::newRow("drop right of previous") << operations::dropped_order({1}, 5, 2)
                                                << std::vector<int>{0, 1, 2, 3, 4};
        QTest::newRow("drop at front") << operations::dropped_order({3, 4}, 5, 0) << std::vector<int>{3, 4, 0, 1, 2};
        QTest::newRow("reverse") << operations::reversed_order(4) << std::vector<int>{3, 2, 1, 0};
    }
    void new_orders()
    {
        QFETCH(std::vector<int>, order);
        QFETCH(std::vector<int>, expected);
        QCOMPARE(order, expected);
    }

    // Reversing drops the intermediate nodes: what the pages inherited from them must come along,
    // and what points at a page must follow it.
    void reorder_keeps_inherited_attributes_links_and_bookmarks()
    {
        mupdf::Document doc = mupdf::open_pdf(tree_pdf());
        std::vector<QString> before;
        for (const auto& g : mupdf::page_geometries(doc.get()))
            before.push_back(geometry_text(g));
        // Checks the starting point, so that the later comparison means something. The first two
        // pages show the root's 400 by 500 box turned by their node, the third shows its node's
        // crop, and the last shows its own boxes.
        QCOMPARE(before, (std::vector<QString>{"500x400@90", "500x400@90", "300x400@0", "600x300@0"}));

        operations::reorder_pages(doc.get(), {3, 2, 1, 0});
        mupdf::Document saved = written(doc.get());
        // Written from the reopened copy, so poppler and qpdf judge a file that has gone through a
        // second round of reading and writing.
        const QByteArray bytes = mupdf::write_pdf(saved.get(), mupdf::compacting());

        std::vector<QString> after;
        for (const auto& g : mupdf::page_geometries(saved.get()))
            after.push_back(geometry_text(g));
        // Each size and rotation must travel with its page. If the inherited entries were lost
        // with the nodes, "Alfa" and "Bravo" would lose their turn and "Charlie" its crop.
        QCOMPARE(after, std::vector<QString>(before.rbegin(), before.rend()));
        const QStringList words{"Delta", "Charlie", "Bravo", "Alfa"};
        QCOMPARE(mupdf_pages(saved.get()), words);
        QCOMPARE(poppler_pages(bytes), words);
        QVERIFY(fixtures::qpdf_check(bytes));

        // "Alfa" is now page 4; its link and the bookmark go to "Charlie", now page 2.
        mupdf::Page alfa = mupdf::load_page(saved.get(), 3);
        const std::vector<mupdf::Link> links = mupdf::page_links(alfa.get());
        QCOMPARE(int(links.size()), 1);
        // Link targets count from 0: "Charlie" was index 2 of four and is 3 - 2 = 1 after the
        // reversal.
        QCOMPARE(links[0].page, 1);
        // "Alfa" has two entries in /Annots, but page_annots() counts just the square; the link is
        // reported by page_links() instead.
        QCOMPARE(int(mupdf::page_annots(alfa.get()).size()), 1);
        QCOMPARE(outline_page(saved.get()), 1);
    }

    // pdflatex writes bookmarks and the table of contents' links as named destinations.
    void real_world_outline_and_links_follow_reversed_pages()
    {
        CORPUS_FILE(path, QStringLiteral("pdflatex-outline.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        mupdf::Document doc = mupdf::open_pdf(original);
        // Gathers the targets in a fixed order, first the outline's and then the links of the
        // contents page, so two lists can be compared entry by entry. The contents page is a
        // parameter because it moves: index 0 before the reversal, index 3 after it.
        const auto targets = [](pdf_document* d, int toc_page) {
            QList<int> pages;
            for (const int page : mupdf::top_level_outline_pages(d))
                pages << page;
            mupdf::Page toc = mupdf::load_page(d, toc_page);
            for (const mupdf::Link& link : mupdf::page_links(toc.get()))
                pages << link.page;
            return pages;
        };
        const QList<int> before = targets(doc.get(), 0);
        // Without this floor the comparison below could pass on two empty lists.
        QVERIFY(before.size() >= 9);
        const QStringList text_before = poppler_pages(original);

        operations::reorder_pages(doc.get(), operations::reversed_order(4));
        const QByteArray bytes = mupdf::write_pdf(doc.get(), mupdf::compacting());
        mupdf::Document saved = mupdf::open_pdf(bytes);
        QList<int> expected;
        // Reversing four pages sends index p to 3 - p, so a target on the first page, 0, must now
        // read 3.
        for (int p : before)
            expected << 3 - p;
        QCOMPARE(targets(saved.get(), 3), expected);
        QStringList reversed(text_before.rbegin(), text_before.rend());
        QCOMPARE(poppler_pages(bytes), reversed);
        QVERIFY(fixtures::qpdf_check(bytes));

        // Named destinations to a deleted page must not take the outline and links down with it.
        mupdf::Document thinned = mupdf::open_pdf(original);
        // Starts again from the original bytes, since `doc` is already reversed. Deleting index 1
        // leaves the contents page at index 0.
        operations::delete_pages(thinned.get(), {1});
        const QByteArray thinned_bytes = mupdf::write_pdf(thinned.get(), mupdf::compacting());
        mupdf::Document reread = mupdf::open_pdf(thinned_bytes);
        // Only the number of entries is compared: those that pointed at the deleted page remain
        // listed, but their targets cannot stay what they were.
        QCOMPARE(targets(reread.get(), 0).size(), before.size());
        QCOMPARE(poppler_pages(thinned_bytes).size(), 3);
        QVERIFY(fixtures::qpdf_check(thinned_bytes));
    }

    void delete_pages()
    {
        mupdf::Document doc = mupdf::open_pdf(tree_pdf());
        // The indexes come in descending order and both refer to the document as it was before the
        // call. Removing 3 and 1 together leaves "Alfa" and "Charlie"; read one after the other in
        // a shrinking document, other lists could hit the wrong page.
        operations::delete_pages(doc.get(), {3, 1});
        const QByteArray bytes = mupdf::write_pdf(doc.get(), mupdf::compacting());
        mupdf::Document saved = mupdf::open_pdf(bytes);
        QCOMPARE(mupdf::count_pages(saved.get()), 2);
        QCOMPARE(mupdf_pages(saved.get()), (QStringList{"Alfa", "Charlie"}));
        QCOMPARE(poppler_pages(bytes), (QStringList{"Alfa", "Charlie"}));
        QCOMPARE(outline_page(saved.get()), 1);
        QVERIFY(fixtures::qpdf_check(bytes));

        // the bookmark's and the link's page goes: both lose their target, the file stays sound
        operations::delete_pages(doc.get(), {1});
        // The second deletion was made on the live document, not on the reopened one, so this also
        // covers editing on after a write.
        const QByteArray thinned = mupdf::write_pdf(doc.get(), mupdf::compacting());
        mupdf::Document reread = mupdf::open_pdf(thinned);
        QCOMPARE(poppler_pages(thinned), QStringList{"Alfa"});
        QVERIFY(fixtures::qpdf_check(thinned));
        mupdf::Page alfa = mupdf::load_page(reread.get(), 0);
        QCOMPARE(mupdf::page_links(alfa.get()).size(), size_t(0));
        // The bookmark itself survives without a target, which is -1; a removed bookmark would
        // give -2. The link, in contrast, is gone from its page.
        QCOMPARE(outline_page(reread.get()), -1);

        // A document must keep at least one page. The refusal has to come before anything is
        // removed, which the count of 1 on the next line confirms.
        QVERIFY_THROWS_EXCEPTION(UserError, operations::delete_pages(doc.get(), {0}));
        QCOMPARE(mupdf::count_pages(doc.get()), 1);
    }

    // Turns add to the rotation that the page shows, inherited or its own, and the sum is brought
    // back into 0 to 270. From 0, -90 gives 270; an inherited 90 turned by -90 gives 0, which must
    // then be stored on the page to override the node.
    void rotate_pages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("degrees");
        QTest::addColumn<int>("expected");
        QTest::newRow("left from 0") << 2 << -90 << 270;
        QTest::newRow("right from 0") << 2 << 90 << 90;
        QTest::newRow("inherited 90, right") << 0 << 90 << 180;
        QTest::newRow("inherited 90, 180") << 1 << 180 << 270;
        QTest::newRow("inherited 90, left") << 0 << -90 << 0;
    }
    void rotate_pages()
    {
        QFETCH(int, page);
        QFETCH(int, degrees);
        QFETCH(int, expected);
        mupdf::Document doc = mupdf::open_pdf(tree_pdf());
        operations::rotate_pages(doc.get(), {page}, degrees);
        // Two half turns add up to 360 and so must not change the result. They also run the sum
        // past the limits: the first row goes from 270 to 90 and back to 270.
        operations::rotate_pages(doc.get(), {page}, 180);
        operations::rotate_pages(doc.get(), {page}, 180);
        mupdf::Document saved = written(doc.get());
        QCOMPARE(mupdf::page_geometry(saved.get(), page).rotation, expected);
        // the other page under the same node keeps what it inherits
        const int sibling = page ^ 1;
        // Flipping the lowest bit pairs 0 with 1 and 2 with 3, the two pages under each node. Had
        // the turn been written into the node, the sibling would turn as well; it must still show
        // 90 under the first node and 0 under the second.
        QCOMPARE(mupdf::page_geometry(saved.get(), sibling).rotation, sibling < 2 ? 90 : 0);
    }

    void rotation_from_270_by_180()
    {
        mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf({{595, 842, 270, "a"}}));
        operations::rotate_pages(doc.get(), {0}, 180);
        // 270 + 180 = 450, which is 90 after taking off a full turn.
        QCOMPARE(mupdf::page_geometry(doc.get(), 0).rotation, 90);
    }

    void insert_blank_pages()
    {
        mupdf::Document doc = mupdf::open_pdf(tree_pdf());
        // Three pages of 842 by 595 go in ahead of index 1, between the two pages whose node turns
        // them by 90.
        operations::insert_blank_pages(doc.get(), 1, 3, 842, 595);
        const QByteArray bytes = mupdf::write_pdf(doc.get(), mupdf::compacting());
        mupdf::Document saved = mupdf::open_pdf(bytes);
        QCOMPARE(mupdf::count_pages(saved.get()), 7);
        QCOMPARE(mupdf_pages(saved.get()), (QStringList{"Alfa", "", "", "", "Bravo", "Charlie", "Delta"}));
        // The new pages take indexes 1 to 3 and must show exactly the size asked for, so nothing
        // of the neighbouring node's rotation may reach them.
        for (int p = 1; p <= 3; ++p)
            QCOMPARE(geometry_text(mupdf::page_geometry(saved.get(), p)), QStringLiteral("842x595@0"));
        QCOMPARE(geometry_text(mupdf::page_geometry(saved.get(), 0)), QStringLiteral("500x400@90"));
        // "Charlie" moves from index 2 to 5 behind the three new pages, and the bookmark must move
        // with it.
        QCOMPARE(outline_page(saved.get()), 5);
        QVERIFY(fixtures::qpdf_check(bytes));
        QCOMPARE(fixtures::poppler_render(bytes, 2).size(), QSize(842, 595));
    }

    void remove_crop()
    {
        mupdf::Document doc = mupdf::open_pdf(tree_pdf());
        // "Charlie" has its crop from the node, so there is no entry on the page to delete, yet it
        // must end up with the full 400 by 500 box. "Alfa" has no crop and must come through
        // unchanged.
        operations::remove_crop(doc.get(), {2, 0});
        mupdf::Document saved = written(doc.get());
        QCOMPARE(geometry_text(mupdf::page_geometry(saved.get(), 2)), QStringLiteral("400x500@0"));
        QCOMPARE(geometry_text(mupdf::page_geometry(saved.get(), 3)), QStringLiteral("600x300@0"));
        QCOMPARE(geometry_text(mupdf::page_geometry(saved.get(), 0)), QStringLiteral("500x400@90"));
    }

    // One rebuild, not a walk per page: a long document is reordered at once.
    void long_document_reverses_quickly()
    {
        mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(2000));
        // The clock covers the reordering and the deletion, not the opening before them or the
        // writing and reading after them.
        QElapsedTimer timer;
        timer.start();
        operations::reorder_pages(doc.get(), operations::reversed_order(2000));
        // After the reversal the document starts with 2000, 1999, 1998, 1997, 1996. Dropping
        // indexes 0, 2 and 4 takes out the even ones, so the first two left are 1999 and 1997.
        operations::delete_pages(doc.get(), {0, 2, 4});
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(mupdf::count_pages(doc.get()), 1997);
        mupdf::Document saved = written(doc.get());
        const QStringList words = mupdf_pages(saved.get()).mid(0, 2);
        QCOMPARE(words, (QStringList{"Sayfa 1999", "Sayfa 1997"}));
    }

    void rejects_an_order_naming_a_page_twice()
    {
        mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(3));
        // The list has the right length and every index is in range, so only a check for repeats
        // can refuse it. Accepting it would show the first page twice and lose the third.
        QVERIFY_THROWS_EXCEPTION(UserError, operations::reorder_pages(doc.get(), {0, 0, 1}));
        QCOMPARE(mupdf::count_pages(doc.get()), 3);
    }
};

KORVANA_TEST_MAIN(TestPageOps)
#include "test_page_ops.moc"
