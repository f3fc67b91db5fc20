// Switching tools on the window's side: the file choices some tools need, then every view.

#include "shell/main_window.h"

#include "dialogs/signature_dialog.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QTabWidget>

namespace {

QString tool_hint(Tool tool)
{
    switch (tool) {
    case Tool::TEXT_EDIT: return QStringLiteral("Düzenlemek istediğiniz metne tıklayın.");
    case Tool::TEXT_ADD: return QStringLiteral("Metin eklemek istediğiniz yere tıklayın.");
    case Tool::TEXT_MOVE:
        return QStringLiteral("Metin bloğunu sürükleyerek taşıyın (Ctrl: tek satır, Shift: yatay/dikey sabitle).");
    case Tool::REDACT:
        return QStringLiteral("Karartılacak alanı çizin; ardından 'Karartmaları uygula' ile kalıcı hale getirin.");
    case Tool::CROP: return QStringLiteral("Korunacak alanı çizin.");
    case Tool::POLYGON: return QStringLiteral("Köşeler için tıklayın; çift tıklayarak bitirin.");
    case Tool::MEASURE: return QStringLiteral("Ölçmek için sürükleyin (Shift: açıyı sabitle).");
    case Tool::HIGHLIGHT: return QStringLiteral("Vurgulamak için metnin üzerinde sürükleyin.");
    case Tool::ERASER: return QStringLiteral("Silmek istediğiniz açıklamaya tıklayın.");
    case Tool::IMAGE_EDIT: return QStringLiteral("İşlem yapmak istediğiniz görsele tıklayın.");
    case Tool::IMAGE_MOVE:
        return QStringLiteral("İmzaya tıklayın: sürükleyerek taşıyın, köşelerden boyutlandırın, üstteki yuvarlak "
                              "tutamaçla döndürün (Shift: 15° adım). Oklar: kaydır, Ctrl+←→: döndür, Ctrl+↑↓: boyut.");
    default: return QString();
    }
}

} // namespace

Tool MainWindow::_current_tool() const
{
    for (const auto& [tool, action] : tool_actions)
        if (action->isChecked())
            return tool;
    return Tool::SELECT;
}

void MainWindow::set_tool(Tool tool)
{
    if (tool == Tool::IMAGE) {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Eklenecek görsel"), qsettings->value(QStringLiteral("last_img_dir")).toString(),
            IMAGE_FILTER);
        if (path.isEmpty()) {
            tool = Tool::SELECT;
        } else {
            qsettings->setValue(QStringLiteral("last_img_dir"), QFileInfo(path).absolutePath());
            settings->image_path = path;
            message(QStringLiteral("Görseli yerleştirmek için sayfada tıklayın veya bir alan çizin."));
        }
    } else if (tool == Tool::SIGNATURE) {
        SignatureDialog dialog(this, sig_dir);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        const QString path = dialog.result_path.value_or(QString());
        if (!accepted || path.isEmpty()) {
            tool = Tool::SELECT;
        } else {
            settings->signature_path = path;
            message(QStringLiteral("İmzayı yerleştirmek için sayfada tıklayın veya bir alan çizin."));
        }
    }

    tool_actions.at(tool)->setChecked(true);
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* tab = qobject_cast<DocumentTab*>(tabs->widget(i)))
            tab->view->set_tool(tool);
    const QString hint = tool_hint(tool);
    if (!hint.isEmpty())
        message(hint, 8000);
}
