#include "shell/main_window.h"

#include "shell/action_table.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "settings/tool_settings.h"
#include "shell/after_paint.h"
#include "shell/document_tab.h"
#include "shell/editor_application.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QMenu>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <iostream>
#include <memory>
#include <utility>

// "*.*" would leave out the many files without an extension outside Windows.
const QString OPEN_FILTER = QStringLiteral(
    "Desteklenen dosyalar (*.pdf *.xps *.oxps *.epub *.fb2 *.cbz *.mobi *.png *.jpg *.jpeg *.bmp "
    "*.gif *.tif *.tiff *.webp *.svg *.txt);;PDF (*.pdf);;"
#ifdef Q_OS_WIN
    "Tüm dosyalar (*.*)"
#else
    "Tüm dosyalar (*)"
#endif
);
const QString IMAGE_FILTER = QStringLiteral("Görseller (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.webp)");

QString zoom_percent(double percent)
{
    // Turkish puts the sign first.
    return QLatin1Char('%') + QString::number(percent, 'f', 0);
}

bool same_file_path(const QString& a, const QString& b)
{
    const QString x = QDir::cleanPath(QDir::fromNativeSeparators(a));
    const QString y = QDir::cleanPath(QDir::fromNativeSeparators(b));
#ifdef Q_OS_WIN
    return x.compare(y, Qt::CaseInsensitive) == 0;
#else
    return x == y;
#endif
}

namespace {
// A window that never paints (one started minimised) still opens its files and settles its
// font choices after this long.
constexpr int FILES_OPEN_AT_THE_LATEST_MS = 2000;
} // namespace

MainWindow::MainWindow(const QStringList& files, QWidget* parent) : QMainWindow(parent)
{
    qsettings = new QSettings(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor"), this);
    settings = new ToolSettings(this, ToolSettings::FontDefault::LATER);
    if (qsettings->contains(QStringLiteral("author")))
        settings->author = qsettings->value(QStringLiteral("author")).toString();
    sig_dir = QDir(QDir::homePath()).filePath(QStringLiteral(".pdfeditor/imzalar"));

    setWindowTitle(APP_NAME);
    resize(1400, 900);
    setAcceptDrops(true);

    tabs = new QTabWidget;

    tabs->setObjectName(QStringLiteral("documents"));
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    tabs->setDocumentMode(true);
    connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int index) { close_tab(index); });
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::_tab_changed);

    stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
    setCentralWidget(stack);
    // Files to open make the welcome page a moment's sight: it is built only if they all fail.
    awaiting_files = !files.isEmpty();

    table = std::make_unique<ActionTable>(this);
    _build_actions();
    _build_menus();
    _build_toolbars();
    _build_statusbar();
    built = true;
    _update_state();

    const QByteArray geometry = qsettings->value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);

    // Opened once the empty window is on screen: a large file then never leaves the screen
    // without a window, and password questions and errors appear over it. Should no frame come
    // (a window that starts minimised), they open all the same a moment later.
    // The font choices need the font folders listed, which the first frame can do without.
    // Installed before the files' turn, so that those open first.
    new AfterPaint(this, nullptr, [this] { _fill_font_choices(); });
    QTimer::singleShot(FILES_OPEN_AT_THE_LATEST_MS, this, [this] { _fill_font_choices(); });
    if (!files.isEmpty()) {
        auto open_files = [this, files, pending = std::make_shared<bool>(true)] {
            if (!std::exchange(*pending, false))
                return;
            for (const QString& path : files)
                open_file(path);
            awaiting_files = false;
            _update_state();
        };
        new AfterPaint(this, nullptr, open_files);
        QTimer::singleShot(FILES_OPEN_AT_THE_LATEST_MS, this, open_files);
    }
}

MainWindow::~MainWindow() = default;

DocumentTab* MainWindow::current_tab() const
{
    return qobject_cast<DocumentTab*>(tabs->currentWidget());
}

void MainWindow::_with_tab(const std::function<void(DocumentTab*)>& fn)
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    // Any exception: one of a type nobody expected ends the operation, not the editor.
    try {
        fn(tab);
    } catch (...) {
        show_failure(this, current_failure_text("operation"));
    }
}

void MainWindow::error(const std::exception& failure)
{
    std::cerr << "Korvana: " << failure.what() << std::endl;
    show_failure(this, error_text(failure));
}

void MainWindow::message(const QString& text, int ms)
{
    statusBar()->showMessage(text, ms);
}

