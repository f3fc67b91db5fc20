// The signature dialog and its drawing pad: the private signature folder, what drawing, typing
// and loading a picture produce, keeping and deleting signatures, the warnings that keep the
// dialog open, and the way from the signature tool to an image on the page.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "window_harness.h"

#include "dialogs/signature_dialog.h"
#include "dialogs/widgets/signature_pad.h"
#include "operations/image_transform.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "viewer/pdf_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRawFont>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Returns -1 when stat fails, a value no expected mode can equal, so a missing path fails the
// comparison. The 07777 mask drops the file type bits: a directory stored as 040700 compares as
// 0700.
int mode_of(const QString& path)
{
    // The struct keyword is needed because the function stat has the same name and would hide the
    // type.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A stroke as the mouse draws it: press, moves with the button held, release.
void draw(SignaturePad* pad, const QList<QPoint>& points, Qt::MouseButton button = Qt::LeftButton)
{
    // The list must hold at least one point, since front() and back() are read without a check.
    QTest::mousePress(pad, button, {}, points.front());
    // Starts at 1 because the press has already delivered the first point. A list of one point
    // sends no moves and is a plain click.
    for (int i = 1; i < points.size(); ++i) {
        // QTest's own moves carry no held buttons, and the pad reads them.
        QMouseEvent move(QEvent::MouseMove, points[i], pad->mapToGlobal(points[i]), Qt::NoButton, button, {});
        // sendEvent delivers before it returns, so the event can live on the stack and the moves
        // reach the pad in list order.
        QApplication::sendEvent(pad, &move);
    }
    // The release repeats the last position. The stroke sizes checked below equal the number of
    // points given, so the pad must not add a point here.
    QTest::mouseRelease(pad, button, {}, points.back());
}

// The coordinates must lie inside the image. A format without an alpha channel reads as 255.
int alpha_at(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// How many pixels of column x are visibly inked.
int inked_in_column(const QImage& image, int x)
{
    int n = 0;
    // Counting from half coverage upwards takes in about half of the antialiased edge pixels, so
    // the result stays close to the geometric width.
    for (int y = 0; y < image.height(); ++y)
        n += alpha_at(image, x, y) > 127;
    return n;
}

// The click runs its slots before returning, so result() and result_path can be read straight
// after. If the dialog answers with a modal warning, this call blocks until the warning is closed;
// use ok_and_warning for that.
void press_ok(QDialog& dialog)
{
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// OK pressed on a dialog that is expected to warn; the warning is answered and returned as
// "title|text".
QString ok_and_warning(SignatureDialog& dialog)
{
    QString seen;
    // The answer has to be arranged before the click, because the click does not return while the
    // warning is open. The finder skips the signature dialog itself, which may also be the active
    // modal widget, so that the warning gets answered and not the dialog under it.
    dialogs::answer_next(dialogs::press(QMessageBox::Ok, &seen), [&dialog]() -> QWidget* {
        QWidget* w = QApplication::activeModalWidget();
        return w && w != &dialog ? w : nullptr;
    });
    press_ok(dialog);
    return seen;
}

// Builds a one-row image with pixels[x] in column x. RGB32 carries no alpha, so any transparency
// found in the dialog's output was put there by the dialog.
QImage single_pixels(const QList<QRgb>& pixels)
{
    QImage image(pixels.size(), 1, QImage::Format_RGB32);
    for (int x = 0; x < pixels.size(); ++x)
        image.setPixel(x, 0, pixels[x]);
    return image;
}

} // namespace

// Qt Test calls init and cleanup around each test function and each of its data rows, so folders
// and kept signatures never carry over. A slot ending in _data supplies the rows for the slot of
// the same name without the ending.
class TestSignatureDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void first_use_makes_a_private_folder_and_opens_drawing();
    void existing_folder_is_tightened_and_its_first_signature_chosen();
    void unusable_folder_still_lets_the_user_sign();
    void a_click_is_a_dot_and_the_right_button_adds_no_points();
    void pen_width_ten_gives_a_thirty_pixel_line();
    void strokes_are_smooth_curves_through_the_points();
    void nothing_to_use_warns_and_keeps_the_dialog_open_data();
    void nothing_to_use_warns_and_keeps_the_dialog_open();
    void typed_turkish_uses_the_carried_handwriting_font();
    void white_background_removal_data();
    void white_background_removal();
    void kept_signatures_are_private_and_listed_next_time_data();
    void kept_signatures_are_private_and_listed_next_time();
    void only_png_files_are_listed_in_code_order();
    void deleting_removes_the_selected_file();
    void a_failed_write_warns_instead_of_returning_a_path();
    void signature_tool_draws_and_places_the_signature();

private:
    // Only builds the path and creates nothing, which lets the first-use test see the dialog make
    // the folder. Valid only between init and cleanup, while home exists.
    QString store() const { return home->filePath(QStringLiteral(".pdfeditor/imzalar")); }
    // The format argument decides the bytes, not the name, so "X.PNG" and even "png" hold real PNG
    // data. The returned path is what the tests compare with the dialog's own paths.
    QString put(const QString& name, const QImage& image, const char* format = "PNG")
    {
        return fixtures::write_file(QDir(store()).filePath(name), fixtures::image_bytes(image, format));
    }

    // Held by pointer so that init can make a new folder and cleanup can delete it with its
    // contents.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> temp;
    // TMPDIR as it was before init, put back by cleanup.
    QByteArray old_tmpdir;
};

void TestSignatureDialog::init()
{
    // Both folders are made before TMPDIR changes, so they sit side by side in the system's
    // temporary folder.
    home = std::make_unique<QTemporaryDir>();
    temp = std::make_unique<QTemporaryDir>();
    // Unkept signatures go to the system's temporary folder; the test's own stands in for it.
    old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp->path().toLocal8Bit());
}

