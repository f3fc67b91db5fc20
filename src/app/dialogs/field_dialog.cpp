/*
 * Asks for the details of a new form field, with controls that depend on the field's kind. The
 * constructor creates only the controls that kind needs, and values() later tells the kind from
 * which pointers are set, so the two have to be changed together. They also share the static
 * counter, which numbers both the proposed name and the fallback for a name left blank.
 */
#include "dialogs/field_dialog.h"

#include "dialogs/widgets/buttons.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Used for the window title only; kinds without a case here share the general "Form alanı".
QString kind_name(mupdf::FieldKind kind)
{
    switch (kind) {
    case mupdf::FieldKind::TEXT: return QStringLiteral("Metin alanı");
    case mupdf::FieldKind::CHECK_BOX: return QStringLiteral("Onay kutusu");
    case mupdf::FieldKind::COMBO_BOX: return QStringLiteral("Açılır liste");
    default: return QStringLiteral("Form alanı");
    }
}

// The proposed name's first part: text_1, check_2 …
QString name_stem(mupdf::FieldKind kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later. UNKNOWN leaves the switch and ends up as "field".
    switch (kind) {
    case mupdf::FieldKind::TEXT: return QStringLiteral("text");
    case mupdf::FieldKind::CHECK_BOX: return QStringLiteral("check");
    case mupdf::FieldKind::RADIO_BUTTON: return QStringLiteral("radio");
    case mupdf::FieldKind::COMBO_BOX: return QStringLiteral("combo");
    case mupdf::FieldKind::LIST_BOX: return QStringLiteral("list");
    case mupdf::FieldKind::PUSH_BUTTON: return QStringLiteral("button");
    case mupdf::FieldKind::SIGNATURE: return QStringLiteral("signature");
    case mupdf::FieldKind::UNKNOWN: break;
    }
    return QStringLiteral("field");
}

} // namespace

FieldDialog::FieldDialog(QWidget* parent, mupdf::FieldKind kind)
    : QDialog(parent),
      name_edit(new QLineEdit(this)),
      tooltip_edit(new QLineEdit(this)),
      required_box(new QCheckBox(QStringLiteral("Zorunlu alan"), this))
{
    // Raised before the name is built, so the first dialog proposes number 1.
    ++counter;
    setWindowTitle(kind_name(kind) + QStringLiteral(" ekle"));
    name_edit->setText(QStringLiteral("%1_%2").arg(name_stem(kind)).arg(counter));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Alan adı:"), name_edit);
    form->addRow(QStringLiteral("Açıklama:"), tooltip_edit);
    if (kind == mupdf::FieldKind::TEXT) {
        value_edit = new QLineEdit(this);
        fontsize_box = new QSpinBox(this);
        fontsize_box->setRange(0, 72);
        // QSpinBox shows this text in place of its minimum. The minimum must therefore stay 0, the
        // value that stands for automatic sizing.
        fontsize_box->setSpecialValueText(QStringLiteral("Otomatik"));
        multiline_box = new QCheckBox(QStringLiteral("Çok satırlı"), this);
        form->addRow(QStringLiteral("Varsayılan değer:"), value_edit);
        form->addRow(QStringLiteral("Font boyutu:"), fontsize_box);
        form->addRow(multiline_box);
    } else if (kind == mupdf::FieldKind::CHECK_BOX) {
        checked_box = new QCheckBox(QStringLiteral("Varsayılan olarak işaretli"), this);
        form->addRow(checked_box);
    } else {
        // The sample lines are real content: pressing OK without touching them returns three
        // choices.
        choices_edit = new QPlainTextEdit(QStringLiteral("Seçenek 1\nSeçenek 2\nSeçenek 3"), this);
        choices_edit->setMaximumHeight(100);
        form->addRow(QStringLiteral("Seçenekler (her satıra bir):"), choices_edit);
    }
    form->addRow(required_box);
    layout->addLayout(form);
    dialogs::_buttons(this, layout);
}

std::optional<FieldValues> FieldDialog::ask(QWidget* parent, mupdf::FieldKind kind)
{
    FieldDialog dialog(parent, kind);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.values();
}

FieldValues FieldDialog::values() const
{
    FieldValues v;
    v.name = name_edit->text().trimmed();
    // A name of spaces alone counts as blank after trimming; in the third dialog it becomes
    // "alan3". The counter is shared, so it is this dialog's number only while no newer
    // FieldDialog has been built.
    if (v.name.isEmpty())
        v.name = QStringLiteral("alan%1").arg(counter);
    v.tooltip = tooltip_edit->text();
    v.required = required_box->isChecked();
    // The three text controls are created together, so testing one pointer covers all of them.
    if (value_edit) {
        v.value = value_edit->text();
        v.multiline = multiline_box->isChecked();
        v.fontsize = fontsize_box->value();
    }
    if (checked_box)
        v.checked = checked_box->isChecked();
    if (choices_edit) {
        // Order and duplicates are kept, while blank lines are dropped: "A", an empty line and " B
        // " give A and B. If every line is blank, the list is empty.
        for (const QString& line : choices_edit->toPlainText().split(QLatin1Char('\n'))) {
            const QString choice = line.trimmed();
            if (!choice.isEmpty())
                v.choices << choice;
        }
    }
    return v;
}
