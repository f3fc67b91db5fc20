#pragma once
// Signing the document with a certificate: who signs (a PKCS#12 file and its password, or a
// certificate on a smart card or USB token and its PIN), where the signature goes, its reason
// and location and what its visible part shows. The password or PIN is taken from its field
// only to open the identity, and the field is cleared then; nothing keeps it.

#include "operations/signature_sign.h"
#include "signing/identity.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// What the window knows for the dialog.
struct DigitalSignChoices {
    std::vector<operations::EmptySignatureField> fields; // the document's empty signature fields
    std::optional<QString> field; // the one chosen beforehand
    QStringList modules; // the PKCS#11 modules the preferences list
    QString tsa_url; // the time-stamping server of the preferences, empty when none is set
    QString sig_dir; // the store of the image signatures
};

class DigitalSignDialog : public QDialog {
    Q_OBJECT
public:
    enum class Placement { DRAW, FIELD, INVISIBLE };

    DigitalSignDialog(QWidget* parent, const DigitalSignChoices& choices);
    ~DigitalSignDialog() override;

    // "PKCS#12 dosyası"
    QRadioButton* const from_file;
    QLineEdit* const p12_path;
    QPushButton* const p12_browse;
    QLineEdit* const password;
    // "Akıllı kart / USB anahtar"
    QRadioButton* const from_token;
    QComboBox* const module;
    QComboBox* const token;
    QLineEdit* const pin;
    // Lists the certificates: the file's (needs its password) or the token's.
    QPushButton* const list_button;
    // Subject, issuer, expiry and whether it can sign; an unusable one is greyed with the reason.
    QTreeWidget* const certificates;
    // Where
    QRadioButton* const place_draw;
    QRadioButton* const place_field;
    QRadioButton* const place_invisible;
    QComboBox* const field;
    QLineEdit* const reason;
    QLineEdit* const location;
    // What the visible signature shows
    QCheckBox* const show_name;
    QCheckBox* const show_date;
    QCheckBox* const show_reason;
    QCheckBox* const show_location;
    QCheckBox* const show_image;
    QComboBox* const image;
    QCheckBox* const timestamp;

    void show_certificates(const std::vector<signing::CertificateInfo>& certs);

    Placement placement() const;
    // What to sign with: the field, reason, location, look and time stamp chosen. For DRAW the
    // page and rect are the caller's to fill; INVISIBLE leaves the rect empty.
    operations::SignRequest request() const;
    // The identity opened on OK; the dialog no longer holds it.
    std::unique_ptr<signing::Identity> take_identity();

    // Checks the choices and opens the identity; says why in Turkish and stays open when any
    // is missing or the identity cannot be opened or cannot sign.
    void accept() override;

private:
    void _list_certificates();
    // Opens the PKCS#12 file with the password typed, or says why not; the password field is
    // cleared either way.
    bool _open_file();
    bool _open_token();
    bool _refuse(const QString& why);
    void _update_enabled();

    std::vector<signing::CertificateInfo> listed_;
    std::unique_ptr<signing::Identity> identity_;
    QString identity_path_; // the file identity_ came from
    QString tsa_url_;
};