void TestSignatureDialog::cleanup()
{
    // TMPDIR is restored before the folder it names is deleted.
    qputenv("TMPDIR", old_tmpdir);
    temp.reset();
    home.reset();
}

void TestSignatureDialog::first_use_makes_a_private_folder_and_opens_drawing()
{
    // The dialog is never shown: its constructor alone has to create the folder and choose the
    // tab.
    SignatureDialog dialog(nullptr, store());
    QVERIFY(QFileInfo(store()).isDir());
    QCOMPARE(mode_of(store()), 0700);
    QCOMPARE(dialog.stored->count(), 0);
    // The tabs are 0 for kept signatures, 1 for drawing, 2 for typing and 3 for loading a picture.
    // With nothing kept, drawing comes first.
    QCOMPARE(dialog.tabs->currentIndex(), 1);
    QCOMPARE(dialog.tabs->tabText(1), QStringLiteral("Çiz"));
    QVERIFY(dialog.keep->isChecked() && dialog.keep->isEnabled());
    QVERIFY(!dialog.result_path);
}

void TestSignatureDialog::existing_folder_is_tightened_and_its_first_signature_chosen()
{
    QVERIFY(QDir().mkpath(store()));
    // The mode is set explicitly because the one mkpath gives depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(store()).constData(), 0755) == 0);
    // Written in the order 2, 3, 1, so that finding imza_1.png first shows the list is sorted and
    // does not follow creation order.
    const QString b = put(QStringLiteral("imza_2.png"), fixtures::two_colour_image(QSize(30, 10)));
    put(QStringLiteral("imza_3.png"), fixtures::two_colour_image(QSize(30, 10)));
    put(QStringLiteral("imza_1.png"), fixtures::two_colour_image(QSize(30, 10)));

    SignatureDialog dialog(nullptr, store());
    QCOMPARE(mode_of(store()), 0700);
    QCOMPARE(dialog.tabs->currentIndex(), 0);
    QCOMPARE(dialog.stored->count(), 3);
    // In a list widget the current item and the selected item are separate states, and OK on this
    // tab refuses when nothing is selected.
    QVERIFY(dialog.stored->currentItem()->isSelected());
    QCOMPARE(dialog.stored->currentItem()->data(Qt::UserRole).toString(),
             QDir(store()).filePath(QStringLiteral("imza_1.png")));

    // Choosing a kept signature writes nothing, whatever the save box says.
    dialog.stored->setCurrentRow(1);
    // Row 1 is imza_2.png, the path held in b.
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.result_path.value_or(QString()), b);
    QCOMPARE(QDir(store()).entryList(QDir::Files).size(), 3);
}

