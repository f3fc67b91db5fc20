// Themes, the house style, Qt's Turkish texts and the branding files.

#include "company.h"
#include "shell/theme.h"
#include "test_main.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

namespace {

QColor hex(const char* name)
{
    return QColor(QString::fromLatin1(name));
}

// The colour in the middle of a widget's left edge, away from any text it shows.
QColor edge_colour(QWidget& w)
{
    // grab() paints the widget off-screen, so it need not be shown. At a pixel ratio of 1, a 40 ×
    // 24 button is sampled at (4, 12).
    const QImage img = w.grab().toImage();
    return img.pixelColor(4, img.height() / 2);
}

// The style the house style dresses.
QString base_style_name(QApplication& app)
{
    // A style that is not a proxy, or a proxy without a base, gives an empty string, so the
    // caller's comparison fails instead of a null pointer being followed.
    const auto* house = qobject_cast<QProxyStyle*>(app.style());
    return house && house->baseStyle() ? house->baseStyle()->name().toLower() : QString();
}

} // namespace

// Qt Test runs the slots in order on one application object, so the palette and style a test sets
// stay in force for the next one. A slot ending in _data supplies the rows for the slot whose name
// it extends, which then runs once per row.
class TestTheme : public QObject {
    Q_OBJECT

    bool platform_dark_ = false;

private slots:
    void initTestCase()
    {
        // Taken before any theme runs: afterwards the application's palette is ours.
        platform_dark_ = QApplication::palette().color(QPalette::Window).lightness() < 128;
    }

