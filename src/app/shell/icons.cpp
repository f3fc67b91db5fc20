#include "icons.h"

#include "theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResource>

#include <cmath>
#include <memory>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

namespace icons {

const std::map<QString, QString> NAMES = {
    {QStringLiteral("open"), QStringLiteral("folder-open-outline")},
    {QStringLiteral("new"), QStringLiteral("file-plus-outline")},
    {QStringLiteral("save"), QStringLiteral("content-save-outline")},
    {QStringLiteral("saveas"), QStringLiteral("content-save-edit-outline")},
    {QStringLiteral("print"), QStringLiteral("printer-outline")},
    {QStringLiteral("undo"), QStringLiteral("undo")},
    {QStringLiteral("redo"), QStringLiteral("redo")},
    {QStringLiteral("zoom_in"), QStringLiteral("magnify-plus-outline")},
    {QStringLiteral("zoom_out"), QStringLiteral("magnify-minus-outline")},
    {QStringLiteral("fit_width"), QStringLiteral("arrow-expand-horizontal")},
    {QStringLiteral("fit_page"), QStringLiteral("fit-to-page-outline")},
    {QStringLiteral("select"), QStringLiteral("cursor-text")},
    {QStringLiteral("hand"), QStringLiteral("hand-back-right-outline")},
    {QStringLiteral("zoom"), QStringLiteral("magnify-scan")},
    {QStringLiteral("text_add"), QStringLiteral("format-text")},
    {QStringLiteral("text_edit"), QStringLiteral("text-box-edit-outline")},
    {QStringLiteral("text_move"), QStringLiteral("cursor-move")},
    {QStringLiteral("highlight"), QStringLiteral("marker")},
    {QStringLiteral("underline"), QStringLiteral("format-underline")},
    {QStringLiteral("strikeout"), QStringLiteral("format-strikethrough-variant")},
    {QStringLiteral("squiggly"), QStringLiteral("wave")},
    {QStringLiteral("note"), QStringLiteral("note-text-outline")},
    {QStringLiteral("freetext"), QStringLiteral("form-textbox")},

    {QStringLiteral("ink"), QStringLiteral("draw")},
    {QStringLiteral("rect"), QStringLiteral("rectangle-outline")},
    {QStringLiteral("ellipse"), QStringLiteral("ellipse-outline")},
    {QStringLiteral("line"), QStringLiteral("vector-line")},
    {QStringLiteral("arrow"), QStringLiteral("arrow-top-right")},
    {QStringLiteral("polygon"), QStringLiteral("vector-polygon")},
    {QStringLiteral("image"), QStringLiteral("image-plus-outline")},
    {QStringLiteral("signature"), QStringLiteral("signature-freehand")},
    {QStringLiteral("stamp"), QStringLiteral("stamper")},
    {QStringLiteral("redact"), QStringLiteral("eraser-variant")},
    {QStringLiteral("whiteout"), QStringLiteral("square-rounded-outline")},
    {QStringLiteral("link"), QStringLiteral("link-variant-plus")},
    {QStringLiteral("field_text"), QStringLiteral("form-textbox")},
    {QStringLiteral("field_check"), QStringLiteral("checkbox-marked-outline")},
    {QStringLiteral("field_combo"), QStringLiteral("form-dropdown")},
    {QStringLiteral("crop"), QStringLiteral("crop")},
    {QStringLiteral("image_edit"), QStringLiteral("image-edit-outline")},
    {QStringLiteral("image_move"), QStringLiteral("image-move")},
    {QStringLiteral("eraser"), QStringLiteral("eraser")},
    {QStringLiteral("measure"), QStringLiteral("ruler")},
    {QStringLiteral("rotate_left"), QStringLiteral("rotate-left")},
    {QStringLiteral("rotate_right"), QStringLiteral("rotate-right")},
    {QStringLiteral("delete"), QStringLiteral("delete-outline")},

    {QStringLiteral("insert"), QStringLiteral("file-document-plus-outline")},
    {QStringLiteral("merge"), QStringLiteral("call-merge")},
    {QStringLiteral("split"), QStringLiteral("call-split")},
    {QStringLiteral("search"), QStringLiteral("magnify")},
    {QStringLiteral("first"), QStringLiteral("page-first")},
    {QStringLiteral("prev"), QStringLiteral("chevron-left")},
    {QStringLiteral("next"), QStringLiteral("chevron-right")},
    {QStringLiteral("last"), QStringLiteral("page-last")},
    {QStringLiteral("watermark"), QStringLiteral("watermark")},
    {QStringLiteral("lock"), QStringLiteral("lock-outline")},
    {QStringLiteral("info"), QStringLiteral("information-outline")},
    {QStringLiteral("ocr"), QStringLiteral("text-recognition")},
    {QStringLiteral("compress"), QStringLiteral("zip-box-outline")},
    {QStringLiteral("export"), QStringLiteral("export")},
    {QStringLiteral("sidebar"), QStringLiteral("dock-left")},
    {QStringLiteral("fullscreen"), QStringLiteral("fullscreen")},
    {QStringLiteral("dark"), QStringLiteral("theme-light-dark")},
    {QStringLiteral("numbers"), QStringLiteral("numeric")},
    {QStringLiteral("extract"), QStringLiteral("file-export-outline")},
    {QStringLiteral("duplicate"), QStringLiteral("content-duplicate")},
    {QStringLiteral("apply"), QStringLiteral("check-decagram-outline")},
    {QStringLiteral("compare"), QStringLiteral("compare")},
    {QStringLiteral("settings"), QStringLiteral("cog-outline")},
};

namespace {

const QString FONT_FILE = QStringLiteral("materialdesignicons-webfont.ttf");
const QString TABLE_FILE = QStringLiteral("codepoints.txt");

constexpr qreal DISABLED_OPACITY = 0.4;

struct LibraryDrop {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};

// One glyph of the font, as an icon: what FreeType needs to rasterise it itself, which is
// several times cheaper than filling its outline through QPainter (a toolbar's worth of icons
// is drawn before the window first shows); the outline itself is made only when painted.
struct Glyph {
    std::shared_ptr<FT_FaceRec_> face; // keeps its library and the font's bytes alive
    FT_UInt index = 0;
    qreal advance = 1;         // width of the design box, font units
    QPointF centre;            // middle of the design box, font units, y up
};

// The font and the outlines of the glyphs asked for so far. Outlines are in em units and centred
// on the origin, so an icon of any size is one scale away. The outlines are read with FreeType
// itself: a QRawFont of this font first has fontconfig scan all its seven thousand glyphs, which
// cost the window several milliseconds of its start-up.
struct Provider {
    QString folder = EMBEDDED_FONT_FOLDER;
    bool loaded = false;
    QByteArray font_data;
    std::shared_ptr<FT_LibraryRec_> library;
    std::shared_ptr<FT_FaceRec_> face;
    QHash<QString, char32_t> codepoints;
    QHash<QString, std::optional<Glyph>> glyphs;

