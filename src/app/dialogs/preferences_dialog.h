#pragma once
// The user's preferences: author name, theme, highlight and redaction colours, default zoom.
// The dialog only collects them; the preferences command stores and applies them.

#include <QDialog>

class ColorButton;
class QComboBox;
class QLineEdit;
class QSettings;
class ToolSettings;

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(QWidget* parent, const ToolSettings& settings, const QSettings& qsettings);

    QLineEdit* const author;
    QComboBox* const theme;
    ColorButton* const highlight;
    ColorButton* const redact;
    QComboBox* const zoom;
};