    void themes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        // The names as the settings store keeps them.
        QTest::newRow("Koyu") << QStringLiteral("Koyu") << true;
        QTest::newRow("Açık") << QStringLiteral("Açık") << false;
        // The expected value is measured at start-up, because it depends on the desktop the test
        // runs on.
        QTest::newRow("Sistem follows the platform") << QStringLiteral("Sistem") << platform_dark_;
        // A name that matches no theme is expected to give the light one. The match is exact:
        // "koyu" differs from "Koyu" only in its first letter and still falls back.
        QTest::newRow("old stored value") << QStringLiteral("Mavi") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("wrong case") << QStringLiteral("koyu") << false;
    }

    // Each theme is applied after a dark and after a light one: nothing of the previous theme
    // may leak into the next, "Sistem" included.
    void themes()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        auto& app = *qApp;
        for (const QString& before : {theme::DARK, theme::LIGHT}) {
            theme::apply_theme(app, before);
            theme::apply_theme(app, name);
            const QString ctx = QStringLiteral("after ") + before;
            QVERIFY2(base_style_name(app) == QLatin1String("fusion"), qPrintable(ctx));
            QCOMPARE(theme::is_dark(), dark);
            QCOMPARE(app.palette().color(QPalette::Window), hex(dark ? "#2b2d30" : "#f3f4f6"));
            QCOMPARE(app.palette().color(QPalette::Highlight), hex(dark ? "#3584e4" : "#2563eb"));
            QCOMPARE(theme::icon_color(), hex(dark ? "#d6d6d6" : "#3a3f44"));
            // no sheet: it would route every widget through Qt's slow sheet machinery
            QVERIFY(app.styleSheet().isEmpty());
        }
    }

    void palettes_data()
    {
        // The palettes are built directly, without applying a theme, so these rows do not depend
        // on the application's current state.
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("disabled");
        QTest::addColumn<QColor>("base");
        QTest::newRow("dark") << theme::dark_palette() << hex("#e1e1e1") << hex("#787878") << hex("#1e1f22");
        QTest::newRow("light") << theme::light_palette() << hex("#1f2328") << hex("#9a9ea4") << hex("#ffffff");
    }

    void palettes()
    {
        QFETCH(QPalette, palette);
        QFETCH(QColor, text);
        QFETCH(QColor, disabled);
        QFETCH(QColor, base);
        for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
            // Active and inactive text must match, so that text keeps its colour when its window
            // loses focus. Only the disabled group is greyed.
            QCOMPARE(palette.color(QPalette::Active, role), text);
            QCOMPARE(palette.color(QPalette::Inactive, role), text);
            QCOMPARE(palette.color(QPalette::Disabled, role), disabled);
        }
        // The other roles are the same in all three groups.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(palette.color(group, QPalette::Base), base);
            // Comparing with the active group checks that the groups agree without repeating each
            // colour here.
            for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Highlight, QPalette::PlaceholderText})
                QCOMPARE(palette.color(group, role), palette.color(QPalette::Active, role));
        }
    }

    void build_palette_derives_unlisted_roles()
    {
        const QColor button = hex("#806040"), window = hex("#204060");
        // Only three roles are listed; the last argument is the colour for disabled text.
        const QPalette p = theme::_build_palette(
            {{QPalette::Button, button}, {QPalette::Window, window}, {QPalette::Text, Qt::green}}, Qt::gray);
        // Qt's two-colour constructor works out the bevel shades from the button colour, which
        // makes it the reference for the roles left out above.
        const QPalette derived(button, window);
        for (const auto role : {QPalette::Light, QPalette::Mid, QPalette::Dark, QPalette::Shadow})
            QCOMPARE(p.color(QPalette::Active, role), derived.color(QPalette::Active, role));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Text), QColor(Qt::green));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), QColor(Qt::gray));
        // WindowText and ButtonText were not in the list, yet the disabled colour must reach them
        // too.
        QCOMPARE(p.color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::gray));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::gray));
    }

    // The house style's rules, seen through the widgets they shape.
    void house_style()
    {
        auto& app = *qApp;
        for (const QString& name : {theme::DARK, theme::LIGHT}) {
            theme::apply_theme(app, name);
            const QColor highlight = app.palette().color(QPalette::Highlight);

            QToolButton checked;
            checked.setText(QStringLiteral("A"));
            checked.setCheckable(true);
            checked.setChecked(true);
            // A fixed size keeps the sampled point inside the button and to the left of its
            // centred letter.
            checked.resize(40, 24);
            QCOMPARE(edge_colour(checked), highlight);
            // The same button unchecked must lose the highlight, which shows that the colour marks
            // the checked state and not every button.
            checked.setChecked(false);
            QVERIFY(edge_colour(checked) != highlight);

            QStatusBar bar;
            auto* in_bar = new QLabel(QStringLiteral("Sayfa"));
            bar.addWidget(in_bar);
            QLabel alone(QStringLiteral("Sayfa"));
            // Polishing normally happens when a widget is first shown. These labels are not shown,
            // so it is forced here, after in_bar has got its place in the status bar.
            in_bar->ensurePolished();
            alone.ensurePolished();
            QCOMPARE(in_bar->contentsMargins(), QMargins(6, 0, 6, 0));
            QCOMPARE(alone.contentsMargins(), QMargins());

            QToolBar toolbar;
            // A movable toolbar draws a drag handle before its first button, which would shift the
            // positions measured below.
            toolbar.setMovable(false);
            QWidget* first = toolbar.widgetForAction(toolbar.addAction(QStringLiteral("a")));
            QWidget* second = toolbar.widgetForAction(toolbar.addAction(QStringLiteral("b")));
            toolbar.show();
            // The positions are read after the toolbar is on screen, when its layout has placed
            // the buttons.
            QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
            QCOMPARE(first->x(), 2);
            // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A first
            // button at x = 2 and 20 wide ends at 21; a second at 24 then leaves 24 - 21 - 1 = 2.
            QCOMPARE(second->x() - first->geometry().right() - 1, 2);

            QTabWidget tabs;
            auto* page = new QWidget;
            tabs.addTab(page, QStringLiteral("Belge"));
            tabs.resize(300, 200);
            tabs.show();
            QVERIFY(QTest::qWaitForWindowExposed(&tabs));
            // Equal widths mean that no frame or margin is left at the sides of the page.
            QCOMPARE(page->width(), tabs.width());
        }
    }

    void translations()
    {
        auto& app = *qApp;
        const QLocale before;
        // The guard also runs when a failed check or the skip below returns early, so the Turkish
        // texts and locale do not reach later tests.
        const auto restore = qScopeGuard([&] {
            for (QTranslator* t : app.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
            QLocale::setDefault(before);
        });
        // Starting from the C locale makes sure the Turkish default seen below comes from
        // install_translations, even on a Turkish system.
        QLocale::setDefault(QLocale::c());
        theme::install_translations(app);
        QCOMPARE(QLocale().language(), QLocale::Turkish);
        QCOMPARE(QLocale().territory(), QLocale::Turkey);

        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        int present = 0;
        for (const char* file : {"qtbase_tr.qm", "qt_tr.qm"})
            present += QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(file)) ? 1 : 0;
        // besides Qt's catalogues, the texts they lack
        const auto translators = app.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
        // With both catalogues installed three translators are expected, with neither just one.
        QCOMPARE(translators.size(), present + 1);
        // This text is checked whether or not the catalogues are there.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
                 QStringLiteral("Klasör"));

        if (QFileInfo::exists(folder + QStringLiteral("/qtbase_tr.qm"))) {
            QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
            // The ampersand marking the shortcut letter is removed, since its place is not under
            // test.
            QCOMPARE(box.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')),
                     QStringLiteral("Kaydet"));
            QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                     QStringLiteral("İptal"));
        }
        // The skip comes last so that the checks that need no catalogue have already run.
        if (!present)
            QSKIP("Qt's Turkish translations are not installed");
    }

    void branding_assets()
    {
        // The variable redirects the asset lookup, as the end of this test relies on, so it must
        // be unset while the real files are checked.
        QVERIFY(qEnvironmentVariableIsEmpty("KORVANA_ASSETS_DIR"));
        QVERIFY(!company::app_icon().isNull());
        const QImage icon(company::asset(QStringLiteral("korvana-icon.png")));
        // An image that failed to load has size 0 × 0 and stops the test here, before a pixel is
        // read from it.
        QCOMPARE(icon.size(), QSize(256, 256));
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);

        for (const bool dark : {false, true}) {
            const QPixmap full = company::logo_pixmap(dark);
            const QPixmap small = company::logo_pixmap(dark, 72);
            QVERIFY(!full.isNull());
            QCOMPARE(small.height(), 72);
            // The logo must keep its proportions, with one pixel allowed for rounding: a 400 × 100
            // original scaled to height 72 should be about 288 wide.
            QVERIFY(qAbs(small.width() - full.width() * 72.0 / full.height()) <= 1.0);
        }

        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        qputenv("KORVANA_ASSETS_DIR", QFile::encodeName(empty.path()));
        // The results are stored and checked after the variable is unset, because a failing
        // QVERIFY returns at once and would leave it set.
        const bool icon_null = company::app_icon().isNull();
        const bool logo_null = company::logo_pixmap(false, 72).isNull() && company::logo_pixmap(true).isNull();
        qunsetenv("KORVANA_ASSETS_DIR");
        QVERIFY(icon_null);
        QVERIFY(logo_null);
    }
};

KORVANA_TEST_MAIN(TestTheme)
#include "test_theme.moc"
