// The window's view commands, the recent-files menu and opening dropped files.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "document/pdf_document.h"
#include "shell/document_tab.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTabWidget>
#include <QUrl>

// The dialog counts pages from 1 and the view from 0, so one is added on the way in and taken off
// on the way out: with the view at page 4 the box shows 5, and entering 12 goes to page 11.
void MainWindow::goto_page()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    const int count = tab->model->page_count();
    bool ok = false;
    // The upper bound is at least 1, so a count of 0 still gives getInt a valid range of 1 to 1
    // rather than a maximum below the minimum. Cancelling leaves `ok` false and the view where it
    // was.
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
    // Goes through all the open tabs, where the layout and the sidebar go through _with_tab. The
    // cast passes over a tab widget page that is not a DocumentTab. A tab added later is not
    // reached from here.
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
    // clear() also deletes the actions the menu made itself, and their connections with them, so
    // filling the menu again leaves no second handler for a path.
    recent_menu->clear();
    const QStringList paths = _recent();
    // With no paths the menu holds one greyed entry, and the early return leaves out the separator
    // and the command that empties the list.
    if (paths.isEmpty()) {
        recent_menu->addAction(QStringLiteral("(boş)"))->setEnabled(false);
        return;
    }
    // The path is captured by value: the list is local and gone by the time the user picks an
    // entry.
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
    // Qt delivers the drop to a widget that accepted the drag on entering, so this decides whether
    // dropEvent runs at all. Whether the URLs are local files is looked at in dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Files open one by one in the order of the drop. Other URLs, such as a web link dragged
    // along, are passed over, so a mixed drop still opens its files.
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            open_file(url.toLocalFile());
}

