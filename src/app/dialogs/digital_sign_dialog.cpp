/*
 * Asks who signs, where the signature goes and what it shows, and lets OK through only once a
 * signing identity is open. The list button opens a PKCS#12 file early, and OK then reuses that
 * identity; for a token it reads the certificates without a PIN, and the token is opened with the
 * PIN at OK. identity_ holds what was opened, identity_path_ the path text it came from, and
 * listed_ the certificates behind the rows of the tree. A refusal shows a warning and keeps the
 * dialog open. After acceptance the caller reads placement() and request() and takes the identity
 * over with take_identity().
 */
#include "dialogs/digital_sign_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "errors.h"
#include "signing/pkcs11.h"
#include "signing/secret.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iostream>

namespace {

QLineEdit* secret_field(QWidget* parent, const QString& placeholder)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The name shown for a certificate: "Subject (Organisation)", or the subject alone. Both values go
// into one arg() call, so a "%2" inside the subject is not taken for a placeholder.
QString who(const signing::CertificateInfo& c)
{
    return c.organisation.isEmpty() ? c.subject : QStringLiteral("%1 (%2)").arg(c.subject, c.organisation);
}

// The secret typed into `edit`, the field emptied.
signing::Secret take_secret(QLineEdit* edit)
{
    QString text = edit->text();
    // Emptied before anyone knows whether the secret is right, so after a failed attempt the user
    // types it again.
    edit->clear();
    return signing::Secret::take(text);
}

} // namespace

