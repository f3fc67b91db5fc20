#include "shell/app_main.h"

#include "company.h"
#include "platform.h"
#include "shell/after_paint.h"
#include "shell/document_tab.h"
#include "shell/editor_application.h"
#include "shell/main_window.h"
#include "shell/recovery.h"
#include "shell/single_instance.h"
#include "shell/theme.h"
#include "viewer/page_item.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

const QString DESKTOP_ID = QStringLiteral("example.korvana.PdfEditor");

// Qt's own options that take the next argument as their value (either with one dash or two).
bool takes_value(const QString& option)
{
    static const QStringList OPTIONS = {
        QStringLiteral("platform"),   QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),     QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("style"),            QStringLiteral("stylesheet"),
        QStringLiteral("session"),    QStringLiteral("display"),            QStringLiteral("geometry"),
        QStringLiteral("title"),      QStringLiteral("name"),
    };
    QString name = option.mid(option.startsWith(QLatin1String("--")) ? 2 : 1);
    return !name.contains(QLatin1Char('=')) && OPTIONS.contains(name);
}

bool is_option(const QString& arg)
{
    // a name that is there is a file, even when it looks like an option
    return arg.startsWith(QLatin1Char('-')) && !QFileInfo::exists(arg);
}

QStringList process_arguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The window comes to the front for files a later start sent, before they open, so that
// password questions and errors about them appear over it.
void bring_forward(QWidget& window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

// Start-up timing for the start-up benchmark: with KORVANA_STARTUP_TRACE set, the moment of
// each step (monotonic clock, microseconds) goes to standard error, and the editor quits once
// the first page of the first file is on screen.
bool tracing()
{
    static const bool on = qEnvironmentVariableIsSet("KORVANA_STARTUP_TRACE");
    return on;
}

void trace(const char* step)
{
    if (!tracing())
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "korvana-startup %s %lld\n", step,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    std::fflush(stderr);
}

// Traces the first paint of the current tab's view that shows a rendered page, then quits.
void trace_first_page(MainWindow& window)
{
    DocumentTab* tab = window.current_tab();
    if (!tab) {
        QCoreApplication::quit();
        return;
    }
    PdfView* view = tab->view;
    new AfterPaint(
        view->viewport(),
        [view] {
            for (const PageItem* item : view->items())
                if (!item->pixmap.isNull())
                    return true;
            return false;
        },
        [] {
            trace("page");
            QCoreApplication::quit();
        });
}

} // namespace

QStringList command_line_files(const QStringList& arguments)
{
    QStringList files;
    bool only_files = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.isEmpty())
            continue;
        if (!only_files && arg == QLatin1String("--")) {
            only_files = true;
            continue;
        }
        if (!only_files && is_option(arg)) {
            if (takes_value(arg))
                ++i;
            continue;
        }
        // file managers may hand over URLs; a name that is missing stays, and opening it says so
        const QString path = arg.startsWith(QLatin1String("file:")) ? QUrl(arg).toLocalFile() : arg;
        if (!path.isEmpty())
            files << QFileInfo(path).absoluteFilePath();
    }
    return files;
}

void serve_window(InstanceServer& server, MainWindow& window)
{
    // queued: opening may ask for a password, and that dialog's event loop should not run
    // inside the socket's signal
    QObject::connect(
        &server, &InstanceServer::filesReceived, &window,
        [&window](const QStringList& paths) {
            bring_forward(window);
            for (const QString& path : paths)
                window.open_file(path);
        },
        Qt::QueuedConnection);
}

StartOptions start_options(const QStringList& arguments)
{
    StartOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--"))
            break;
        if (!is_option(arg))
            continue;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help"))
            options.help = true;
        else if (arg == QLatin1String("-v") || arg == QLatin1String("--version"))
            options.version = true;
        else if (arg == QLatin1String("--new-window"))
            options.new_window = true;
        else if (takes_value(arg))
            ++i;
    }
    return options;
}