// Adds the edit and view commands to the table under their string ids. The commands hold the
// window by reference, so it must outlive them. Most go through _with_tab when they run, so they
// find their tab at that moment and not at registration.
void register_view_commands(MainWindow& w, ActionTable& table)
{
    // Turns a function on a PdfView into a command without arguments. The returned lambda keeps
    // its own copy of `fn`, because the parameter is gone once this helper returns; the inner
    // lambda may then refer to that copy.
    const auto view = [&w](std::function<void(PdfView*)> fn) {
        return [&w, fn] { w._with_tab([&fn](DocumentTab* tab) { fn(tab->view); }); };
    };

    // Undo and redo act on the document model and not on its view, so they call _with_tab
    // themselves instead of using the helper above.
    table.add("edit.undo", QStringLiteral("Geri al"),
              [&w] { w._with_tab([](DocumentTab* tab) { tab->model->undo(); }); }, QStringLiteral("Ctrl+Z"),
              QStringLiteral("undo"));
    table.add("edit.redo", QStringLiteral("Yinele"), [&w] { w._with_tab([](DocumentTab* tab) { tab->model->redo(); }); },
              QStringLiteral("Ctrl+Y"), QStringLiteral("redo"));
    table.add("edit.copy", QStringLiteral("Kopyala"), view([](PdfView* v) { v->copy_selection(); }));
    table.add("edit.select_all", QStringLiteral("Sayfadaki tüm metni seç"),
              view([](PdfView* v) { v->select_all_page(); }), QStringLiteral("Ctrl+A"));
    table.add("edit.delete_text", QStringLiteral("Seçili metni sil"),
              view([](PdfView* v) { v->delete_selected_text(); }), QStringLiteral("Del"));
    // The menu shows the key, but the view answers it: there Delete takes a selected annotation
    // first, and elsewhere (the side panels, the boxes) Delete keeps its own meaning.
    table.at("edit.delete_text")->setShortcutContext(Qt::WidgetShortcut);

    table.add("view.zoom_in", QStringLiteral("Yakınlaştır"), view([](PdfView* v) { v->zoom_in(); }),
              QStringLiteral("Ctrl+="), QStringLiteral("zoom_in"));
    table.add("view.zoom_out", QStringLiteral("Uzaklaştır"), view([](PdfView* v) { v->zoom_out(); }),
              QStringLiteral("Ctrl+-"), QStringLiteral("zoom_out"));
    table.add("view.actual_size", QStringLiteral("Gerçek boyut (%100)"), view([](PdfView* v) { v->set_zoom(1.0); }),
              QStringLiteral("Ctrl+0"));
    table.add("view.fit_width", QStringLiteral("Genişliğe sığdır"), view([](PdfView* v) { v->fit_width(); }),
              QStringLiteral("Ctrl+2"), QStringLiteral("fit_width"));
    table.add("view.fit_page", QStringLiteral("Sayfaya sığdır"), view([](PdfView* v) { v->fit_page(); }),
              QStringLiteral("Ctrl+1"), QStringLiteral("fit_page"));
    // The three layouts share one exclusive group: checking one unchecks the others. Single page
    // starts checked, so the menu shows a mark before the user has chosen. A new layout has to
    // join the group, or its mark would stand beside another.
    auto* layouts = new QActionGroup(&w);
    layouts->setExclusive(true);
    layouts->addAction(table.add("view.single_page", QStringLiteral("Tek sayfa (sürekli)"),
                                 [&w] { w._set_layout(PageLayout::SINGLE); }, {}, {}, {}, true))
        ->setChecked(true);
    layouts->addAction(table.add("view.two_pages", QStringLiteral("İki sayfa"),
                                 [&w] { w._set_layout(PageLayout::DOUBLE); }, {}, {}, {}, true));
    layouts->addAction(table.add("view.two_pages_cover", QStringLiteral("İki sayfa (kapak ayrı)"),
                                 [&w] { w._set_layout(PageLayout::DOUBLE_COVER); }, {}, {}, {}, true));
    table.add("view.first_page", QStringLiteral("İlk sayfa"), view([](PdfView* v) { v->go_to_page(0); }),
              QStringLiteral("Home"), QStringLiteral("first"));
    // Neither this command nor the next limits the page: from page 0 this one asks for -1, and
    // from the last of ten pages (index 9) the next one asks for 10. The bounds are left to
    // go_to_page.
    table.add("view.previous_page", QStringLiteral("Önceki sayfa"),
              view([](PdfView* v) { v->go_to_page(v->current_page() - 1); }), QStringLiteral("Left"), QStringLiteral("prev"));
    table.add("view.next_page", QStringLiteral("Sonraki sayfa"),
              view([](PdfView* v) { v->go_to_page(v->current_page() + 1); }), QStringLiteral("Right"), QStringLiteral("next"));
    // Pages count from 0, so the last of ten is 9.
    table.add("view.last_page", QStringLiteral("Son sayfa"),
              view([](PdfView* v) { v->go_to_page(v->model()->page_count() - 1); }), QStringLiteral("End"),
              QStringLiteral("last"));
    table.add("view.go_to_page", QStringLiteral("Sayfaya git…"), [&w] { w.goto_page(); }, QStringLiteral("Ctrl+G"));
    table.add("view.back", QStringLiteral("Geri git"), view([](PdfView* v) { v->go_back(); }),
              QStringLiteral("Alt+Left"));
    // Added with an empty command and given its real one by set_command, whose callback receives
    // the new checked state; the commands passed to add() take no argument. The sidebar and full
    // screen below follow the same two steps.
    QAction* dark = table.add("view.dark_pages", QStringLiteral("Gece okuma modu (sayfaları ters çevir)"), {},
                              {}, QStringLiteral("dark"), {}, true);
    table.set_command(dark, [&w](bool on) { w._toggle_dark_pages(on); });
    QAction* sidebar = table.add("view.sidebar", QStringLiteral("Kenar çubuğu"), {}, QStringLiteral("F4"),
                                 QStringLiteral("sidebar"), {}, true);
    // Checked before the command is attached, so setting the starting mark does not run
    // _toggle_sidebar during registration.
    sidebar->setChecked(true);
    table.set_command(sidebar, [&w](bool on) { w._toggle_sidebar(on); });
    QAction* full_screen = table.add("view.full_screen", QStringLiteral("Tam ekran"), {}, QStringLiteral("F11"),
                                     QStringLiteral("fullscreen"), {}, true);
    table.set_command(full_screen, [&w](bool on) { w._toggle_fullscreen(on); });
    // Full screen changes the window itself and touches no tab, so it is named here as usable with
    // no document open.
    table.work_without_document({"view.full_screen"});
}
