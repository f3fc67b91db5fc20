// Document-wide properties of the current document: its information entries, language and
// opening view (an undoable step), and the password protection applied at the next save.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/metadata_dialog.h"
#include "dialogs/security_dialog.h"
#include "document/pdf_document.h"
#include "operations/metadata.h"
#include "shell/document_tab.h"

#include <QDateTime>

#include <iostream>

void MainWindow::metadata()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        MetadataDialog dialog(this, model->doc());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const MetadataValues v = dialog.values();
        // Hidden data removed by an appended revision would still be in the file before it.
        if (v.scrub) {
            if (!confirm_breaking_signatures(model))
                return;
            model->require_rewrite();
            model->allow_breaking_signatures();
        }
        const bool done = model->edit(QStringLiteral("Meta veri"), DocumentChange::structure(), [&] {
            pdf_document* doc = model->doc();
            if (v.scrub)
                operations::sanitize(doc);
            operations::Metadata info = operations::metadata(doc);
            for (const auto& [key, text] : v.info)
                info[key] = text;
            // the document changes now; a reader showing the modification date should say so
            info[QStringLiteral("modDate")] = operations::pdf_date(QDateTime::currentDateTime());
            operations::set_metadata(doc, info);
            try {
                if (!v.language.isEmpty())
                    operations::set_language(doc, v.language);
            } catch (const std::exception& e) {
                std::cerr << "Korvana: language not set: " << e.what() << std::endl;
            }
            try {
                if (!v.layout.isEmpty())
                    operations::set_page_layout(doc, v.layout);
                if (!v.mode.isEmpty())
                    operations::set_page_mode(doc, v.mode);
            } catch (const std::exception& e) {
                std::cerr << "Korvana: opening view not set: " << e.what() << std::endl;
            }
        });
        if (done)
            message(QStringLiteral("Meta veri güncellendi."));
    });
}

void MainWindow::security()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        SecurityDialog dialog(this, model->encryption());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const std::optional<EncryptionRecord> record = dialog.values();
        // Not a step of the history: protection belongs to the file, not to the pages.
        model->set_encryption(record);
        model->set_modified(true);
        message(record ? QStringLiteral("Parola koruması kaydetme sırasında uygulanacak.")
                       : QStringLiteral("Parola koruması kaldırılacak (kaydetme sırasında)."));
    });
}

void register_document_commands(MainWindow& w, ActionTable& table)
{
    table.add("document.metadata", QStringLiteral("Meta veri / özellikler…"), [&w] { w.metadata(); });
    table.add("document.security", QStringLiteral("Parola ve izinler…"), [&w] { w.security(); }, {},
              QStringLiteral("lock"));
}
