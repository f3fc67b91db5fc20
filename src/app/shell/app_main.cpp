#include "shell/app_main.h"

#include "company.h"
#include "shell/main_window.h"
#include "shell/platform.h"
#include "shell/single_instance.h"
#include "shell/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QUrl>

#include <cstdio>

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
    QLockFile start_lock(server_path + QStringLiteral(".lock"));
    start_lock.tryLock(3000);
    if (!options.new_window && single_instance::hand_over(server_path, files) == single_instance::HandOver::Delivered)
        return 0;

    platform::set_app_user_model_id(company::APP_USER_MODEL_ID);
    theme::prepare_locale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(company::PRODUCT);
    QApplication::setOrganizationName(company::SHORT_NAME);
    QApplication::setOrganizationDomain(company::DOMAIN);
    QApplication::setApplicationVersion(company::VERSION);
    QApplication::setWindowIcon(company::app_icon());
    // ties the windows to the installed desktop entry (its icon and name on Wayland)
    QGuiApplication::setDesktopFileName(DESKTOP_ID);

    InstanceServer server;
    server.listen(server_path);
    start_lock.unlock();

    theme::install_translations(app);
    {
        QSettings store(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor"));
        theme::apply_theme(app, store.value(QStringLiteral("theme"), theme::LIGHT).toString());
    }

    MainWindow window(files);
    serve_window(server, window);
    window.show();
    return app.exec();
}