// Builds the controls, sets their first state, and only then connects the signals, so no handler
// runs on a half-built dialog. The closing _update_enabled() call brings the enabled states in
// line with that first state.
DigitalSignDialog::DigitalSignDialog(QWidget* parent, const DigitalSignChoices& choices)
    : QDialog(parent),
      from_file(new QRadioButton(QStringLiteral("PKCS#12 dosyası"), this)),
      p12_path(new QLineEdit(this)),
      p12_browse(new QPushButton(QStringLiteral("Seç…"), this)),
      password(secret_field(this, QStringLiteral("Dosyanın parolası"))),
      from_token(new QRadioButton(QStringLiteral("Akıllı kart / USB anahtar"), this)),
      module(new QComboBox(this)),
      token(new QComboBox(this)),
      pin(secret_field(this, QStringLiteral("Kartın PIN'i (her imzada sorulur)"))),
      list_button(new QPushButton(QStringLiteral("Sertifikaları listele"), this)),
      certificates(new QTreeWidget(this)),
      place_draw(new QRadioButton(QStringLiteral("Sayfada bir alan çiz"), this)),
      place_field(new QRadioButton(QStringLiteral("Boş imza alanı"), this)),
      place_invisible(new QRadioButton(QStringLiteral("Görünmez imza"), this)),
      field(new QComboBox(this)),
      reason(new QLineEdit(this)),
      location(new QLineEdit(this)),
      show_name(new QCheckBox(QStringLiteral("Ad"), this)),
      show_date(new QCheckBox(QStringLiteral("Tarih ve saat"), this)),
      show_reason(new QCheckBox(QStringLiteral("Neden"), this)),
      show_location(new QCheckBox(QStringLiteral("Yer"), this)),
      show_image(new QCheckBox(QStringLiteral("İmza görseli"), this)),
      image(new QComboBox(this)),
      timestamp(new QCheckBox(QStringLiteral("Zaman damgası ekle"), this)),
      tsa_url_(choices.tsa_url)
{
    setWindowTitle(QStringLiteral("Dijital olarak imzala"));
    setMinimumWidth(600); // room for the certificate list's four columns
    auto* layout = new QVBoxLayout(this);

    auto* identity_box = new QGroupBox(QStringLiteral("İmzalayan kimlik"), this);
    auto* grid = new QGridLayout(identity_box);
    grid->addWidget(from_file, 0, 0, 1, 3);
    p12_path->setPlaceholderText(QStringLiteral(".p12 ya da .pfx dosyası"));
    grid->addWidget(p12_path, 1, 0, 1, 2);
    grid->addWidget(p12_browse, 1, 2);
    grid->addWidget(password, 2, 0, 1, 3);
    grid->addWidget(from_token, 3, 0, 1, 3);
    // The user sees the file name; the full path travels as item data, which is what the token
    // functions read back.
    for (const QString& m : choices.modules)
        module->addItem(QFileInfo(m).fileName(), m);
    module->setToolTip(QStringLiteral("Tercihler > İmzalar sayfasında listelenen PKCS#11 modülleri"));
    grid->addWidget(module, 4, 0);
    token->setToolTip(QStringLiteral("Sertifikaları listeleyince modülün gördüğü kartlar"));
    grid->addWidget(token, 4, 1, 1, 2);
    grid->addWidget(pin, 5, 0, 1, 3);
    layout->addWidget(identity_box);

    auto* cert_row = new QHBoxLayout;
    cert_row->addStretch(1);
    cert_row->addWidget(list_button);
    layout->addLayout(cert_row);
    certificates->setHeaderLabels({QStringLiteral("Sertifika"), QStringLiteral("Veren"),
                                   QStringLiteral("Son geçerlilik"), QStringLiteral("Durum")});
    certificates->setRootIsDecorated(false);
    certificates->setMinimumHeight(90);
    layout->addWidget(certificates, 1);

    // Adding the radio buttons to a box's layout makes the box their parent, and Qt lets buttons
    // exclude each other per parent. Source and placement are therefore two independent choices;
    // under one parent, checking a placement would uncheck the source.
    auto* place_box = new QGroupBox(QStringLiteral("Yerleşim"), this);
    auto* place = new QGridLayout(place_box);
    place->addWidget(place_draw, 0, 0, 1, 2);
    place->addWidget(place_field, 1, 0);
    place->addWidget(field, 1, 1);
    place->addWidget(place_invisible, 2, 0, 1, 2);
    // Pages count from 0 and are shown from 1: page 2 reads "(sayfa 3)". A negative page leaves
    // the suffix out. The bare name is the item data that request() returns, so the label can
    // change freely.
    for (const operations::EmptySignatureField& f : choices.fields)
        field->addItem(f.page >= 0 ? QStringLiteral("%1 (sayfa %2)").arg(f.name).arg(f.page + 1) : f.name, f.name);
    layout->addWidget(place_box);

    auto* info = new QFormLayout;
    info->addRow(QStringLiteral("Neden:"), reason);
    info->addRow(QStringLiteral("Yer:"), location);
    layout->addLayout(info);

    auto* look_box = new QGroupBox(QStringLiteral("Görünen imzada"), this);
    auto* look = new QGridLayout(look_box);
    look->addWidget(show_name, 0, 0);
    look->addWidget(show_date, 0, 1);
    look->addWidget(show_reason, 0, 2);
    look->addWidget(show_location, 0, 3);
    look->addWidget(show_image, 1, 0);
    look->addWidget(image, 1, 1, 1, 3);
    layout->addWidget(look_box);
    for (QCheckBox* box : {show_name, show_date, show_reason, show_location})
        box->setChecked(true);
    QStringList pictures = QDir(choices.sig_dir).entryList({QStringLiteral("*.png"), QStringLiteral("*.PNG")},
                                                           QDir::Files | QDir::Readable, QDir::Name);
    // The label is the name without its suffix; request() loads the picture from the full path in
    // the item data.
    for (const QString& name : pictures)
        image->addItem(QFileInfo(name).completeBaseName(), QDir(choices.sig_dir).filePath(name));
    if (pictures.isEmpty()) {
        show_image->setEnabled(false);
        show_image->setToolTip(QStringLiteral("Kayıtlı imza görseli yok: İmza ekle aracıyla bir imza kaydedin."));
    }

    layout->addWidget(timestamp);
    // Without a server address the box stays disabled, as _update_enabled() does not touch it, and
    // request() then asks for no time stamp.
    if (tsa_url_.isEmpty()) {
        timestamp->setEnabled(false);
        timestamp->setToolTip(QStringLiteral("Önce Tercihler > İmzalar sayfasında bir zaman damgası sunucusu girin."));
    } else {
        timestamp->setToolTip(tsa_url_);
    }

    // A preselected field that the list lacks is added first. This has to come before the count
    // below, or its radio button could be disabled and then checked, and before the findData()
    // that selects it.
    if (choices.field && field->findData(*choices.field) < 0)
        field->insertItem(0, *choices.field, *choices.field);
    if (field->count() == 0) {
        place_field->setEnabled(false);
        place_field->setToolTip(QStringLiteral("Belgede boş imza alanı yok."));
    }
    if (choices.field) {
        field->setCurrentIndex(field->findData(*choices.field));
        place_field->setChecked(true);
    } else {
        place_draw->setChecked(true);
    }
    from_file->setChecked(true);

    connect(p12_browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("PKCS#12 dosyası seç"), p12_path->text(),
                                                          QStringLiteral("PKCS#12 (*.p12 *.pfx);;Tüm dosyalar (*)"));
        if (!path.isEmpty())
            p12_path->setText(path);
    });
    // Compares with the text the identity was opened under, so setting the same path again keeps
    // it. Once dropped, it does not return when the old path is typed back; the password is needed
    // again.
    connect(p12_path, &QLineEdit::textChanged, this, [this] {
        // Another file: the one opened before signs no more.
        if (identity_ && p12_path->text() != identity_path_) {
            identity_.reset();
            show_certificates({});
        }
    });
    connect(list_button, &QPushButton::clicked, this, &DigitalSignDialog::_list_certificates);
    // A switch toggles two buttons and so calls the slot twice; it only derives states from the
    // controls, so the repetition changes nothing.
    for (QRadioButton* r : {from_file, from_token, place_draw, place_field, place_invisible})
        connect(r, &QRadioButton::toggled, this, &DigitalSignDialog::_update_enabled);
    connect(show_image, &QCheckBox::toggled, this, &DigitalSignDialog::_update_enabled);
    // The list follows the source: the file's opened certificate, or the token's once read.
    connect(from_token, &QRadioButton::toggled, this, [this](bool token_chosen) {
        if (!token_chosen && identity_)
            show_certificates({identity_->certificate()});
        else
            show_certificates({});
    });
    // The tokens belong to the module, so the box is emptied and the next listing asks the new
    // module for them. With a file as source the list shows the file's certificate and stays.
    connect(module, &QComboBox::currentIndexChanged, this, [this] {
        token->clear();
        if (from_token->isChecked())
            show_certificates({});
    });
    _update_enabled();
    dialogs::_buttons(this, layout);
}