void MainWindow::_tab_changed(int)
{
    _update_state();
    if (DocumentTab* tab = current_tab()) {
        _page_changed(tab, tab->view->current_page());
        _zoom_changed(tab, tab->view->zoom());
        action("view.sidebar")->setChecked(tab->sidebar->isVisibleTo(tab));
    }
    emit current_tab_changed();
}

void MainWindow::_page_changed(DocumentTab* tab, int page)
{
    if (tab != current_tab())
        return;
    const QSignalBlocker block(page_spin);
    page_spin->setValue(page + 1);
    _update_status();
}

void MainWindow::_zoom_changed(DocumentTab* tab, double zoom)
{
    if (tab != current_tab())
        return;
    zoom_text_shown = zoom_percent(zoom * 100);
    zoom_combo->setEditText(zoom_text_shown);
}

void MainWindow::_zoom_combo()
{
    QString text = zoom_combo->currentText();
    if (text == zoom_text_shown)
        return;
    text.remove(QLatin1Char('%'));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return;
    _with_tab([value](DocumentTab* tab) { tab->view->set_zoom(value / 100.0); });
}

void MainWindow::_page_box_changed(int value)
{
    _with_tab([value](DocumentTab* tab) {
        if (tab->view->current_page() != value - 1)
            tab->view->go_to_page(value - 1);
    });
}

void MainWindow::_update_tab_title(DocumentTab* tab)
{
    const int index = tabs->indexOf(tab);
    if (index >= 0) {
        const QString title = tab->model->title();
        tabs->setTabText(index, tab->model->modified() ? QStringLiteral("● ") + title : title);
        // A converted document has no path yet: the file it came from tells two of one name apart.
        tabs->setTabToolTip(index, tab->model->path().value_or(tab->source_path));
    }
    _update_state();
}

void MainWindow::_update_state()
{
    tabs->setVisible(tabs->count() > 0);
    const bool show_welcome = tabs->count() == 0 && !awaiting_files;
    if (show_welcome && !welcome)
        _build_welcome();
    if (welcome)
        welcome->setVisible(show_welcome);
    DocumentTab* tab = current_tab();
    if (!tab && welcome)
        _fill_welcome_recent();

    for (QAction* action : findChildren<QAction*>()) {
        // Submenus follow their entries; the recent files are rebuilt, usable, at each opening.
        if (action->menu() || action->parent() == recent_menu)
            continue;
        // Actions inside the documents' own widgets are theirs to manage.
        bool inside_page = false;
        for (const QObject* o = action->parent(); o && o != this; o = o->parent())
            if (o == tabs || o == welcome) {
                inside_page = true;
                break;
            }
        if (inside_page)
            continue;
        action->setEnabled(table->has_command(action) && (tab || table->works_without_document(action)));
    }

    if (tab) {
        PdfDocument* model = tab->model;
        QAction* undo = action("edit.undo");
        QAction* redo = action("edit.redo");
        undo->setEnabled(model->can_undo());
        undo->setText(model->can_undo() ? QStringLiteral("Geri al: ") + model->undo_label() : QStringLiteral("Geri al"));
        redo->setEnabled(model->can_redo());
        redo->setText(model->can_redo() ? QStringLiteral("Yinele: ") + model->redo_label() : QStringLiteral("Yinele"));
        const int count = model->page_count();
        page_spin->setMaximum(std::max(1, count));
        page_total->setText(QStringLiteral(" / %1 ").arg(count));
        setWindowTitle((model->modified() ? QStringLiteral("● ") : QString()) + model->title()
                       + QStringLiteral(" — ") + APP_NAME);
    } else {
        action("edit.undo")->setText(QStringLiteral("Geri al"));
        action("edit.redo")->setText(QStringLiteral("Yinele"));
        page_total->setText(QStringLiteral(" / 0 "));
        setWindowTitle(APP_NAME);
    }
    _update_status();
}

void MainWindow::_update_status()
{
    DocumentTab* tab = current_tab();
    if (!tab) {
        status_info->clear();
        return;
    }
    const int p = tab->view->current_page();
    const int count = tab->model->page_count();
    if (p >= count || p >= int(tab->view->items().size()))
        return;
    // The view knows every page's displayed size: no page is loaded while scrolling.
    const PageItem* item = tab->view->items().at(p);
    const double points_w = item->w / tab->view->scale();
    const double points_h = item->h / tab->view->scale();
    const auto mm = [](double points) { return QString::number(points / 72.0 * 25.4, 'f', 0); };
    status_info->setText(QStringLiteral("Sayfa %1/%2   %3×%4 mm   ")
                             .arg(p + 1)
                             .arg(count)
                             .arg(mm(points_w), mm(points_h)));
}
