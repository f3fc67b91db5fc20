/*
 * Builds a form with a text tab, a picture tab and fields common to both, and turns the state of
 * its controls into a WatermarkValues. The constructor creates the controls, sets limits and
 * presets and lays them out; edits are not copied anywhere as they happen. values() reads the
 * widgets at the moment it is called, so it also works after the dialog has closed, as long as the
 * object lives.
 */
#include "dialogs/watermark_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"
#include "dialogs/widgets/page_fields.h"
#include "fonts/font_catalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

WatermarkDialog::WatermarkDialog(QWidget* parent, int page_count)
    : QDialog(parent),
      tabs(new QTabWidget(this)),
      text(new QPlainTextEdit(QStringLiteral("GİZLİ"), this)),
      family(new QComboBox(this)),
      size(new QSpinBox(this)),
      color(new ColorButton(Rgb{0.8, 0.1, 0.1}, false, this)),
      angle(new QSpinBox(this)),
      bold(new QCheckBox(QStringLiteral("Kalın"), this)),
      image(new QLineEdit(this)),
      choose(new QPushButton(QStringLiteral("Seç…"), this)),
      scale(new QSpinBox(this)),
      opacity(new QSlider(Qt::Horizontal, this)),
      under(new QCheckBox(QStringLiteral("İçeriğin arkasına yerleştir"), this)),
      page_count_(page_count)
{
    setWindowTitle(QStringLiteral("Filigran ekle"));

    text->setMaximumHeight(70);
    family->addItems(fonts::available_families());
    // The limits go in before the preset, because a spin box clamps a value to the range it has at
    // that moment and starts out with 0 to 99.
    size->setRange(6, 400);
    size->setValue(72);
    angle->setRange(-180, 180);
    angle->setValue(45);
    bold->setChecked(true);
    auto* text_tab = new QWidget(this);
    auto* text_form = new QFormLayout(text_tab);
    text_form->addRow(QStringLiteral("Metin:"), text);
    text_form->addRow(QStringLiteral("Font:"), family);
    text_form->addRow(QStringLiteral("Boyut:"), size);
    text_form->addRow(QStringLiteral("Renk:"), color);
    text_form->addRow(QStringLiteral("Açı (°):"), angle);
    text_form->addRow(bold);
    tabs->addTab(text_tab, QStringLiteral("Metin"));

    scale->setRange(5, 100);
    scale->setValue(50);
    scale->setSuffix(QStringLiteral(" % sayfa genişliği"));
    auto* image_tab = new QWidget(this);
    auto* image_form = new QFormLayout(image_tab);
    auto* image_row = new QHBoxLayout;
    image_row->addWidget(image, 1);
    image_row->addWidget(choose);
    image_form->addRow(QStringLiteral("Görsel:"), image_row);
    image_form->addRow(QStringLiteral("Boyut:"), scale);
    tabs->addTab(image_tab, QStringLiteral("Görsel"));

    opacity->setRange(5, 100);
    opacity->setValue(25);
    auto* common = new QFormLayout;
    common->addRow(QStringLiteral("Opaklık:"), opacity);
    pages = dialogs::page_range_row(common, page_count, this);
    pages->setToolTip(QStringLiteral("Örn: 1-3, 5, 8-"));
    common->addRow(under);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(common);
    // Comes after the text box exists, since _buttons searches the dialog's children for
    // multi-line boxes to change their Tab handling.
    dialogs::_buttons(this, layout);

    connect(choose, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Filigran görseli"), image->text(),
                                                          QStringLiteral("Görseller (*.png *.jpg *.jpeg *.bmp)"));
        // Cancelling the chooser gives an empty path; the earlier choice then stays.
        if (!path.isEmpty())
            image->setText(path);
    });
}

WatermarkValues WatermarkDialog::values() const
{
    WatermarkValues v;
    // The tab index decides the mode, so the text tab must stay the first one added. The fields of
    // the tab not chosen are filled in too.
    v.mode = tabs->currentIndex() == 0 ? QStringLiteral("text") : QStringLiteral("image");
    v.text = text->toPlainText();
    v.family = family->currentText();
    v.size = size->value();
    v.color = color->color().value_or(Rgb{0, 0, 0});
    v.angle = angle->value();
    v.bold = bold->isChecked();
    v.image = image->text();
    // Whole percents become fractions: 50 gives 0.5.
    v.scale = scale->value() / 100.0;
    v.opacity = opacity->value() / 100.0;
    // The text is parsed against the page count given at construction; this is the step that
    // throws on unreadable input.
    v.pages = operations::parse_ranges(pages->text(), page_count_);
    // The tick box says the opposite of the field: ticked gives overlay = false.
    v.overlay = !under->isChecked();
    return v;
}
