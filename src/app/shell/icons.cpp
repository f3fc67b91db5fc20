#include "icons.h"

#include "theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <QResource>

#include <optional>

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

// Outlines are taken once at this size and scaled for every icon; a large size keeps
// FreeType's fixed-point outline coordinates far below a device pixel.
constexpr qreal OUTLINE_PIXEL_SIZE = 1024;
constexpr qreal DISABLED_OPACITY = 0.4;

// The font and the outlines of the glyphs asked for so far. Outlines are in em units and centred
// on the origin, so an icon of any size is one scale away.
struct Provider {
    QString folder = EMBEDDED_FONT_FOLDER;
    bool loaded = false;
    QByteArray font_data;  // kept alive for the raw font, which may refer to it
    QRawFont font;
    QHash<QString, char32_t> codepoints;
    QHash<QString, std::optional<QPainterPath>> outlines;

    bool usable() const { return font.isValid() && !codepoints.isEmpty(); }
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
    // Unhinted: hinting would bend the outlines to the grid of the outline size, not the icon's.
    p.font = QRawFont(p.font_data, OUTLINE_PIXEL_SIZE, QFont::PreferNoHinting);
    if (p.font.isValid())
        p.codepoints = read_table(p.folder + QLatin1Char('/') + TABLE_FILE);
}

// The font engine behind a raw font belongs to the application's font machinery, so the font
// goes with the application object rather than with the program's static data.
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

std::optional<QPainterPath> glyph_outline(const QRawFont& font, char32_t codepoint)
{
    // Without this check a missing glyph would come back as the font's empty or notdef glyph.
    if (!font.supportsCharacter(uint(codepoint)))
        return std::nullopt;
    const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&codepoint, 1));
    if (indexes.size() != 1 || indexes[0] == 0)
        return std::nullopt;
    QPainterPath path = font.pathForGlyph(indexes[0]);
    if (path.isEmpty())
        return std::nullopt;
    // The glyphs are drawn in a square design box one advance wide whose vertical middle is
    // halfway between ascent and descent; centring that box rather than each glyph's own
    // bounds keeps every icon where its designer put it.
    const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
    const qreal advance = advances.isEmpty() || advances[0].x() <= 0 ? font.pixelSize() : advances[0].x();
    const QPointF middle(advance / 2, (font.descent() - font.ascent()) / 2);
    QTransform to_em;
    to_em.scale(1 / advance, 1 / advance);
    to_em.translate(-middle.x(), -middle.y());
    return to_em.map(path);
}

std::optional<QPainterPath> outline(Provider& p, const QString& glyph)
{
    auto cached = p.outlines.constFind(glyph);
    if (cached != p.outlines.constEnd())
        return *cached;
    const auto codepoint = p.codepoints.constFind(glyph);
    std::optional<QPainterPath> result;
    if (codepoint != p.codepoints.constEnd())
        result = glyph_outline(p.font, *codepoint);
    p.outlines.insert(glyph, result);
    return result;
}

// Draws one glyph outline in a fixed colour at whatever size is asked, so toolbars, menus and
// high-density screens all get sharp icons from one object.
class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(QPainterPath outline, QColor color)
        : outline_(std::move(outline)), color_(std::move(color))
    {
    }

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
        if (cached == cache_.constEnd()) {
            QImage image(actual, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            draw(painter, QRectF(QPointF(0, 0), QSizeF(actual)), mode);
            painter.end();
            cached = cache_.insert(cache_key, QPixmap::fromImage(std::move(image)));
        }
        return *cached;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(20, 20), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    QString key() const override { return QStringLiteral("korvana-glyph"); }

    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }

private:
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
        painter.fillPath(outline_, color_);
        painter.restore();
    }

    QPainterPath outline_;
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
    std::optional<QPainterPath> glyph = outline(*p, name->second);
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
