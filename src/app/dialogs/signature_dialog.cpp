/*
 * Offers four ways to get a signature image and ends with the path of a PNG file in result_path. A
 * stored signature is used where it lies; a drawn, typed or picture one goes from
 * _image_of_current_tab to _write, which saves it in the signature folder or the temporary folder.
 * accept decides between the two routes by tab index and closes the dialog when a path is ready.
 * The stored list is rebuilt from the folder's contents, with each row carrying its file path as
 * user data.
 */
#include "dialogs/signature_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"
#include "dialogs/widgets/signature_pad.h"
#include "document/atomic_write.h"
#include "errors.h"
#include "platform.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString TITLE = QStringLiteral("İmza");
const Rgb INK{10 / 255.0, 30 / 255.0, 120 / 255.0};

// The handwriting face the program carries, so that typed signatures look alike everywhere and
// Turkish letters (ğ ş ı İ) are drawn in the same hand as the rest: Kaushan Script by Pablo
// Impallari and Igino Marini, under the SIL Open Font License 1.1. The build copies it, with its
// licence, into the "fonts" folder beside the executable.
const QString BUNDLED_FONT = QStringLiteral("KaushanScript-Regular.otf");

// Handwriting faces that desktops commonly have, tried after the program's own.
const QStringList INSTALLED_HANDS = {
    QStringLiteral("Segoe Script"),   QStringLiteral("Lucida Handwriting"), QStringLiteral("Brush Script MT"),
    QStringLiteral("Ink Free"),       QStringLiteral("Gabriola"),           QStringLiteral("Freestyle Script"),
    QStringLiteral("Comic Sans MS"),
};

// An empty colour is drawn as black.
QColor qcolor(const Color& c)
{
    return c ? QColor::fromRgbF(float(c->r), float(c->g), float(c->b)) : QColor(Qt::black);
}

} // namespace

// The program's own font is registered once per process, on the first call, and its result is
// kept, even when it is empty. The installed families are looked up again on each call.
QStringList SignatureDialog::handwriting_families()
{
    static const QStringList bundled = [] {
        // beside the program in the build, under share/ once installed
        const QDir program(QCoreApplication::applicationDirPath());
        // The first folder whose font loads wins. addApplicationFont returns -1 for a missing or
        // unusable file, which moves the search on to the next one.
        for (const char* folder : {"fonts/", "../share/korvana-pdf-editor/fonts/"}) {
            const int id = QFontDatabase::addApplicationFont(program.filePath(QLatin1String(folder) + BUNDLED_FONT));
            if (id >= 0)
                return QFontDatabase::applicationFontFamilies(id);
        }
        return QStringList();
    }();
    QStringList out = bundled;
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : INSTALLED_HANDS)
        if (installed.contains(family) && !out.contains(family))
            out << family;
    // Keeps the font box from being empty, since typed_image takes its face from the current
    // entry.
    if (out.isEmpty())
        out << QStringLiteral("Arial");
    return out;
}

// Works in place on 32-bit pixels, so the caller must convert the image first, as
// _image_of_current_tab does. A cleared pixel becomes 0, fully transparent. For example (226, 230,
// 240) is cleared, while (225, 255, 255) stays because its red is not above 225.
void SignatureDialog::remove_white(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qRed(row[x]) > 225 && qGreen(row[x]) > 225 && qBlue(row[x]) > 225)
                row[x] = 0;
    }
}

