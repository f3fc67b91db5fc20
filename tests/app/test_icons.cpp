// The icon catalogue against the installed webfont: every glyph name resolves, icons keep the
// colour they were made with, and a missing font or glyph gives empty icons.

#include "shell/icons.h"
#include "shell/theme.h"
#include "test_main.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString FONT_PACKAGE =
    QStringLiteral(KORVANA_SOURCE_DIR "/third_party/mdi/node_modules/@mdi/font");
const QColor LIGHT_THEME_ICONS(0x3a, 0x3f, 0x44);
const QColor DARK_THEME_ICONS(0xd6, 0xd6, 0xd6);

bool font_package_installed()
{
    return QFile::exists(FONT_PACKAGE + QStringLiteral("/package.json"));
}

// Glyph name → code point as the package's style sheet declares them; read here independently
// of the table the build makes, so a fault there shows up as a mismatch.
QHash<QString, uint> css_codepoints()
{
    QHash<QString, uint> table;
    QFile css(FONT_PACKAGE + QStringLiteral("/css/materialdesignicons.css"));
    if (!css.open(QIODevice::ReadOnly))
        return table;
    static const QRegularExpression rule(
        QStringLiteral(R"re(\.mdi-([a-z0-9-]+)::before\s*\{\s*content:\s*"\\([0-9A-Fa-f]+)")re"));
    const QString text = QString::fromUtf8(css.readAll());
    for (auto it = rule.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        table.insert(match.captured(1), match.captured(2).toUInt(nullptr, 16));
    }
    return table;
}

QImage rendered(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(48, 48), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

int max_alpha(const QImage& image)
{
    int result = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result = qMax(result, qAlpha(image.pixel(x, y)));
    return result;
}

// The colour of the fully covered pixels; invalid when no pixel is fully covered or they differ.
QColor ink(const QImage& image)
{
    QColor found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            const QColor colour = QColor::fromRgb(pixel);
            if (found.isValid() && found != colour)
                return QColor();
            found = colour;
        }
    return found;
}

