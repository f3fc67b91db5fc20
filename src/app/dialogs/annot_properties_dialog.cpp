#include "dialogs/annot_properties_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A colour array as stored: up to four components.
struct RawColor {
    int n = 0;
    float v[4] = {0, 0, 0, 0};
};

// What the dialog shows of an annotation, straight from its dictionary. The library's own
// getters refuse some subtypes (an interior colour on a FreeText, a border on a Highlight) and
// invent defaults for missing entries; the dialog has to tell "missing" apart.
struct Stored {
    QString subtype;
    QString author;
    QString contents;
    QString modified;
    RawColor stroke;
    RawColor fill;
    std::optional<double> width;
    std::optional<double> opacity;
};

double unit(float v)
{
    return std::clamp(static_cast<double>(v), 0.0, 1.0);
}

// Grey shows as grey and CMYK as the colour it prints; RGB (or anything longer) by its first three.
Color to_rgb(const RawColor& c)
{
    if (c.n == 1)
        return Rgb{unit(c.v[0]), unit(c.v[0]), unit(c.v[0])};
    if (c.n == 4) {
        const double k = 1 - unit(c.v[3]);
        return Rgb{(1 - unit(c.v[0])) * k, (1 - unit(c.v[1])) * k, (1 - unit(c.v[2])) * k};
    }
    if (c.n >= 3)
        return Rgb{unit(c.v[0]), unit(c.v[1]), unit(c.v[2])};
    return std::nullopt;
}

Stored read_annotation(pdf_annot* annot)
{
    const char* subtype = nullptr;
    const char* author = nullptr;
    const char* contents = nullptr;
    const char* modified = nullptr;
    RawColor stroke;
    RawColor fill;
    int has_width = 0;
    float width = 0;
    int has_opacity = 0;
    float opacity = 0;
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, annot);
        subtype = pdf_to_name(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)));
        // Text strings are decoded once and kept by the object, so the pointers stay valid.
        author = pdf_dict_get_text_string(c, obj, PDF_NAME(T));
        contents = pdf_dict_get_text_string(c, obj, PDF_NAME(Contents));
        modified = pdf_dict_get_text_string(c, obj, PDF_NAME(M));
        RawColor* colors[2] = {&stroke, &fill};
        pdf_obj* keys[2] = {PDF_NAME(C), PDF_NAME(IC)};
        for (int k = 0; k < 2; ++k) {
            pdf_obj* arr = pdf_dict_get(c, obj, keys[k]);
            const int n = pdf_array_len(c, arr);
            colors[k]->n = n;
            for (int i = 0; i < n && i < 4; ++i)
                colors[k]->v[i] = pdf_array_get_real(c, arr, i);
        }
        pdf_obj* w = pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(BS)), PDF_NAME(W));
        if (!pdf_is_number(c, w))
            w = pdf_array_get(c, pdf_dict_get(c, obj, PDF_NAME(Border)), 2);
        has_width = pdf_is_number(c, w);
        width = pdf_to_real(c, w);
        pdf_obj* ca = pdf_dict_get(c, obj, PDF_NAME(CA));
        has_opacity = pdf_is_number(c, ca);
        opacity = pdf_to_real(c, ca);
    });
    Stored s;
    s.subtype = QString::fromUtf8(subtype);
    s.author = QString::fromUtf8(author);
    s.contents = QString::fromUtf8(contents);
    s.modified = QString::fromUtf8(modified);
    s.stroke = stroke;
    s.fill = fill;
    if (has_width)
        s.width = width;
    if (has_opacity)
        s.opacity = opacity;
    return s;
}

} // namespace

AnnotPropertiesDialog::AnnotPropertiesDialog(QWidget* parent, pdf_annot* annotation)
    : QDialog(parent),
      author_edit(new QLineEdit(this)),
      content_edit(new QPlainTextEdit(this)),
      stroke_button(new ColorButton(std::nullopt, true, this)),
      fill_button(new ColorButton(std::nullopt, true, this)),
      width_box(new QDoubleSpinBox(this)),
      opacity_slider(new QSlider(Qt::Horizontal, this))
{
    const Stored stored = read_annotation(annotation);
    setWindowTitle(QStringLiteral("Açıklama özellikleri — %1").arg(stored.subtype));

    author_edit->setText(stored.author);
    content_edit->setPlainText(stored.contents);
    content_edit->setMaximumHeight(120);
    stroke_button->set_color(to_rgb(stored.stroke));
    fill_button->set_color(to_rgb(stored.fill));
    width_box->setRange(0, 50);
    width_box->setSingleStep(0.5);
    width_box->setValue(stored.width && *stored.width >= 0 ? *stored.width : 1.0);
    opacity_slider->setRange(5, 100);
    // Rounded, not truncated: opacities are stored as floats (0.29 reads as 0.2899…), and a
    // truncating dialog would lower them by a step at every OK.
    opacity_slider->setValue(stored.opacity && *stored.opacity >= 0 ? static_cast<int>(std::lround(*stored.opacity * 100))
                                                                    : 100);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Yazar:"), author_edit);
    form->addRow(QStringLiteral("İçerik / yorum:"), content_edit);
    form->addRow(QStringLiteral("Çizgi rengi:"), stroke_button);
    form->addRow(QStringLiteral("Dolgu rengi:"), fill_button);
    form->addRow(QStringLiteral("Çizgi kalınlığı:"), width_box);
    form->addRow(QStringLiteral("Opaklık:"), opacity_slider);
    if (!stored.modified.isEmpty()) {
        modified_label = new QLabel(stored.modified, this);
        modified_label->setTextFormat(Qt::PlainText);
        form->addRow(QStringLiteral("Değiştirilme:"), modified_label);
    }
    layout->addLayout(form);
    dialogs::_buttons(this, layout);
}

std::optional<AnnotValues> AnnotPropertiesDialog::ask(QWidget* parent, pdf_annot* annotation)
{
    AnnotPropertiesDialog dialog(parent, annotation);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.values();
}

AnnotValues AnnotPropertiesDialog::values() const
{
    AnnotValues v;
    v.author = author_edit->text();
    v.content = content_edit->toPlainText();
    v.stroke = stroke_button->color();
    v.fill = fill_button->color();
    v.width = width_box->value();
    v.opacity = opacity_slider->value() / 100.0;
    return v;
}
