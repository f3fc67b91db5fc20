// The edit transaction and the undo history on real documents: edits through the model,
// rolled back on failure, announced with what they touched, undone and redone; undo steps that
// cost what changed rather than the whole file; the saved state followed through undo.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/links.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

QString page_text(PdfDocument& model, int index)
{
    fz_page* p = model.page_ref(index);
    fz_buffer* buf = nullptr;
    mupdf::guarded([&](fz_context* c) { buf = fz_new_buffer_from_page(c, p, nullptr); });
    mupdf::Buffer holder(buf);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(mupdf::ctx(), buf, &data);
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(n));
}

int annot_count(PdfDocument& model, int pno)
{
    return int(mupdf::page_annots(model.page_ref(pno)).size());
}

// A scanned-like document: every page one incompressible grey image of `kb` kilobytes.
QByteArray scanned_pdf(int pages, int kb)
{
    pdf_document* doc = nullptr;
    mupdf::guarded([&](fz_context* c) { doc = pdf_create_document(c); });
    mupdf::Document held(doc);
    QRandomGenerator random(7);
    for (int p = 0; p < pages; ++p) {
        QByteArray pixels(kb * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(pixels.data()), pixels.size() / 4);
        const auto* data = reinterpret_cast<const unsigned char*>(pixels.constData());
        const size_t size = size_t(pixels.size());
        const int w = 1024;
        const int h = kb;
        mupdf::guarded([&](fz_context* c) {
            fz_buffer* img = fz_new_buffer_from_copied_data(c, data, size);
            pdf_obj* dict = pdf_new_dict(c, doc, 6);
            pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Image));
            pdf_dict_put_int(c, dict, PDF_NAME(Width), w);
            pdf_dict_put_int(c, dict, PDF_NAME(Height), h);
            pdf_dict_put(c, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
            pdf_dict_put_int(c, dict, PDF_NAME(BitsPerComponent), 8);
            pdf_obj* ref = pdf_add_stream(c, doc, img, dict, 0);
            pdf_obj* res = pdf_new_dict(c, doc, 1);
            pdf_obj* xobjects = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
            pdf_dict_puts(c, xobjects, "Im0", ref);
            fz_buffer* contents = fz_new_buffer_from_copied_data(
                c, reinterpret_cast<const unsigned char*>("q 595 0 0 842 0 0 cm /Im0 Do Q"), 30);
            pdf_obj* page = pdf_add_page(c, doc, fz_make_rect(0, 0, 595, 842), 0, res, contents);
            pdf_insert_page(c, doc, -1, page);
            pdf_drop_obj(c, page);
            fz_drop_buffer(c, contents);
            pdf_drop_obj(c, res);
            pdf_drop_obj(c, ref);
            pdf_drop_obj(c, dict);
            fz_drop_buffer(c, img);
        });
    }
    return mupdf::write_pdf(doc, mupdf::WriteOptions{});
}

void mark(PdfDocument& model, int pno, const QRectF& rect)
{
    mupdf::add_redaction_mark(model.page_ref(pno), rect, Rgb{0, 0, 0}, QString());
}