DigitalSignDialog::~DigitalSignDialog() = default;

// Derives every state from the checked buttons alone, so it can be called at any time and in any
// order. Disabling a box keeps its check mark: going to an invisible signature and back restores
// the earlier choice.
void DigitalSignDialog::_update_enabled()
{
    const bool file = from_file->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{p12_path, p12_browse, password})
        w->setEnabled(file);
    for (QWidget* w : std::initializer_list<QWidget*>{module, token, pin})
        w->setEnabled(!file);
    field->setEnabled(place_field->isChecked());
    const bool visible = !place_invisible->isChecked();
    for (QCheckBox* box : {show_name, show_date, show_reason, show_location})
        box->setEnabled(visible);
    show_image->setEnabled(visible && image->count() > 0);
    // Reads the state set on the line above, so the two must stay in this order.
    image->setEnabled(show_image->isEnabled() && show_image->isChecked());
}

// Replaces the list. Each row carries its index into listed_, so the tree and listed_ must change
// together; an empty vector clears both.
void DigitalSignDialog::show_certificates(const std::vector<signing::CertificateInfo>& certs)
{
    listed_ = certs;
    certificates->clear();
    QTreeWidgetItem* first_usable = nullptr;
    for (size_t i = 0; i < certs.size(); ++i) {
        const signing::CertificateInfo& c = certs[i];
        const QString expiry = c.not_after.isValid() ? c.not_after.toString(QStringLiteral("dd.MM.yyyy")) : QString();
        // `unusable` holds the reason a certificate cannot sign; empty means that it can.
        const QString state = c.unusable.isEmpty() ? QStringLiteral("İmzalayabilir") : c.unusable;
        auto* row = new QTreeWidgetItem({who(c), c.issuer, expiry, state});
        row->setData(0, Qt::UserRole, qulonglong(i));
        for (int column = 0; column < row->columnCount(); ++column)
            row->setToolTip(column, c.unusable.isEmpty() ? row->text(column)
                                                         : QStringLiteral("Bu sertifikayla imzalanamaz: ") + c.unusable);
        // Greyed and not selectable: shown so that the user sees why a certificate is missing.
        if (!c.unusable.isEmpty())
            row->setDisabled(true);
        else if (!first_usable)
            first_usable = row;
        certificates->addTopLevelItem(row);
    }
    // The first usable certificate is chosen in advance, so with a single good one the user need
    // not click a row before OK.
    if (first_usable)
        certificates->setCurrentItem(first_usable);
    // The first three columns fit their content; the state column takes the width that is left.
    for (int column = 0; column < 3; ++column)
        certificates->resizeColumnToContents(column);
}

