// The edit transaction and the undo history on real documents: edits through the model,
// rolled back on failure, announced with what they touched, undone and redone; undo steps that
// cost what changed rather than the whole file; the saved state followed through undo.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/links.h"
#include "mupdf/objects.h"
#include "mupdf/page_copy.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "mupdf/text_export.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

QString page_text(PdfDocument& model, int index)
{
    return mupdf::page_plain_text(model.page_ref(index));
}

// Redaction marks count as annotations here and links do not. The first test relies on both:
// deleting one annotation, adding a link and adding a mark leaves the number as it was.
int annot_count(PdfDocument& model, int pno)
{
    return int(mupdf::page_annots(model.page_ref(pno)).size());
}

// A scanned-like document: every page one incompressible grey image of `kb` kilobytes.
QByteArray scanned_pdf(int pages, int kb)
{
    const mupdf::Document doc = mupdf::new_pdf();
    QRandomGenerator random(7);
    for (int p = 0; p < pages; ++p) {
        QByteArray pixels(kb * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(pixels.data()), pixels.size() / 4);
        const int image = mupdf::add_stream(doc.get(),
                                            "<< /Type /XObject /Subtype /Image /Width 1024 /Height " + QByteArray::number(kb)
                                                + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                                            pixels);
        const int contents = mupdf::add_stream(doc.get(), "<< >>", "q 595 0 0 842 0 0 cm /Im0 Do Q");
        mupdf::append_blank_page(doc.get(), 595, 842);
        const mupdf::PathStart page = mupdf::from_page(p);
        mupdf::set_value(doc.get(), page, "Resources", "<< /XObject << /Im0 " + QByteArray::number(image) + " 0 R >> >>");
        mupdf::set_value(doc.get(), page, "Contents", QByteArray::number(contents) + " 0 R");
    }
    return mupdf::write_pdf(doc.get(), mupdf::WriteOptions{});
}

// Adds the mark straight to the document and opens no undo step. The tests therefore call it
// inside model.edit, which records the step and announces the page. The text under the mark stays
// until redactions are applied.
void mark(PdfDocument& model, int pno, const QRectF& rect)
{
    mupdf::add_redaction_mark(model.page_ref(pno), rect, Rgb{0, 0, 0}, QString());
}

