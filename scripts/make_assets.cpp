// Draws the editor's icon and logo files into a folder (default: ./assets, so run it from the
// top of the working copy).
// Not part of the build; the PNGs it writes are kept in the repository.
//
//   g++ -std=c++17 -fPIC -O2 scripts/make_assets.cpp -o /tmp/make_assets $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/make_assets assets
//
// The mark is drawn from geometry rather than from a font, so it comes out the same on every
// machine; only the word mark of the logos depends on the installed fonts (Carlito, else
// Liberation Sans or DejaVu Sans).

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor BLUE(0x25, 0x63, 0xeb);
const QColor BLUE_LIGHT(0x3b, 0x82, 0xf6);
const QColor BLUE_DEEP(0x1d, 0x4e, 0xd8);

// Everything below is laid out on the 256 px grid of the application icon.
constexpr qreal PAGE_LEFT = 40, PAGE_RIGHT = 216, PAGE_TOP = 14, PAGE_BOTTOM = 234;
constexpr qreal PAGE_RADIUS = 22, FOLD = 54;

QPainterPath page_path()
{
    const qreal r = PAGE_RADIUS;
    QPainterPath p;
    p.moveTo(PAGE_LEFT + r, PAGE_TOP);
    p.lineTo(PAGE_RIGHT - FOLD, PAGE_TOP);
    p.lineTo(PAGE_RIGHT, PAGE_TOP + FOLD);
    p.lineTo(PAGE_RIGHT, PAGE_BOTTOM - r);
    p.arcTo(PAGE_RIGHT - 2 * r, PAGE_BOTTOM - 2 * r, 2 * r, 2 * r, 0, -90);
    p.lineTo(PAGE_LEFT + r, PAGE_BOTTOM);
    p.arcTo(PAGE_LEFT, PAGE_BOTTOM - 2 * r, 2 * r, 2 * r, -90, -90);
    p.lineTo(PAGE_LEFT, PAGE_TOP + r);
    p.arcTo(PAGE_LEFT, PAGE_TOP, 2 * r, 2 * r, 180, -90);
    p.closeSubpath();
    return p;
}

// The corner turned down over the page: a triangle under the cut with a softly rounded inner
// corner.
QPainterPath fold_path()
{
    const qreal x = PAGE_RIGHT - FOLD, y = PAGE_TOP + FOLD, r = 10;
    QPainterPath p;
    p.moveTo(x, PAGE_TOP);
    p.lineTo(x, y - r);
    p.quadTo(x, y, x + r, y);
    p.lineTo(PAGE_RIGHT, y);
    p.closeSubpath();
    return p;
}

// A bold geometric "K" in a 100 x 120 box: stem, upper arm, and a leg that leaves the arm near
// the stem, all three strokes about 30 px thick.
QPainterPath k_path()
{
    QPainterPath stem;
    stem.addRect(0, 0, 30, 120);
    QPainterPath arm;
    arm.addPolygon(QPolygonF({{30, 30}, {54, 0}, {96, 0}, {30, 82.5}}));
    arm.closeSubpath();
    QPainterPath leg;
    leg.addPolygon(QPolygonF({{32.2, 79.8}, {51.9, 55.1}, {100, 120}, {62, 120}}));
    leg.closeSubpath();
    return stem.united(arm).united(leg).simplified();
}

QPainterPath k_on_page()
{
    QTransform t;
    t.translate(76, 86);
    return t.map(k_path());
}

// A soft drop shadow: the page silhouette, box-blurred three times (close to a Gaussian).
QImage shadow_image(int size, qreal scale, qreal offset_y, int radius, int alpha)
{
    QImage mask(size, size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(0, offset_y);
        p.fillPath(page_path(), QColor(0, 0, 0, alpha));
    }
    std::vector<int> buf(size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            buf[y * size + x] = mask.constScanLine(y)[x];
    std::vector<int> tmp(buf.size());
    auto blur = [&](bool horizontal) {
        for (int a = 0; a < size; ++a)
            for (int b = 0; b < size; ++b) {
                int sum = 0, n = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int c = b + k;
                    if (c < 0 || c >= size)
                        continue;
                    sum += horizontal ? buf[a * size + c] : buf[c * size + a];
                    ++n;
                }
                (horizontal ? tmp[a * size + b] : tmp[b * size + a]) = sum / (2 * radius + 1);
            }
        buf.swap(tmp);
    };
    for (int i = 0; i < 3; ++i) {
        blur(true);
        blur(false);
    }
    QImage shadow(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const int a = std::clamp(buf[y * size + x], 0, 255);
            // Slate-900 tint, premultiplied.
            line[x] = qRgba(15 * a / 255, 23 * a / 255, 42 * a / 255, a);
        }
    }
    return shadow;
}

