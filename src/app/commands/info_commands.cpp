// Commands that show rather than change: comparing two files, printing, document information,
// the keyboard shortcuts and the About box.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/info_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/widgets/color_button.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "jobs/job_runner.h"
#include "mupdf/pages.h"
#include "operations/compare.h"
#include "operations/docinfo.h"
#include "settings/signature_settings.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/theme.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString PDF_FILTER = QStringLiteral("PDF (*.pdf)");

} // namespace

// Asks for two files, hands the comparison to a background job and waits in a local event loop, so
// the method still reads from top to bottom and shows the result itself.
void MainWindow::compare()
{
    const QString a = QFileDialog::getOpenFileName(this, QStringLiteral("Birinci PDF (A)"),
                                                   qsettings->value(QStringLiteral("last_dir")).toString(), PDF_FILTER);
    if (a.isEmpty())
        return;
    // The second picker opens in the folder of the first file, since the two versions often lie
    // side by side.
    const QString b =
        QFileDialog::getOpenFileName(this, QStringLiteral("İkinci PDF (B)"), QFileInfo(a).absolutePath(), PDF_FILTER);
    if (b.isEmpty())
        return;

    // Long documents take a while: the work runs off the GUI thread on documents of its own,
    // and the window keeps painting meanwhile.
    std::optional<QString> result;
    // The job's callbacks write into this variable and into result by reference, so the method
    // must not return before the job has ended.
    QString failure;
    QEventLoop loop;
    // The paths are captured by value because the work runs on another thread. The QPointer turns
    // null if the job object is deleted, which the test below relies on.
    QPointer<jobs::Job> job = jobs::JobRunner::shared()->start(
        this,
        [a, b](jobs::JobControl&) {
            // Both documents are opened, used and closed inside the job, so no MuPDF handle is
            // shared with the GUI thread or with the open tabs.
            const mupdf::Document doc_a = operations::open_for_comparison(a);
            const mupdf::Document doc_b = operations::open_for_comparison(b);
            return operations::compare_text(doc_a.get(), doc_b.get());
        },
        [&result](QString text) { result = std::move(text); }, [&failure](const QString& text) { failure = text; });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A job that is already over will not send its signal again, and waiting for it would block
    // for good. So the loop is entered only for a job that is still running.
    if (job && !job->finished()) {
        connect(job, &jobs::Job::jobFinished, &loop, &QEventLoop::quit);
        // Painting and the job's signals go on while clicks and keys wait, so the user cannot
        // start another command or close the window under this stack frame.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QApplication::restoreOverrideCursor();
    // No value means that the comparison failed. An empty string is a valid result, namely that
    // the texts are equal, and gets its own sentence below.
    if (!result) {
        error(UserError(failure));
        return;
    }
    TextResultDialog dialog(this,
                            QStringLiteral("Karşılaştırma: %1 ↔ %2").arg(QFileInfo(a).fileName(), QFileInfo(b).fileName()),
                            result->isEmpty() ? QStringLiteral("Metin içeriği aynı.") : *result);
    dialog.exec();
}

// Turns the choice made in the print dialog into page indices. The printer counts from 1 and the
// result from 0, so a range of 3 to 20 in a document of 10 pages gives 2 to 9.
QList<int> MainWindow::_print_pages(const QPrinter& printer, int page_count, int current_page)
{
    QList<int> pages;
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        for (int i = std::max(1, printer.fromPage()); i <= std::min(page_count, printer.toPage()); ++i)
            pages << i - 1;
        break;
    case QPrinter::CurrentPage:
        // The view's current page is already an index, so nothing is subtracted.
        pages << current_page;
        break;
    default:
        // Every other kind of range prints the whole document.
        for (int i = 0; i < page_count; ++i)
            pages << i;
    }
    return pages;
}

