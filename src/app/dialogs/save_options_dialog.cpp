/*
 * Builds a form for an optimized save and lets a profile fill in its image settings. The profile
 * box drives apply_profile, which copies one row of PROFILES into the recompression, DPI and
 * quality controls; the other boxes are left alone. Nothing is saved here: the choices stay in the
 * public widgets.
 */
#include "dialogs/save_options_dialog.h"

#include "dialogs/widgets/buttons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

struct Profile {
    const char* name;
    bool recompress;
    int dpi;
    int quality;
};

// The last profile, "Özel", leaves the controls as they are.
const Profile PROFILES[] = {
    {"Hafif (kayıpsız)", false, 150, 85},
    {"Orta (görseller 150 DPI)", true, 150, 75},
    {"Güçlü (görseller 96 DPI)", true, 96, 55},
};
// Index of the "Özel" entry, which is added after the table's rows 0 to 2, so it must equal the
// number of rows in PROFILES.
constexpr int CUSTOM = 3;
constexpr int DEFAULT_PROFILE = 1;

} // namespace

SaveOptionsDialog::SaveOptionsDialog(QWidget* parent)
    : QDialog(parent),
      preset(new QComboBox(this)),
      images(new QCheckBox(QStringLiteral("Görselleri yeniden sıkıştır"), this)),
      dpi(new QSpinBox(this)),
      quality(new QSpinBox(this)),
      gray(new QCheckBox(QStringLiteral("Görselleri gri tonlamaya çevir"), this)),
      subset(new QCheckBox(QStringLiteral("Fontları alt kümele (kullanılmayan karakterleri sil)"), this)),
      clean(new QCheckBox(QStringLiteral("İçerik akışlarını temizle"), this)),
      remove_annots(new QCheckBox(QStringLiteral("Tüm açıklamaları kaldır"), this)),
      scrub(new QCheckBox(QStringLiteral("Meta veri ve gizli verileri temizle"), this))
{
    setWindowTitle(QStringLiteral("Optimize ederek kaydet / Sıkıştır"));
    for (const Profile& p : PROFILES)
        preset->addItem(QString::fromUtf8(p.name));
    preset->addItem(QStringLiteral("Özel"));
    // The ranges come before a profile is applied, because a spin box stops at 99 by default and
    // would cut 150 DPI down.
    dpi->setRange(36, 600);
    quality->setRange(10, 100);
    subset->setChecked(true);
    clean->setChecked(true);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Profil:"), preset);
    form->addRow(images);
    form->addRow(QStringLiteral("Hedef DPI:"), dpi);
    form->addRow(QStringLiteral("JPEG kalitesi:"), quality);
    for (QCheckBox* box : {gray, subset, clean, remove_annots, scrub})
        form->addRow(box);
    layout->addLayout(form);
    dialogs::_buttons(this, layout);

    connect(preset, qOverload<int>(&QComboBox::currentIndexChanged), this, &SaveOptionsDialog::apply_profile);
    preset->setCurrentIndex(DEFAULT_PROFILE);
    // Called directly as well, since setCurrentIndex emits nothing when the index is already
    // current, as it would be for a default of 0.
    apply_profile(DEFAULT_PROFILE);
}

void SaveOptionsDialog::apply_profile(int index)
{
    // -1 means no selection, and 3 is "Özel", which has no row to read.
    if (index < 0 || index >= CUSTOM)
        return;
    const Profile& p = PROFILES[index];
    images->setChecked(p.recompress);
    dpi->setValue(p.dpi);
    quality->setValue(p.quality);
}
