/*
 * Edits a document's password protection as an optional EncryptionRecord, where no record means no
 * encryption. The constructor fills the controls from the current record, accept() checks the
 * passwords before letting the dialog close, and values() builds a new record from the controls.
 * Nothing is encrypted here. The check box protect governs all of it: when unticked, the group is
 * disabled, the checks are skipped and values() returns nothing.
 */
#include "dialogs/security_dialog.h"

#include "dialogs/widgets/buttons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

QLabel* grey_note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: gray"));
    label->setWordWrap(true);
    return label;
}

} // namespace

SecurityDialog::SecurityDialog(QWidget* parent, const std::optional<EncryptionRecord>& current) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Güvenlik / Parola koruması"));
    auto* layout = new QVBoxLayout(this);

    protect = new QCheckBox(QStringLiteral("Belgeyi parola ile koru"), this);
    protect->setChecked(current.has_value());
    layout->addWidget(protect);

    group = new QGroupBox(this);
    auto* form = new QFormLayout(group);
    user_pw = new QLineEdit(current ? current->user_pw : QString(), group);
    owner_pw = new QLineEdit(current ? current->owner_pw : QString(), group);
    for (QLineEdit* edit : {user_pw, owner_pw})
        edit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Açma parolası:"), user_pw);
    form->addRow(QStringLiteral("Sahip (izin) parolası:"), owner_pw);
    show_passwords = new QCheckBox(QStringLiteral("Parolaları göster"), group);
    // Switches both fields together; only the display changes, not the text.
    connect(show_passwords, &QCheckBox::toggled, this, [this](bool shown) {
        for (QLineEdit* edit : {user_pw, owner_pw})
            edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    form->addRow(QString(), show_passwords);

    // Always offered at its strongest: re-opening the dialog never suggests a weaker method.
    method = new QComboBox(group);
    // The method travels as an int in the item data, and accept() and values() cast it back. The
    // first item is the one selected.
    method->addItem(QStringLiteral("AES 256 bit (önerilen)"), int(EncryptionMethod::AES_256));
    method->addItem(QStringLiteral("AES 128 bit"), int(EncryptionMethod::AES_128));
    method->addItem(QStringLiteral("RC4 128 bit (eski)"), int(EncryptionMethod::RC4_128));
    form->addRow(QStringLiteral("Şifreleme:"), method);

    auto* permissions = new QGroupBox(QStringLiteral("İzinler"), group);
    auto* grid = new QGridLayout(permissions);
    for (size_t i = 0; i < PERMS.size(); ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(PERMS[i].label), permissions);
        // Without a current record every permission starts ticked; otherwise each box follows its
        // bit.
        box->setChecked(!current || (current->permissions & PERMS[i].bit));
        // Fills two columns row by row: entry 3 goes to row 1, column 1.
        grid->addWidget(box, int(i / 2), int(i % 2));
        // Appended in PERMS order, so that values() can use one index for both.
        perms << box;
    }
    form->addRow(permissions);
    form->addRow(grey_note(QStringLiteral("Açma parolasını unutursanız belge kurtarılamaz."), group));
    layout->addWidget(group);

    // The connection below reports only later changes, so the starting state has to be set by
    // hand.
    group->setEnabled(protect->isChecked());
    connect(protect, &QCheckBox::toggled, group, &QWidget::setEnabled);

    layout->addWidget(grey_note(QStringLiteral("Şifreleme belge kaydedildiğinde uygulanır."), this));
    dialogs::_buttons(this, layout);
}

// Returning without calling QDialog::accept keeps the dialog open with what was typed, so the user
// can correct it.
void SecurityDialog::accept()
{
    // One password of either kind is enough.
    if (protect->isChecked() && user_pw->text().isEmpty() && owner_pw->text().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Güvenlik"), QStringLiteral("En az bir parola girin."));
        return;
    }
    // Refused here rather than at the save, where the choice can no longer be corrected.
    const auto chosen = EncryptionMethod(method->currentData().toInt());
    for (QLineEdit* edit : {user_pw, owner_pw}) {
        // Without protection the passwords are not used, so leftover text in the disabled fields
        // must not block closing.
        if (!protect->isChecked())
            break;
        // Whether a password is acceptable depends on the chosen method, so both are checked
        // against it. A returned text is the message to show, and the first problem stops the
        // loop.
        if (const std::optional<QString> problem = mupdf::password_problem(chosen, edit->text())) {
            QMessageBox::warning(this, QStringLiteral("Güvenlik"), *problem);
            return;
        }
    }
    QDialog::accept();
}

std::optional<EncryptionRecord> SecurityDialog::values() const
{
    if (!protect->isChecked())
        return std::nullopt;
    EncryptionRecord record;
    record.encryption = EncryptionMethod(method->currentData().toInt());
    record.user_pw = user_pw->text();
    // A blank owner password takes the user password's value. The reverse does not happen: a blank
    // user password stays blank.
    record.owner_pw = owner_pw->text().isEmpty() ? user_pw->text() : owner_pw->text();
    // Gathers the ticked boxes into the permission bits, undoing the split made in the
    // constructor.
    for (size_t i = 0; i < PERMS.size(); ++i)
        if (perms[int(i)]->isChecked())
            record.permissions |= PERMS[i].bit;
    return record;
}
