// The window's view commands, the recent-files menu and opening dropped files.

#include "shell/main_window.h"

#include "document/pdf_document.h"
#include "shell/document_tab.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTabWidget>
#include <QUrl>

void MainWindow::goto_page()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    // With no tab open the command does nothing.
    const int count = tab->model->page_count();
    bool ok = false;
    // The dialog counts pages from 1 and the view from 0: index 4 is offered as 5, and an answer
    // of 5 goes back as 4. The upper bound is at least 1, so that the range stays valid when the
    // count is 0.
    const int page = QInputDialog::getInt(this, QStringLiteral("Sayfaya git"), QStringLiteral("Sayfa (1-%1):").arg(count),
                                          tab->view->current_page() + 1, 1, std::max(1, count), 1, &ok);
    if (ok)
        tab->view->go_to_page(page - 1);
}

void MainWindow::_set_layout(PageLayout mode)
{
    _with_tab([mode](DocumentTab* tab) { tab->view->set_layout_mode(mode); });
}

void MainWindow::_toggle_dark_pages(bool on)
{
    // The setting goes to each open tab, not just the current one; the cast passes over tab pages
    // that are not a DocumentTab.
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* tab = qobject_cast<DocumentTab*>(tabs->widget(i)))
            tab->view->set_dark_pages(on);
}

void MainWindow::_toggle_sidebar(bool on)
{
    _with_tab([on](DocumentTab* tab) { tab->sidebar->setVisible(on); });
}

void MainWindow::_toggle_fullscreen(bool on)
{
    if (on)
        showFullScreen();
    else
        showNormal();
}

void MainWindow::_fill_recent()
{
    // Clearing deletes the actions the menu owns and their connections with them, so refilling
    // does not pile up entries.
    recent_menu->clear();
    const QStringList paths = _recent();
    if (paths.isEmpty()) {
        recent_menu->addAction(QStringLiteral("(boş)"))->setEnabled(false);
        return;
    }
    // Each lambda keeps its own copy of the path, since the list is gone by the time an entry is
    // chosen.
    for (const QString& path : paths)
        connect(recent_menu->addAction(path), &QAction::triggered, this, [this, path] { open_file(path); });
    recent_menu->addSeparator();
    connect(recent_menu->addAction(QStringLiteral("Listeyi temizle")), &QAction::triggered, this, [this] {
        qsettings->setValue(QStringLiteral("recent"), QStringList());
        _update_state();
    });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // dragEnterEvent accepts a drag with any kind of URL, so the ones that are not local files are
    // passed over here.
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            open_file(url.toLocalFile());
}
