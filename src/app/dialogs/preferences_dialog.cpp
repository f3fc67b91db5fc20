/*
 * Shows the stored preferences on two tabs, one for general choices and one for signatures, and
 * lets the user edit them. The constructor copies values from the tool settings and QSettings into
 * the controls; both are const here, so nothing is saved by this code and the edited values have
 * to be read from the controls afterwards. Both path lists share the same helpers for filling,
 * trimming and reading. Closing with OK passes through accept, which holds the dialog open while
 * the time-stamping address is unusable.
 */
#include "dialogs/preferences_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"
#include "settings/signature_settings.h"
#include "settings/tool_settings.h"
#include "signing/timestamp.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A box of fixed entries opened on the stored one; an unknown stored value leaves the first.
QComboBox* choice_box(QWidget* parent, const QStringList& entries, const QString& stored)
{
    auto* box = new QComboBox(parent);
    box->addItems(entries);
    // indexOf gives -1 for a text that is not among the entries, and max turns that into 0. Stored
    // values are matched against the labels shown, so rewording a label makes the choices stored
    // under its old text fall back to the first entry.
    box->setCurrentIndex(std::max(0, int(entries.indexOf(stored))));
    return box;
}

QStringList rows(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Appends the paths the list does not show yet, keeping their order. Comparison is by exact text,
// so two spellings of one file count as different. Empty paths are skipped, which lets a cancelled
// file dialog pass through here without adding a blank row.
void add_rows(QListWidget* list, const QStringList& paths)
{
    // Taken once before the loop, so each path is compared with the rows that stood there before
    // this call.
    const QStringList present = rows(list);
    for (const QString& path : paths)
        if (!path.isEmpty() && !present.contains(path))
            list->addItem(path);
}

// A titled list with "Ekle…" and "Kaldır" beside it.
QWidget* list_section(QWidget* parent, const QString& title, QListWidget* list, QPushButton* add, QPushButton* remove)
{
    // The list and buttons arrive already built, since the dialog keeps them as members; the
    // layouts below only place them and hand them to this box as their parent.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title, box));
    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row);
    // Nothing is selected at first, so there is nothing to remove until a row becomes current.
    remove->setEnabled(false);
    QObject::connect(list, &QListWidget::currentRowChanged, remove, [list, remove] {
        remove->setEnabled(list->currentItem() != nullptr);
    });
    // Deleting a QListWidgetItem also takes its row out of the list. With no current item this
    // deletes a null pointer, which does nothing.
    QObject::connect(remove, &QPushButton::clicked, list, [list] { delete list->currentItem(); });
    return box;
}

} // namespace

