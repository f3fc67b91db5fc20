/*
 * Turns an annotation's stored properties into editable controls and, after OK, turns the controls
 * back into a set of values. ask() is the whole round trip: it builds the dialog, runs it modally
 * and reads values() while the controls still exist. Missing or negative widths and opacities are
 * replaced by defaults on the way in, so the values coming out hold a usable number for both.
 */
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

#include <cmath>

AnnotPropertiesDialog::AnnotPropertiesDialog(QWidget* parent, const mupdf::AnnotProperties& stored)
    : QDialog(parent),
      author_edit(new QLineEdit(this)),
      content_edit(new QPlainTextEdit(this)),
      stroke_button(new ColorButton(std::nullopt, true, this)),
      fill_button(new ColorButton(std::nullopt, true, this)),
      width_box(new QDoubleSpinBox(this)),
      opacity_slider(new QSlider(Qt::Horizontal, this))
{
    setWindowTitle(QStringLiteral("Açıklama özellikleri — %1").arg(stored.type_name));

    author_edit->setText(stored.author);
    content_edit->setPlainText(stored.contents);
    content_edit->setMaximumHeight(120);
    stroke_button->set_color(stored.stroke);
    fill_button->set_color(stored.fill);
    width_box->setRange(0, 50);
    width_box->setSingleStep(0.5);
    // A missing or negative width shows as 1.0, and OK then returns that 1.0. Widths above 50 are
    // cut to 50 by the range.
    width_box->setValue(stored.width && *stored.width >= 0 ? *stored.width : 1.0);
    // Set before the value, since a new QSlider ends at 99 and would cut 100 down to it. The lower
    // end also applies to stored values: an opacity of 0.02 shows as 5 and comes back as 0.05.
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
        // The text comes from the document, and QLabel by default renders anything that looks like
        // HTML as rich text.
        modified_label->setTextFormat(Qt::PlainText);
        form->addRow(QStringLiteral("Değiştirilme:"), modified_label);
    }
    layout->addLayout(form);
    dialogs::_buttons(this, layout);
}

std::optional<AnnotValues> AnnotPropertiesDialog::ask(QWidget* parent, const mupdf::AnnotProperties& stored)
{
    AnnotPropertiesDialog dialog(parent, stored);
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
    // The reverse of the percentage set in the constructor: 0.29 becomes 29 there and 0.29 again
    // here.
    v.opacity = opacity_slider->value() / 100.0;
    return v;
}
