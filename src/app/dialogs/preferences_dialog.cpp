/*
 * Shows the stored preferences in editable controls. Author and colours come from ToolSettings,
 * theme and zoom from QSettings; everything is read in the initialiser list. Nothing is written
 * back here, so changes exist only in the controls until a caller reads them.
 */
#include "dialogs/preferences_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"
#include "viewer/tool_settings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// A box of fixed entries opened on the stored one; an unknown stored value leaves the first.
QComboBox* choice_box(QWidget* parent, const QStringList& entries, const QString& stored)
{
    auto* box = new QComboBox(parent);
    box->addItems(entries);
    // indexOf gives -1 for an unknown value, and max turns that into 0.
    box->setCurrentIndex(std::max(0, int(entries.indexOf(stored))));
    return box;
}

} // namespace

// Theme and zoom are matched by their displayed text, so rewording an entry makes a value stored
// under the old wording fall back to the first one. The defaults passed to value() equal the first
// entries, so a missing key and an unknown value open the box alike.
PreferencesDialog::PreferencesDialog(QWidget* parent, const ToolSettings& settings, const QSettings& qsettings)
    : QDialog(parent),
      author(new QLineEdit(settings.author, this)),
      theme(choice_box(this, {QStringLiteral("Açık"), QStringLiteral("Koyu"), QStringLiteral("Sistem")},
                       qsettings.value(QStringLiteral("theme"), QStringLiteral("Açık")).toString())),
      highlight(new ColorButton(settings.highlight, false, this)),
      redact(new ColorButton(settings.redact_fill, false, this)),
      zoom(choice_box(this,
                      {QStringLiteral("Genişliğe sığdır"), QStringLiteral("Sayfaya sığdır"), QStringLiteral("%100")},
                      qsettings.value(QStringLiteral("default_zoom"), QStringLiteral("Genişliğe sığdır")).toString()))
{
    setWindowTitle(QStringLiteral("Tercihler"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Yazar adı (açıklamalar için):"), author);
    form->addRow(QStringLiteral("Tema:"), theme);
    form->addRow(QStringLiteral("Vurgu rengi:"), highlight);
    form->addRow(QStringLiteral("Karartma rengi:"), redact);
    form->addRow(QStringLiteral("Varsayılan yakınlaştırma:"), zoom);
    layout->addLayout(form);
    dialogs::_buttons(this, layout);
}