void add_link(PdfDocument& model, int pno, const char* uri)
{
    mupdf::add_uri_link(model.page_ref(pno), QRectF(QPointF(50, 50), QPointF(150, 70)), QString::fromUtf8(uri));
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void edits_on_the_document_undo_and_redo()
    {
        // annotations, links, redaction marks and page deletion, each one step through the
        // transaction, on a real file with annotations of its own
        CORPUS_FILE(file, QStringLiteral("annotated_pdf.pdf"));
        PdfDocument model(file);
        const int annots = annot_count(model, 0);
        QVERIFY(annots > 1);
        QSignalSpy changed(&model, &PdfDocument::changed);
        QSignalSpy pages(&model, &PdfDocument::pagesChanged);
        QSignalSpy reloaded(&model, &PdfDocument::reloaded);

        const int first = mupdf::page_annots(model.page_ref(0)).front().xref;
        QVERIFY(model.edit(QStringLiteral("Açıklamayı sil"), DocumentChange::on_pages({0}),
                           [&] { mupdf::delete_annot(model.page_ref(0), first); }));
        QVERIFY(model.edit(QStringLiteral("Bağlantı ekle"), DocumentChange::on_pages({0}),
                           [&] { add_link(model, 0, "https://example.com/"); }));
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}),
                           [&] { mark(model, 0, QRectF(100, 100, 50, 20)); }));
        QCOMPARE(annot_count(model, 0), annots); // one gone, one redaction mark more
        QCOMPARE(int(mupdf::page_links(model.page_ref(0)).size()), 1);
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1);
        QCOMPARE(pages.count(), 3);
        QCOMPARE(reloaded.count(), 0);

        // undoing content changes announces the page, not a rebuild of everything
        model.undo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 0);
        QCOMPARE(pages.count(), 4);
        QCOMPARE(pages.last().first().value<QList<int>>(), QList<int>{0});
        QCOMPARE(reloaded.count(), 0);
        model.undo();
        QCOMPARE(int(mupdf::page_links(model.page_ref(0)).size()), 0);
        model.undo();
        QCOMPARE(annot_count(model, 0), annots);
        QVERIFY(!model.can_undo());
        QVERIFY(!model.modified()); // back where the file was

        model.redo();
        model.redo();
        model.redo();
        QCOMPARE(annot_count(model, 0), annots);
        QCOMPARE(int(mupdf::page_links(model.page_ref(0)).size()), 1);
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1);
        QVERIFY(!model.can_redo());
        QCOMPARE(changed.count(), 9);
    }

    void restored_states_read_in_other_readers()
    {
        // a TeX file: marked, a page deleted, the deletion undone; what is saved then is the
        // marked four-page document for poppler and qpdf as for MuPDF
        CORPUS_FILE(file, QStringLiteral("pdflatex-4-pages.pdf"));
        QTemporaryDir dir;
        const QString after_path = dir.filePath("sonra.pdf");
        PdfDocument model(file);
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({1}), [&] { mark(model, 1, {100, 100, 50, 20}); }));
        QVERIFY(model.edit(QStringLiteral("Sayfa sil"), DocumentChange::structure(), [&] {
            mupdf::delete_page_range(model.doc(), 0, 1);
        }));
        model.undo();
        const QByteArray saved = model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        fixtures::write_file(after_path, saved);
        QCOMPARE(fixtures::run_tool("pdftotext", {after_path, "-"}), fixtures::run_tool("pdftotext", {file, "-"}));
        QVERIFY(!fixtures::poppler_render(saved, 4).isNull());
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(1)).size()), 1);
    }

    void page_tree_changes_rebuild()
    {
        PdfDocument model(QString(), fixtures::make_pdf(3));
        QSignalSpy reloaded(&model, &PdfDocument::reloaded);
        model.page_ref(2); // held before the change: must not come back as a stale page
        QVERIFY(model.edit(QStringLiteral("Sayfa sil"), DocumentChange::structure(), [&] {
            mupdf::delete_page_range(model.doc(), 0, 1);
        }));
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(model.page_count(), 2);
        QVERIFY(page_text(model, 0).contains(QStringLiteral("Sayfa 2")));
        QVERIFY(page_text(model, 1).contains(QStringLiteral("Sayfa 3")));
        model.undo();
        QCOMPARE(reloaded.count(), 2);
        QCOMPARE(model.page_count(), 3);
        QVERIFY(page_text(model, 0).contains(QStringLiteral("Sayfa 1")));
        QVERIFY(page_text(model, 2).contains(QStringLiteral("Sayfa 3")));
    }

    void failed_edit_rolls_back()
    {
        PdfDocument model(QString(), fixtures::make_pdf(2));
        QVERIFY(model.edit(QStringLiteral("İlk"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {10, 10, 20, 20}); }));
        QSignalSpy failed(&model, &PdfDocument::editFailed);
        QSignalSpy pages(&model, &PdfDocument::pagesChanged);
        const EditResult result = model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({1}), [&] {
            mark(model, 1, {10, 10, 20, 20});
            throw mupdf::Error(FZ_ERROR_GENERIC, "invalid key in dict"); // fails half-way
        });
        QVERIFY(!result);
        const QString reason = QStringLiteral("Karala yapılamadı: Belge bozuk ya da okunamayan bir yapı içeriyor.");
        QCOMPARE(result.failure, std::optional<QString>(reason));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), reason);
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(1)).size()), 0); // the half-made mark is gone
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1); // the earlier step stays
        QCOMPARE(int(model.undo_history().size()), 1);
        QCOMPARE(model.undo_label(), QStringLiteral("İlk"));
        QCOMPARE(pages.count(), 1); // the touched page is shown again
        model.undo();
        QVERIFY(!model.modified());
    }

    void saved_state_is_followed()
    {
        QTemporaryDir dir;
        PdfDocument model(QString(), fixtures::make_pdf(2));
        QSignalSpy flags(&model, &PdfDocument::modifiedChanged);
        QVERIFY(model.edit(QStringLiteral("A"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {10, 10, 20, 20}); }));
        model.save(dir.filePath("kayıt.pdf"));
        QVERIFY(model.edit(QStringLiteral("B"), DocumentChange::on_pages({1}), [&] { mark(model, 1, {10, 10, 20, 20}); }));
        QVERIFY(model.modified());
        model.undo(); // back to what is on disk
        QVERIFY(!model.modified());
        model.undo(); // before the save
        QVERIFY(model.modified());
        model.redo();
        QVERIFY(!model.modified());
        model.redo();
        QVERIFY(model.modified());
        // Changes of the flag: edit A sets it (1), the save clears it (2), edit B sets it (3),
        // undo reaches the saved state (4), undo goes past it (5), redo returns to it (6), redo
        // leaves it (7).
        QCOMPARE(flags.count(), 7);

        // a change made outside the history leaves no state saved
        model.undo();
        // The model stands at the saved state here. The redo and undo below come back to the same
        // place in the history, but it no longer counts as saved.
        model.set_modified(true);
        model.redo();
        model.undo();
        QVERIFY(model.modified());
    }

    void undo_steps_cost_what_changed()
    {
        // a 4 MB scanned document: one small edit must not copy the file
        const QByteArray scan = scanned_pdf(4, 1024);
        // The raw pixels alone are 4 × 1,048,576 = 4,194,304 bytes; the limit of 4,096,000 leaves
        // a little room and still fails if the images had been compressed away.
        QVERIFY(scan.size() > 4 * 1000 * 1024);
        PdfDocument model(QString(), scan);
        for (int i = 0; i < 3; ++i)
            QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({i}), [&] { mark(model, i, {10, 10, 20, 20}); }));
        // One page image takes 1 MB, so a step that copied even a single one would be far over the
        // 64 KB allowed.
        for (const HistoryEntry& e : model.undo_history())
            QVERIFY2(e.bytes() < 64 * 1024, qPrintable(QString::number(e.bytes())));
        model.undo();
        model.undo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1);
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(1)).size()), 0);
        model.redo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(1)).size()), 1);
        // what the user sees after undo is what is saved
        const QByteArray saved = model.build_bytes();
        mupdf::Document reopened = mupdf::open_pdf(saved);
        QCOMPARE(mupdf::count_pages(reopened.get()), 4);
    }

    void long_values_come_back_on_undo()
    {
        // values longer than the parser's buffers, small (256 bytes) and large (64 KiB): the
        // states undo returns to are parsed back from their text
        PdfDocument model(QString(), fixtures::make_pdf(1));
        const QString subject = QStringLiteral("Çok uzun bir konu. ").repeated(20);
        const QString keywords = QStringLiteral("anahtar ").repeated(10000);
        QVERIFY(model.edit(QStringLiteral("Konu"), DocumentChange::of(ChangeFlag::DOCUMENT), [&] {
            mupdf::set_info_entry(model.doc(), "Subject", subject);
            mupdf::set_info_entry(model.doc(), "Keywords", keywords);
        }));
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {5, 5, 9, 9}); }));
        model.undo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 0);
        QCOMPARE(mupdf::info_entry(model.doc(), "Subject").value_or(QString()), subject);
        QCOMPARE(mupdf::info_entry(model.doc(), "Keywords").value_or(QString()), keywords);
    }

    void encrypted_and_replaced_documents()
    {
        // the history of an encrypted file rebuilds from the file and its password
        PdfDocument locked(QString(), fixtures::make_encrypted_pdf(2, QStringLiteral("açık"), QStringLiteral("sahip"), 0),
                           QStringLiteral("açık"));
        QVERIFY(locked.edit(QStringLiteral("Karala"), DocumentChange::on_pages({1}), [&] { mark(locked, 1, {5, 5, 9, 9}); }));
        locked.undo();
        QCOMPARE(int(mupdf::redaction_marks(locked.page_ref(1)).size()), 0);
        locked.redo();
        QCOMPARE(int(mupdf::redaction_marks(locked.page_ref(1)).size()), 1);

        // a replaced document is a new base; steps on both sides of it undo
        PdfDocument model(QString(), fixtures::make_pdf(1));
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {5, 5, 9, 9}); }));
        model.replace_document(mupdf::open_pdf(fixtures::make_pdf(3)), QStringLiteral("Birleştir"));
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({2}), [&] { mark(model, 2, {5, 5, 9, 9}); }));
        model.undo();
        QCOMPARE(model.page_count(), 3);
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(2)).size()), 0);
        model.undo();
        QCOMPARE(model.page_count(), 1);
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1);
        model.redo();
        model.redo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(2)).size()), 1);
    }

    void empty_names_survive_undo_and_redo()
    {
        // an edited object keeps its empty-name key and the empty names in its array through
        // the text the history holds it as
        const QByteArray pdf = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /Odd 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "<< / 2 0 R /List [/ 1 / true] >>"});
        PdfDocument model(QString(), pdf);
        QVERIFY(model.edit(QStringLiteral("Değiştir"), DocumentChange::of(ChangeFlag::DOCUMENT), [&] {
            mupdf::set_value(model.doc(), mupdf::from_object(4), "N", "7");
        }));
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {5, 5, 9, 9}); }));
        const auto check = [&](const char* when) {
            // "Root/Odd/" ends in the empty key
            pdf_document* d = model.doc();
            const mupdf::PathStart trailer = mupdf::from_trailer();
            const std::vector<int> read{
                mupdf::value_object(d, trailer, "Root/Odd/"),
                mupdf::value_length(d, trailer, "Root/Odd"),
                mupdf::value_length(d, trailer, "Root/Odd/List"),
                mupdf::value_string(d, trailer, "Root/Odd/List/0") == QString(),
                int(mupdf::value_number(d, trailer, "Root/Odd/List/1").value_or(0)),
                mupdf::value_string(d, trailer, "Root/Odd/List/2") == QString(),
                mupdf::value_text(d, trailer, "Root/Odd/List/3") == QByteArray("true"),
                int(mupdf::value_number(d, trailer, "Root/Odd/N").value_or(0)),
            };
            const std::vector<int> expected{2, 3, 4, 1, 1, 1, 1, 7};
            QVERIFY2(read == expected, when);
        };
        model.undo();
        check("undone");
        model.undo();
        model.redo();
        check("redone");
        // the copy that stands in for unsaved work is built from the same text
        mupdf::Document copy = mupdf::open_pdf(PdfDocument::write_detached(model.detached_state()));
        QCOMPARE(mupdf::value_object(copy.get(), mupdf::from_trailer(), "Root/Odd/"), 2);
    }

    void edit_runs_again_when_the_file_is_repaired_under_it()
    {
        // MuPDF repairs the file in the middle of a change (as when the change reads a broken
        // object), taking back the earlier edit and half of this one: both come back
        PdfDocument model(QString(), fixtures::make_pdf(2));
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {5, 5, 9, 9}); }));
        int runs = 0;
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({1}), [&] {
            mark(model, 1, {5, 5, 9, 9});
            if (runs++ == 0)
                mupdf::rebuild_table(model.doc());
        }));
        QCOMPARE(runs, 2);
        const mupdf::Document saved = mupdf::open_pdf(model.build_bytes());
        for (int page = 0; page < 2; ++page)
            QCOMPARE(int(mupdf::redaction_marks(mupdf::load_page(saved.get(), page).get()).size()), 1);
        model.undo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1);
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(1)).size()), 0);
    }

    void repaired_file_keeps_whole_snapshots()
    {
        // a file without a usable cross-reference table: MuPDF repairs it on opening and then
        // no longer keeps edits apart from the file
        QByteArray broken = fixtures::make_pdf(2);
        // replace changes each occurrence, so the startxref keyword is spoiled along with the
        // table's own. The new word is as long as the old one, which leaves the byte offsets of
        // the objects as they were.
        broken.replace("xref", "xxxx");
        PdfDocument model(QString(), broken);
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {5, 5, 9, 9}); }));
        // The step carries no separate set of changes, yet undo and redo must give the same
        // results as for an intact file.
        QVERIFY(!model.undo_history().back().changes);
        model.undo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 0);
        model.redo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1);
    }
};

// The test class is declared in a .cpp file, so its generated moc code has to be included here,
// after the class.
KORVANA_TEST_MAIN(TestHistory)
#include "test_history.moc"