// Shows the reason and returns false, so a bool function can refuse and leave in one statement.
bool DigitalSignDialog::_refuse(const QString& why)
{
    QMessageBox::warning(this, QStringLiteral("Dijital imza"), why);
    return false;
}

// Opens the chosen file with the typed password and lists its certificate. True means identity_ is
// set; whether its certificate can sign is left to accept(). The path is checked first, so a
// missing file does not cost the user the typed password.
bool DigitalSignDialog::_open_file()
{
    const QString path = p12_path->text().trimmed();
    if (path.isEmpty())
        return _refuse(QStringLiteral("İmzalamak için bir PKCS#12 dosyası (.p12, .pfx) seçin."));
    if (!QFileInfo(path).isFile())
        return _refuse(QStringLiteral("PKCS#12 dosyası bulunamadı: %1").arg(path));
    if (password->text().isEmpty())
        return _refuse(QStringLiteral("PKCS#12 dosyasının parolasını girin."));
    try {
        const signing::Secret secret = take_secret(password);
        identity_ = signing::open_pkcs12(path, secret);
        // The untrimmed text is kept, because the textChanged handler and accept() compare it with
        // the field as it stands. With the trimmed path, " a.p12" would never match and would
        // count as another file.
        identity_path_ = p12_path->text();
    } catch (const std::exception& e) {
        // An identity opened earlier must not survive a failed attempt, or accept() could still
        // find it and sign with it.
        identity_.reset();
        std::cerr << "Korvana: PKCS#12 not opened: " << e.what() << std::endl;
        return _refuse(error_text(e));
    }
    show_certificates({identity_->certificate()});
    return true;
}

// Opens the token for the certificate chosen in the list, so the certificates must have been
// listed first. The choice is looked up in listed_, and its id tells the token which certificate
// is meant.
bool DigitalSignDialog::_open_token()
{
    if (module->count() == 0)
        return _refuse(QStringLiteral("Önce Tercihler > İmzalar sayfasında kartınızın PKCS#11 modülünü ekleyin."));
    const QTreeWidgetItem* chosen = certificates->currentItem();
    if (listed_.empty() || !chosen)
        return _refuse(QStringLiteral("Karttaki sertifikaları listeleyin ve imzalayacak sertifikayı seçin."));
    // The index was stored by show_certificates() and fits listed_ because both are replaced
    // together.
    const signing::CertificateInfo& cert = listed_.at(chosen->data(0, Qt::UserRole).toULongLong());
    if (!cert.unusable.isEmpty())
        return _refuse(QStringLiteral("Bu sertifikayla imzalanamaz: %1").arg(cert.unusable));
    if (pin->text().isEmpty())
        return _refuse(QStringLiteral("Kartın PIN'ini girin."));
    try {
        // Taken only after the checks above, so a refusal there leaves the typed PIN in its field.
        const signing::Secret secret = take_secret(pin);
        identity_ = signing::open_pkcs11(module->currentData().toString(), token->currentText(), cert.id, secret);
    } catch (const std::exception& e) {
        identity_.reset();
        std::cerr << "Korvana: token not opened: " << e.what() << std::endl;
        return _refuse(error_text(e));
    }
    return true;
}