void TestSignatureDialog::unusable_folder_still_lets_the_user_sign()
{
    // A file where the folder should be: nothing can be kept, a drawn signature still works.
    fixtures::write_file(home->filePath(QStringLiteral("engel")), "x");
    // No folder can be created at a path already taken by a regular file, so the constructor has
    // to go on without a store.
    SignatureDialog dialog(nullptr, home->filePath(QStringLiteral("engel")));
    QVERIFY(!dialog.keep->isChecked() && !dialog.keep->isEnabled());
    QCOMPARE(dialog.tabs->currentIndex(), 1);
    draw(dialog.pad, {{100, 100}});
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // With keeping switched off the picture lands in the temporary folder, which TMPDIR points at
    // temp.
    QCOMPARE(QFileInfo(dialog.result_path.value_or(QString())).absolutePath(), QDir(temp->path()).absolutePath());
}

void TestSignatureDialog::a_click_is_a_dot_and_the_right_button_adds_no_points()
{
    SignaturePad pad;
    // An untouched pad gives an empty optional, not an empty image.
    QVERIFY(!pad.to_image());
    draw(&pad, {{100, 100}});
    QCOMPARE(pad.strokes.size(), size_t(1));
    QCOMPARE(pad.strokes[0].size(), size_t(1));
    const QImage dot = pad.to_image().value_or(QImage());
    // A single point has no extent, so the size is margins alone: 6 logical pixels on each side at
    // the default scale of 3, giving 3 × (0 + 2 × 6) = 36. The dot's centre is therefore at 3 × 6
    // = 18.
    QCOMPARE(dot.size(), QSize(36, 36));
    QCOMPARE(dot.format(), QImage::Format_ARGB32);
    QCOMPARE(alpha_at(dot, 18, 18), 255);
    QCOMPARE(dot.pixelColor(18, 18).rgb(), QColor(10, 30, 120).rgb());
    QCOMPARE(alpha_at(dot, 0, 0), 0);
    QCOMPARE(alpha_at(dot, 18, 4), 0); // a dot, not a block: 7.8 pixels across

    // The press still starts a stroke with its own point, (50, 50), but moves with only the right
    // button held are ignored: a second stroke of one point instead of three.
    draw(&pad, {{50, 50}, {150, 60}, {200, 120}}, Qt::RightButton);
    QCOMPARE(pad.strokes.size(), size_t(2));
    QCOMPARE(pad.strokes[1].size(), size_t(1));

    pad.clear();
    QVERIFY(pad.strokes.empty());
}

void TestSignatureDialog::pen_width_ten_gives_a_thirty_pixel_line()
{
    SignatureDialog dialog(nullptr, store());
    // Changing the spin box must reach the pad at once, since the pad's own pen_width is what its
    // drawing uses.
    dialog.pen_width->setValue(10);
    QCOMPARE(dialog.pad->pen_width, 10.0);
    draw(dialog.pad, {{40, 100}, {120, 100}, {200, 100}});
    const QImage line = dialog.pad->to_image().value_or(QImage());
    // The points run from x = 40 to 200 at one height, so the extent is 160 × 0, plus 6 on each
    // side, times 3: 516 × 36.
    QCOMPARE(line.size(), QSize(3 * (160 + 12), 3 * 12));
    // Measured in the middle, away from the line's ends. A width of 10 at scale 3 is 30 pixels,
    // and the image's 36 rows leave room for it without clipping.
    const int across = inked_in_column(line, line.width() / 2);
    // One pixel either way is allowed for antialiased edges.
    QVERIFY2(std::abs(across - 30) <= 1, qPrintable(QString::number(across)));
}