// Returns false only when the printer cannot be started, after telling the user. A page that fails
// to render throws to the caller once the painter and the cursor are cleaned up.
bool MainWindow::_print(QPrinter& printer, DocumentTab* tab, const QList<int>& pages)
{
    // PDF units are 1/72 inch, so this is pixels per unit. The cap limits the image size: at 1200
    // dpi an A4 page 595 units wide would be about 9917 pixels across, at 300 it is about 2479.
    const float factor = float(std::min(printer.resolution(), 300)) / 72.0f;
    QPainter painter;
    // Tested before the wait cursor is set, so this early return has nothing to undo.
    if (!painter.begin(&printer)) {
        QMessageBox::warning(this, QStringLiteral("Yazdır"), QStringLiteral("Yazıcı başlatılamadı."));
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Shared by the normal end and the catch block; it must run once on either way out, because
    // each call takes one cursor off the stack.
    const auto finish = [&painter] {
        painter.end();
        QApplication::restoreOverrideCursor();
    };
    try {
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // begin() has already opened the first sheet. Calling newPage() for it too would put a
            // blank sheet in front.
            if (i > 0)
                printer.newPage();
            // One page image at a time: a long document prints in the memory of one page.
            QImage image;
            {
                // The page handle is released at the end of this block, before the image is drawn
                // and events are processed.
                const mupdf::Page page = tab->model->page(pages[i]);
                image = mupdf::render_page(page.get(), factor);
            }
            const QRect viewport = painter.viewport();
            // Fits the image into the printable area, enlarging it if needed: 2479 x 3508 in an
            // area of 4800 x 6600 becomes 4664 x 6600.
            const QSize size = image.size().scaled(viewport.size(), Qt::KeepAspectRatio);
            // Centres the image by halving what is left over; in the same example the left edge
            // moves by (4800 - 4664) / 2 = 68.
            const QRect target(viewport.x() + (viewport.width() - size.width()) / 2,
                               viewport.y() + (viewport.height() - size.height()) / 2, size.width(), size.height());
            painter.drawImage(target, image);
            // keep the window painted; the user's input waits until the pages are sent
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    } catch (...) {
        // Without this the wait cursor would stay on after a failed page.
        finish();
        throw;
    }
    finish();
    return true;
}

void MainWindow::print_doc()
{
    _with_tab([this](DocumentTab* tab) {
        const int count = tab->model->page_count();
        // Works at the printer's own resolution; _print limits only the page images, which are
        // then scaled up to the sheet.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(tab->model->title());
        // Presets the range to the whole document, while setMinMax() below limits what can be
        // entered.
        printer.setFromTo(1, count);
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, count);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The dialog has stored the user's choice in the printer object, so the pages can be
        // worked out only after it was accepted.
        const QList<int> pages = _print_pages(printer, count, tab->view->current_page());
        if (_print(printer, tab, pages))
            message(QStringLiteral("%1 sayfa yazıcıya gönderildi.").arg(pages.size()));
    });
}

void MainWindow::doc_info()
{
    _with_tab([this](DocumentTab* tab) {
        const std::optional<QString>& path = tab->model->path();
        std::optional<qint64> size;
        // The size stays empty for a document that was never saved and for one whose file has
        // since gone.
        if (path && QFileInfo::exists(*path))
            size = QFileInfo(*path).size();
        QVector<QPair<QString, QVariant>> rows;
        for (const auto& row : operations::doc_info(tab->model->doc(), path, size))
            rows.append({row.first, row.second});
        // Shows the protection set for the next save, which can differ from that of the file on
        // disk.
        rows.append({QStringLiteral("Parola koruması (kayıtta)"),
                     tab->model->encryption() ? QStringLiteral("Var") : QStringLiteral("Yok")});
        InfoDialog(this, QStringLiteral("Belge bilgisi"), rows).exec();
    });
}