// Slot of the list button. For a file, listing means opening it, password included; for a token
// the certificates are read without the PIN.
void DigitalSignDialog::_list_certificates()
{
    if (from_file->isChecked()) {
        _open_file();
        return;
    }
    if (module->count() == 0) {
        _refuse(QStringLiteral("Önce Tercihler > İmzalar sayfasında kartınızın PKCS#11 modülünü ekleyin."));
        return;
    }
    const QString path = module->currentData().toString();
    try {
        // Tokens are looked up only while the box is empty. The first one found becomes current
        // and is listed at once; with several, the user picks another and presses the button
        // again, and that choice is kept.
        if (token->count() == 0) {
            for (const signing::TokenInfo& t : signing::pkcs11_tokens(path))
                token->addItem(t.label);
            if (token->count() == 0) {
                _refuse(QStringLiteral("Takılı bir kart ya da USB anahtar bulunamadı."));
                return;
            }
        }
        show_certificates(signing::pkcs11_certificates(path, token->currentText()));
    } catch (const std::exception& e) {
        std::cerr << "Korvana: token not read: " << e.what() << std::endl;
        _refuse(error_text(e));
    }
}

// Drawing is the fallback when neither of the other two buttons is checked.
DigitalSignDialog::Placement DigitalSignDialog::placement() const
{
    if (place_field->isChecked())
        return Placement::FIELD;
    return place_invisible->isChecked() ? Placement::INVISIBLE : Placement::DRAW;
}

// Collects what the dialog knows. Page and rectangle are not set here: sign_digitally() fills in
// the page, and the rectangle once it is drawn. The field name is set only for the field
// placement, even if the box shows one.
operations::SignRequest DigitalSignDialog::request() const
{
    operations::SignRequest r;
    if (placement() == Placement::FIELD)
        r.field = field->currentData().toString();
    r.reason = reason->text().trimmed();
    r.location = location->text().trimmed();
    r.look.show_name = show_name->isChecked();
    r.look.show_date = show_date->isChecked();
    r.look.show_reason = show_reason->isChecked();
    r.look.show_location = show_location->isChecked();
    // The box may be checked and yet disabled, as with an invisible signature, so both are asked.
    // A picture that does not load is left out and the rest of the request stands.
    if (show_image->isEnabled() && show_image->isChecked()) {
        const QImage picture(image->currentData().toString());
        if (!picture.isNull())
            r.look.image = picture;
    }
    if (timestamp->isEnabled() && timestamp->isChecked())
        r.cms.tsa_url = tsa_url_;
    return r;
}

// Hands ownership to the caller and leaves the dialog without an identity, so it gives a result
// once, after the dialog was accepted.
std::unique_ptr<signing::Identity> DigitalSignDialog::take_identity()
{
    return std::move(identity_);
}

// Runs on OK and closes the dialog only when the placement is possible and an identity with a
// usable certificate is open. Each early return leaves the dialog open for another try.
void DigitalSignDialog::accept()
{
    if (placement() == Placement::FIELD && field->currentIndex() < 0) {
        _refuse(QStringLiteral("Belgede boş imza alanı yok; imzayı başka bir yere koyun."));
        return;
    }
    if (from_file->isChecked()) {
        // An identity opened by the list button is reused while the path is unchanged. Listing
        // emptied the password field, so opening the file again here would be refused for a
        // missing password.
        const bool opened = identity_ && identity_path_ == p12_path->text();
        if (!opened && !_open_file())
            return;
    } else if (!_open_token()) {
        return;
    }
    // Asked of the opened identity, since _open_file() also succeeds with a certificate that
    // cannot sign. The text is copied because the reset below destroys the identity it came from.
    const QString unusable = identity_->certificate().unusable;
    if (!unusable.isEmpty()) {
        identity_.reset();
        _refuse(QStringLiteral("Bu sertifikayla imzalanamaz: %1").arg(unusable));
        return;
    }
    QDialog::accept();
}