SignatureDialog::SignatureDialog(QWidget* parent, const QString& sig_dir)
    : QDialog(parent),
      tabs(new QTabWidget(this)),
      stored(new QListWidget),
      delete_button(new QPushButton(QStringLiteral("Seçili imzayı sil"))),
      pad(new SignaturePad),
      pen_color(new ColorButton(INK)),
      pen_width(new QDoubleSpinBox),
      clear_button(new QPushButton(QStringLiteral("Temizle"))),
      text(new QLineEdit),
      font(new QComboBox),
      text_color(new ColorButton(INK)),
      preview(new QLabel),
      image_path(new QLineEdit),
      browse_button(new QPushButton(QStringLiteral("Görsel seç…"))),
      transparent_white(new QCheckBox(QStringLiteral("Beyaz arka planı şeffaf yap"))),
      keep(new QCheckBox(QStringLiteral("İmzayı daha sonra kullanmak için kaydet"), this)),
      sig_dir_(sig_dir)
{
    setWindowTitle(TITLE);

    stored->setViewMode(QListView::IconMode);
    stored->setIconSize(QSize(200, 80));
    stored->setResizeMode(QListView::Adjust);
    auto* stored_page = new QWidget;
    auto* stored_layout = new QVBoxLayout(stored_page);
    stored_layout->addWidget(stored);
    stored_layout->addWidget(delete_button);
    // The order of the addTab calls fixes the indexes that accept and _image_of_current_tab switch
    // on: 0 stored, 1 drawn, 2 typed, 3 picture. Moving a tab means changing those too.
    tabs->addTab(stored_page, QStringLiteral("Kayıtlı imzalar"));

    pen_width->setRange(0.5, 10);
    // Taken from the pad, so that the box shows the width it draws with from the start.
    pen_width->setValue(pad->pen_width);
    auto* draw_page = new QWidget;
    auto* draw_layout = new QVBoxLayout(draw_page);
    draw_layout->addWidget(pad);
    auto* pen_row = new QHBoxLayout;
    pen_row->addWidget(new QLabel(QStringLiteral("Renk:")));
    pen_row->addWidget(pen_color);
    pen_row->addWidget(new QLabel(QStringLiteral("Kalınlık:")));
    pen_row->addWidget(pen_width);
    pen_row->addStretch();
    pen_row->addWidget(clear_button);
    draw_layout->addLayout(pen_row);
    tabs->addTab(draw_page, QStringLiteral("Çiz"));

    text->setPlaceholderText(QStringLiteral("Adınız Soyadınız"));
    font->addItems(handwriting_families());
    preview->setMinimumHeight(90);
    preview->setAlignment(Qt::AlignCenter);
    preview->setStyleSheet(QStringLiteral("background: white; border: 1px solid #ccc"));
    auto* type_page = new QWidget;
    auto* type_form = new QFormLayout(type_page);
    type_form->addRow(QStringLiteral("Metin:"), text);
    type_form->addRow(QStringLiteral("Yazı tipi:"), font);
    type_form->addRow(QStringLiteral("Renk:"), text_color);
    type_form->addRow(preview);
    tabs->addTab(type_page, QStringLiteral("Yaz"));

    transparent_white->setChecked(true);
    auto* picture_page = new QWidget;
    auto* picture_layout = new QVBoxLayout(picture_page);
    picture_layout->addWidget(image_path);
    picture_layout->addWidget(browse_button);
    picture_layout->addWidget(transparent_white);
    picture_layout->addStretch();
    tabs->addTab(picture_page, QStringLiteral("Görselden"));

    keep->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(keep);
    dialogs::_buttons(this, layout);

    connect(stored, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(delete_button, &QPushButton::clicked, this, [this] {
        QListWidgetItem* item = stored->currentItem();
        // An item can be current without being selected, and deleting must not act on something
        // the user does not see marked.
        if (!item || !item->isSelected())
            return;
        const QString path = item->data(Qt::UserRole).toString();
        if (!QFile::remove(path))
            QMessageBox::warning(this, TITLE, QStringLiteral("İmza silinemedi:\n%1").arg(path));
        // Listed again even after a failed removal, so that the rows match what the folder holds.
        _list_store();
    });
    connect(pen_color, &ColorButton::colorChanged, this, [this](Color c) {
        // An empty colour leaves the pad's pen as it was.
        if (!c)
            return;
        pad->color = qcolor(c);
        pad->update();
    });
    connect(pen_width, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double width) {
        pad->pen_width = width;
        pad->update();
    });
    connect(clear_button, &QPushButton::clicked, pad, &SignaturePad::clear);
    connect(text, &QLineEdit::textChanged, this, &SignatureDialog::_update_preview);
    connect(font, &QComboBox::currentTextChanged, this, &SignatureDialog::_update_preview);
    connect(text_color, &ColorButton::colorChanged, this, &SignatureDialog::_update_preview);
    connect(browse_button, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("İmza görseli"), QString(),
                                                          QStringLiteral("Görseller (*.png *.jpg *.jpeg *.bmp)"));
        if (!path.isEmpty())
            image_path->setText(path);
    });

    // Signatures are personal: the folder is kept from other users' eyes. Without it the
    // dialog still works, keeping nothing.
    store_ready_ = platform::make_private_folder(sig_dir_);
    if (!store_ready_) {
        // With the box off and locked, _write uses the temporary folder, so the new signature can
        // still be placed.
        keep->setChecked(false);
        keep->setEnabled(false);
        keep->setToolTip(QStringLiteral("İmza klasörü oluşturulamadı:\n%1").arg(sig_dir_));
    }
    _list_store();
    // With nothing stored the dialog opens on drawing. Otherwise the first row is selected, so OK
    // works at once.
    if (stored->count() == 0)
        tabs->setCurrentIndex(1);
    else
        stored->setCurrentRow(0);
}

// Rebuilds the list from the folder. It runs once at construction and again after a deletion. A
// missing folder yields no names and leaves the list empty.
void SignatureDialog::_list_store()
{
    stored->clear();
    QStringList names = QDir(sig_dir_).entryList(QDir::Files | QDir::Readable, QDir::Unsorted);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) { return !n.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive); }),
                names.end());
    // By character code, not by locale: the dialog's own names then come oldest first.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        // The full path is what accept returns and the delete button removes; the row itself shows
        // just the picture.
        const QString path = QDir(sig_dir_).filePath(name);
        // Passing the list as parent inserts the item and hands over its ownership.
        auto* item = new QListWidgetItem(QIcon(QPixmap(path)), QString(), stored);
        item->setData(Qt::UserRole, path);
        item->setToolTip(name);
    }
}

