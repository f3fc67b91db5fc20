#include "shell/app_main.h"

#include "company.h"
#include "shell/main_window.h"
#include "shell/platform.h"
#include "shell/recovery.h"
#include "shell/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

QStringList command_line_files(const QStringList& arguments)
{
    QStringList files;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // options that Qt left in the list are no files; a name that is missing is, and opening
        // it says so
        if (arg.isEmpty() || (arg.startsWith(QLatin1Char('-')) && !QFileInfo::exists(arg)))
            continue;
        files << arg;
    }
    return files;
}

int app_main(int argc, char** argv)
{
    platform::set_app_user_model_id(company::APP_USER_MODEL_ID);
    theme::prepare_locale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(company::PRODUCT);
    QApplication::setOrganizationName(company::SHORT_NAME);
    QApplication::setOrganizationDomain(company::DOMAIN);
    QApplication::setApplicationVersion(company::VERSION);
    QApplication::setWindowIcon(company::app_icon());
    theme::install_translations(app);
    {
        QSettings store(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor"));
        theme::apply_theme(app, store.value(QStringLiteral("theme"), theme::LIGHT).toString());
    }

    // Made before the window and gone after it: closing the window's documents removes their copies.
    RecoveryKeeper recovery;
    MainWindow window(command_line_files(QApplication::arguments()));
    window.recovery = &recovery;
    window.show();
    // From the event loop, once the window is on screen (and after the files of the command line).
    QTimer::singleShot(0, &window, [&] { offer_recovered(&window, &recovery); });
    return app.exec();
}
