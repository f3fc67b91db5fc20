/*
 * Asks which paper size and orientation pages should be fitted to, and which pages. The
 * constructor only lays out the controls, and a caller reads them.
 */
#include "dialogs/resize_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/page_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ResizeDialog::ResizeDialog(QWidget* parent, int page_count)
    : QDialog(parent), landscape(new QCheckBox(QStringLiteral("Yatay"), this))
{
    setWindowTitle(QStringLiteral("Sayfa boyutunu değiştir"));
    paper = dialogs::paper_box(this);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Kağıt:"), paper);
    form->addRow(landscape);
    // Adds its own row to the form and returns the field, so it must follow the rows meant to
    // stand above it.
    pages = dialogs::page_range_row(form, page_count, this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("İçerik oranı korunarak yeni boyuta sığdırılır."), this));
    dialogs::_buttons(this, layout);
}
