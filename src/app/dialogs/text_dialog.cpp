/*
 * Asks for a text and its look, for new text as well as for text already in the document. The
 * constructor takes each starting value from the options where given and from the tool settings
 * otherwise, then connects the controls to _update_preview, which works out the preview and the
 * warning afresh on each change. When the document's own font is offered, it is the first family
 * entry, marked by the ORIGINAL item data, and _fallback names the family to use where that font
 * lacks characters. ask runs the dialog and values reads the controls back.
 */
#include "dialogs/text_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"
#include "fonts/font_catalogue.h"
#include "settings/tool_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The alignments in the order the box offers them, with their captions.
const std::array<std::pair<operations::TextAlign, const char*>, 3> ALIGNMENTS = {{
    {operations::TextAlign::LEFT, "Sola dayalı"},
    {operations::TextAlign::CENTER, "Ortalı"},
    {operations::TextAlign::RIGHT, "Sağa dayalı"},
}};

// Large sizes would blow the dialog up; the preview only has to show the face.
constexpr double MAX_PREVIEW_SIZE = 28;
// Counted in UTF-16 units, as QString does, so an emoji may take two.
constexpr int PREVIEW_LENGTH = 60;

QLabel* label(const char* text, QWidget* parent)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

} // namespace

TextDialog::TextDialog(QWidget* parent, const ToolSettings& settings, const TextOptions& options)
    : QDialog(parent),
      text_edit(new QPlainTextEdit(options.text, this)),
      family_box(new QComboBox(this)),
      size_box(new QDoubleSpinBox(this)),
      bold_box(new QCheckBox(QStringLiteral("Kalın"), this)),
      italic_box(new QCheckBox(QStringLiteral("İtalik"), this)),
      color_button(new ColorButton(options.color ? Color(*options.color) : settings.text_color, false, this)),
      align_box(new QComboBox(this)),
      opacity_slider(new QSlider(Qt::Horizontal, this)),
      preview(new QLabel(this)),
      warning(new QLabel(this)),
      _original(options.original),
      _initial_text(options.text),
      _fallback(options.family.isEmpty() ? settings.font_family : options.family)
{
    setWindowTitle(options.title);
    auto* layout = new QVBoxLayout(this);

    if (!options.info.isEmpty()) {
        auto* info = new QLabel(options.info, this);
        info->setStyleSheet(QStringLiteral("color: gray"));
        layout->addWidget(info);
    }

    text_edit->setMinimumWidth(420);
    text_edit->setMinimumHeight(options.single_line ? 70 : 140);
    layout->addWidget(text_edit);

    if (_original) {
        // The first item added becomes the current one, so the document's font is preselected. Its
        // item data, not its caption, is what _original_chosen looks for.
        family_box->addItem(QStringLiteral("Belgedeki font (%1)").arg(_original->label()), ORIGINAL);
        family_box->insertSeparator(1);
        // Registered anew for every dialog and removed with it: the document (and its font)
        // may be gone by the next question.
        _font_id = QFontDatabase::addApplicationFontFromData(_original->buffer);
        // When Qt cannot load the font the id is -1 and the family name stays empty; the preview
        // then falls back to _fallback.
        if (_font_id >= 0)
            _original_family = QFontDatabase::applicationFontFamilies(_font_id).value(0);
    }
    for (const QString& family : fonts::available_families())
        family_box->addItem(family, family);
    // A face outside the catalogue that the text was matched to (Latin Modern for TeX's
    // fonts) is offered too, or the edit would silently change to the first family.
    if (family_box->findData(_fallback) < 0 && fonts::font_file(_fallback))
        family_box->addItem(_fallback, _fallback);
    // With a document font the first entry stays selected. Without one the wanted family is
    // picked, or the first in the list if it is not there.
    if (!_original) {
        const int match = family_box->findText(_fallback);
        if (match >= 0)
            family_box->setCurrentIndex(match);
    }

    size_box->setRange(2, 400);
    size_box->setDecimals(1);
    // A missing or zero size takes the one from the settings. The range is set beforehand, because
    // the box's default maximum of 99.99 would cut larger sizes.
    size_box->setValue(options.size && *options.size != 0 ? *options.size : settings.font_size);
    bold_box->setChecked(options.bold.value_or(settings.bold));
    italic_box->setChecked(options.italic.value_or(settings.italic));

    auto* font_row = new QHBoxLayout;
    font_row->addWidget(label("Font:", this));
    font_row->addWidget(family_box, 1);
    font_row->addWidget(label("Boyut:", this));
    font_row->addWidget(size_box);
    font_row->addWidget(bold_box);
    font_row->addWidget(italic_box);
    font_row->addWidget(label("Renk:", this));
    font_row->addWidget(color_button);
    layout->addLayout(font_row);

    for (const auto& [key, caption] : ALIGNMENTS)
        align_box->addItem(QString::fromUtf8(caption), int(key));
    // findData gives -1 for an unknown alignment, which max turns into the first entry, so values
    // always has a valid item to read.
    align_box->setCurrentIndex(std::max(0, align_box->findData(int(options.align.value_or(settings.text_align)))));

    // In percent; values divides by 100, so 35 becomes 0.35.
    opacity_slider->setRange(5, 100);
    opacity_slider->setValue(100);
    // An edited span keeps the opacity it was drawn with.
    opacity_slider->setEnabled(!options.single_line);

    auto* style_row = new QHBoxLayout;
    style_row->addWidget(label("Hizalama:", this));
    style_row->addWidget(align_box);
    style_row->addSpacing(12);
    style_row->addWidget(label("Opaklık:", this));
    style_row->addWidget(opacity_slider);
    layout->addLayout(style_row);

    preview->setMinimumHeight(40);
    // Whatever the user types is shown as typed, never read as markup.
    preview->setTextFormat(Qt::PlainText);
    preview->setStyleSheet(QStringLiteral("background: white; color: black; padding: 4px; border: 1px solid #ccc"));
    layout->addWidget(preview);

    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #c26a00"));
    warning->hide();
    layout->addWidget(warning);

    dialogs::_buttons(this, layout);

    // Connected after the controls are filled, so setting them up does not redraw the preview each
    // time; the single call below draws it once.
    connect(text_edit, &QPlainTextEdit::textChanged, this, &TextDialog::_update_preview);
    connect(family_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &TextDialog::_update_preview);
    connect(size_box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &TextDialog::_update_preview);
    connect(bold_box, &QCheckBox::toggled, this, &TextDialog::_update_preview);
    connect(italic_box, &QCheckBox::toggled, this, &TextDialog::_update_preview);
    connect(color_button, &ColorButton::colorChanged, this, &TextDialog::_update_preview);
    _update_preview();

    text_edit->setFocus();
    // Typing replaces the words but keeps the white space around them (a tab before a word).
    const QString& text = options.text;
    // For a tab, "Ad" and a space, first ends at 1 and last at 3, which selects "Ad". In all-blank
    // text the two meet, and the whole text is selected instead.
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].isSpace())
        ++first;
    while (last > first && text[last - 1].isSpace())
        --last;
    QTextCursor cursor = text_edit->textCursor();
    cursor.setPosition(first < last ? int(first) : 0);
    cursor.setPosition(first < last ? int(last) : int(text.size()), QTextCursor::KeepAnchor);
    text_edit->setTextCursor(cursor);
}