void add_link(PdfDocument& model, int pno, const char* uri)
{
    pdf_page* page = mupdf::require_pdf_page(model.page_ref(pno));
    mupdf::guarded([&](fz_context* c) {
        fz_link* link = pdf_create_link(c, page, fz_make_rect(50, 50, 150, 70), uri);
        fz_drop_link(c, link);
    });
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void edits_on_the_document_undo_and_redo()
    {
        // annotations, links, redaction marks and page deletion, each one step through the
        // transaction, on a real file with annotations of its own
        const QString file = fixtures::corpus(QStringLiteral("annotated_pdf.pdf"));
        if (file.isEmpty())
            QSKIP("the sample folder is not beside the project");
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
        const QString file = fixtures::corpus(QStringLiteral("pdflatex-4-pages.pdf"));
        if (file.isEmpty())
            QSKIP("the sample folder is not beside the project");
        QTemporaryDir dir;
        const QString after_path = dir.filePath("sonra.pdf");
        PdfDocument model(file);
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({1}), [&] { mark(model, 1, {100, 100, 50, 20}); }));
        QVERIFY(model.edit(QStringLiteral("Sayfa sil"), DocumentChange::structure(), [&] {
            pdf_document* doc = model.doc();
            mupdf::guarded([&](fz_context* c) { pdf_delete_page(c, doc, 0); });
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
            pdf_document* doc = model.doc();
            mupdf::guarded([&](fz_context* c) { pdf_delete_page(c, doc, 0); });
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
        QCOMPARE(flags.count(), 7);

        // a change made outside the history leaves no state saved
        model.undo();
        model.set_modified(true);
        model.redo();
        model.undo();
        QVERIFY(model.modified());
    }

    void undo_steps_cost_what_changed()
    {
        // a 4 MB scanned document: one small edit must not copy the file
        const QByteArray scan = scanned_pdf(4, 1024);
        QVERIFY(scan.size() > 4 * 1000 * 1024);
        PdfDocument model(QString(), scan);
        for (int i = 0; i < 3; ++i)
            QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({i}), [&] { mark(model, i, {10, 10, 20, 20}); }));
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
            mupdf::guarded([&](fz_context* c) {
                pdf_obj* obj = pdf_load_object(c, model.doc(), 4);
                pdf_dict_put_int(c, obj, PDF_NAME(N), 7);
                pdf_drop_obj(c, obj);
            });
        }));
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {5, 5, 9, 9}); }));
        const auto check = [&](const char* when) {
            int read[8] = {};
            mupdf::guarded([&](fz_context* c) {
                pdf_obj* obj = pdf_load_object(c, model.doc(), 4);
                pdf_obj* list = pdf_dict_gets(c, obj, "List");
                read[0] = pdf_to_num(c, pdf_dict_gets(c, obj, ""));
                read[1] = pdf_dict_len(c, obj);
                read[2] = pdf_array_len(c, list);
                read[3] = pdf_is_name(c, pdf_array_get(c, list, 0)) && !*pdf_to_name(c, pdf_array_get(c, list, 0));
                read[4] = pdf_to_int(c, pdf_array_get(c, list, 1));
                read[5] = pdf_is_name(c, pdf_array_get(c, list, 2)) && !*pdf_to_name(c, pdf_array_get(c, list, 2));
                read[6] = pdf_is_bool(c, pdf_array_get(c, list, 3)) && pdf_to_bool(c, pdf_array_get(c, list, 3));
                read[7] = pdf_dict_get_int(c, obj, PDF_NAME(N));
                pdf_drop_obj(c, obj);
            });
            const std::vector<int> expected{2, 3, 4, 1, 1, 1, 1, 7};
            QVERIFY2(std::vector<int>(read, read + 8) == expected, when);
        };
        model.undo();
        check("undone");
        model.undo();
        model.redo();
        check("redone");
        // the copy that stands in for unsaved work is built from the same text
        mupdf::Document copy = mupdf::open_pdf(PdfDocument::write_detached(model.detached_state()));
        int ref = 0;
        mupdf::guarded([&](fz_context* c) {
            ref = pdf_to_num(c, pdf_dict_gets(c, pdf_dict_gets(c, pdf_trailer(c, copy.get()), "Root"), "Odd"));
            pdf_obj* obj = pdf_load_object(c, copy.get(), ref);
            ref = pdf_to_num(c, pdf_dict_gets(c, obj, ""));
            pdf_drop_obj(c, obj);
        });
        QCOMPARE(ref, 2);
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
                mupdf::guarded([&](fz_context* c) { pdf_repair_xref(c, model.doc()); });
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
        broken.replace("xref", "xxxx");
        PdfDocument model(QString(), broken);
        QVERIFY(model.edit(QStringLiteral("Karala"), DocumentChange::on_pages({0}), [&] { mark(model, 0, {5, 5, 9, 9}); }));
        QVERIFY(!model.undo_history().back().changes);
        model.undo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 0);
        model.redo();
        QCOMPARE(int(mupdf::redaction_marks(model.page_ref(0)).size()), 1);
    }
};

KORVANA_TEST_MAIN(TestHistory)
#include "test_history.moc"
