// Finding text from the window: Ctrl+F opens the search panel, F3 and Shift+F3 step through
// its hits.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "panels/search_panel.h"
#include "shell/document_tab.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>

void MainWindow::find_text()
{
    _with_tab([this](DocumentTab* tab) {
        tab->sidebar->setVisible(true);
        action("view.sidebar")->setChecked(true);
        tab->sidebar->setCurrentWidget(tab->search);
        // A selected phrase is what the user most likely wants to find; a selection over several
        // lines is not a query.
        if (tab->view->has_text_selection()) {
            const QString selected = tab->view->selected_text();
            if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')))
                tab->search->query->setText(selected);
        }
        tab->search->focus();
    });
}

// With nothing to find yet, stepping opens the panel to ask what to find.
void MainWindow::find_next()
{
    if (current_tab() && current_tab()->search->query->text().isEmpty())
        find_text();
    else
        _with_tab([](DocumentTab* tab) { tab->search->next(); });
}

void MainWindow::find_prev()
{
    if (current_tab() && current_tab()->search->query->text().isEmpty())
        find_text();
    else
        _with_tab([](DocumentTab* tab) { tab->search->prev(); });
}

void register_search_commands(MainWindow& w, ActionTable& table)
{
    table.add("edit.find", QStringLiteral("Bul / Değiştir"), [&w] { w.find_text(); }, QStringLiteral("Ctrl+F"),
              QStringLiteral("search"));
    table.add("edit.find_next", QStringLiteral("Sonrakini bul"), [&w] { w.find_next(); }, QStringLiteral("F3"));
    table.add("edit.find_previous", QStringLiteral("Öncekini bul"), [&w] { w.find_prev(); }, QStringLiteral("Shift+F3"));
}