// Undoes the registration made in the constructor; a negative id means there is nothing to remove.
TextDialog::~TextDialog()
{
    if (_font_id >= 0)
        QFontDatabase::removeApplicationFont(_font_id);
}

// Returns nothing both on cancel and when new text was left blank, so the caller cannot tell these
// apart.
std::optional<TextValues> TextDialog::ask(QWidget* parent, const ToolSettings& settings, const TextOptions& options)
{
    TextDialog dialog(parent, settings, options);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.values();
}

std::optional<TextValues> TextDialog::values() const
{
    TextValues v;
    v.text = text_edit->toPlainText();
    // Blank new text is no text; blank edited text is the request to remove it.
    if (_initial_text.isEmpty() && v.text.trimmed().isEmpty())
        return std::nullopt;
    // With the document's font chosen, family still names the fallback and original carries the
    // choice, so the caller has both.
    v.family = _effective_family();
    v.original = _original_chosen();
    v.size = size_box->value();
    v.color = color_button->color().value_or(Rgb{0, 0, 0});
    v.bold = bold_box->isChecked();
    v.italic = italic_box->isChecked();
    v.opacity = opacity_slider->value() / 100.0;
    v.align = operations::TextAlign(align_box->currentData().toInt());
    return v;
}

// Tells what the user picked, not whether that font can draw the text; using_original checks both.
bool TextDialog::_original_chosen() const
{
    return _original && family_box->currentData().toString() == ORIGINAL;
}

