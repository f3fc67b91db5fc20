// Switching tools on the window's side: the file choices some tools need, then every view.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/signature_dialog.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QTabWidget>

namespace {

// Describes the tools in one table and derives from it the action ids, the menu groups, the
// registered commands and the search for the active tool. The checked action in an exclusive group
// is the record of the current tool: set_tool checks it and _current_tool reads it back. set_tool
// first obtains the file that the image and signature tools need, stores it in the shared
// settings, then passes the tool to the view of every open tab. A new tool needs an entry in the
// table before it can be selected or given an id.
struct ToolEntry {
    Tool tool;
    // Turkish text in UTF-8, so it must be decoded with fromUtf8; the shortcut and the icon are
    // plain ASCII.
    const char* label;
    const char* shortcut;
    // Also the last part of the action id, so it must be unique in the table, and renaming an icon
    // changes the id.
    const char* icon;
};

// The tool actions in their menu groups; a separator follows every group.
const std::vector<std::vector<ToolEntry>> TOOL_GROUPS = {
    {{Tool::SELECT, "Seç / metin seç", "V", "select"},
     {Tool::HAND, "El (kaydır)", "H", "hand"},
     {Tool::ZOOM, "Yakınlaştırma alanı", "Z", "zoom"}},
    {{Tool::TEXT_ADD, "Metin ekle", "T", "text_add"},
     {Tool::TEXT_EDIT, "Mevcut metni düzenle", "E", "text_edit"},
     {Tool::TEXT_MOVE, "Metin taşı (blok / satır)", "B", "text_move"},
     {Tool::FREETEXT, "Metin kutusu (açıklama)", "", "freetext"}},
    {{Tool::HIGHLIGHT, "Vurgula", "U", "highlight"},
     {Tool::UNDERLINE, "Altını çiz", "", "underline"},
     {Tool::STRIKEOUT, "Üstünü çiz", "", "strikeout"},
     {Tool::SQUIGGLY, "Dalgalı altı çizgi", "", "squiggly"},
     {Tool::NOTE, "Yapışkan not", "N", "note"}},
    {{Tool::INK, "Serbest çizim (kalem)", "P", "ink"},
     {Tool::RECT, "Dikdörtgen", "R", "rect"},
     {Tool::ELLIPSE, "Elips", "O", "ellipse"},
     {Tool::LINE, "Çizgi", "L", "line"},
     {Tool::ARROW, "Ok", "A", "arrow"},
     {Tool::POLYGON, "Çokgen", "", "polygon"}},
    {{Tool::IMAGE, "Görsel ekle", "I", "image"},
     {Tool::SIGNATURE, "İmza ekle", "S", "signature"},
     {Tool::STAMP, "Damga", "", "stamp"},
     {Tool::IMAGE_MOVE, "İmza / görsel taşı, döndür, boyutlandır", "G", "image_move"},
     {Tool::IMAGE_EDIT, "Görsel düzenle (sil/değiştir/kaydet)", "", "image_edit"}},
    {{Tool::WHITEOUT, "Beyaz kapatma (silgi)", "W", "whiteout"},
     {Tool::REDACT, "Karartma (kalıcı redaksiyon)", "X", "redact"},
     {Tool::ERASER, "Açıklama silgisi", "D", "eraser"}},
    {{Tool::LINK, "Bağlantı ekle", "K", "link"},
     {Tool::FIELD_TEXT, "Form: metin alanı", "", "field_text"},
     {Tool::FIELD_CHECK, "Form: onay kutusu", "", "field_check"},
     {Tool::FIELD_COMBO, "Form: açılır liste", "", "field_combo"}},
    {{Tool::CROP, "Sayfa kırp", "C", "crop"},
     {Tool::MEASURE, "Ölçüm", "M", "measure"}},
};


// Tools not listed get an empty string, and set_tool then leaves the message alone. IMAGE and
// SIGNATURE are among these because set_tool has already shown their text once a file is chosen.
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
    // Asks the actions themselves, so no separate variable can drift from what the menu shows. The
    // group is exclusive, so the first checked entry is the only one.
    for (const auto& group : TOOL_GROUPS)
        for (const ToolEntry& entry : group)
            if (action(tool_action_id(entry.tool))->isChecked())
                return entry.tool;
    return Tool::SELECT;
}