QVector<QPair<QString, QVariant>> MainWindow::_shortcut_rows() const
{
    QVector<QPair<QString, QVariant>> rows;
    // Takes only actions whose direct parent is the window; an action owned by a menu or another
    // widget would not be listed.
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The portable form spells the keys the same way on every platform. Actions without a
        // shortcut give an empty string and are left out below.
        const QString keys = action->shortcut().toString(QKeySequence::PortableText);
        QString text = action->text();
        // Removes the mark of the menu access key, so a label such as &Kapat is listed as Kapat.
        text.remove(QLatin1Char('&'));
        if (!keys.isEmpty() && !text.isEmpty())
            rows.append({keys, text});
    }
    // Compares the keys as text, so F10 comes before F2, and falls back on the label for equal
    // keys. It runs before the fixed rows are added, which keeps those last and in their written
    // order.
    std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second.toString() < y.second.toString();
    });
    // These rows are written by hand, not collected from actions, so a gesture that changes
    // elsewhere must be changed here as well.
    const QList<QPair<QString, QString>> fixed{
        {QStringLiteral("Ctrl + fare tekerleği"), QStringLiteral("Yakınlaştır / uzaklaştır")},
        {QStringLiteral("Orta tuş sürükle"), QStringLiteral("Kaydır")},
        {QStringLiteral("Delete"), QStringLiteral("Seçili açıklamayı sil")},
        {QStringLiteral("Esc"), QStringLiteral("Seç aracına dön")},
        {QStringLiteral("Shift + sürükle"), QStringLiteral("Kare / sabit açılı çizim")},
        {QStringLiteral("Çift tıklama"), QStringLiteral("Açıklama özellikleri / kelime seç")},
    };
    for (const auto& row : fixed)
        rows.append({row.first, row.second});
    return rows;
}

void MainWindow::shortcuts()
{
    InfoDialog(this, QStringLiteral("Klavye kısayolları"), _shortcut_rows()).exec();
}

namespace {

QString about_html()
{
    // Both places are filled by one arg() call, so a percent sequence inside an address is not
    // mistaken for a place marker.
    const QString link = QStringLiteral("<a href='%1'>%2</a>");
    // Names and labels are escaped because the label shows this as rich text. The MuPDF version is
    // the one compiled against, while qVersion() gives the Qt library in use at run time.
    return QStringLiteral("<h2>%1</h2>").arg(APP_NAME.toHtmlEscaped())
        + QStringLiteral("<p>Sürüm %1<br>Gelişmiş PDF görüntüleme ve düzenleme aracı.</p>").arg(company::VERSION)
        + QStringLiteral("<p><b>%1</b><br>%2</p>").arg(company::NAME.toHtmlEscaped(), company::ADDRESS.toHtmlEscaped())
        + QStringLiteral("<p>Telefon: %1<br>E-posta: %2<br>Web: %3</p>")
              .arg(link.arg(company::PHONE_LINK, company::PHONE.toHtmlEscaped()),
                   link.arg(QStringLiteral("mailto:") + company::EMAIL, company::EMAIL.toHtmlEscaped()),
                   link.arg(company::WEBSITE, company::WEBSITE_LABEL.toHtmlEscaped()))
        + QStringLiteral("<p style='color:gray'>%1<br>MuPDF %2 · Qt %3</p>")
              .arg(company::COPYRIGHT.toHtmlEscaped(), QStringLiteral(FZ_VERSION), QString::fromLatin1(qVersion()));
}

} // namespace

void MainWindow::about()
{
    // Lives on the stack and is the parent of the widgets below, which are deleted with it when
    // the method returns.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Hakkında"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 18);

    auto* logo = new QLabel(&dialog);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(company::logo_pixmap(theme::is_dark(), 64));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);

    auto* text = new QLabel(about_html(), &dialog);
    text->setObjectName(QStringLiteral("about_text"));
    text->setTextFormat(Qt::RichText);
    text->setAlignment(Qt::AlignCenter);
    // The label passes clicked links to the desktop itself, so no slot is needed for the web, mail
    // and phone links.
    text->setOpenExternalLinks(true);
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    layout->addWidget(text);

    auto* close = new QPushButton(QStringLiteral("Kapat"), &dialog);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    dialog.exec();
}