void TestSignatureDialog::strokes_are_smooth_curves_through_the_points()
{
    // A zig-zag of sharp turns: straight segments would run through each turning point, the
    // curve rounds them off well inside and still reaches both ends.
    SignaturePad pad;
    // Around the turn (60, 20) the midpoints of the neighbouring segments are (40, 60) and (80,
    // 60). A quadratic curve between them with the turn as control point passes y = 60/4 + 20/2 +
    // 60/4 = 40 at its middle, hence the expected ink at (60, 40).
    const QList<QPoint> zigzag = {{20, 100}, {60, 20}, {100, 100}, {140, 20}, {180, 100}};
    draw(&pad, zigzag);
    // Smoothing happens when the stroke is painted; the recorded points stay as the mouse gave
    // them.
    QCOMPARE(pad.strokes[0].size(), size_t(zigzag.size()));
    const QImage image = pad.to_image(1.0).value_or(QImage());
    // At scale 1.0 image pixels match pad pixels, shifted by the smallest x and y of the stroke
    // less the margin of 6.
    const QPoint origin(20 - 6, 20 - 6);
    auto ink = [&](QPoint p) { return alpha_at(image, p.x() - origin.x(), p.y() - origin.y()); };
    for (const QPoint& turn : {QPoint(60, 20), QPoint(100, 100), QPoint(140, 20), QPoint(60, 24), QPoint(100, 96)})
        QVERIFY2(ink(turn) == 0, qPrintable(QStringLiteral("ink at the turn %1,%2").arg(turn.x()).arg(turn.y())));
    // Halfway along each rounded turn the curve is halfway between the turn and the midpoints.
    for (const QPoint& apex : {QPoint(60, 40), QPoint(100, 80), QPoint(140, 40)})
        QVERIFY2(ink(apex) > 0, qPrintable(QStringLiteral("no ink at %1,%2").arg(apex.x()).arg(apex.y())));
    for (const QPoint& end : {QPoint(20, 100), QPoint(180, 100)})
        QVERIFY(ink(end) > 0);

    // The pad shows what it exports.
    pad.resize(520, 200);
    // grab() paints the widget without showing it. Here pad coordinates are used directly, with no
    // origin to subtract.
    const QImage shown = pad.grab().toImage();
    QCOMPARE(shown.pixelColor(60, 20), QColor(Qt::white));
    // White has blue 255 and the ink 120, so a clear drop shows ink even where antialiasing mixes
    // the two.
    QVERIFY(shown.pixelColor(60, 40).blue() < 250);
}

void TestSignatureDialog::nothing_to_use_warns_and_keeps_the_dialog_open_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("warning");
    // The warning column has the "title|text" form that ok_and_warning returns. This tab has a
    // wording of its own; the other three share one.
    QTest::newRow("kept, none selected") << 0 << QString() << QStringLiteral("İmza|Bir imza seçin.");
    QTest::newRow("empty pad") << 1 << QString() << QStringLiteral("İmza|İmza boş.");
    QTest::newRow("typed spaces") << 2 << QStringLiteral("   ") << QStringLiteral("İmza|İmza boş.");
    QTest::newRow("no picture path") << 3 << QString() << QStringLiteral("İmza|İmza boş.");
    QTest::newRow("missing picture") << 3 << QStringLiteral("yok.png") << QStringLiteral("İmza|İmza boş.");
    QTest::newRow("not a picture") << 3 << QStringLiteral("bozuk.png") << QStringLiteral("İmza|İmza boş.");
}

void TestSignatureDialog::nothing_to_use_warns_and_keeps_the_dialog_open()
{
    QFETCH(int, tab);
    QFETCH(QString, input);
    QFETCH(QString, warning);
    // One signature is kept beforehand, so the first row tests a list that has an item but no
    // selection.
    put(QStringLiteral("imza_1.png"), fixtures::two_colour_image(QSize(30, 10)));
    fixtures::write_file(home->filePath(QStringLiteral("bozuk.png")), "PNG değil");
    SignatureDialog dialog(nullptr, store());
    dialog.show();
    dialog.tabs->setCurrentIndex(tab);
    // Opening the dialog selects the first kept signature, and without this OK would accept it on
    // tab 0.
    dialog.stored->clearSelection();
    if (tab == 2)
        dialog.text->setText(input);
    // An empty input leaves the path field untouched, which is the "no picture path" row. Other
    // names are resolved under home.
    if (tab == 3 && !input.isEmpty())
        dialog.image_path->setText(home->filePath(input));

    QCOMPARE(ok_and_warning(dialog), warning);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.result_path);
    // A refused attempt writes nothing: the store still holds just the prepared file and the
    // temporary folder is empty.
    QCOMPARE(QDir(store()).entryList(QDir::Files).size(), 1);
    QCOMPARE(QDir(temp->path()).entryList(QDir::Files).size(), 0);
}

