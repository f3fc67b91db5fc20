// The view follows the document through every kind of change: what it shows after an edit,
// a save, an undo or a failed edit is what the document holds.

#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/redactions.h"
#include "test_main.h"
#include "view_harness.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Pixels of the yellow that the sample file's highlight and ink annotations are drawn in.
int yellow_pixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() < 120)
                ++n;
        }
    return n;
}

std::optional<int> first_of_type(PdfDocument& model, int type)
{
    for (const mupdf::AnnotInfo& a : mupdf::page_annots(model.page_ref(0)))
        if (a.type == type)
            return a.xref;
    return std::nullopt;
}

} // namespace

class TestDocumentChanges : public QObject {
    Q_OBJECT

private slots:
    void other_annotations_stay_drawn()
    {
        CORPUS_FILE(file, QStringLiteral("annotated_pdf.pdf"));
        ShownView s(file);
        QVERIFY(s.exposed);
        PageItem* item = s.view.items().front();
        QTRY_VERIFY(!item->pixmap.isNull());
        const int yellow = yellow_pixels(item->pixmap);
        QVERIFY(yellow > 100);
        auto still_drawn = [&] {
            return std::abs(yellow_pixels(item->pixmap) - yellow) < yellow / 20;
        };

        // deleting the note leaves the highlight and the ink on screen
        const int note = first_of_type(s.model, PDF_ANNOT_TEXT).value();
        QVERIFY(s.model.edit(QStringLiteral("Açıklamayı sil"), DocumentChange::on_pages({0}),
                             [&] { mupdf::delete_annot(s.model.page_ref(0), note); }));
        QTRY_VERIFY(still_drawn());

        // so does a save, which writes the document, and drawing the page again afterwards
        QTemporaryDir dir;
        s.model.save(dir.filePath("kayıt.pdf"));
        s.view.set_zoom(1.5);
        QTRY_VERIFY(yellow_pixels(item->pixmap) > yellow * 2);
        s.view.set_zoom(1.0);
        QTRY_VERIFY(still_drawn());
        const int ink = first_of_type(s.model, PDF_ANNOT_INK).value();
        QVERIFY(s.model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] {
            mupdf::add_redaction_mark(s.model.page_ref(0), QRectF(300, 300, 50, 50), Rgb{0, 0, 0}, QString());
        }));
        QTRY_VERIFY(still_drawn());

        // and undo, redo and a rolled-back edit
        s.model.undo();
        QTRY_VERIFY(still_drawn());
        s.model.redo();
        QTRY_VERIFY(still_drawn());
        QVERIFY(!s.model.edit(QStringLiteral("Bozuk"), DocumentChange::on_pages({0}), [&] {
            mupdf::delete_annot(s.model.page_ref(0), ink);
            throw UserError(QStringLiteral("olmadı"));
        }));
        QTRY_VERIFY(still_drawn());
    }
};

KORVANA_TEST_MAIN(TestDocumentChanges)
#include "test_document_changes.moc"
