#pragma once
// The user's preferences: author name, theme, highlight and redaction colours, default zoom on
// the "Genel" page; trusted certificates, PKCS#11 modules and the time-stamping server on the
// "İmzalar" page. The dialog only collects them; the preferences command stores and applies
// them.

#include <QDialog>
#include <QStringList>

class ColorButton;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSettings;
class QTabWidget;
class ToolSettings;

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(QWidget* parent, const ToolSettings& settings, const QSettings& qsettings);

    QTabWidget* const pages;
    QLineEdit* const author;
    QComboBox* const theme;
    ColorButton* const highlight;
    ColorButton* const redact;
    QComboBox* const zoom;

    // "İmzalar": certificate files (PEM or DER) and module paths, one per row.
    QListWidget* const trusted;
    QPushButton* const trusted_add;
    QPushButton* const trusted_remove;
    QListWidget* const modules;
    QPushButton* const module_add;
    QPushButton* const module_remove;
    QLineEdit* const tsa;

    QStringList trusted_paths() const;
    QStringList module_paths() const;

    // Refuses, saying why, a time-stamping address that is not http or https with a host.
    void accept() override;
};