// The mark on the 256 grid. On light backgrounds: a blue page with a white K; on dark ones the
// colours swap so the page stays the brightest thing around it.
void draw_mark(QPainter& p, bool on_dark)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QLinearGradient body(PAGE_LEFT, PAGE_TOP, PAGE_RIGHT, PAGE_BOTTOM);
    if (on_dark) {
        body.setColorAt(0, QColor(0xff, 0xff, 0xff));
        body.setColorAt(1, QColor(0xdb, 0xe6, 0xfb));
    } else {
        body.setColorAt(0, BLUE_LIGHT);
        body.setColorAt(0.55, BLUE);
        body.setColorAt(1, BLUE_DEEP);
    }
    p.fillPath(page_path(), body);

    // The shade the turned corner casts on the page, then the corner itself.
    {
        QPainterPath cast;
        const qreal x = PAGE_RIGHT - FOLD, y = PAGE_TOP + FOLD;
        cast.moveTo(x, PAGE_TOP);
        cast.lineTo(PAGE_RIGHT, y);
        cast.lineTo(PAGE_RIGHT, y + 12);
        cast.lineTo(x - 6, y + 6);
        cast.lineTo(x - 6, PAGE_TOP);
        cast.closeSubpath();
        p.save();
        p.setClipPath(page_path());
        p.fillPath(cast, on_dark ? QColor(0x1e, 0x3a, 0x8a, 40) : QColor(0x0b, 0x1f, 0x5c, 70));
        p.restore();
    }
    QLinearGradient fold(PAGE_RIGHT - FOLD, PAGE_TOP + FOLD, PAGE_RIGHT - FOLD / 2, PAGE_TOP + FOLD / 2);
    if (on_dark) {
        fold.setColorAt(0, QColor(0x93, 0xb4, 0xf5));
        fold.setColorAt(1, QColor(0xc7, 0xd7, 0xfa));
    } else {
        fold.setColorAt(0, QColor(0xbf, 0xd4, 0xfe));
        fold.setColorAt(1, QColor(0xe6, 0xee, 0xff));
    }
    p.fillPath(fold_path(), fold);

    p.fillPath(k_on_page(), on_dark ? BLUE : QColor(Qt::white));
    p.restore();
}

QImage make_icon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const qreal scale = size / 256.0;
    p.drawImage(0, 0, shadow_image(size, scale, 6, std::max(1, int(std::lround(4 * scale))), 110));
    p.scale(scale, scale);
    draw_mark(p, false);
    p.end();
    return img;
}

QFont pick_font(int pixel_size, QFont::Weight weight)
{
    const QStringList families = QFontDatabase::families();
    QFont f;
    for (const char* name : {"Carlito", "Liberation Sans", "DejaVu Sans"}) {
        if (families.contains(QString::fromLatin1(name))) {
            f.setFamily(QString::fromLatin1(name));
            break;
        }
    }
    f.setPixelSize(pixel_size);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QPainterPath text_path(const QString& text, const QFont& font)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

// Mark on the left, "Korvana" with "PDF Editör" under it on the right; the canvas is cut to the
// drawing plus a margin so the logo centres well wherever it is shown.
QImage make_logo(bool on_dark)
{
    const int height = 160;
    const qreal margin = 10;
    const qreal mark = 152;  // the mark's 256 grid scaled to this many pixels
    const qreal gap = 16;

    QFont big = pick_font(114, QFont::Bold);
    QFont small = pick_font(40, QFont::DemiBold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);

    const QPainterPath word = text_path(QStringLiteral("Korvana"), big);
    const QPainterPath sub = text_path(QString::fromUtf8("PDF Editör"), small);
    const QRectF wb = word.boundingRect();
    const QRectF sb = sub.boundingRect();
    const qreal line_gap = 15;
    const qreal block_h = wb.height() + line_gap + sb.height();

    // The page inside the mark's grid spans PAGE_TOP..PAGE_BOTTOM; centre the text block on it.
    const qreal mark_scale = mark / 256.0;
    const qreal mark_top = (height - mark) / 2.0;
    const qreal page_mid = mark_top + (PAGE_TOP + PAGE_BOTTOM) / 2.0 * mark_scale;
    const qreal text_left = margin + PAGE_RIGHT * mark_scale + gap;
    const qreal top = page_mid - block_h / 2.0;
    const qreal width = text_left + std::max(wb.width(), sb.width()) + margin;

    QImage img(int(std::ceil(width)), height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    p.save();
    p.translate(margin - PAGE_LEFT * mark_scale, mark_top);
    p.scale(mark_scale, mark_scale);
    draw_mark(p, on_dark);
    p.restore();

    p.setPen(Qt::NoPen);
    p.fillPath(word.translated(text_left - wb.left(), top - wb.top()),
               on_dark ? QColor(Qt::white) : BLUE_DEEP);
    p.fillPath(sub.translated(text_left - sb.left() + 2, top + wb.height() + line_gap - sb.top()),
               on_dark ? QColor(0xbf, 0xd4, 0xfe) : QColor(0x33, 0x41, 0x55));
    p.end();
    return img;
}

bool save(const QImage& img, const QDir& dir, const QString& name)
{
    // Quality 0 asks the PNG writer for its strongest compression.
    const bool ok = img.convertToFormat(QImage::Format_ARGB32).save(dir.filePath(name), "PNG", 0);
    QTextStream(stdout) << (ok ? "wrote " : "FAILED ") << dir.filePath(name) << ' ' << img.width()
                        << 'x' << img.height() << '\n';
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets"));
    if (!dir.exists() && !QDir().mkpath(dir.path()))
        return 1;
    bool ok = save(make_icon(256), dir, QStringLiteral("korvana-icon.png"));
    ok = save(make_logo(false), dir, QStringLiteral("korvana-logo-mavi.png")) && ok;
    ok = save(make_logo(true), dir, QStringLiteral("korvanalogo.png")) && ok;
    return ok ? 0 : 1;
}
