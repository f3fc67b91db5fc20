// Values of a document's objects reached by path, as the layer reads and sets them.

#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/objects.h"
#include "test_main.h"

namespace {

// A page that inherits its media box and rotation from the tree, with an array, a text string,
// an empty-name key and a stream to reach.
QByteArray sample()
{
    // References count from 1 in list order, so the dictionary with the empty key is object 5. The
    // doubled backslash leaves the PDF escape \351 in the file, the byte E9. Title is UTF-16 after
    // its FEFF mark: 00C7 is Ç and 0130 is İ. The stream's length of 8 includes the space after
    // the last 0.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [6 0 R] >>",
        "<< /Length 8 >>\nstream\nq 1 0 0 \nendstream",
        "<< / 3 0 R /List [/A 2.5 (t\\351xt) null] /Title <FEFF00C70130> >>",
        "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] >>",
    });
}

} // namespace

class TestObjects : public QObject {
    Q_OBJECT

private slots:
    void reads_by_path()
    {
        const mupdf::Document doc = mupdf::open_pdf(sample());
        pdf_document* d = doc.get();
        const mupdf::PathStart trailer = mupdf::from_trailer();
        QCOMPARE(mupdf::value_object(d, trailer, "Root/Extra/"), 3); // a trailing '/' is the empty key
        // The null at the end counts as an element, giving 4.
        QCOMPARE(mupdf::value_length(d, trailer, "Root/Extra/List"), 4);
        QCOMPARE(mupdf::value_string(d, trailer, "Root/Extra/List/0"), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(mupdf::value_number(d, trailer, "Root/Extra/List/1"), std::optional<double>(2.5));
        // value_bytes returns the string as stored, so the byte E9 appears undecoded, while
        // value_string below turns the UTF-16 title into text.
        QCOMPARE(mupdf::value_bytes(d, trailer, "Root/Extra/List/2"), std::optional<QByteArray>("t\xe9xt"));
        QCOMPARE(mupdf::value_string(d, trailer, "Root/Extra/Title"), std::optional<QString>(QStringLiteral("Çİ")));
        // An index past the end, an index that is no number and a missing key partway along the
        // path all read as no value; none of them throws.
        QVERIFY(!mupdf::value_text(d, trailer, "Root/Extra/List/9"));
        QVERIFY(!mupdf::value_text(d, trailer, "Root/Extra/List/x"));
        QVERIFY(!mupdf::value_text(d, trailer, "Root/Missing/Deeper"));
        QCOMPARE(mupdf::value_keys(d, trailer, "Root/Extra"), (std::vector<QByteArray>{"", "List", "Title"}));

        // a page's attributes up the tree only when asked
        QVERIFY(!mupdf::value_text(d, mupdf::from_page(0), "MediaBox"));
        QCOMPARE(mupdf::value_number(d, mupdf::from_page(0, true), "Rotate"), std::optional<double>(90));
        // Index 3 of the inherited box [0 0 300 400] is its top edge, 400.
        QCOMPARE(mupdf::value_number(d, mupdf::from_page(0, true), "MediaBox/3"), std::optional<double>(400));
        QCOMPARE(mupdf::value_stream(d, mupdf::from_page(0), "Contents"), std::optional<QByteArray>("q 1 0 0 "));
        // An annotation that is a plain dictionary has no stream, which reads as no value and not
        // as empty bytes.
        QVERIFY(!mupdf::value_stream(d, mupdf::from_page(0), "Annots/0"));
        QCOMPARE(mupdf::value_string(d, mupdf::from_object(6), "Subtype"), std::optional<QString>(QStringLiteral("Square")));
    }

    void sets_and_deletes_by_path()
    {
        const mupdf::Document doc = mupdf::open_pdf(sample());
        pdf_document* d = doc.get();
        const mupdf::PathStart page = mupdf::from_page(0);
        // Values are passed as PDF syntax. This one goes on the page itself and overrides the 90
        // inherited from the tree.
        mupdf::set_value(d, page, "Rotate", "180");
        mupdf::set_value(d, page, "Thumb", "6 0 R"); // alone, a reference is no number
        mupdf::set_value(d, page, "Annots/1", "[1 2]"); // one past the end appends
        mupdf::set_value(d, page, "Annots/0", "/Replaced");
        // Deleting an array element closes the gap, so List shrinks from 4 to 3.
        mupdf::delete_value(d, mupdf::from_trailer(), "Root/Extra/List/0");
        const int added = mupdf::add_object(d, "<< /N 7 >>");

        // The results are read from a written and reopened copy. The checks by object number, 6
        // and added, also require that this write keeps the numbering.
        const mupdf::Document written = mupdf::open_pdf(mupdf::write_pdf(d, mupdf::WriteOptions{}));
        pdf_document* w = written.get();
        QCOMPARE(mupdf::value_number(w, page, "Rotate"), std::optional<double>(180));
        QCOMPARE(mupdf::value_object(w, page, "Thumb"), 6);
        QCOMPARE(mupdf::value_text(w, page, "Annots"), std::optional<QByteArray>("[/Replaced[1 2]]"));
        QCOMPARE(mupdf::value_length(w, mupdf::from_trailer(), "Root/Extra/List"), 3);
        QCOMPARE(mupdf::value_number(w, mupdf::from_object(added), "N"), std::optional<double>(7));
        // Setting does not create missing parents: where reading gives no value, writing below an
        // absent key throws.
        QVERIFY_THROWS_EXCEPTION(mupdf::Error, mupdf::set_value(d, page, "Missing/Key", "1"));
    }
};

KORVANA_TEST_MAIN(TestObjects)
#include "test_objects.moc"
