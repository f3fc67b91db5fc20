/*
 * Lists the document's form widgets in a tree, one row per widget, and runs the user's actions on
 * them. A full build reads the pages with widgets in slices from a zero-interval timer, so the
 * window stays responsive. Changes announced by the model are collected and applied once the
 * refresh timer expires: structural ones start the build again, others reread only their pages.
 * Deleting and editing a field go through the view, resetting and importing through the model's
 * edit; none of them touches the rows, which catch up through the same change path.
 */
#include "panels/form_panel.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "operations/form_data.h"
#include "panels/small_button.h"
#include "viewer/pdf_view.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

using mupdf::FieldKind;

// The first entry whose kind matches gives the caption in the type column; a kind without an entry
// shows the library's own type name.
const std::array<FormPanel::TypeName, 7> FormPanel::TYPES = {{
    {FieldKind::TEXT, "Metin"},
    {FieldKind::CHECK_BOX, "Onay kutusu"},
    {FieldKind::RADIO_BUTTON, "Radyo düğmesi"},
    {FieldKind::COMBO_BOX, "Açılır liste"},
    {FieldKind::LIST_BOX, "Liste"},
    {FieldKind::PUSH_BUTTON, "Düğme"},
    {FieldKind::SIGNATURE, "İmza"},
}};

namespace {

// Page and xref are stored on the NAME column, the raw value on the VALUE column; reading a role
// from another column gives an empty variant, which toInt turns into 0.
constexpr int PAGE_ROLE = Qt::UserRole;
constexpr int XREF_ROLE = Qt::UserRole + 1;
constexpr int RAW_VALUE_ROLE = Qt::UserRole + 2; // the value with its line breaks

const QString DATA_TITLE = QStringLiteral("Form verisi");
const QString JSON_FILTER = QStringLiteral("JSON (*.json)");

QString type_name(const operations::FormField& field)
{
    for (const FormPanel::TypeName& t : FormPanel::TYPES) {
        if (t.kind == field.kind)
            return QString::fromUtf8(t.name);
    }
    return field.library_type;
}

// A multi-line value on one row: its line breaks as a visible mark.
QString one_line(const QString& value)
{
    QString out = value;
    // The pair goes first: "a\r\nb" becomes "a\nb" and then one mark. Replacing the lone "\r"
    // first would leave two breaks and so two marks.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out.replace(QLatin1Char('\n'), QStringLiteral(" ↵ "));
}

// Sets the three forms of a value together. The raw one is needed for comparing, because a real
// line break and a typed " ↵ " look the same in the cell.
void set_value(QTreeWidgetItem* item, const QString& value)
{
    item->setData(FormPanel::VALUE, RAW_VALUE_ROLE, value);
    item->setText(FormPanel::VALUE, one_line(value));
    item->setToolTip(FormPanel::VALUE, value);
}

} // namespace

FormPanel::FormPanel(PdfDocument* model, PdfView* view, QWidget* parent)
    : QWidget(parent), model_(model), view_(view)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* bar = new QHBoxLayout;
    edit_btn = _small_button(QStringLiteral("✎"), QStringLiteral("Değeri düzenle"), [this] { edit_current(); });
    delete_btn = _small_button(QStringLiteral("✕"), QStringLiteral("Alanı sil"), [this] { delete_current(); });
    reset_btn = _small_button(QStringLiteral("⟲"), QStringLiteral("Formu sıfırla"), [this] { reset_form(); });
    export_btn = _small_button(QStringLiteral("⤓"), QStringLiteral("Form verilerini dışa aktar (JSON)"),
                               [this] { export_data(); });
    import_btn = _small_button(QStringLiteral("⤒"), QStringLiteral("Form verilerini içe aktar (JSON)"),
                               [this] { import_data(); });
    for (QToolButton* b : {edit_btn, delete_btn, reset_btn, export_btn, import_btn})
        bar->addWidget(b);
    bar->addStretch(1);
    layout->addLayout(bar);

    tree = new QTreeWidget(this);
    tree->setHeaderLabels({QStringLiteral("Alan"), QStringLiteral("Tür"), QStringLiteral("Değer"), QStringLiteral("Sayfa")});
    tree->setRootIsDecorated(false);
    // Spares Qt measuring every row in a long list; one_line keeps the values to a single line to
    // suit this.
    tree->setUniformRowHeights(true);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(VALUE, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(PAGE, QHeaderView::ResizeToContents);
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { go_to(item); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // edit_current works on the current row, so the clicked one is made current first.
        tree->setCurrentItem(item);
        edit_current();
    });
    layout->addWidget(tree, 1);

    // Each start restarts the countdown, so a burst of changes leads to one refresh, REFRESH_MS
    // after the last.
    refresh_timer_.setSingleShot(true);
    refresh_timer_.setInterval(REFRESH_MS);
    connect(&refresh_timer_, &QTimer::timeout, this, &FormPanel::follow_changes);
    // Interval 0 fires as soon as the event loop has handled what is waiting, so input and
    // painting get their turn between slices.
    builder_.setInterval(0);
    connect(&builder_, &QTimer::timeout, this, &FormPanel::build_slice);
    // `changed` comes with every reloaded and pagesChanged, and says what they touched.
    connect(model_, &PdfDocument::changed, this, &FormPanel::note_change);
    // Comes last because it fills the tree at once and relies on the timer connections made above.
    reload();
}

