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
constexpr qreal TITLE_SCALE = 2.0;

// A centred label showing `text` as it is; `quiet` ones (the company's details) in the
// palette's placeholder colour.
QLabel* plain_label(const QString& text, bool quiet = false)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    if (quiet)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
}

void MainWindow::_build_welcome()
{
    welcome = new QWidget;
    welcome->setObjectName(QStringLiteral("welcome"));
    auto* layout = new QVBoxLayout(welcome);
    layout->addStretch(1);

    auto* logo = new QLabel;
    logo->setAlignment(Qt::AlignCenter);
    // Decoding the logo brings up Qt's image plugins, which the first frame can do without;
    // its room is kept so that nothing moves when it comes.
    logo->setMinimumHeight(LOGO_HEIGHT);
    new AfterPaint(welcome, nullptr, [logo] { logo->setPixmap(company::logo_pixmap(theme::is_dark(), LOGO_HEIGHT)); });
    layout->addWidget(logo);

    // Plain labels where no link is needed: a rich-text label lays its text out as a whole
    // document, several times over, before the page can first show.
    auto* title = plain_label(APP_NAME);
    QFont title_font = title->font();
    title_font.setPointSizeF(title_font.pointSizeF() * TITLE_SCALE);
    title_font.setBold(true);
    title->setFont(title_font);
    layout->addWidget(title);
    layout->addWidget(plain_label(QStringLiteral("Bir PDF açın, dosyayı buraya sürükleyin ya da yeni belge oluşturun.")));
    layout->addSpacing(title->fontMetrics().height() / 2);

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

    recent_label->setObjectName(QStringLiteral("recent_files"));
    recent_label->setAlignment(Qt::AlignCenter);
    recent_label->setTextFormat(Qt::RichText);
    recent_label->setOpenExternalLinks(false);
    connect(recent_label, &QLabel::linkActivated, this, &MainWindow::open_file);
    layout->addWidget(recent_label);

    layout->addStretch(1);

    QLabel* name = plain_label(company::NAME, true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name);
    layout->addWidget(plain_label(company::ADDRESS, true));
    auto* links = new QLabel(QStringLiteral("<a href=\"%1\">%2</a> · <a href=\"mailto:%3\">%3</a> · <a href=\"%4\">%5</a>")
                                 .arg(company::PHONE_LINK, company::PHONE.toHtmlEscaped(), company::EMAIL,
                                      company::WEBSITE, company::WEBSITE_LABEL.toHtmlEscaped()));
    links->setObjectName(QStringLiteral("welcome_links"));
    links->setAlignment(Qt::AlignCenter);
    links->setTextFormat(Qt::RichText);
    links->setOpenExternalLinks(true);
    layout->addWidget(links);
    layout->addWidget(plain_label(company::COPYRIGHT, true));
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
