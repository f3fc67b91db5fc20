/*
 * Collects the settings for text recognition: languages, resolution, pages and two options. It
 * runs no recognition itself; a caller reads the public controls after the dialog closes.
 */
#include "dialogs/ocr_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/page_fields.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

OcrDialog::OcrDialog(QWidget* parent, int page_count)
    : QDialog(parent),
      lang(new QLineEdit(QStringLiteral("tur+eng"), this)),
      dpi(new QSpinBox(this)),
      text_layer_only(new QCheckBox(QStringLiteral("Yalnızca metin katmanı ekle"), this)),
      skip_text_pages(new QCheckBox(QStringLiteral("Zaten metin içeren sayfaları atla"), this))
{
    setWindowTitle(QStringLiteral("Metin tanıma (OCR)"));
    // The range must be set before the value: a new spin box stops at 99 and would cut 300 down to
    // that.
    dpi->setRange(100, 600);
    dpi->setValue(300);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Dil(ler):"), lang);
    form->addRow(QStringLiteral("Çözünürlük:"), dpi);
    // The helper adds its row to the form at once, so this call's place decides where the page
    // field appears, here between the resolution and the check boxes.
    pages = dialogs::page_range_row(form, page_count, this);
    form->addRow(text_layer_only);
    form->addRow(skip_text_pages);
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("Taranmış sayfalar görüntü + görünmez metin katmanı olarak yeniden "
                                           "oluşturulur; böylece aranabilir ve kopyalanabilir olur. Tesseract OCR "
                                           "kurulu olmalıdır."),
                            this);
    note->setStyleSheet(QStringLiteral("color: gray"));
    note->setWordWrap(true);
    layout->addWidget(note);
    dialogs::_buttons(this, layout);
}