QRect ink_bounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Points the provider back at the embedded font however a test ends.
struct EmbeddedFontAfterwards {
    ~EmbeddedFontAfterwards() { icons::set_font_folder(QString()); }
};

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        icons::set_color(LIGHT_THEME_ICONS.name());
    }

    void every_key_names_a_glyph_of_the_font()
    {
        QCOMPARE(icons::NAMES.size(), size_t(69));
        if (!font_package_installed())
            QSKIP("the icon font is not installed (scripts/install-icon-font.sh)");
        QVERIFY2(icons::available(), "the font package is installed but the build embedded no font");

        const QHash<QString, uint> css = css_codepoints();
        QVERIFY(!css.isEmpty());
        const QRawFont font(FONT_PACKAGE + QStringLiteral("/fonts/materialdesignicons-webfont.ttf"), 48);
        QVERIFY(font.isValid());
        for (const auto& [key, glyph] : icons::NAMES) {
            const QByteArray what = (key + QStringLiteral(" → ") + glyph).toUtf8();
            QVERIFY2(css.contains(glyph), "no such glyph: " + what);
            QVERIFY2(font.supportsCharacter(css.value(glyph)), "not in the font: " + what);
            const QIcon icon = icons::icon(key);
            QVERIFY2(!icon.isNull(), "empty icon: " + what);
            QVERIFY2(max_alpha(rendered(icon)) == 255, "nothing drawn: " + what);
        }
    }

    void compare_glyph_and_unknown_keys()
    {
        QVERIFY(icons::icon(QStringLiteral("no-such-key")).isNull());
        QVERIFY(icons::icon(QString()).isNull());
        QVERIFY(icons::icon(QStringLiteral("Compare")).isNull());
        if (!icons::available())
            QSKIP("no icon font in this build");

        const QIcon compare = icons::icon(QStringLiteral("compare"));
        QVERIFY(!compare.isNull());

        const QImage image = rendered(compare);
        QCOMPARE(image.size(), QSize(48, 48));
        // The glyph is symmetric in its design box, so centring puts its ink in the middle.
        const QPointF middle = QRectF(ink_bounds(image)).center();
        QVERIFY2(qAbs(middle.x() - 24) <= 1 && qAbs(middle.y() - 24) <= 1,
                 qPrintable(QStringLiteral("ink centred at %1,%2").arg(middle.x()).arg(middle.y())));

        const QPixmap sharp = compare.pixmap(QSize(24, 24), 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QCOMPARE(compare.pixmap(QSize(20, 20), 1.0).size(), QSize(20, 20));

        QVERIFY(max_alpha(rendered(compare, QIcon::Disabled)) < 128);
    }

    // Icons are rasterised by FreeType for speed and painted as outlines when drawn straight
    // onto a painter: both must put the same ink in the same place, the right way up.
    void rasterised_icons_match_their_outlines()
    {
        if (!font_package_installed())
            QSKIP("icon font package not installed");
        for (const char* key : {"open", "undo", "arrow", "next", "compare"}) {
            const QIcon icon = icons::icon(QLatin1String(key));
            for (int side : {16, 20, 48}) {
                const QImage fast = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
                QImage painted(side, side, QImage::Format_ARGB32_Premultiplied);
                painted.fill(Qt::transparent);
                {
                    QPainter painter(&painted);
                    icon.paint(&painter, painted.rect());
                }
                painted = painted.convertToFormat(QImage::Format_ARGB32);
                int differ = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        if (qAbs(qAlpha(fast.pixel(x, y)) - qAlpha(painted.pixel(x, y))) > 64)
                            ++differ;
                const QString what = QStringLiteral("%1 at %2 px: %3 pixels differ").arg(QLatin1String(key)).arg(side).arg(differ);
                QVERIFY2(max_alpha(fast) > 128 && qAbs(max_alpha(fast) - max_alpha(painted)) <= 32, qPrintable(what));
                QVERIFY2(differ <= side / 4, qPrintable(what));
            }
        }
    }

    void icons_keep_the_colour_they_were_made_with()
    {
        if (!icons::available())
            QSKIP("no icon font in this build");
        const QIcon before = icons::icon(QStringLiteral("compare"));

        icons::set_color(QStringLiteral("#d6d6d6"));
        QCOMPARE(theme::icon_color(), DARK_THEME_ICONS);
        icons::set_color(QStringLiteral("not a colour"));
        QCOMPARE(theme::icon_color(), DARK_THEME_ICONS);
        const QIcon after = icons::icon(QStringLiteral("compare"));

        // Both are first drawn only now, after the change.
        QCOMPARE(ink(rendered(before)), LIGHT_THEME_ICONS);
        QCOMPARE(ink(rendered(after)), DARK_THEME_ICONS);

        theme::set_icon_color(LIGHT_THEME_ICONS);
        QCOMPARE(ink(rendered(icons::icon(QStringLiteral("compare")))), LIGHT_THEME_ICONS);
    }

    void missing_font_or_glyph_gives_empty_icons()
    {
        EmbeddedFontAfterwards restore;
        const bool embedded = icons::available();
        const QIcon made_before = icons::icon(QStringLiteral("compare"));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        icons::set_font_folder(dir.filePath(QStringLiteral("missing")));
        QVERIFY(!icons::available());
        QVERIFY(icons::icon(QStringLiteral("compare")).isNull());
        if (!embedded)
            return;
        QCOMPARE(max_alpha(rendered(made_before)), 255);

        // The font is there but the table points "compare" at a code point it has no glyph for,
        // and knows nothing of "open".
        QVERIFY(QFile::copy(icons::EMBEDDED_FONT_FOLDER + QStringLiteral("/materialdesignicons-webfont.ttf"),
                            dir.filePath(QStringLiteral("materialdesignicons-webfont.ttf"))));
        QFile table(dir.filePath(QStringLiteral("codepoints.txt")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("compare F0000\n");
        table.close();
        icons::set_font_folder(dir.path());
        QVERIFY(icons::available());
        QVERIFY(icons::icon(QStringLiteral("compare")).isNull());
        QVERIFY(icons::icon(QStringLiteral("open")).isNull());

        icons::set_font_folder(QString());
        QVERIFY(!icons::icon(QStringLiteral("compare")).isNull());
    }
};

KORVANA_TEST_MAIN(TestIcons)
#include "test_icons.moc"
