// Opening documents into tabs, and the recent-files list.

#include "shell/main_window.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/pages.h"
#include "operations/signature_sign.h"
#include "panels/thumbnail_panel.h"
#include "settings/signature_settings.h"
#include "shell/document_tab.h"
#include "shell/recovery.h"
#include "shell/view_settings.h"
#include "viewer/pdf_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>

#include <iostream>

namespace {
// Turns file paths into open tabs and keeps the settings that go with them. Paths chosen in the
// dialog go one by one to open_file, which brings forward a tab already showing the file or builds
// a PdfDocument, asking for a password as often as needed. _add_tab then wraps that model in a
// DocumentTab, wires the signals of view and model to the window and starts the first drawing. The
// last directory and the recent list live in qsettings: a successful open updates them, and a
// missing file is taken off the list.
constexpr int MAX_RECENT = 15;
}

void MainWindow::open_dialog()
{
    // A cancelled dialog gives an empty list, so the loop does nothing. A file that open_file
    // reports as failed does not stop the ones after it.
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Dosya aç"), qsettings->value(QStringLiteral("last_dir")).toString(), OPEN_FILTER);
    for (const QString& path : paths)
        open_file(path);
}

void MainWindow::open_file(const QString& given)
{
    // Made absolute first, because the comparison with open tabs, the recent list and source_path
    // all use this form.
    const QString path = QFileInfo(given).absoluteFilePath();
    // A file that is already open gets its tab activated instead of a second model. Models without
    // a path are skipped.
    for (int i = 0; i < tabs->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(tabs->widget(i));
        if (tab && tab->model->path() && same_file_path(*tab->model->path(), path)) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(this, QStringLiteral("Aç"), QStringLiteral("Dosya bulunamadı:\n") + path);
        _remove_recent(path);
        return;
    }

    // The loop ends with a model or with a return. The first try passes no password; each
    // PasswordRequired asks for one and goes round again. Cancelling the prompt or any other
    // failure returns before a tab exists or a setting changes.
    PdfDocument* model = nullptr;
    std::optional<QString> password;
    while (!model) {
        try {
            model = new PdfDocument(path, std::nullopt, password);
        } catch (const PasswordRequired&) {
            const QString prompt = password
                ? QStringLiteral("Parola yanlış. Tekrar deneyin:")
                : QStringLiteral("%1 parola korumalı.\nParola:").arg(QFileInfo(path).fileName());
            bool ok = false;
            const QString answer = QInputDialog::getText(this, QStringLiteral("Parola gerekli"), prompt,
                                                         QLineEdit::Password, QString(), &ok);
            if (!ok)
                return;
            // From here on the optional holds a value, even if the answer was empty, so the next
            // prompt says the password was wrong instead of naming the file.
            password = answer;
        } catch (const UserError& e) {
            // the model's message names the file and the reason ("Dosya açılamadı: X.pdf — …")
            std::cerr << "Korvana: " << e.what() << std::endl;
            QMessageBox::critical(this, QStringLiteral("Aç"), e.message());
            return;
        } catch (const std::exception& e) {
            std::cerr << "Korvana: " << e.what() << std::endl;
            QMessageBox::critical(this, QStringLiteral("Aç"),
                                  QStringLiteral("Dosya açılamadı: %1 — %2").arg(QFileInfo(path).fileName(), error_text(e)));
            return;
        }
    }

    qsettings->setValue(QStringLiteral("last_dir"), QFileInfo(path).absolutePath());
    // The model can be without a path of its own; the recent list is then left alone, while
    // source_path below still records which file was opened.
    if (model->path())
        _add_recent(*model->path());
    DocumentTab* tab = _add_tab(model);
    tab->source_path = path;
    _update_tab_title(tab);
}

