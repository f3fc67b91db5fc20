#pragma once
// The main window of one test function: made with an empty settings store and shown, then
// closed at the end without the unsaved-changes question.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/stext.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"

#include <QSettings>
#include <QTabWidget>

#include <memory>

namespace window_harness {

// The window's part with the object name `name` ("page", "zoom", "welcome", …), or null.
template <class Part>
Part* part(const MainWindow& window, const char* name)
{
    return window.findChild<Part*>(QString::fromLatin1(name));
}

// The documents' tab bar and pages.
inline QTabWidget* tabs(const MainWindow& window)
{
    return part<QTabWidget>(window, "documents");
}

inline std::unique_ptr<MainWindow> fresh_window()
{
    QSettings(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor")).clear();
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

// Opens the document `pdf` saved as `path`; answers its model.
inline PdfDocument* open_document(MainWindow& window, const QString& path, const QByteArray& pdf)
{
    window.open_file(fixtures::write_file(path, pdf));
    return window.current_tab()->model;
}

// The text of each page, white space simplified, joined with "|": "Sayfa 1|Sayfa 3|…" for the
// fixtures' numbered pages, so that a test reads the page order at a glance.
inline QString page_labels(PdfDocument* model)
{
    QStringList labels;
    for (int i = 0; i < model->page_count(); ++i) {
        QString text;
        for (const auto& block : mupdf::extract_text(model->page_ref(i)))
            for (const auto& line : block.lines)
                for (const auto& span : line.spans)
                    text += span.text;
        labels << text.simplified();
    }
    return labels.join(QLatin1Char('|'));
}

// Opens a fixture document of n pages ("Sayfa 1" …) saved as `path`; answers its model.
inline PdfDocument* open_pages(MainWindow& window, const QString& path, int pages)
{
    return open_document(window, path, fixtures::make_pdf(pages));
}

inline void close_quietly(std::unique_ptr<MainWindow>& window)
{
    while (tabs(*window)->count()) {
        qobject_cast<DocumentTab*>(tabs(*window)->widget(0))->model->set_modified(false);
        window->close_tab(0);
    }
    window.reset();
}

} // namespace window_harness
