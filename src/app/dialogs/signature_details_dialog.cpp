/*
 * Lays out a finished signature report as read-only text and a certificate table. The constructor
 * does all the work once: it creates the labels, fills them from the report and then arranges
 * them, with no link back to the report afterwards. Wording for signer, status, time and later
 * changes comes from the operations functions, while the small helpers here replace missing values
 * with a dash.
 */
#include "dialogs/signature_details_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Prints the time as it stands and appends "UTC" without converting, so the value passed in must
// already be in UTC. An invalid time becomes "-".
QString day(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QStringLiteral(" UTC") : QStringLiteral("-");
}

QString or_dash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// Plain text matters because the values come from the signature and its certificates: by default a
// label guesses the format and could render a name containing tags as markup.
QLabel* value_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QString ranges_text(const operations::SignatureReport& r)
{
    if (r.ranges.empty())
        return QStringLiteral("İmzalanan bölümler okunamadı.");
    QStringList parts;
    // Each pair is an offset and a length, shown as start and end with the end exclusive: (0, 840)
    // and (9000, 1200) give "0–840, 9000–10200".
    for (const auto& [at, length] : r.ranges)
        parts << QStringLiteral("%1–%2").arg(at).arg(at + length);
    const QString list = QStringLiteral("Baytlar %1").arg(parts.join(QStringLiteral(", ")));
    return r.whole_file ? list + QStringLiteral("\nİmza, imza verisi dışında dosyanın tamamını kapsıyor.")
                        : list + QStringLiteral("\nİmza dosyanın tamamını kapsamıyor: imzadan sonra dosyaya "
                                                "yeni bir sürüm eklenmiş.");
}

SignatureDetailsDialog::SignatureDetailsDialog(QWidget* parent, const operations::SignatureReport& r)
    : QDialog(parent),
      signer(value_label(this)),
      status(value_label(this)),
      time(value_label(this)),
      reason(value_label(this)),
      location(value_label(this)),
      chain(new QTreeWidget(this)),
      ranges(value_label(this)),
      algorithms(value_label(this)),
      later(value_label(this))
{
    setWindowTitle(QStringLiteral("İmza ayrıntıları — %1").arg(r.field));
    resize(820, 520);
    signer->setText(operations::signer_text(r));
    const QString verdict = operations::status_text(r.status);
    // The detail goes on a second line when it says more than the verdict itself, so the same
    // sentence is not shown twice.
    status->setText(r.detail.isEmpty() || r.detail == verdict ? verdict : verdict + QStringLiteral("\n") + r.detail);
    time->setText(operations::signing_time_text(r));
    reason->setText(or_dash(r.reason));
    location->setText(or_dash(r.location));

    chain->setHeaderLabels({QStringLiteral("Sertifika"), QStringLiteral("Veren"), QStringLiteral("Seri no"),
                            QStringLiteral("Geçerlilik başı"), QStringLiteral("Geçerlilik sonu")});
    chain->setRootIsDecorated(false);
    for (const operations::CertificateSummary& c : r.chain) {
        auto* row = new QTreeWidgetItem({c.subject, c.issuer, c.serial, day(c.not_before), day(c.not_after)});
        // Long subjects and issuers can be cut off by the column width; the tooltip carries the
        // full cell.
        for (int column = 0; column < row->columnCount(); ++column)
            row->setToolTip(column, row->text(column));
        chain->addTopLevelItem(row);
    }
    chain->header()->setSectionResizeMode(QHeaderView::Interactive);
    // Measured after the rows are in, or the widths would fit the headings alone. Interactive mode
    // still lets the user drag them afterwards.
    for (int column = 0; column < chain->columnCount(); ++column)
        chain->resizeColumnToContents(column);

    ranges->setText(ranges_text(r));
    // The three values go in through one arg call, so a "%2" inside the first value is not taken
    // for a placeholder.
    algorithms->setText(QStringLiteral("Biçim (SubFilter): %1\nÖzet: %2\nİmza: %3")
                            .arg(or_dash(r.sub_filter), or_dash(r.digest_algorithm), or_dash(r.signature_algorithm)));
    // What later revisions changed is reported when the signature itself is intact; otherwise the
    // label says that it was not checked.
    later->setText(operations::signature_intact(r.status) ? operations::later_changes_text(r.later)
                                                          : QStringLiteral("İmza bütün olmadığından denetlenmedi."));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("İmzacı:"), signer);
    form->addRow(QStringLiteral("Durum:"), status);
    form->addRow(QStringLiteral("İmza zamanı:"), time);
    form->addRow(QStringLiteral("Neden:"), reason);
    form->addRow(QStringLiteral("Yer:"), location);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Sertifika zinciri (imzacı ilk sırada):"), this));
    // A hidden tree takes no room in the layout, so the message stands in its place although the
    // tree is still added below.
    if (r.chain.empty()) {
        chain->hide();
        layout->addWidget(new QLabel(QStringLiteral("İmzada sertifika okunamadı."), this));
    }
    layout->addWidget(chain, 1);
    auto* lower = new QFormLayout;
    lower->addRow(QStringLiteral("İmzalanan bölümler:"), ranges);
    lower->addRow(QStringLiteral("Algoritmalar:"), algorithms);
    lower->addRow(QStringLiteral("Sonraki sürümler:"), later);
    layout->addLayout(lower);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Kapat"));
    // Close has the reject role, so the button arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