// Sizes the image from the font's metrics, then draws the text centred in it. Face and margins
// grow together with the scale: at 2.0 the face is 128 pixels high with 60 pixels added to the
// width and 40 to the height, at 0.8 it is 51 (51.2 cut down) with 24 and 16.
std::optional<QImage> SignatureDialog::typed_image(double scale) const
{
    const QString typed = text->text().trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    QFont face(font->currentText());
    face.setPixelSize(static_cast<int>(64 * scale));
    const QFontMetrics metrics(face);
    QImage image(static_cast<int>(metrics.horizontalAdvance(typed) + 30 * scale),
                 static_cast<int>(metrics.height() + 20 * scale), QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so it must be filled before painting; transparent
    // lets the page show around the letters.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(face);
    painter.setPen(qcolor(text_color->color()));
    painter.drawText(image.rect(), Qt::AlignCenter, typed);
    return image;
}

// Uses the same drawing code as the final image, at a smaller scale, so the two match in face and
// colour. Blank text empties the label.
void SignatureDialog::_update_preview()
{
    const std::optional<QImage> image = typed_image(0.8);
    if (image)
        preview->setPixmap(QPixmap::fromImage(*image));
    else
        preview->clear();
}

// Gives no image when the tab has nothing to offer, and may give a null one when a picture file
// cannot be decoded; accept turns both away. The stored tab falls to the default because accept
// handles it before calling here.
std::optional<QImage> SignatureDialog::_image_of_current_tab()
{
    switch (tabs->currentIndex()) {
    case 1: return pad->to_image(3.0);
    case 2: return typed_image(2.0);
    case 3: {
        const QString path = image_path->text();
        if (path.isEmpty() || !QFileInfo::exists(path))
            return std::nullopt;
        // remove_white relies on this format: four bytes a pixel, with an alpha channel to clear.
        QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
        if (transparent_white->isChecked())
            remove_white(image);
        return image;
    }
    default: return std::nullopt;
    }
}

// Each failed check returns without calling QDialog::accept, so the dialog stays open and the
// user's input is kept. result_path is set before the dialog closes.
void SignatureDialog::accept()
{
    if (tabs->currentIndex() == 0) {
        QListWidgetItem* item = stored->currentItem();
        if (!item || !item->isSelected()) {
            QMessageBox::warning(this, TITLE, QStringLiteral("Bir imza seçin."));
            return;
        }
        result_path = item->data(Qt::UserRole).toString();
        QDialog::accept();
        return;
    }
    const std::optional<QImage> image = _image_of_current_tab();
    if (!image || image->isNull()) {
        QMessageBox::warning(this, TITLE, QStringLiteral("İmza boş."));
        return;
    }
    // _write has already shown its own message when it fails, so nothing more is said here.
    if (_write(*image))
        QDialog::accept();
}

// Encodes the PNG in memory first, so an encoding failure leaves no file behind, then hands the
// bytes to the atomic writer. Returns false after telling the user about a UserError. The image
// must not be null, which accept has checked.
bool SignatureDialog::_write(const QImage& image)
{
    const QString seconds = QString::number(QDateTime::currentSecsSinceEpoch());
    // Both names carry the time in seconds. In the signature folder this makes the names sort by
    // age in _list_store; in the temporary folder a longer prefix marks them as this program's.
    const QString target = keep->isChecked()
        ? QDir(sig_dir_).filePath(QStringLiteral("imza_%1.png").arg(seconds))
        : QDir(QDir::tempPath()).filePath(QStringLiteral("pdfeditor_imza_%1.png").arg(seconds));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    try {
        if (!image.save(&buffer, "PNG"))
            throw UserError(QStringLiteral("Görsel PNG olarak kodlanamadı."));
        // Owner-only before the file takes its name, so no other user can read it even for a
        // moment; and read back, so that a full disk shows here rather than as nothing placed.
        atomic_write::write_file(target, bytes, [&image](const QString& temp) {
            if (!platform::make_private_file(temp))
                throw UserError(QStringLiteral("Dosya izinleri ayarlanamadı:\n%1").arg(temp));
            // The format is named because the temporary file's name need not end in ".png". An
            // unreadable file gives a null image of size 0 by 0, which cannot equal the size of
            // the image written.
            QImageReader reader(temp, "png");
            if (reader.read().size() != image.size())
                throw UserError(QStringLiteral("Yazılan dosya okunamadı:\n%1").arg(temp));
        });
    } catch (const UserError& e) {
        QMessageBox::warning(this, TITLE, QStringLiteral("İmza kaydedilemedi:\n%1").arg(e.message()));
        return false;
    }
    // Set after the write has succeeded, so a failed try leaves the earlier value alone.
    result_path = target;
    return true;
}
