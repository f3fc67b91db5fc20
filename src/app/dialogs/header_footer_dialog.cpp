/*
 * Builds the form for a line stamped on pages and turns its state into one HeaderFooterValues. The
 * constructor creates and fills the controls and keeps the page count, which values() needs later
 * to read the typed page text. Nothing is gathered while the user edits: values() reads the
 * controls afresh at each call.
 */
#include "dialogs/header_footer_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"
#include "dialogs/widgets/page_fields.h"
#include "fonts/font_catalogue.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

HeaderFooterDialog::HeaderFooterDialog(QWidget* parent, int page_count)
    : QDialog(parent),
      tmpl(new QComboBox(this)),
      position(new QComboBox(this)),
      family(new QComboBox(this)),
      size(new QSpinBox(this)),
      color(new ColorButton(Rgb{0, 0, 0}, false, this)),
      margin(new QSpinBox(this)),
      start(new QSpinBox(this)),
      digits(new QSpinBox(this)),
      page_count_(page_count)
{
    setWindowTitle(QStringLiteral("Sayfa numarası / Üst-Alt bilgi"));

    // Editable, so the presets are only suggestions; values() takes the current text and not an
    // index.
    tmpl->setEditable(true);
    tmpl->addItems({QStringLiteral("{n}"), QStringLiteral("Sayfa {n}"), QStringLiteral("Sayfa {n} / {total}"),
                    QStringLiteral("- {n} -"), QStringLiteral("{file} — {date}"), QStringLiteral("BELGE-{n}")});
    // Index 2 is "Sayfa {n} / {total}"; reordering the list above changes the default template.
    tmpl->setCurrentIndex(2);
    auto* help = new QLabel(QStringLiteral("Değişkenler: {n} numara, {total} toplam, {page} gerçek sayfa no, "
                                           "{pages} belge sayfa sayısı, {file} dosya adı, {date} tarih"),
                            this);
    help->setStyleSheet(QStringLiteral("color: gray"));
    help->setWordWrap(true);
    // Each pair holds the label shown and the position name stored as item data. The first pair is
    // the one selected at opening.
    const std::pair<const char*, const char*> places[] = {
        {"Alt orta", "bottom-center"}, {"Alt sağ", "bottom-right"}, {"Alt sol", "bottom-left"},
        {"Üst orta", "top-center"},    {"Üst sağ", "top-right"},    {"Üst sol", "top-left"}};
    for (const auto& [label, name] : places)
        position->addItem(QString::fromUtf8(label), QString::fromLatin1(name));
    family->addItems(fonts::available_families());
    size->setRange(5, 72);
    size->setValue(10);
    margin->setRange(0, 200);
    margin->setValue(28);
    margin->setSuffix(QStringLiteral(" pt"));
    start->setRange(0, 100000);
    start->setValue(1);
    digits->setRange(0, 12);
    digits->setValue(0);
    // Shown in place of the number at the minimum, 0; value() still returns 0.
    digits->setSpecialValueText(QStringLiteral("Doldurma yok"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Şablon:"), tmpl);
    form->addRow(help);
    form->addRow(QStringLiteral("Konum:"), position);
    form->addRow(QStringLiteral("Font:"), family);
    form->addRow(QStringLiteral("Boyut:"), size);
    form->addRow(QStringLiteral("Renk:"), color);
    form->addRow(QStringLiteral("Kenar boşluğu:"), margin);
    form->addRow(QStringLiteral("Başlangıç numarası:"), start);
    form->addRow(QStringLiteral("Basamak (Bates):"), digits);
    // Set here and not in the initialiser list because the helper needs the form, and the row
    // lands below those already added.
    pages = dialogs::page_range_row(form, page_count, this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    dialogs::_buttons(this, layout);
}

HeaderFooterValues HeaderFooterDialog::values() const
{
    HeaderFooterValues v;
    v.tmpl = tmpl->currentText();
    // The item data, such as "bottom-center", and not the Turkish label.
    v.position = position->currentData().toString();
    v.family = family->currentText();
    v.size = size->value();
    // Falls back to black, the button's starting colour, when it holds none.
    v.color = color->color().value_or(Rgb{0, 0, 0});
    v.margin = margin->value();
    v.start = start->value();
    v.digits = digits->value();
    v.pages = operations::parse_ranges(pages->text(), page_count_);
    return v;
}