    bool usable() const { return face && !codepoints.isEmpty(); }
};

Provider& provider()
{
    static Provider p;
    return p;
}

QHash<QString, char32_t> read_table(const QString& path)
{
    QHash<QString, char32_t> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return table;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() != 2)
            continue;
        bool ok = false;
        const uint codepoint = fields[1].toUInt(&ok, 16);
        if (ok && codepoint > 0)
            table.insert(QString::fromLatin1(fields[0]), char32_t(codepoint));
    }
    return table;
}

void load(Provider& p)
{
    p.loaded = true;
    const QString path = p.folder + QLatin1Char('/') + FONT_FILE;
    // The embedded font is stored uncompressed in the program: it is used in place, since a
    // copy of the megabyte would cost start-up time before the first window.
    const QResource embedded(path);
    if (embedded.isValid() && embedded.compressionAlgorithm() == QResource::NoCompression && embedded.data()) {
        p.font_data = QByteArray::fromRawData(reinterpret_cast<const char*>(embedded.data()), qsizetype(embedded.size()));
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        p.font_data = file.readAll();
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return;
    p.library.reset(library, LibraryDrop());
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(p.font_data.constData()),
                           FT_Long(p.font_data.size()), 0, &face) != 0)
        return;
    // the face needs its library and its bytes until it is gone, whatever is dropped first
    p.face.reset(face, [library = p.library, bytes = p.font_data](FT_Face f) { FT_Done_Face(f); });
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        p.face.reset();
        return;
    }
    p.codepoints = read_table(p.folder + QLatin1Char('/') + TABLE_FILE);
}

// Dropped with the application object rather than with the program's static data: the icons
// made from the font go with their widgets, before that.
void drop_provider()
{
    provider() = Provider();
}