void TestSignatureDialog::typed_turkish_uses_the_carried_handwriting_font()
{
    // Carried beside the program, with its licence.
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    QVERIFY(fonts.exists(QStringLiteral("KaushanScript-Regular.otf")));
    QVERIFY(fonts.exists(QStringLiteral("KaushanScript-LICENSE.txt")));

    SignatureDialog dialog(nullptr, store());
    QCOMPARE(dialog.font->itemText(0), QStringLiteral("Kaushan Script"));
    QCOMPARE(dialog.font->currentText(), QStringLiteral("Kaushan Script"));
    QCOMPARE(dialog.font->findText(QStringLiteral("Arial")), -1);

    const QString name = QStringLiteral("Gül Çağrı Şişmanoğlu İÖÜ ı");
    QFont face(QStringLiteral("Kaushan Script"));
    // Has to match the size typed_image(2.0) draws at, because the expected image size below is
    // computed from this face's metrics.
    face.setPixelSize(128);
    const QRawFont raw = QRawFont::fromFont(face);
    // Qt silently substitutes another family when the wanted one is missing, and the character
    // checks would then describe the wrong font.
    QCOMPARE(raw.familyName(), QStringLiteral("Kaushan Script"));
    for (const QChar c : name)
        QVERIFY2(c.isSpace() || raw.supportsCharacter(c), qPrintable(QString(c)));

    QVERIFY(dialog.preview->pixmap().isNull());
    // The expected width is measured from the name alone, so the spaces around it must be trimmed
    // before drawing.
    dialog.text->setText(QStringLiteral("  ") + name + QStringLiteral(" "));
    QVERIFY(!dialog.preview->pixmap().isNull());
    const QImage typed = dialog.typed_image(2.0).value_or(QImage());
    const QFontMetrics metrics(face);
    QCOMPARE(typed.size(), QSize(metrics.horizontalAdvance(name) + 60, metrics.height() + 40));
    // Ink of the chosen colour on a transparent ground.
    QCOMPARE(alpha_at(typed, 0, 0), 0);
    // Only fully opaque pixels are compared by colour, as partly covered edge pixels can lose
    // precision in blending.
    int inked = 0;
    for (int y = 0; y < typed.height(); ++y)
        for (int x = 0; x < typed.width(); ++x)
            if (alpha_at(typed, x, y) == 255) {
                ++inked;
                QCOMPARE(typed.pixelColor(x, y).rgb(), QColor(10, 30, 120).rgb());
            }
    // Without a minimum count, an image with no opaque pixels would pass the loop unchecked.
    QVERIFY(inked > 2000);

    dialog.text->setText(QStringLiteral("   "));
    QVERIFY(dialog.preview->pixmap().isNull());
}

void TestSignatureDialog::white_background_removal_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QList<int>>("alphas");
    // Pixels: white, near white (226), one channel at 225, dark ink.
    QTest::newRow("ticked") << true << QList<int>{0, 0, 255, 255};
    QTest::newRow("unticked") << false << QList<int>{255, 255, 255, 255};
}

void TestSignatureDialog::white_background_removal()
{
    QFETCH(bool, remove);
    QFETCH(QList<int>, alphas);
    // A pixel turns transparent only if all three channels exceed 225. So (226, 226, 226) goes,
    // while (225, 255, 255) stays because of its red channel alone.
    const QImage scan = single_pixels({qRgb(255, 255, 255), qRgb(226, 226, 226), qRgb(225, 255, 255), qRgb(10, 20, 30)});
    const QString path = fixtures::write_file(home->filePath(QStringLiteral("tarama.PNG")), fixtures::image_bytes(scan));
    SignatureDialog dialog(nullptr, store());
    dialog.tabs->setCurrentIndex(3);
    dialog.image_path->setText(path);
    dialog.transparent_white->setChecked(remove);
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QImage written(dialog.result_path.value_or(QString()));
    QCOMPARE(written.size(), QSize(4, 1));
    for (int x = 0; x < 4; ++x)
        QCOMPARE(alpha_at(written, x, 0), alphas[x]);
    // qRgb carries alpha 255, so these comparisons cover opacity as well as colour. The colour
    // left in cleared pixels is not checked.
    QCOMPARE(written.pixel(3, 0), qRgb(10, 20, 30));
    QCOMPARE(written.pixel(2, 0), qRgb(225, 255, 255));
}

void TestSignatureDialog::kept_signatures_are_private_and_listed_next_time_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("not kept") << false;
}

