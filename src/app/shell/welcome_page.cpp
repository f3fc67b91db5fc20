// The page shown while no document is open.

#include "shell/main_window.h"

#include "shell/after_paint.h"
#include "shell/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr int WELCOME_RECENT = 8;
constexpr int LOGO_HEIGHT = 72;
}

void MainWindow::_build_welcome()
{
    welcome = new QWidget;
    auto* layout = new QVBoxLayout(welcome);
    layout->addStretch(1);

    auto* logo = new QLabel;
    logo->setAlignment(Qt::AlignCenter);
    // Decoding the logo brings up Qt's image plugins, which the first frame can do without;
    // its room is kept so that nothing moves when it comes.
    logo->setMinimumHeight(LOGO_HEIGHT);
    new AfterPaint(welcome, nullptr, [logo] { logo->setPixmap(company::logo_pixmap(theme::is_dark(), LOGO_HEIGHT)); });
    layout->addWidget(logo);

    auto* heading = new QLabel(QStringLiteral("<h1>%1</h1><p>Bir PDF açın, dosyayı buraya sürükleyin ya da yeni belge oluşturun.</p>")
                                   .arg(APP_NAME.toHtmlEscaped()));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Not actions: they work whatever the window's state enables.
    const std::pair<QString, void (MainWindow::*)()> commands[] = {
        {QStringLiteral("PDF Aç…"), &MainWindow::open_dialog},
        {QStringLiteral("Yeni boş belge"), &MainWindow::new_document},
        {QStringLiteral("PDF birleştir…"), &MainWindow::merge_files},
        {QStringLiteral("Görsellerden PDF…"), &MainWindow::images_to_pdf},
    };
    for (const auto& [text, command] : commands) {
        auto* button = new QToolButton;
        button->setText(text);
        button->setMinimumSize(150, 44);
        connect(button, &QToolButton::clicked, this, command);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    recent_label = new QLabel;
    recent_label->setAlignment(Qt::AlignCenter);
    recent_label->setTextFormat(Qt::RichText);
    recent_label->setOpenExternalLinks(false);
    connect(recent_label, &QLabel::linkActivated, this, &MainWindow::open_file);
    layout->addWidget(recent_label);

    layout->addStretch(1);

    auto* footer = new QLabel(
        QStringLiteral("<span style=\"color: grey;\"><b>%1</b><br>%2<br><a href=\"%3\">%4</a> · "
                       "<a href=\"mailto:%5\">%5</a> · <a href=\"%6\">%7</a><br>%8</span>")
            .arg(company::NAME.toHtmlEscaped(), company::ADDRESS.toHtmlEscaped(), company::PHONE_LINK,
                 company::PHONE.toHtmlEscaped(), company::EMAIL, company::WEBSITE,
                 company::WEBSITE_LABEL.toHtmlEscaped(), company::COPYRIGHT.toHtmlEscaped()));
    footer->setAlignment(Qt::AlignCenter);
    footer->setTextFormat(Qt::RichText);
    footer->setOpenExternalLinks(true);
    layout->addWidget(footer);
    stack->layout()->addWidget(welcome);
}

void MainWindow::_fill_welcome_recent()
{
    const QStringList paths = _recent().mid(0, WELCOME_RECENT);
    if (paths.isEmpty()) {
        recent_label->clear();
        return;
    }
    QStringList lines;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        lines << QStringLiteral("<a href=\"%1\">%2</a> <span style=\"color: grey;\">%3</span>")
                     .arg(path.toHtmlEscaped(), info.fileName().toHtmlEscaped(),
                          QDir::toNativeSeparators(info.path()).toHtmlEscaped());
    }
    recent_label->setText(QStringLiteral("<h3>Son açılanlar</h3>") + lines.join(QStringLiteral("<br>")));
}