Provider* loaded_provider()
{
    Provider& p = provider();
    if (!p.loaded) {
        static const bool dropped_at_exit = (qAddPostRoutine(drop_provider), true);
        Q_UNUSED(dropped_at_exit);
        load(p);
    }
    return p.usable() ? &p : nullptr;
}

// FreeType's outline in font units, y upwards, as a path with y downwards.
QPainterPath outline_path(FT_Outline& outline)
{
    struct Walk {
        QPainterPath path;
        static QPointF at(const FT_Vector* v) { return QPointF(qreal(v->x), -qreal(v->y)); }
        static int move(const FT_Vector* to, void* self)
        {
            auto& path = static_cast<Walk*>(self)->path;
            path.closeSubpath();
            path.moveTo(at(to));
            return 0;
        }
        static int line(const FT_Vector* to, void* self)
        {
            static_cast<Walk*>(self)->path.lineTo(at(to));
            return 0;
        }
        static int conic(const FT_Vector* control, const FT_Vector* to, void* self)
        {
            static_cast<Walk*>(self)->path.quadTo(at(control), at(to));
            return 0;
        }
        static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* self)
        {
            static_cast<Walk*>(self)->path.cubicTo(at(c1), at(c2), at(to));
            return 0;
        }
    } walk;
    FT_Outline_Funcs funcs{};
    funcs.move_to = &Walk::move;
    funcs.line_to = &Walk::line;
    funcs.conic_to = &Walk::conic;
    funcs.cubic_to = &Walk::cubic;
    if (FT_Outline_Decompose(&outline, &funcs, &walk) != 0)
        return QPainterPath();
    walk.path.closeSubpath();
    // the font's outer and inner contours run in opposite directions
    walk.path.setFillRule(Qt::WindingFill);
    return walk.path;
}

std::optional<Glyph> load_glyph(const std::shared_ptr<FT_FaceRec_>& shared_face, char32_t codepoint)
{
    FT_Face face = shared_face.get();
    // Without this check a missing glyph would come back as the font's notdef glyph.
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(codepoint));
    if (index == 0)
        return std::nullopt;
    // Unscaled and unhinted: hinting would bend the outlines to some grid, not the icon's.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return std::nullopt;
    if (face->glyph->outline.n_points == 0)
        return std::nullopt;
    Glyph glyph;
    glyph.face = shared_face;
    glyph.index = index;
    // The glyphs are drawn in a square design box one advance wide whose vertical middle is
    // halfway between ascent and descent; centring that box rather than each glyph's own
    // bounds keeps every icon where its designer put it.
    glyph.advance = face->glyph->metrics.horiAdvance > 0 ? qreal(face->glyph->metrics.horiAdvance)
                                                         : qreal(face->units_per_EM);
    glyph.centre = QPointF(glyph.advance / 2, (qreal(face->ascender) + qreal(face->descender)) / 2);
    return glyph;
}

