// The window's actions, menus, toolbars and status bar.

#include "shell/main_window.h"

#include "document/pdf_document.h"
#include "shell/document_tab.h"
#include "shell/icons.h"

#include <QAction>
#include <QMenu>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>

QAction* MainWindow::_act(const QString& text, std::function<void()> slot, const QString& shortcut,
                          const QString& icon, const QString& tip, bool checkable)
{
    auto* action = new QAction(text, this);
    if (!icon.isEmpty())
        action->setIcon(icons::icon(icon));
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (!tip.isEmpty()) {
        action->setToolTip(tip);
        action->setStatusTip(tip);
    }
    action->setCheckable(checkable);
    if (slot)
        connect(action, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
    return action;
}

void MainWindow::_build_actions()
{
    a_open = _act(QStringLiteral("Aç…"), [this] { open_dialog(); }, QStringLiteral("Ctrl+O"), QStringLiteral("open"));
    a_save = _act(QStringLiteral("Kaydet"), [this] { save(); }, QStringLiteral("Ctrl+S"), QStringLiteral("save"));
    a_saveas = _act(QStringLiteral("Farklı kaydet…"), [this] { save_as(); }, QStringLiteral("Ctrl+Shift+S"), QStringLiteral("saveas"));
    a_close = _act(QStringLiteral("Sekmeyi kapat"), [this] { close_tab(tabs->currentIndex()); }, QStringLiteral("Ctrl+W"));
    a_quit = _act(QStringLiteral("Çıkış"), [this] { close(); }, QStringLiteral("Ctrl+Q"));
    a_undo = _act(QStringLiteral("Geri al"), [this] { _with_tab([](DocumentTab* t) { t->model->undo(); }); },
                  QStringLiteral("Ctrl+Z"), QStringLiteral("undo"));
    a_redo = _act(QStringLiteral("Yinele"), [this] { _with_tab([](DocumentTab* t) { t->model->redo(); }); },
                  QStringLiteral("Ctrl+Y"), QStringLiteral("redo"));
}

void MainWindow::_build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Dosya"));
    file->addAction(a_open);
    file->addSeparator();
    file->addAction(a_save);
    file->addAction(a_saveas);
    file->addSeparator();
    file->addAction(a_close);
    file->addAction(a_quit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Dü&zen"));
    edit->addAction(a_undo);
    edit->addAction(a_redo);
}

void MainWindow::_build_toolbars()
{
    QToolBar* main = addToolBar(QStringLiteral("Ana"));
    main->setObjectName(QStringLiteral("main"));
    main->setIconSize(QSize(20, 20));
    main->addAction(a_open);
    main->addAction(a_save);
    main->addSeparator();
    main->addAction(a_undo);
    main->addAction(a_redo);
    main->addSeparator();

    page_spin = new QSpinBox;
    page_spin->setMinimum(1);
    page_spin->setKeyboardTracking(false);
    connect(page_spin, &QSpinBox::valueChanged, this, &MainWindow::_page_box_changed);
    main->addWidget(page_spin);
    page_total = new QLabel(QStringLiteral(" / 0 "));
    main->addWidget(page_total);
    main->addSeparator();

    zoom_combo = new QComboBox;
    zoom_combo->setEditable(true);
    zoom_combo->setInsertPolicy(QComboBox::NoInsert);
    zoom_combo->setMinimumWidth(80);
    zoom_combo->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                          QStringLiteral("125%"), QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("300%"),
                          QStringLiteral("400%"), QStringLiteral("800%")});
    connect(zoom_combo->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::_zoom_combo);
    connect(zoom_combo, &QComboBox::activated, this, [this](int) { _zoom_combo(); });
    main->addWidget(zoom_combo);
}

void MainWindow::_build_statusbar()
{
    status_info = new QLabel;
    statusBar()->addPermanentWidget(status_info);
    auto* brand = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: grey; text-decoration: none;\">%2</a>")
                                 .arg(company::WEBSITE, company::SHORT_NAME.toHtmlEscaped()));
    brand->setTextFormat(Qt::RichText);
    brand->setOpenExternalLinks(true);
    brand->setToolTip(company::NAME + QLatin1Char('\n') + company::PHONE + QStringLiteral(" · ") + company::EMAIL);
    statusBar()->addPermanentWidget(brand);
}