DocumentTab* MainWindow::_add_tab(PdfDocument* model)
{
    // The settings object is the window's own, handed to every tab, so a choice that set_tool
    // stores there reaches all of them.
    auto* tab = new DocumentTab(model, settings, this);
    tab->trusted_certificates = signature_settings::trusted_certificates(*qsettings);
    if (recovery)
        recovery->watch(model);
    for (QAction* action : page_actions)
        if (!action->isSeparator())
            tab->thumbs->addAction(action);
    const int index = tabs->addTab(tab, model->title());
    tabs->setTabToolTip(index, model->path().value_or(QString()));
    tabs->setCurrentIndex(index);

    PdfView* view = tab->view;
    // set_tool updates just the tabs that exist when it runs, so a new view has to be given the
    // checked tool here.
    view->set_tool(_current_tool());
    connect(view, &PdfView::currentPageChanged, this, [this, tab](int page) { _page_changed(tab, page); });
    connect(view, &PdfView::zoomChanged, this, [this, tab](double zoom) { _zoom_changed(tab, zoom); });
    connect(view, &PdfView::message, this, [this](const QString& text) { message(text); });
    connect(view, &PdfView::selectionChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            message(QStringLiteral("Seçili: %1 karakter (Ctrl+C ile kopyala)").arg(text.size()));
    });
    connect(view, &PdfView::toolFinished, this, [this] { set_tool(Tool::SELECT); });
    // Queued: the click's gesture ends before the signing dialog opens.
    connect(
        view, &PdfView::emptySignatureFieldClicked, this,
        [this, tab](int pno, const QString& name, const QRectF& rect) {
            // The queued call arrives after the click, and another tab may be in front by then;
            // the click is dropped in that case.
            if (current_tab() != tab)
                return;
            // The document's list gives fields in user space, as their /Rect.
            const operations::EmptySignatureField clicked{name, pno, mupdf::user_space_rect(tab->model->page_ref(pno), rect)};
            // The pointer is to a local variable and is valid only until this lambda returns.
            sign_digitally(&clicked);
        },
        Qt::QueuedConnection);
    connect(model, &PdfDocument::modifiedChanged, this, [this, tab] { _update_tab_title(tab); });
    connect(model, &PdfDocument::undoStateChanged, this, &MainWindow::_update_state);
    connect(model, &PdfDocument::reloaded, this, [this, tab] {
        _update_state();
        _update_tab_title(tab);
    });

    // The view gets its final size only once the window has laid the tab out; a fit mode set
    // now follows that size, so the first page is drawn once, at the zoom it keeps.
    switch (read_default_zoom(*qsettings)) {
    case DefaultZoom::FIT_PAGE: view->fit_page(); break;
    case DefaultZoom::FIT_WIDTH: view->fit_width(); break;
    case DefaultZoom::ACTUAL_SIZE: break;
    }
    // Lay the tab out now and start its first page and thumbnails: workers draw them while the
    // window paints.
    if (view->isVisible()) {
        // Delivers the pending layout requests at once, so the view has its real size before
        // render_visible uses it. The tab had to be added and made current first, or the view
        // could not be visible. In a window not yet shown this block is skipped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view->render_visible();
        tab->thumbs->render_now();
    }

    // the label and tooltip as for any change: a converted document is born modified
    _update_tab_title(tab);
    return tab;
}

QStringList MainWindow::_recent() const
{
    const QVariant value = qsettings->value(QStringLiteral("recent"));
    // QSettings can hand back a list of one entry as a plain string, so that form is wrapped into
    // a list again.
    if (value.userType() == QMetaType::QString) {
        const QString one = value.toString();
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    QStringList list = value.toStringList();
    list.removeAll(QString());
    return list;
}

void MainWindow::_add_recent(const QString& path)
{
    QStringList list = _recent();
    // An entry for the same file is dropped before the path goes to the front, so reopening a file
    // moves it up instead of listing it twice.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const QString& p) { return same_file_path(p, path); }),
               list.end());
    list.prepend(path);
    // Cuts from the old end: with 15 stored entries a new path makes 16 and the last one goes,
    // while a path already listed makes 14 + 1 = 15 and nothing is lost.
    qsettings->setValue(QStringLiteral("recent"), QStringList(list.mid(0, MAX_RECENT)));
}

void MainWindow::_remove_recent(const QString& path)
{
    QStringList list = _recent();
    list.removeAll(path);
    qsettings->setValue(QStringLiteral("recent"), list);
}
