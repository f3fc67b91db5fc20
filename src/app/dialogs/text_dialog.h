#pragma once
// The question behind adding and editing page text: the text itself, its font, size, style,
// colour, alignment and opacity, with a preview that shows the text in the chosen face.

#include "color.h"
#include "operations/text_insert.h"

#include <QDialog>
#include <QString>

#include <optional>

class ColorButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QSlider;
class ToolSettings;

// What the user settled on after OK.
struct TextValues {
    QString text;   // exactly as typed: not trimmed, may hold line breaks
    QString family; // the catalogue family; the fallback family when `original` is set
    bool original = false; // write with the document's own font
    double size = 12;      // points, 2–400, one decimal
    Rgb color;             // black when the button held no colour
    bool bold = false;     // the boxes' ticks, also while they are disabled
    bool italic = false;
    double opacity = 1.0; // 0.05–1.00
    operations::TextAlign align = operations::TextAlign::LEFT;
};

// What the caller starts the dialog with; everything left unset comes from the tool settings.
struct TextOptions {
    QString title = QStringLiteral("Metin");
    QString text;
    QString family; // empty: the settings' family
    std::optional<double> size; // none or zero: the settings' size
    std::optional<Rgb> color;
    std::optional<bool> bold;
    std::optional<bool> italic;
    bool single_line = false; // editing one span: a shorter box and no opacity
    QString info;             // a grey hint line above the text, when not empty
    std::optional<operations::OriginalFont> original; // the font the edited text is set in
    std::optional<operations::TextAlign> align;
};

class TextDialog : public QDialog {
    Q_OBJECT
public:
    // The family entry's value for the document's own font; no catalogue family has this name.
    static inline const QString ORIGINAL = QStringLiteral("\x01original");

    TextDialog(QWidget* parent, const ToolSettings& settings, const TextOptions& options = {});
    ~TextDialog() override;

    // Runs the dialog. Nothing on Cancel, and nothing when a new text (no initial text) is left
    // blank; an edited text that was emptied comes back as an empty text, which means "remove".
    static std::optional<TextValues> ask(QWidget* parent, const ToolSettings& settings,
                                         const TextOptions& options = {});

    // The values as the controls hold them now, with the blank-new-text rule of ask applied.
    std::optional<TextValues> values() const;

    // The family Qt registered the document's font under; empty when it could not load it.
    QString original_preview_family() const { return _original_family; }
    // Whether the document's own font is chosen and covers the text.
    bool using_original() const;

    QPlainTextEdit* const text_edit;
    QComboBox* const family_box;
    QDoubleSpinBox* const size_box;
    QCheckBox* const bold_box;
    QCheckBox* const italic_box;
    ColorButton* const color_button;
    QComboBox* const align_box;
    QSlider* const opacity_slider;
    QLabel* const preview;
    QLabel* const warning;

private:
    bool _original_chosen() const;
    QString _effective_family() const;
    void _update_preview();

    std::optional<operations::OriginalFont> _original;
    QString _initial_text;
    QString _fallback; // the family text falls back to when the document's font cannot be used
    QString _original_family;
    int _font_id = -1;
};