// Nothing is changed until the dialog is accepted. After that, values go to the live settings, to
// the stored ones or to both, and open tabs and the theme are touched only if their part changed.
void MainWindow::preferences()
{
    PreferencesDialog dialog(this, *settings, *qsettings);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings->author = dialog.author->text();
    // A colour button can be without a colour; yellow then stands in for the highlight and black
    // for the redaction fill.
    settings->highlight = dialog.highlight->color().value_or(Rgb{1, 1, 0});
    settings->redact_fill = dialog.redact->color().value_or(Rgb{0, 0, 0});
    // Keeps the window's own highlight button in step with the new setting.
    hl_btn->set_color(settings->highlight);
    qsettings->setValue(QStringLiteral("author"), settings->author);

    // Must be read before the new theme is stored, or the comparison at the end would find no
    // change. The default covers a theme that was never stored.
    const QString old_theme = qsettings->value(QStringLiteral("theme"), QStringLiteral("Açık")).toString();
    const QString new_theme = dialog.theme->currentText();
    qsettings->setValue(QStringLiteral("theme"), new_theme);
    qsettings->setValue(QStringLiteral("default_zoom"), dialog.zoom->currentText());

    // Read before store() overwrites it, for the comparison below. Lists in a different order
    // count as changed too, which costs only another check.
    const QStringList trusted_before = signature_settings::trusted_certificates(*qsettings);
    signature_settings::store(*qsettings, dialog.trusted_paths(), dialog.module_paths(), dialog.tsa->text());
    if (dialog.trusted_paths() != trusted_before) {
        // What is trusted changed what the open documents' signatures are worth.
        for (int i = 0; i < tabs->count(); ++i) {
            // The cast gives null for a tab page that is not a document, and such pages are
            // skipped.
            if (auto* tab = qobject_cast<DocumentTab*>(tabs->widget(i))) {
                // The new list is set first, so that the check after it can work with it.
                tab->trusted_certificates = dialog.trusted_paths();
                tab->check_signatures();
            }
        }
    }
    // Runs last, so everything else is already stored when the user is asked to restart.
    if (new_theme != old_theme) {
        theme::apply_theme(*qApp, new_theme);
        // icons and the welcome logo were drawn in the old theme's colours
        QMessageBox::information(this, QStringLiteral("Tema"),
                                 QStringLiteral("Simgelerin tamamen güncellenmesi için uygulamayı yeniden başlatın."));
    }
}

void register_info_commands(MainWindow& w, ActionTable& table)
{
    table.add("file.print", QStringLiteral("Yazdır…"), [&w] { w.print_doc(); }, QStringLiteral("Ctrl+P"),
              QStringLiteral("print"));
    table.add("file.info", QStringLiteral("Belge bilgisi…"), [&w] { w.doc_info(); }, QStringLiteral("Ctrl+D"),
              QStringLiteral("info"));
    table.add("edit.preferences", QStringLiteral("Tercihler…"), [&w] { w.preferences(); }, {},
              QStringLiteral("settings"));
    table.add("document.compare", QStringLiteral("İki PDF'i karşılaştır…"), [&w] { w.compare(); });
    table.add("help.shortcuts", QStringLiteral("Klavye kısayolları"), [&w] { w.shortcuts(); }, QStringLiteral("F1"));
    // Captures nothing: opening a web address needs neither the window nor a document.
    table.add("help.website", QStringLiteral("Korvana web sitesi"),
              [] { QDesktopServices::openUrl(QUrl(company::WEBSITE)); });
    table.add("help.contact", QStringLiteral("İletişim sayfası"),
              [] { QDesktopServices::openUrl(QUrl(company::CONTACT_URL)); });
    table.add("help.support", QStringLiteral("Destek: ") + company::EMAIL, [] {
        QUrl mail(QStringLiteral("mailto:") + company::EMAIL);
        // The subject contains a space, so it goes through QUrlQuery, not straight into the
        // address text.
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("subject"), APP_NAME + QStringLiteral(" destek"));
        mail.setQuery(query);
        QDesktopServices::openUrl(mail);
    });
    table.add("help.about", QStringLiteral("Hakkında"), [&w] { w.about(); }, {}, QStringLiteral("info"));
    // Leaves out file.print and file.info, which work on the current tab. The ids must match those
    // given to add() above.
    table.work_without_document({"edit.preferences", "document.compare", "help.shortcuts", "help.website",
                                 "help.contact", "help.support", "help.about"});
}