QString help_text()
{
    return QStringLiteral(
               "Kullanım: korvana-pdf-editor [SEÇENEK…] [DOSYA…]\n"
               "\n"
               "%1: PDF belgelerini görüntüler ve düzenler. Her dosya kendi sekmesinde açılır;\n"
               "XPS, EPUB, FB2, CBZ, MOBI, görsel, SVG ve düz metin dosyaları PDF'e dönüştürülerek\n"
               "açılır. Düzenleyici zaten çalışıyorsa dosyalar onun penceresinde açılır.\n"
               "\n"
               "Seçenekler:\n"
               "  -h, --help        Bu yardımı gösterir ve çıkar\n"
               "  -v, --version     Sürüm bilgisini gösterir ve çıkar\n"
               "      --new-window  Dosyaları çalışan düzenleyiciye göndermez, yeni bir pencerede açar\n"
               "      --            Ardından gelen her argümanı dosya adı sayar\n"
               "\n"
               "Destek: %2 · %3\n")
        .arg(company::PRODUCT, company::EMAIL, company::WEBSITE_LABEL);
}

QString version_text()
{
    return QStringLiteral("%1 %2\n%3\n").arg(company::PRODUCT, company::VERSION, company::COPYRIGHT);
}

int app_main(int argc, char** argv)
{
    trace("main");
    const QStringList arguments = process_arguments(argc, argv);
    const StartOptions options = start_options(arguments);
    if (options.help || options.version) {
        print(options.help ? help_text() : version_text());
        return 0;
    }
    const QStringList files = command_line_files(arguments);

    // Held until this editor listens (or has handed its files over), so that two starts at
    // the same moment, as when several files are opened from a file manager, end in one
    // window. A lock left by a crashed editor is taken over; a lock that stays busy only
    // costs the hand-over.
    const QString server_path = single_instance::server_path();
    const bool single = !server_path.isEmpty();
    single_instance::StartLock start_lock(server_path + QStringLiteral(".lock"));
    if (single)
        start_lock.lock(3000);
    if (single && !options.new_window &&
        single_instance::hand_over(server_path, files) == single_instance::HandOver::Delivered)
        return 0;

    platform::set_app_user_model_id(company::APP_USER_MODEL_ID);
    theme::prepare_locale();
    EditorApplication app(argc, argv);
    trace("application");
    QApplication::setApplicationName(company::PRODUCT);
    QApplication::setOrganizationName(company::SHORT_NAME);
    QApplication::setOrganizationDomain(company::DOMAIN);
    QApplication::setApplicationVersion(company::VERSION);
    // ties the windows to the installed desktop entry (its icon and name on Wayland)
    QGuiApplication::setDesktopFileName(DESKTOP_ID);

    trace("identity");

    InstanceServer server;
    if (single)
        server.listen(server_path);
    start_lock.unlock();
    trace("server");

    theme::install_translations(app);
    trace("translations");
    {
        QSettings store(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor"));
        theme::apply_theme(app, store.value(QStringLiteral("theme"), theme::LIGHT).toString());
    }
    trace("theme");

    // Made before the window and gone after it: closing the window's documents removes their copies.
    RecoveryKeeper recovery;
    // The files open once the empty window is on screen (MainWindow says why).
    MainWindow window(files);
    window.keep_recovery(&recovery);
    trace("window");
    serve_window(server, window);
    // Decoding the icon brings up Qt's image plugins: a few milliseconds the first frame can do
    // without, since the window manager takes a later icon as well.
    new AfterPaint(&window, nullptr, [] { QApplication::setWindowIcon(company::app_icon()); });
    if (tracing()) {
        // with no file to open, the window on screen is the end of the start
        new AfterPaint(&window, nullptr, [quit = files.isEmpty()] {
            trace("shown");
            if (quit)
                QCoreApplication::quit();
        });
        QObject::connect(&window, &MainWindow::current_tab_changed, &window, [&window] {
            static bool once = false;
            if (!once) {
                once = true;
                trace("opened");
                trace_first_page(window);
            }
        });
    }
    window.show();
    // From the event loop, once the window is on screen.
    QTimer::singleShot(0, &window, [&] { offer_recovered(&window, &recovery); });
    return app.exec();
}
