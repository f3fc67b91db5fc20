#pragma once
// The main window of one test function: made with an empty settings store and shown, then
// closed at the end without the unsaved-changes question.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"

#include <QSettings>
#include <QTabWidget>

#include <memory>

namespace window_harness {

inline std::unique_ptr<MainWindow> fresh_window()
{
    QSettings(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor")).clear();
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

// Opens a fixture document of n pages ("Sayfa 1" …) saved as `path`; answers its model.
inline PdfDocument* open_pages(MainWindow& window, const QString& path, int pages)
{
    window.open_file(fixtures::write_file(path, fixtures::make_pdf(pages)));
    return window.current_tab()->model;
}

inline void close_quietly(std::unique_ptr<MainWindow>& window)
{
    while (window->tabs->count()) {
        qobject_cast<DocumentTab*>(window->tabs->widget(0))->model->set_modified(false);
        window->close_tab(0);
    }
    window.reset();
}

} // namespace window_harness
