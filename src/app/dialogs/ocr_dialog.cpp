/*
 * Lays out the text recognition options as a form, with a grey explanatory note and the buttons
 * beneath it. The dialog checks and converts nothing itself: language codes and page text stay as
 * typed in public controls, for the caller to read.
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
      include_text_pages(new QCheckBox(QStringLiteral("Metin içeren sayfaları da tanı"), this)),
      rerender(new QCheckBox(QStringLiteral("Sayfaları yeniden oluştur (görüntü olarak)"), this))
{
    setWindowTitle(QStringLiteral("Metin tanıma (OCR)"));
    // The lowest value stands for the scan's own resolution, which reads best.
    dpi->setRange(0, 600);
    dpi->setSingleStep(50);
    // Qt shows this text in place of the number and suffix while the box is at its minimum, so 0
    // reads as automatic and one step up reads "50 dpi".
    dpi->setSpecialValueText(QStringLiteral("Otomatik (taramanın çözünürlüğü)"));
    dpi->setSuffix(QStringLiteral(" dpi"));
    dpi->setValue(0);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Dil(ler):"), lang);
    form->addRow(QStringLiteral("Çözünürlük:"), dpi);
    // Set here and not in the initialiser list because the row goes into the form, which has to
    // exist first.
    pages = dialogs::page_range_row(form, page_count, this);
    form->addRow(include_text_pages);
    form->addRow(rerender);
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("Sayfalar olduğu gibi kalır; tanınan metin görünmez bir katman olarak "
                                           "eklenir, böylece aranabilir ve kopyalanabilir olur. Yeniden oluşturulan "
                                           "sayfalar görüntüye dönüşür; bağlantıları, alanları ve notları kaybolur. "
                                           "Tesseract OCR kurulu olmalıdır."),
                            this);
    note->setStyleSheet(QStringLiteral("color: gray"));
    note->setWordWrap(true);
    layout->addWidget(note);
    dialogs::_buttons(this, layout);
}
