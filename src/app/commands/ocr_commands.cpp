// Text recognition of the current document: its pages read by Tesseract on a worker thread,
// the window kept alive under a progress dialog, the result one undoable step.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "commands/job_progress.h"
#include "dialogs/ocr_dialog.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "jobs/job_runner.h"
#include "mupdf/document_io.h"
#include "operations/ocr.h"
#include "operations/page_ranges.h"
#include "shell/document_tab.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <memory>
#include <optional>

namespace {

// How to get Tesseract's language data on the system the editor runs on.
QString tesseract_help()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Tesseract OCR bulunamadı.\n\n"
                          "1) https://github.com/UB-Mannheim/tesseract/wiki adresinden Tesseract'ı kurun "
                          "(Türkçe dil paketini seçin).\n"
                          "2) TESSDATA_PREFIX ortam değişkenini tessdata klasörüne ayarlayın\n"
                          "(ör. C:\\Program Files\\Tesseract-OCR\\tessdata).\n"
                          "3) Uygulamayı yeniden başlatın.");
#else
    return QStringLiteral("Tesseract OCR bulunamadı.\n\n"
                          "1) Tesseract'ı Türkçe ve İngilizce dil paketleriyle kurun:\n"
                          "sudo apt install tesseract-ocr tesseract-ocr-tur tesseract-ocr-eng\n"
                          "2) Dil verisi başka bir klasördeyse TESSDATA_PREFIX ortam değişkenini o tessdata "
                          "klasörüne ayarlayın\n"
                          "(ör. /usr/share/tesseract-ocr/5/tessdata).\n"
                          "3) Uygulamayı yeniden başlatın.");
#endif
}

} // namespace

void MainWindow::ocr()
{
    _with_tab([this](DocumentTab* tab) {
        if (!operations::tesseract_available()) {
            QMessageBox::warning(this, QStringLiteral("OCR"), tesseract_help());
            return;
        }
        PdfDocument* model = tab->model;
        // The recognised document replaces this one whole; the signed file could not be appended to.
        if (!confirm_breaking_signatures(model))
            return;
        model->allow_breaking_signatures();
        const int count = model->page_count();
        operations::PageList pages;
        QString language;
        int dpi = 0;
        bool include_text_pages = false;
        bool rerender = false;
        {
            // Gone before the work starts: what follows may show boxes of its own.
            OcrDialog dialog(this, count);
            if (dialog.exec() != QDialog::Accepted)
                return;
            pages = operations::parse_ranges(dialog.pages->text(), count);
            language = dialog.lang->text().trimmed();
            dpi = dialog.dpi->value();
            include_text_pages = dialog.include_text_pages->isChecked();
            rerender = dialog.rerender->isChecked();
        }
        if (pages.isEmpty())
            return;
        // The worker reads a copy of its own, so that the document stays free for the view.
        const QByteArray snapshot = model->snapshot();

        auto report = std::make_shared<operations::OcrReport>();
        const std::optional<QByteArray> made = run_with_progress(
            this, model, QStringLiteral("OCR yapılıyor…"), count, [=](jobs::JobControl& control) {
                const mupdf::Document copy = mupdf::open_pdf(snapshot);
                operations::OcrOptions options;
                options.include_text_pages = include_text_pages;
                options.rerender = rerender;
                options.stop = [&control] { return control.cancelled(); };
                const mupdf::Document result = operations::ocr_document(
                    copy.get(), pages, language, dpi,
                    [&control](int done, int total) {
                        control.set_progress(done, total);
                        return !control.cancelled();
                    },
                    options, report.get());
                control.check();
                return mupdf::write_pdf(result.get(), mupdf::compacting());
            });
        if (!made)
            return;
        const QString summary = operations::ocr_summary(*report);
        if (report->recognised == 0) {
            // Nothing gained text: no step for the history, and the user learns why.
            QMessageBox::information(this, QStringLiteral("OCR"), summary + QLatin1Char('.'));
            return;
        }
        model->replace_document(mupdf::open_pdf(*made), QStringLiteral("OCR"));
        message(QStringLiteral("OCR tamamlandı: %1.").arg(summary));
    });
}

void register_ocr_commands(MainWindow& w, ActionTable& table)
{
    table.add("document.ocr", QStringLiteral("Metin tanıma (OCR)…"), [&w] { w.ocr(); }, {}, QStringLiteral("ocr"));
}
