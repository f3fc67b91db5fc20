#pragma once
// Password protection and permissions, applied when the document is next saved.

#include "document/pdf_document.h"

#include <QDialog>
#include <QList>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

class SecurityDialog : public QDialog {
    Q_OBJECT
public:
    struct Permission {
        const char* label;
        int bit; // PDF_PERM_* flag
    };
    // The permission boxes, in the order they are laid out (two columns, row by row).
    static constexpr std::array<Permission, 8> PERMS = {{
        {"Yazdırma", PDF_PERM_PRINT},
        {"Yüksek kalite yazdırma", PDF_PERM_PRINT_HQ},
        {"Metin/görsel kopyalama", PDF_PERM_COPY},
        {"Belgeyi değiştirme", PDF_PERM_MODIFY},
        {"Açıklama ekleme", PDF_PERM_ANNOTATE},
        {"Form doldurma", PDF_PERM_FORM},
        {"Erişilebilirlik", PDF_PERM_ACCESSIBILITY},
        {"Sayfa düzenleme (birleştirme)", PDF_PERM_ASSEMBLE},
    }};

    SecurityDialog(QWidget* parent, const std::optional<EncryptionRecord>& current);

    // None when protection is switched off; the owner password falls back to the opening one.
    std::optional<EncryptionRecord> values() const;

    QCheckBox* protect = nullptr;
    QGroupBox* group = nullptr;
    QLineEdit* user_pw = nullptr;
    QLineEdit* owner_pw = nullptr;
    QCheckBox* show_passwords = nullptr;
    QComboBox* method = nullptr; // item data: EncryptionMethod
    QList<QCheckBox*> perms;     // in PERMS order

public slots:
    void accept() override;
};