void TestSignatureDialog::kept_signatures_are_private_and_listed_next_time()
{
    QFETCH(bool, keep);
    // The file name holds whole seconds, so the time is taken before the dialog exists and again
    // after, to bracket it.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QString path;
    {
        // The block destroys the dialog before the file is examined: the picture has to outlive
        // it.
        SignatureDialog dialog(nullptr, store());
        draw(dialog.pad, {{100, 100}});
        dialog.keep->setChecked(keep);
        press_ok(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        path = dialog.result_path.value_or(QString());
    }
    const QFileInfo file(path);
    QCOMPARE(file.absolutePath(), QDir(keep ? store() : temp->path()).absolutePath());
    const QString prefix = keep ? QStringLiteral("imza_") : QStringLiteral("pdfeditor_imza_");
    QVERIFY2(file.fileName().startsWith(prefix) && file.suffix() == QStringLiteral("png"), qPrintable(path));
    // For imza_1700000000.png this leaves 1700000000. Anything that is not a number converts to 0
    // and fails the lower bound.
    const qint64 seconds = file.completeBaseName().mid(prefix.size()).toLongLong();
    QVERIFY(seconds >= before && seconds <= QDateTime::currentSecsSinceEpoch());
    // Owner-only access is expected in the temporary folder too, not just in the private one.
    QCOMPARE(mode_of(path), 0600);
    const QImage written(path);
    QCOMPARE(written.size(), QSize(36, 36));
    QVERIFY(written.hasAlphaChannel());
    // Only the picture itself is left behind: no half-written temporary file.
    QCOMPARE(QDir(file.absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A new dialog reads the folder again: a kept signature opens the first tab, and an unkept one
    // leaves the list empty and drawing in front.
    SignatureDialog next(nullptr, store());
    QCOMPARE(next.stored->count(), keep ? 1 : 0);
    QCOMPARE(next.tabs->currentIndex(), keep ? 0 : 1);
}

void TestSignatureDialog::only_png_files_are_listed_in_code_order()
{
    const QImage image = fixtures::two_colour_image(QSize(30, 10));
    put(QStringLiteral("imza_100.png"), image);
    put(QStringLiteral("X.PNG"), image);
    put(QStringLiteral("elle.Png"), image);
    put(QStringLiteral("foto.jpg"), image, "JPEG");
    // A bare "png" has no dot and so no extension, and must be left out although its content is a
    // PNG.
    put(QStringLiteral("png"), image);
    QVERIFY(QDir(store()).mkdir(QStringLiteral("klasor.png")));

    SignatureDialog dialog(nullptr, store());
    QStringList listed;
    for (int i = 0; i < dialog.stored->count(); ++i) {
        QListWidgetItem* item = dialog.stored->item(i);
        // Items show only a picture; the file's path travels in the user data.
        QVERIFY(item->text().isEmpty());
        QVERIFY(!item->icon().isNull());
        listed << QFileInfo(item->data(Qt::UserRole).toString()).fileName();
    }
    // Upper case before lower case: character codes, not the Turkish collation.
    QCOMPARE(listed, (QStringList{QStringLiteral("X.PNG"), QStringLiteral("elle.Png"), QStringLiteral("imza_100.png")}));
}

void TestSignatureDialog::deleting_removes_the_selected_file()
{
    const QImage image = fixtures::two_colour_image(QSize(30, 10));
    const QString a = put(QStringLiteral("imza_1.png"), image);
    const QString b = put(QStringLiteral("imza_2.png"), image);
    SignatureDialog dialog(nullptr, store());

    // Clearing the selection leaves the current item in place, so the button must go by selection
    // or it would delete a file nobody selected.
    dialog.stored->clearSelection();
    dialog.delete_button->click();
    QCOMPARE(dialog.stored->count(), 2);
    QVERIFY(QFile::exists(a) && QFile::exists(b));

    dialog.stored->setCurrentRow(1);
    QCOMPARE(dialog.delete_button->text(), QStringLiteral("Seçili imzayı sil"));
    // No answer is arranged for a question here: the click itself deletes the file and its row.
    dialog.delete_button->click();
    QVERIFY(QFile::exists(a));
    QVERIFY(!QFile::exists(b));
    QCOMPARE(dialog.stored->count(), 1);
    QCOMPARE(dialog.stored->item(0)->data(Qt::UserRole).toString(), a);
}

void TestSignatureDialog::a_failed_write_warns_instead_of_returning_a_path()
{
    SignatureDialog dialog(nullptr, store());
    dialog.show();
    draw(dialog.pad, {{100, 100}, {140, 120}});
    // The folder disappears while the dialog is open.
    QVERIFY(QDir(store()).removeRecursively());
    const QString warning = ok_and_warning(dialog);
    // Only the beginning is compared, because the reason after the line break comes from the
    // failed write and may vary.
    QVERIFY2(warning.startsWith(QStringLiteral("İmza|İmza kaydedilemedi:\n")), qPrintable(warning));
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.result_path);

    // Unticking the save box then gets the signature through the temporary folder.
    dialog.keep->setChecked(false);
    // The drawing is still on the pad after the failure, so nothing needs to be drawn again.
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(dialog.result_path.value_or(QString())));
}

void TestSignatureDialog::signature_tool_draws_and_places_the_signature()
{
    auto window = window_harness::fresh_window();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Must come before the tool is chosen, so that the dialog works in the test's folder and not
    // in the user's own.
    window->set_signature_dir(store());
    window->open_file(fixtures::write_file(home->filePath(QStringLiteral("belge.pdf")), fixtures::make_pdf(1)));
    PdfView* view = window->current_tab()->view;

    // Cancelled: back to selecting, no signature.
    dialogs::answer_next([](QWidget* w) {
        QVERIFY(qobject_cast<SignatureDialog*>(w));
        qobject_cast<QDialog*>(w)->reject();
    });
    // set_tool does not return until the signature dialog is closed, so the answer is arranged
    // first and the outcome can be checked directly after.
    window->set_tool(Tool::SIGNATURE);
    QCOMPARE(window->_current_tool(), Tool::SELECT);
    QVERIFY(!window->tool_settings()->signature_path);

    dialogs::answer_next([](QWidget* w) {
        auto* dialog = qobject_cast<SignatureDialog*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("İmza"));
        // The points span 180 × 60 logical pixels, which the margin of 6 on each side turns into
        // 192 × 72, the proportion checked on the page.
        draw(dialog->pad, {{60, 120}, {120, 60}, {180, 120}, {240, 60}});
        press_ok(*dialog);
    });
    window->set_tool(Tool::SIGNATURE);
    QCOMPARE(window->_current_tool(), Tool::SIGNATURE);
    const QString path = window->tool_settings()->signature_path.value_or(QString());
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(store()).absolutePath());
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("İmzayı yerleştirmek için sayfada tıklayın veya bir alan çizin."));

    // The page point goes through scene coordinates to viewport pixels, the system mouseClick
    // expects on the viewport.
    const QPoint at = view->mapFromScene(view->pdf_to_scene(0, QPointF(100, 200)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    // Waits for the placement, since it need not be finished when the click returns.
    QTRY_COMPARE(operations::image_placements(view->page_obj(0)).size(), size_t(1));
    const QRectF box = operations::image_placements(view->page_obj(0)).front().bbox;
    // The drawn signature with its margins: 192 × 72 logical pixels, placed in that proportion.
    QVERIFY2(std::abs(box.width() / box.height() - 192.0 / 72.0) < 0.02,
             qPrintable(QStringLiteral("%1 × %2").arg(box.width()).arg(box.height())));
    QCOMPARE(window->current_tab()->model->undo_label(), QStringLiteral("İmza ekle"));
    // Other readers show the ink and accept the file: poppler at one pixel per point.
    const QByteArray pdf = window->current_tab()->model->build_bytes();
    QVERIFY(fixtures::qpdf_check(pdf));
    const QImage shown = fixtures::poppler_render(pdf);
    // The render has one pixel per point, so the placement's box indexes it directly. Full ink has
    // blue 110 above red and white paper has no difference; the threshold of 40 still counts an
    // even mix of the two, about 55.
    int inked = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y)
        for (int x = int(box.left()); x < int(box.right()); ++x)
            inked += shown.pixelColor(x, y).blue() > shown.pixelColor(x, y).red() + 40;
    QVERIFY2(inked > 200, qPrintable(QString::number(inked)));
    // Closes the window last, since view points into one of its tabs.
    window_harness::close_quietly(window);
}

KORVANA_TEST_MAIN(TestSignatureDialog)
#include "test_signature_dialog.moc"