QString TextDialog::_effective_family() const
{
    return _original_chosen() ? _fallback : family_box->currentData().toString();
}

bool TextDialog::using_original() const
{
    return _original_chosen() && _original->supports(text_edit->toPlainText());
}

// Treats the document's font as usable when it is chosen and supports the whole text. One missing
// character is enough to bring up the warning, enable the style boxes and switch the preview to
// the fallback family, until the character is removed again.
void TextDialog::_update_preview()
{
    const QString text = text_edit->toPlainText();
    const bool chosen = _original_chosen();
    const bool using_doc_font = chosen && _original->supports(text);
    const QString message =
        chosen && !using_doc_font
            ? QStringLiteral("Belgedeki font bu karakterlerin bazılarını içermiyor; %1 kullanılacak.").arg(_fallback)
            : QString();
    preview->setToolTip(message);
    warning->setText(message);
    warning->setVisible(!message.isEmpty());

    // The document's program has one style of its own; the boxes would only mislead.
    bold_box->setEnabled(!using_doc_font);
    italic_box->setEnabled(!using_doc_font);

    QFont font(using_doc_font && !_original_family.isEmpty() ? _original_family : _effective_family());
    // A size of 12 is shown as 12, one of 72 as 28.
    font.setPointSizeF(std::min(size_box->value(), MAX_PREVIEW_SIZE));
    // The boxes keep their ticks while disabled, so the ticks must be ignored here for the
    // document's font.
    font.setBold(!using_doc_font && bold_box->isChecked());
    font.setItalic(!using_doc_font && italic_box->isChecked());
    preview->setFont(font);

    const Rgb c = color_button->color().value_or(Rgb{0, 0, 0});
    // Setting a style sheet replaces the earlier one, so background, padding and border are
    // repeated along with the colour.
    preview->setStyleSheet(QStringLiteral("background: white; color: rgb(%1,%2,%3); padding: 4px; border: 1px solid #ccc")
                               .arg(static_cast<int>(c.r * 255))
                               .arg(static_cast<int>(c.g * 255))
                               .arg(static_cast<int>(c.b * 255)));

    QString first_line = text.section(QLatin1Char('\n'), 0, 0);
    // If unit 59 is the first half of a pair, the text is cut to 59 units instead of 60.
    if (first_line.size() > PREVIEW_LENGTH) {
        // never half a surrogate pair: an emoji at the cut would draw as a box
        first_line.truncate(first_line.at(PREVIEW_LENGTH - 1).isHighSurrogate() ? PREVIEW_LENGTH - 1 : PREVIEW_LENGTH);
    }
    // An empty first line, even with text below it, shows a sample with the Turkish letters, so
    // the face can still be judged.
    preview->setText(first_line.isEmpty() ? QStringLiteral("Önizleme ĞÜŞİÖÇ ğüşıöç") : first_line);
}
