/*
 * Builds two ready-made form fields, a page-range line and a paper list, which the given parent
 * owns.
 */
#include "dialogs/widgets/page_fields.h"

#include "operations/page_ranges.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

namespace dialogs {

QLineEdit* page_range_row(QFormLayout* form, int page_count, QWidget* parent)
{
    auto* pages = new QLineEdit(QStringLiteral("tümü"), parent);
    form->addRow(QStringLiteral("Sayfalar (1-%1):").arg(page_count), pages);
    return pages;
}

QComboBox* paper_box(QWidget* parent, const char* current)
{
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    for (const auto& paper : operations::PAPER_SIZES)
        box->addItem(QString::fromLatin1(paper.name));
    // Selects by name, so the list must be filled first; an unknown name leaves the first entry
    // chosen.
    box->setCurrentText(QString::fromLatin1(current));
    return box;
}

} // namespace dialogs
