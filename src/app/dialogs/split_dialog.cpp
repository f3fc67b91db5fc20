/*
 * Lays out four exclusive ways to split and a folder field, and leaves the choices in public
 * widgets for the caller to read. The constructor sets the limits from the page count and the
 * presence of bookmarks; nothing here parses the ranges or checks the folder.
 */
#include "dialogs/split_dialog.h"

#include "dialogs/widgets/buttons.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

SplitDialog::SplitDialog(QWidget* parent, int page_count, bool has_toc)
    : QDialog(parent),
      r_each(new QRadioButton(QStringLiteral("Her sayfayı ayrı dosya yap"), this)),
      r_every(new QRadioButton(QStringLiteral("Her N sayfada bir böl"), this)),
      every(new QSpinBox(this)),
      r_ranges(new QRadioButton(QStringLiteral("Özel aralıklar (virgülle ayrılmış gruplar)"), this)),
      ranges(new QLineEdit(QStringLiteral("1-3, 4-6, 7-"), this)),
      r_toc(new QRadioButton(QStringLiteral("Yer imlerine göre böl (1. seviye)"), this)),
      out_dir(new QLineEdit(this)),
      folder_button(new QPushButton(QStringLiteral("Klasör…"), this))
{
    setWindowTitle(QStringLiteral("PDF'i böl"));
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : {r_each, r_every, r_ranges, r_toc})
        group->addButton(r);
    // The default must be a way that is open to every document; the bookmark choice may be
    // disabled below.
    r_every->setChecked(true);
    // A count of 0 would give the box an empty range, so at least 1 is assumed. The start value is
    // 10 or the page count if smaller: 3 pages give 3, 500 give 10.
    const int pages = std::max(1, page_count);
    every->setRange(1, pages);
    every->setValue(std::min(pages, 10));
    r_toc->setEnabled(has_toc);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(r_each);
    auto* every_row = new QHBoxLayout;
    every_row->addWidget(r_every);
    every_row->addWidget(every);
    every_row->addStretch();
    layout->addLayout(every_row);
    layout->addWidget(r_ranges);
    layout->addWidget(ranges);
    layout->addWidget(r_toc);
    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(new QLabel(QStringLiteral("Çıktı klasörü:"), this));
    folder_row->addWidget(out_dir, 1);
    folder_row->addWidget(folder_button);
    layout->addLayout(folder_row);
    dialogs::_buttons(this, layout);

    // Browsing starts from the folder already entered, and cancelling returns an empty string,
    // which leaves the field alone.
    connect(folder_button, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Çıktı klasörü"), out_dir->text());
        if (!dir.isEmpty())
            out_dir->setText(dir);
    });
}
