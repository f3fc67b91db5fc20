#pragma once
// The document's properties: its information entries, language, opening layout and view, and
// whether to remove the data a reader does not see.

#include "mupdf/handles.h"

#include <QDialog>
#include <QString>

#include <array>
#include <map>

class QCheckBox;
class QComboBox;
class QLineEdit;

struct MetadataValues {
    std::map<QString, QString> info; // the six keys of MetadataDialog::FIELDS → text as typed
    QString language;                // trimmed; empty leaves the language alone
    QString layout;                  // /PageLayout name, or empty to leave it alone
    QString mode;                    // /PageMode name, or empty to leave it alone
    bool scrub = false;              // remove all hidden data first
};

class MetadataDialog : public QDialog {
    Q_OBJECT
public:
    struct Field {
        const char* key;
        const char* label;
    };
    // The editable information entries: program key and Turkish label (without the colon).
    static constexpr std::array<Field, 6> FIELDS = {{
        {"title", "Başlık"},
        {"author", "Yazar"},
        {"subject", "Konu"},
        {"keywords", "Anahtar kelimeler"},
        {"creator", "Oluşturan uygulama"},
        {"producer", "Üretici"},
    }};

    MetadataDialog(QWidget* parent, pdf_document* doc);

    MetadataValues values() const;

    std::map<QString, QLineEdit*> edits; // by FIELDS key
    QLineEdit* language = nullptr;
    QComboBox* layout = nullptr;
    QComboBox* mode = nullptr;
    QCheckBox* scrub = nullptr;
};