int FormPanel::row_page(const QTreeWidgetItem* item)
{
    return item->data(NAME, PAGE_ROLE).toInt();
}

int FormPanel::row_xref(const QTreeWidgetItem* item)
{
    return item->data(NAME, XREF_ROLE).toInt();
}

// The row has no owner until the caller puts it into the tree. The page is stored 0-based and
// shown 1-based: page 0 reads "1".
QTreeWidgetItem* FormPanel::make_row(const operations::FormField& field) const
{
    auto* item = new QTreeWidgetItem;
    item->setText(NAME, field.name);
    item->setText(TYPE, type_name(field));
    set_value(item, field.value);
    item->setText(PAGE, QString::number(field.page + 1));
    item->setData(NAME, PAGE_ROLE, field.page);
    item->setData(NAME, XREF_ROLE, field.xref);
    return item;
}

void FormPanel::reload()
{
    ++full_reloads;
    // The build reads the document as it is now, so changes collected earlier are already covered.
    // A refresh timer still running then finds nothing to do.
    pending_all_ = false;
    pending_pages_.clear();
    tree->clear();
    build_pages_ = mupdf::pages_with_widgets(model_->doc());
    build_next_ = 0;
    builder_.start();
    // The first slice runs directly, so a short form is listed in full when reload returns.
    build_slice();
}

// Reads at least one page per call, however small slice_ms is, so the build always advances. Time
// is checked only between pages. With pages 0, 3 and 7, if page 0 uses up the slice, its rows are
// added and the next tick goes on at page 3.
void FormPanel::build_slice()
{
    QElapsedTimer clock;
    clock.start();
    QList<QTreeWidgetItem*> rows;
    do {
        if (build_next_ >= build_pages_.size())
            break;
        for (const operations::FormField& f : operations::page_form_fields(model_->doc(), build_pages_[build_next_++]))
            rows << make_row(f);
    } while (clock.elapsed() < slice_ms);
    tree->addTopLevelItems(rows);
    if (build_next_ < build_pages_.size())
        return;
    builder_.stop();
    build_pages_.clear();
    // Pages edited while the list was being built are read again now.
    if (!pending_pages_.empty())
        refresh_timer_.start();
}

void FormPanel::note_change(const DocumentChange& change)
{
    if (change.structural()) {
        // The pages left to read may be gone or renumbered: the list starts again.
        pending_all_ = true;
        builder_.stop();
        build_pages_.clear();
    } else {
        // A set, so a page changed several times before the timer expires is read again once.
        pending_pages_.insert(change.pages.begin(), change.pages.end());
    }
    refresh_timer_.start();
}

void FormPanel::follow_changes()
{
    // Goes before the page refresh, since collected page numbers may no longer fit the new page
    // order; reload discards them.
    if (pending_all_) {
        reload();
        return;
    }
    // Rows of pages not read yet would come twice: the build finishes first.
    if (building())
        return;
    // Emptied before the refresh, so pages noted from here on wait for the next one.
    std::set<int> pages;
    pages.swap(pending_pages_);
    refresh_pages(pages);
}

