// The optimized save: a smaller copy of the current document written to a new file, checked by
// reading it back before it takes its name. The open document is not touched.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "commands/job_progress.h"
#include "company.h"
#include "dialogs/save_options_dialog.h"
#include "document/atomic_write.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/document_io.h"
#include "operations/compare.h"
#include "operations/compress.h"
#include "operations/metadata.h"
#include "operations/redaction.h"
#include "shell/document_tab.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSpinBox>

#include <optional>

namespace {

QStringList page_texts(pdf_document* doc)
{
    QStringList texts;
    for (int i = 0, n = mupdf::count_pages(doc); i < n; ++i)
        texts << operations::page_plain_text(doc, i);
    return texts;
}

// Refuses a written file that does not open with `password`, or whose pages or their text
// differ from `expected`: recompression may change pictures, never what a page says.
void verify_written(const QString& temp_path, const QStringList& expected, const std::optional<QString>& password)
{
    QFile file(temp_path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Yazılan dosya doğrulanamadı:\n%1").arg(file_error_text(file)));
    QStringList texts;
    try {
        mupdf::Document written = mupdf::open_pdf(file.readAll());
        if (mupdf::needs_password(written.get()) && (!password || mupdf::authenticate(written.get(), *password) == 0))
            throw UserError(QStringLiteral("Optimize edilmiş dosya parolayla açılamadı; dosya yazılmadı."));
        texts = page_texts(written.get());
    } catch (const mupdf::Error& e) {
        qWarning("optimized file not opened: %s", e.what());
        throw UserError(QStringLiteral("Optimize edilmiş dosya açılamadı; dosya yazılmadı: %1").arg(error_text(e)));
    }
    if (texts.size() != expected.size())
        throw UserError(QStringLiteral("Optimize edilmiş dosyanın sayfa sayısı tutmuyor (%1 / %2); dosya yazılmadı.")
                            .arg(texts.size())
                            .arg(expected.size()));
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i] != expected[i])
            throw UserError(QStringLiteral("Optimize edilmiş dosyada %1. sayfanın metni farklı çıktı; dosya yazılmadı.")
                                .arg(i + 1));
}

} // namespace

void MainWindow::save_optimized()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    PdfDocument* model = tab->model;
    // The optimized copy is written anew, never appended to the signed file.
    if (!confirm_breaking_signatures(model))
        return;

    struct Choice {
        bool images, gray, subset, clean, remove_annots, scrub;
        int dpi, quality;
    } options{};
    {
        SaveOptionsDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        options = {dialog.images->isChecked(), dialog.gray->isChecked(), dialog.subset->isChecked(),
                   dialog.clean->isChecked(), dialog.remove_annots->isChecked(),
                   dialog.scrub->isChecked(), dialog.dpi->value(), dialog.quality->value()};
    }

    const QFileInfo source(model->path() ? *model->path() : model->title());
    QString proposed = source.completeBaseName() + QStringLiteral("_optimize.pdf");
    if (model->path())
        proposed = source.dir().filePath(proposed);
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Optimize edilmiş PDF"), proposed,
                                                      QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;

    // The worker works on a copy of its own, so that the document stays free for the view.
    const QByteArray snapshot = model->snapshot();
    const qint64 before = snapshot.size();
    const std::optional<EncryptionRecord> encryption = model->encryption();
    // The file's own encryption is kept as a save keeps it, also where it asked for no password.
    const auto protection = std::make_shared<CarriedProtection>(model->protection());
    std::optional<QString> password = model->password();
    if (encryption)
        password = encryption->user_pw.isEmpty() ? encryption->owner_pw : encryption->user_pw;
    const QString target = QFileInfo(path).absoluteFilePath();
    const std::optional<atomic_write::FileIdentity> old_target = atomic_write::file_identity(target);

    std::optional<QByteArray> written;
    try {
        written = run_with_progress(
            this, model, QStringLiteral("Optimize ediliyor…"), 0, [=](jobs::JobControl& control) {
                // A plain copy that carries the open document's protection into its own writes.
                PdfDocument copy(QString(), snapshot);
                copy.take_protection(std::move(*protection));
                pdf_document* doc = copy.doc();

                if (options.remove_annots)
                    operations::remove_all_annotations(doc);
                // What every page must still say once written; removed annotations took their text.
                const QStringList expected = page_texts(doc);
                control.check();
                if (options.scrub)
                    operations::sanitize(doc);
                if (options.images)
                    operations::compress(doc, options.dpi + 10, options.dpi, options.quality, options.gray);
                else if (options.subset)
                    operations::subset_fonts(doc);
                control.check();

                try {
                    if (!mupdf::info_entry(doc, "Creator") && !mupdf::declares_pdfa(doc))
                        mupdf::set_info_entry(doc, "Creator", company::PRODUCT + QStringLiteral(" (")
                                                                  + company::WEBSITE_LABEL + QLatin1Char(')'));
                } catch (const std::exception&) {
                    // a courtesy only, as in a normal save
                }

                mupdf::WriteOptions strongest;
                strongest.garbage = 4;
                strongest.deflate = true;
                strongest.clean = options.clean;
                strongest.deflate_images = true;
                strongest.deflate_fonts = true;
                QByteArray bytes = copy.build_bytes(strongest);
                control.check();
                atomic_write::write_file(target, bytes, [&](const QString& temp) {
                    verify_written(temp, expected, password);
                    // The last moment a cancel still leaves the target as it was.
                    control.check();
                });
                return bytes;
            });
    } catch (const std::exception& e) {
        error(e);
        return;
    }
    if (!written) {
        // A cancel that came after the copy took its name cannot take it back; say so.
        if (atomic_write::file_identity(target).has_value()
            && (!old_target || !old_target->same_state(*atomic_write::file_identity(target))))
            message(QStringLiteral("İptal edildi; optimize edilmiş dosya o sırada zaten yazılmıştı: %1").arg(path));
        return;
    }
    const qint64 size = written->size();

    qint64 orig = before;
    if (model->path() && QFileInfo::exists(*model->path()))
        orig = QFileInfo(*model->path()).size();
    const double gain = orig != 0 ? (1.0 - double(size) / double(orig)) * 100.0 : 0.0;
    const QString text = QStringLiteral("Kaydedildi: %1\n\nÖnce: %2 KB\nSonra: %3 KB\nKazanç: %%4\n\nYeni dosya açılsın mı?")
                             .arg(path)
                             .arg(orig / 1024.0, 0, 'f', 1)
                             .arg(size / 1024.0, 0, 'f', 1)
                             .arg(gain, 0, 'f', 1);
    if (QMessageBox::question(this, QStringLiteral("Optimize edildi"), text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        open_file(path);
}

void register_optimize_commands(MainWindow& w, ActionTable& table)
{
    table.add("file.save_optimized", QStringLiteral("Optimize et / sıkıştır ve kaydet…"), [&w] { w.save_optimized(); },
              {}, QStringLiteral("compress"));
}
