/*
 * Lays out the export options in one form and leaves reading them to whoever runs the dialog,
 * through the public controls.
 */
#include "dialogs/export_images_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/page_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

ExportImagesDialog::ExportImagesDialog(QWidget* parent, int page_count)
    : QDialog(parent),
      fmt(new QComboBox(this)),
      dpi(new QSpinBox(this)),
      alpha(new QCheckBox(QStringLiteral("Şeffaf arka plan (PNG)"), this))
{
    setWindowTitle(QStringLiteral("Sayfaları görsel olarak dışa aktar"));
    fmt->addItems({QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("tiff"), QStringLiteral("pnm"),
                   QStringLiteral("psd")});
    // The range comes first: a new QSpinBox ends at 99 and would cut the 150 below to that.
    dpi->setRange(36, 1200);
    dpi->setValue(150);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Biçim:"), fmt);
    form->addRow(QStringLiteral("Çözünürlük (DPI):"), dpi);
    form->addRow(alpha);
    // The helper adds its own row to the form, so `pages` can only be set once the form exists.
    pages = dialogs::page_range_row(form, page_count, this);
    layout->addLayout(form);
    dialogs::_buttons(this, layout);
}
