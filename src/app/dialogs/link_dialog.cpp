/*
 * Offers two exclusive choices, a typed address or a page number, and turns the controls into a
 * LinkTarget. ask runs the dialog modally and, once it is accepted, leaves the result to target,
 * which reads the controls afresh on each call and changes none of them. An empty result covers
 * both a cancelled dialog and an address left blank, so callers cannot tell the two apart.
 */
#include "dialogs/link_dialog.h"

#include "dialogs/widgets/buttons.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// Serves both as the opening text of the address field and as the prefix target adds, which is how
// an untouched field is recognised.
const QString URI_PREFIX = QStringLiteral("https://");
const char* const SLASHLESS_SCHEMES[] = {"mailto:", "tel:", "sms:"};

} // namespace

LinkDialog::LinkDialog(QWidget* parent, int page_count)
    : QDialog(parent),
      uri_button(new QRadioButton(QStringLiteral("Web adresi (URL)"), this)),
      uri_edit(new QLineEdit(URI_PREFIX, this)),
      page_button(new QRadioButton(QStringLiteral("Belgedeki sayfa"), this)),
      page_box(new QSpinBox(this))
{
    setWindowTitle(QStringLiteral("Bağlantı ekle"));
    auto* group = new QButtonGroup(this);
    group->addButton(uri_button);
    group->addButton(page_button);
    uri_button->setChecked(true);
    // An empty document still offers page 1, so the box never has an empty range.
    page_box->setRange(1, std::max(1, page_count));
    page_box->setValue(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(uri_button);
    layout->addWidget(uri_edit);
    layout->addWidget(page_button);
    layout->addWidget(page_box);
    dialogs::_buttons(this, layout);
}

std::optional<LinkTarget> LinkDialog::ask(QWidget* parent, int page_count)
{
    LinkDialog dialog(parent, page_count);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.target();
}

std::optional<LinkTarget> LinkDialog::target() const
{
    LinkTarget t;
    if (!uri_button->isChecked()) {
        t.kind = LinkTarget::Kind::Page;
        // The box counts from 1 and the target from 0: 5 in the box gives 4.
        t.page = page_box->value() - 1;
        return t;
    }
    QString address = uri_edit->text().trimmed();
    if (address.isEmpty() || address == URI_PREFIX)
        return std::nullopt;
    // Schemes are case-insensitive: "Mailto:" is a mail address too. Only the schemes without
    // "//" that people type are recognised, since "ornek.com:8080" has the shape of one.
    const bool slashless = std::any_of(std::begin(SLASHLESS_SCHEMES), std::end(SLASHLESS_SCHEMES), [&](const char* scheme) {
        return address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive);
    });
    // "ornek.com:8080" matches neither test and gets the prefix; "Mailto:" addresses and anything
    // containing "://" stay as typed.
    if (!address.contains(QStringLiteral("://")) && !slashless)
        address.prepend(URI_PREFIX);
    t.uri = address;
    return t;
}
