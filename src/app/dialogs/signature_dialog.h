#pragma once
// Choosing the signature to place: one kept from earlier, drawn with the mouse, typed in a
// handwriting font or taken from a picture. New ones are kept in the signature folder unless
// the user declines.

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

class ColorButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class SignaturePad;

class SignatureDialog : public QDialog {
    Q_OBJECT
public:
    SignatureDialog(QWidget* parent, const QString& sig_dir);

    // The PNG file to place, once the dialog was accepted.
    std::optional<QString> result_path;

    QTabWidget* const tabs;
    // "Kayıtlı imzalar"
    QListWidget* const stored;
    QPushButton* const delete_button;
    // "Çiz"
    SignaturePad* const pad;
    ColorButton* const pen_color;
    QDoubleSpinBox* const pen_width;
    QPushButton* const clear_button;
    // "Yaz"
    QLineEdit* const text;
    QComboBox* const font;
    ColorButton* const text_color;
    QLabel* const preview;
    // "Görselden"
    QLineEdit* const image_path;
    QPushButton* const browse_button;
    QCheckBox* const transparent_white;

    QCheckBox* const keep;

    // The typed text drawn in the chosen font and colour, `scale` times the preview's size;
    // none for blank text.
    std::optional<QImage> typed_image(double scale) const;

    // The handwriting families of the font choice, in order: the one the program carries, then
    // the installed ones of a few well-known names, "Arial" when there is nothing else.
    static QStringList handwriting_families();

    // Clears every pixel whose red, green and blue are all above 225: paper and scanner white.
    static void remove_white(QImage& image);

    void accept() override;

private:
    void _list_store();
    void _update_preview();
    std::optional<QImage> _image_of_current_tab();
    bool _write(const QImage& image);

    QString sig_dir_;
    bool store_ready_ = false;
};
