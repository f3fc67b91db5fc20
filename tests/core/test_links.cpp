// Addresses as links and bookmarks store them: 7-bit ASCII URIs, hosts in their IDNA form,
// the rest percent-encoded as UTF-8, read the same by MuPDF, poppler and qpdf.

#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/links.h"
#include "mupdf/objects.h"
#include "mupdf/outline.h"
#include "mupdf/pages.h"
#include "test_main.h"

#include <QTemporaryDir>

namespace {

// The /URI of the first annotation of page 1, and of the first bookmark's action, as stored.
QByteArray stored(pdf_document* doc, bool bookmark)
{
    const std::optional<QByteArray> uri = bookmark ? mupdf::value_bytes(doc, mupdf::from_trailer(), "Root/Outlines/First/A/URI")
                                                   : mupdf::value_bytes(doc, mupdf::from_page(0), "Annots/0/A/URI");
    // A missing entry becomes an empty array, which ascii() would accept, so it is the comparison
    // with the expected address that catches a URI that was not stored.
    return uri.value_or(QByteArray());
}

bool ascii(const QByteArray& bytes)
{
    // The cast makes a byte such as 0xC5 compare as 197 whether or not char is signed. A plain
    // space passes this range, so only the exact comparison notices one that was left unencoded.
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) >= 0x20 && uchar(b) < 0x7f; });
}

} // namespace

class TestLinks : public QObject {
    Q_OBJECT
private slots:
    void addresses_are_stored_as_ascii_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("uri");
        // The two halves follow different rules: the host label örnek turns into xn--rnek-4qa,
        // while ğ in the path becomes its UTF-8 bytes C4 9F, written %C4%9F.
        QTest::newRow("host and path") << QStringLiteral("https://örnek.com.tr/ğüş")
                                       << QByteArray("https://xn--rnek-4qa.com.tr/%C4%9F%C3%BC%C5%9F");
        QTest::newRow("query and fragment") << QStringLiteral("https://örnek.com.tr/ara?q=çay şeker#bölüm")
                                            << QByteArray("https://xn--rnek-4qa.com.tr/ara?q=%C3%A7ay%20%C5%9Feker#b%C3%B6l%C3%BCm");
        QTest::newRow("mail") << QStringLiteral("mailto:kişi@örnek.com.tr?subject=Merhaba dünya")
                              << QByteArray("mailto:ki%C5%9Fi@xn--rnek-4qa.com.tr?subject=Merhaba%20d%C3%BCnya");
        // Each address after the comma has its own host to convert, and the one that is already
        // ASCII must come through unchanged.
        QTest::newRow("two mail addresses") << QStringLiteral("mailto:ayşe@örnek.com.tr,ali@ornek.com")
                                            << QByteArray("mailto:ay%C5%9Fe@xn--rnek-4qa.com.tr,ali@ornek.com");
        QTest::newRow("telephone") << QStringLiteral("tel:+90 212 555 00 00") << QByteArray("tel:+90%20212%20555%2000%2000");
        // An existing escape must not be encoded twice: %C4 stays as it is and does not turn into
        // %25C4.
        QTest::newRow("already encoded") << QStringLiteral("https://xn--rnek-4qa.com.tr/%C4%9F?a=1&b=%20")
                                         << QByteArray("https://xn--rnek-4qa.com.tr/%C4%9F?a=1&b=%20");
        // With a space in the host there is no IDNA form to use, so the host is percent-encoded
        // like the rest: ö gives %C3%B6 and the space %20.
        QTest::newRow("host QUrl refuses") << QStringLiteral("https://kö tü.com/ş")
                                           << QByteArray("https://k%C3%B6%20t%C3%BC.com/%C5%9F");
    }

    void addresses_are_stored_as_ascii()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, uri);
        QCOMPARE(mupdf::ascii_uri(typed), uri);

        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(1));
        {
            // The braces end the page's life before the outline is written and the document saved.
            const mupdf::Page page = mupdf::load_page(doc.get(), 0);
            mupdf::add_uri_link(page.get(), QRectF(40, 40, 200, 30), typed);
        }
        mupdf::OutlineEntry web;
        web.title = QStringLiteral("Bağlantı");
        // The entry has an address for its target and no page, so the saved bookmark has to carry
        // the action that stored() looks up.
        web.page = -1;
        web.uri = typed;
        mupdf::write_outline(doc.get(), {web});

        const QByteArray pdf = mupdf::write_pdf(doc.get(), mupdf::compacting());
        QVERIFY(fixtures::qpdf_check(pdf));
        const mupdf::Document reopened = mupdf::open_pdf(pdf);
        for (bool bookmark : {false, true}) {
            const QByteArray bytes = stored(reopened.get(), bookmark);
            // The failure message is in hex because the offending bytes may not be printable.
            QVERIFY2(ascii(bytes), bytes.toHex().constData());
            QCOMPARE(bytes, uri);
        }
        const mupdf::Page page = mupdf::load_page(reopened.get(), 0);
        const std::vector<mupdf::Link> links = mupdf::page_links(page.get());
        // A failed comparison leaves the test here, so front() below is not reached on an empty
        // list.
        QCOMPARE(links.size(), size_t(1));
        QCOMPARE(int(links.front().kind), int(mupdf::LinkKind::URI));
        QCOMPARE(links.front().uri, QString::fromLatin1(uri));

        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("l.pdf")), pdf);
        bool ok = false;
        // Reading the file with poppler's tool shows that the address is understood outside MuPDF
        // too.
        const QByteArray listed = fixtures::run_tool(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), path}, &ok);
        QVERIFY(ok);
        QVERIFY2(listed.contains(uri), listed.constData());
    }
};

KORVANA_TEST_MAIN(TestLinks)
#include "test_links.moc"