// The glyph's outline in em units centred on the origin, y down, for painting through QPainter.
QPainterPath em_outline(const Glyph& glyph)
{
    FT_Face face = glyph.face.get();
    if (FT_Load_Glyph(face, glyph.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return QPainterPath();
    QTransform to_em;
    to_em.scale(1 / glyph.advance, 1 / glyph.advance);
    to_em.translate(-glyph.centre.x(), glyph.centre.y());
    return to_em.map(outline_path(face->glyph->outline));
}

// The glyph's coverage filling a `side` pixels square, one byte a pixel; empty when FreeType
// fails, and the caller falls back to filling the outline.
QByteArray rasterise(const Glyph& glyph, int side)
{
    FT_Face face = glyph.face.get();
    if (FT_Load_Glyph(face, glyph.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return {};
    FT_Outline& outline = face->glyph->outline;
    // font units → 26.6 pixels, the design box's middle onto the square's
    const qreal scale = side / glyph.advance * 64;
    const FT_Matrix matrix{FT_Fixed(std::lround(scale * 65536)), 0, 0, FT_Fixed(std::lround(scale * 65536))};
    FT_Outline_Transform(&outline, &matrix);
    FT_Outline_Translate(&outline, FT_Pos(std::lround(side * 32 - glyph.centre.x() * scale)),
                         FT_Pos(std::lround(side * 32 - glyph.centre.y() * scale)));
    QByteArray coverage(qsizetype(side) * side, '\0');
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = unsigned(side);
    bitmap.width = unsigned(side);
    bitmap.pitch = side; // rows top down
    bitmap.buffer = reinterpret_cast<unsigned char*>(coverage.data());
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(face->glyph->library, &outline, &bitmap) != 0)
        return {};
    return coverage;
}

std::optional<Glyph> glyph_named(Provider& p, const QString& name)
{
    auto cached = p.glyphs.constFind(name);
    if (cached != p.glyphs.constEnd())
        return *cached;
    const auto codepoint = p.codepoints.constFind(name);
    std::optional<Glyph> result;
    if (codepoint != p.codepoints.constEnd())
        result = load_glyph(p.face, *codepoint);
    p.glyphs.insert(name, result);
    return result;
}

// Draws one glyph outline in a fixed colour at whatever size is asked, so toolbars, menus and
// high-density screens all get sharp icons from one object.
class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(Glyph glyph, QColor color) : glyph_(std::move(glyph)), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        draw(*painter, QRectF(rect), mode);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    // QIcon asks for device pixels (the logical size times the screen's ratio) and sets the
    // ratio on the result itself.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty())
            return QPixmap();
        // Widgets ask for the same pixmap on every repaint.
        const quint64 cache_key =
            (quint64(actual.width()) << 34) | (quint64(actual.height()) << 4) | quint64(mode);
        auto cached = cache_.constFind(cache_key);
        if (cached == cache_.constEnd())
            cached = cache_.insert(cache_key, QPixmap::fromImage(image(actual, mode)));
        return *cached;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(20, 20), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    QString key() const override { return QStringLiteral("korvana-glyph"); }

    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }

private:
    // The icon as an image of `size` (square): FreeType's coverage in the icon's colour.
    QImage image(const QSize& size, QIcon::Mode mode) const
    {
        QImage result(size, QImage::Format_ARGB32_Premultiplied);
        result.fill(Qt::transparent);
        const int side = size.width();
        const QByteArray coverage = rasterise(glyph_, side);
        if (coverage.isEmpty()) {
            QPainter painter(&result);
            draw(painter, QRectF(QPointF(0, 0), QSizeF(size)), mode);
            return result;
        }
        const qreal opacity = color_.alphaF() * (mode == QIcon::Disabled ? DISABLED_OPACITY : 1.0);
        const int red = color_.red(), green = color_.green(), blue = color_.blue();
        for (int y = 0; y < side; ++y) {
            const auto* in = reinterpret_cast<const uchar*>(coverage.constData()) + qsizetype(y) * side;
            auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
            for (int x = 0; x < side; ++x) {
                if (!in[x])
                    continue;
                const int alpha = int(std::lround(in[x] * opacity));
                out[x] = qRgba(red * alpha / 255, green * alpha / 255, blue * alpha / 255, alpha);
            }
        }
        return result;
    }

    void draw(QPainter& painter, const QRectF& rect, QIcon::Mode mode) const
    {
        const qreal side = qMin(rect.width(), rect.height());
        if (side <= 0)
            return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled)
            painter.setOpacity(painter.opacity() * DISABLED_OPACITY);
        painter.translate(rect.center());
        painter.scale(side, side);
        if (!outline_)
            outline_ = em_outline(glyph_);
        painter.fillPath(*outline_, color_);
        painter.restore();
    }

    Glyph glyph_;
    mutable std::optional<QPainterPath> outline_;
    QColor color_;
    QHash<quint64, QPixmap> cache_;
};

} // namespace

void set_color(const QString& color)
{
    const QColor parsed = QColor::fromString(color);
    if (parsed.isValid())
        theme::set_icon_color(parsed);
}

QIcon icon(const QString& key)
{
    Provider* p = loaded_provider();
    if (!p)
        return QIcon();
    const auto name = NAMES.find(key);
    if (key.isEmpty() || name == NAMES.end())
        return QIcon();
    std::optional<Glyph> glyph = glyph_named(*p, name->second);
    if (!glyph)
        return QIcon();
    return QIcon(new GlyphIconEngine(std::move(*glyph), theme::icon_color()));
}

bool available()
{
    return loaded_provider() != nullptr;
}

void set_font_folder(const QString& folder)
{
    Provider& p = provider();
    p = Provider();
    if (!folder.isEmpty())
        p.folder = folder;
}

} // namespace icons