// Runs for a menu choice and also when a view reports that its tool has finished, in which case it
// is called with SELECT.
void MainWindow::set_tool(Tool tool)
{
    if (tool == Tool::IMAGE) {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Eklenecek görsel"), qsettings->value(QStringLiteral("last_img_dir")).toString(),
            IMAGE_FILTER);
        if (path.isEmpty()) {
            // Without a file there is nothing to place, so the variable itself is changed and
            // everything below, from check mark to views, follows SELECT.
            tool = Tool::SELECT;
        } else {
            qsettings->setValue(QStringLiteral("last_img_dir"), QFileInfo(path).absolutePath());
            // Stored before the views are switched, so the path is already there when a view
            // receives the tool.
            settings->image_path = path;
            message(QStringLiteral("Görseli yerleştirmek için sayfada tıklayın veya bir alan çizin."));
        }
    } else if (tool == Tool::SIGNATURE) {
        SignatureDialog dialog(this, sig_dir);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        const QString path = dialog.result_path.value_or(QString());
        // An accepted dialog without a result path counts as cancelled.
        if (!accepted || path.isEmpty()) {
            tool = Tool::SELECT;
        } else {
            settings->signature_path = path;
            message(QStringLiteral("İmzayı yerleştirmek için sayfada tıklayın veya bir alan çizin."));
        }
    }

    // Needed when the call did not come from the action itself or when the tool fell back to
    // SELECT; the exclusive group unchecks the previous one.
    action(tool_action_id(tool))->setChecked(true);
    // All tabs get the tool, not just the current one, so changing tabs keeps it. Tabs opened
    // later receive it in _add_tab.
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* tab = qobject_cast<DocumentTab*>(tabs->widget(i)))
            tab->view->set_tool(tool);
    const QString hint = tool_hint(tool);
    if (!hint.isEmpty())
        message(hint, 8000);
}

// Joins a fixed prefix and the icon name: TEXT_ADD has the icon text_add and gives tool.text_add.
// Registration and lookup both use this function, so their ids agree.
QString tool_action_id(Tool tool)
{
    for (const auto& group : TOOL_GROUPS)
        for (const ToolEntry& entry : group)
            if (entry.tool == tool)
                return QStringLiteral("tool.") + QLatin1String(entry.icon);
    // Reaching this is undefined behaviour, so every tool passed in must have an entry in
    // TOOL_GROUPS.
    Q_UNREACHABLE();
}

QList<QStringList> tool_action_groups()
{
    // Keeps the order of the table, one inner list for each group, so a caller can place
    // separators between them.
    QList<QStringList> groups;
    for (const auto& group : TOOL_GROUPS) {
        QStringList ids;
        for (const ToolEntry& entry : group)
            ids << tool_action_id(entry.tool);
        groups << ids;
    }
    return groups;
}

void register_tool_commands(MainWindow& w, ActionTable& table)
{
    // The window is the parent and deletes the group with itself.
    auto* tools = new QActionGroup(&w);
    tools->setExclusive(true);
    for (const auto& group : TOOL_GROUPS) {
        for (const ToolEntry& entry : group) {
            const QString label = QString::fromUtf8(entry.label);
            const QString shortcut = QString::fromLatin1(entry.shortcut);
            // With a shortcut the tooltip shows it after the label: Vurgula and U give "Vurgula
            // (U)". Without one it is the label alone.
            const QString tip = shortcut.isEmpty() ? label : label + QStringLiteral(" (") + shortcut + QLatin1Char(')');
            const Tool tool = entry.tool;
            tools->addAction(table.add(tool_action_id(tool), label, [&w, tool] { w.set_tool(tool); }, shortcut,
                                       QString::fromLatin1(entry.icon), tip, true));
        }
    }
    // Comes after the loop, since the action must exist and belong to the group first. It gives
    // the group a checked tool from the start.
    table.at(tool_action_id(Tool::SELECT))->setChecked(true);
}