void FormPanel::refresh_pages(const std::set<int>& pages)
{
    const int count = model_->page_count();
    std::map<QString, QString> values; // of the fields on the pages read again
    for (const int page : pages) {
        if (page < 0 || page >= count)
            continue;
        ++page_refreshes;
        // The rows are in page order: the page's rows go, its new ones take their place.
        int at = 0;
        // With rows for pages 0, 0, 2 and 5, page 2 stops at index 2 and its row is replaced
        // there. Page 3, which has no rows yet, stops at index 3, just before page 5.
        while (at < tree->topLevelItemCount() && row_page(tree->topLevelItem(at)) < page)
            ++at;
        // The next row slides into the same index after each removal, so `at` stays put. A taken
        // item no longer belongs to the tree and must be deleted here.
        while (at < tree->topLevelItemCount() && row_page(tree->topLevelItem(at)) == page)
            delete tree->takeTopLevelItem(at);
        QList<QTreeWidgetItem*> rows;
        for (const operations::FormField& f : operations::page_form_fields(model_->doc(), page)) {
            rows << make_row(f);
            // Unnamed fields are left out: under an empty name, unrelated fields would take over
            // each other's value.
            if (!f.name.isEmpty())
                values[f.name] = f.value;
        }
        tree->insertTopLevelItems(at, rows);
    }
    // A field's value is shared by all its widgets, also those on pages not read again.
    if (values.empty())
        return;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        const auto it = values.find(item->text(NAME));
        // Rows of the pages just read are already current, and rows whose raw value is unchanged
        // are not touched.
        if (it != values.end() && !pages.count(row_page(item)) && item->data(VALUE, RAW_VALUE_ROLE).toString() != it->second)
            set_value(item, it->second);
    }
}

void FormPanel::go_to(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const int page = row_page(item);
    const int xref = row_xref(item);
    // The list lags behind the document by the refresh delay, so the row's widget may be gone; the
    // click then does nothing.
    const std::optional<mupdf::WidgetInfo> widget = view_->page_widget(page, xref);
    if (!widget)
        return;
    view_->go_to_page(page, widget->rect.topLeft());
    view_->select_annot(page, xref, PdfView::AnnotKind::WIDGET);
}

void FormPanel::edit_current()
{
    if (QTreeWidgetItem* item = tree->currentItem())
        view_->edit_widget(row_page(item), row_xref(item));
}

void FormPanel::delete_current()
{
    QTreeWidgetItem* item = tree->currentItem();
    // The view deletes whatever is selected, so the row's widget must exist and be selected first;
    // otherwise an earlier selection could be deleted instead.
    if (!item || !view_->page_widget(row_page(item), row_xref(item)))
        return;
    view_->select_annot(row_page(item), row_xref(item), PdfView::AnnotKind::WIDGET);
    view_->delete_selected_annot();
}

void FormPanel::reset_form()
{
    if (QMessageBox::question(this, QStringLiteral("Formu sıfırla"), QStringLiteral("Tüm form alanları temizlensin mi?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Worked out before the edit, because the change handed to it must already name the pages the
    // reset touches.
    const QList<int> pages = operations::reset_pages(operations::form_fields(model_->doc()));
    model_->edit(QStringLiteral("Formu sıfırla"), DocumentChange::on_pages(pages, ChangeFlag::FORM_FIELDS),
                 [this] { operations::reset_form(model_->doc()); });
}

void FormPanel::export_data()
{
    const QString path = QFileDialog::getSaveFileName(this, DATA_TITLE, QStringLiteral("form.json"), JSON_FILTER);
    if (path.isEmpty())
        return;
    const QByteArray json =
        operations::form_data_json(operations::form_values(operations::form_fields(model_->doc())));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        show_problem(QStringLiteral("Form verisi yazılamadı:\n") + path + QStringLiteral("\n") + file_error_text(file));
        return;
    }
    emit view_->message(QStringLiteral("Form verisi kaydedildi: ") + path);
}

void FormPanel::import_data()
{
    const QString path = QFileDialog::getOpenFileName(this, DATA_TITLE, QString(), JSON_FILTER);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        show_problem(QStringLiteral("Form verisi okunamadı:\n") + path + QStringLiteral("\n") + file_error_text(file));
        return;
    }
    operations::FormImport data;
    try {
        data = operations::read_form_data(operations::form_fields(model_->doc()), file.readAll());
    } catch (const UserError& e) {
        show_problem(e.message());
        return;
    }
    // All or nothing: a single value that does not fit stops the import before the edit, and the
    // user sees every problem listed at once.
    if (!data.problems.isEmpty()) {
        show_problem(QStringLiteral("Form verisi içe aktarılmadı; belge değişmedi. Dosyadaki şu değerler bu forma "
                                    "uymuyor:\n\n")
                     + data.problems.join(QLatin1Char('\n')));
        return;
    }
    if (data.values.empty()) {
        emit view_->message(QStringLiteral("Form verisi belgedeki değerlerle aynı; değişiklik yok."));
        return;
    }
    // The action holds `data` by reference, so it must not be run after this method returns.
    model_->edit(QStringLiteral("Form verisi içe aktar"), DocumentChange::on_pages(data.pages, ChangeFlag::FORM_FIELDS),
                 [&] { operations::apply_form_data(model_->doc(), data); });
}

void FormPanel::show_problem(const QString& text)
{
    QMessageBox::warning(this, DATA_TITLE, text);
}