// The fallbacks given to value() apply when a key has never been stored: the light theme and fit
// to width, each also the first entry of its box.
PreferencesDialog::PreferencesDialog(QWidget* parent, const ToolSettings& settings, const QSettings& qsettings)
    : QDialog(parent),
      pages(new QTabWidget(this)),
      author(new QLineEdit(settings.author, this)),
      theme(choice_box(this, {QStringLiteral("Açık"), QStringLiteral("Koyu"), QStringLiteral("Sistem")},
                       qsettings.value(QStringLiteral("theme"), QStringLiteral("Açık")).toString())),
      highlight(new ColorButton(settings.highlight, false, this)),
      redact(new ColorButton(settings.redact_fill, false, this)),
      zoom(choice_box(this,
                      {QStringLiteral("Genişliğe sığdır"), QStringLiteral("Sayfaya sığdır"), QStringLiteral("%100")},
                      qsettings.value(QStringLiteral("default_zoom"), QStringLiteral("Genişliğe sığdır")).toString())),
      trusted(new QListWidget(this)),
      trusted_add(new QPushButton(QStringLiteral("Ekle…"), this)),
      trusted_remove(new QPushButton(QStringLiteral("Kaldır"), this)),
      modules(new QListWidget(this)),
      module_add(new QPushButton(QStringLiteral("Ekle…"), this)),
      module_remove(new QPushButton(QStringLiteral("Kaldır"), this)),
      tsa(new QLineEdit(signature_settings::tsa_url(qsettings), this))
{
    setWindowTitle(QStringLiteral("Tercihler"));
    auto* layout = new QVBoxLayout(this);

    auto* general = new QWidget(pages);
    auto* form = new QFormLayout(general);
    form->addRow(QStringLiteral("Yazar adı (açıklamalar için):"), author);
    form->addRow(QStringLiteral("Tema:"), theme);
    form->addRow(QStringLiteral("Vurgu rengi:"), highlight);
    form->addRow(QStringLiteral("Karartma rengi:"), redact);
    form->addRow(QStringLiteral("Varsayılan yakınlaştırma:"), zoom);
    pages->addTab(general, QStringLiteral("Genel"));

    auto* signatures = new QWidget(pages);
    auto* sig_layout = new QVBoxLayout(signatures);
    // Filled through add_rows as well, so empty stored entries never become rows.
    add_rows(trusted, signature_settings::trusted_certificates(qsettings));
    trusted->setToolTip(QStringLiteral("İmzacıların sertifika zincirinin ulaşabileceği kök ve ara sertifikalar "
                                       "(PEM ya da DER), sistemin sertifikalarına ek olarak."));
    sig_layout->addWidget(list_section(signatures, QStringLiteral("Güvenilir sertifikalar:"), trusted, trusted_add,
                                       trusted_remove));
    add_rows(modules, signature_settings::pkcs11_modules(qsettings));
    modules->setToolTip(QStringLiteral("Akıllı kart ve USB anahtarların PKCS#11 modülleri. Yalnızca burada "
                                       "listelenen modüller yüklenir."));
    sig_layout->addWidget(list_section(signatures, QStringLiteral("PKCS#11 modülleri:"), modules, module_add,
                                       module_remove));
    auto* tsa_form = new QFormLayout;
    tsa->setPlaceholderText(QStringLiteral("http://… ya da https://… (boş: zaman damgası yok)"));
    tsa_form->addRow(QStringLiteral("Zaman damgası sunucusu:"), tsa);
    sig_layout->addLayout(tsa_form);
    // Being added second gives this tab index 1, which accept uses to bring it forward; a tab
    // inserted before it would need that number changed too.
    pages->addTab(signatures, QStringLiteral("İmzalar"));
    setMinimumWidth(520); // module paths are long
    layout->addWidget(pages);

    // Several certificates can be picked at once. Cancelling returns an empty list, and the rows
    // stay as they were.
    connect(trusted_add, &QPushButton::clicked, this, [this] {
        add_rows(trusted, QFileDialog::getOpenFileNames(
                              this, QStringLiteral("Güvenilir sertifika ekle"), QString(),
                              QStringLiteral("Sertifikalar (*.pem *.crt *.cer *.der);;Tüm dosyalar (*)")));
    });
    // One module at a time: the single path is wrapped in a list for add_rows, and cancelling
    // yields an empty string, which is dropped there.
    connect(module_add, &QPushButton::clicked, this, [this] {
        add_rows(modules, {QFileDialog::getOpenFileName(this, QStringLiteral("PKCS#11 modülü ekle"), QString(),
                                                        QStringLiteral("PKCS#11 modülleri (*.so *.dll *.dylib);;"
                                                                       "Tüm dosyalar (*)"))});
    });
    dialogs::_buttons(this, layout);
}

// Returns the paths as the list shows them now, in row order, including edits not yet confirmed
// with OK.
QStringList PreferencesDialog::trusted_paths() const
{
    return rows(trusted);
}

QStringList PreferencesDialog::module_paths() const
{
    return rows(modules);
}

// Lets the dialog close only when the time-stamping address is blank or acceptable. Spaces around
// it are ignored for the check, but the field itself is not rewritten, so a reader of its text has
// to trim it again.
void PreferencesDialog::accept()
{
    const QString url = tsa->text().trimmed();
    if (!url.isEmpty() && !signing::acceptable_tsa_url(url)) {
        // The user may have pressed OK from the general tab, so the signature tab is raised first;
        // otherwise the warning would concern a field that is out of sight.
        pages->setCurrentIndex(1);
        tsa->setFocus();
        QMessageBox::warning(this, QStringLiteral("Zaman damgası sunucusu"),
                             QStringLiteral("Zaman damgası sunucusunun adresi http:// ya da https:// ile başlamalı ve "
                                            "bir sunucu adı içermeli."));
        // Returning without calling the base class keeps the dialog open with everything typed so
        // far.
        return;
    }
    QDialog::accept();
}
