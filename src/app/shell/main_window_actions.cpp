// The window's actions, menus, toolbars, tool-settings widgets and status bar.

#include "shell/main_window.h"

#include "dialogs/widgets/color_button.h"
#include "document/pdf_document.h"
#include "fonts/font_catalogue.h"
#include "operations/page_ops.h"
#include "settings/tool_settings.h"
#include "shell/action_table.h"
#include "shell/document_tab.h"
#include "shell/icons.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <functional>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>

namespace {

// A combo box that completes its list when it is first opened.
class LazyComboBox : public QComboBox {
public:
    // May be left empty. It runs before each opening, not just the first, so the callback has to
    // return quickly once its work is done; _fill_font_choices does so through its own flag.
    std::function<void()> before_popup;

    // The callback runs before the base class shows the list, so entries it adds are already in
    // the list that opens.
    void showPopup() override
    {
        if (before_popup)
            before_popup();
        QComboBox::showPopup();
    }
};


// A combo box entry is one line, so a line break in a stamp text is shown as the two characters
// \n: "A", break, "B" reads "A\nB". _stamp_changed turns it back, and the two must stay inverse or
// picked stamps lose their breaks.
QString stamp_item_text(const QString& text)
{
    QString shown = text;
    return shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// The label is made without a parent; QToolBar::addWidget takes ownership of it.
QLabel* toolbar_label(const QString& text)
{
    return new QLabel(QLatin1Char(' ') + text + QLatin1Char(' '));
}

} // namespace

// The callable's parameters pick the overload: a lambda without parameters fits only this form,
// one taking a bool only the next.
void MainWindow::set_command(QAction* action, std::function<void()> slot)
{
    table->set_command(action, std::move(slot));
}

void MainWindow::set_command(QAction* action, std::function<void(bool)> slot)
{
    table->set_command(action, std::move(slot));
}

QAction* MainWindow::action(const QString& id) const
{
    return table->at(id);
}

void MainWindow::_build_actions()
{
    // Installed before the areas register, but held back until `built` is set: _update_state uses
    // page_spin, page_total and status_info, which are null until the toolbars and the status bar
    // exist. The constructor calls _update_state itself once all builders have run.
    table->commands_changed = [this] {
        if (built)
            _update_state();
    };
    // All areas register before the menus and toolbars are built, because those fetch their
    // actions from the table by id.
    register_file_commands(*this, *table);
    register_view_commands(*this, *table);
    register_tool_commands(*this, *table);
    register_search_commands(*this, *table);
    register_page_commands(*this, *table);
    register_export_commands(*this, *table);
    register_merge_split_commands(*this, *table);
    register_stamp_commands(*this, *table);
    register_redaction_commands(*this, *table);
    register_document_commands(*this, *table);
    register_sign_commands(*this, *table);
    register_ocr_commands(*this, *table);
    register_optimize_commands(*this, *table);
    register_info_commands(*this, *table);
}

void MainWindow::_build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Dosya"));
    file->addAction(table->at("file.new"));
    file->addAction(table->at("file.open"));
    recent_menu = file->addMenu(QStringLiteral("Son açılanlar"));
    recent_menu->setObjectName(QStringLiteral("recent"));
    // The entries are made afresh at each opening. _update_state leaves actions parented to this
    // menu alone, so their enabled state is not decided there.
    connect(recent_menu, &QMenu::aboutToShow, this, &MainWindow::_fill_recent);
    file->addSeparator();
    file->addActions(table->list({"file.save", "file.save_as", "file.save_optimized"}));
    file->addSeparator();
    export_menu = file->addMenu(icons::icon(QStringLiteral("export")), QStringLiteral("Dışa aktar"));
    export_menu->addActions(table->list({"export.page_images", "export.embedded_images", "export.text",
                                         "export.markdown", "export.html", "export.json", "export.tables"}));
    file->addAction(table->at("file.images_to_pdf"));
    file->addSeparator();
    file->addActions(table->list({"file.print", "file.info"}));
    file->addSeparator();
    file->addActions(table->list({"file.close", "file.quit"}));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Dü&zen"));
    edit->addActions(table->list({"edit.undo", "edit.redo"}));
    edit->addSeparator();
    edit->addActions(table->list({"edit.copy", "edit.select_all", "edit.delete_text"}));
    edit->addSeparator();
    edit->addActions(table->list({"edit.find", "edit.find_next", "edit.find_previous"}));
    edit->addSeparator();
    edit->addAction(table->at("edit.preferences"));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&Görünüm"));
    view->addActions(table->list({"view.zoom_in", "view.zoom_out", "view.actual_size", "view.fit_width",
                                  "view.fit_page"}));
    view->addSeparator();
    view->addActions(table->list({"view.single_page", "view.two_pages", "view.two_pages_cover"}));
    view->addSeparator();
    view->addActions(table->list({"view.first_page", "view.previous_page", "view.next_page", "view.last_page",
                                  "view.go_to_page", "view.back"}));
    view->addSeparator();
    view->addActions(table->list({"view.dark_pages", "view.sidebar", "view.full_screen"}));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Araçlar"));
    // Every group is followed by a separator, the last one too; QMenu by default hides a separator
    // with nothing after it. A toolbar does not, which is why _build_toolbars puts them only
    // between groups.
    for (const QStringList& group : tool_action_groups()) {
        tools->addActions(table->list(group));
        tools->addSeparator();
    }

    QMenu* pages = menuBar()->addMenu(QStringLiteral("&Sayfa"));
    // An empty id stands for a separator. The list is kept in a member so that the thumbnails can
    // offer the same entries in the same order.
    page_actions = table->list({"page.insert_blank", "page.insert_file", "", "page.delete", "page.duplicate",
                                "page.extract", "", "page.rotate_left", "page.rotate_right", "page.rotate_180", "",
                                "page.move_first", "page.move_up", "page.move_down", "page.move_last", "page.reverse", "",
                                "page.resize", "page.n_up", "page.remove_crop", "page.remove_blank", "",
                                "page.export_images"});
    pages->addActions(page_actions);

    QMenu* document = menuBar()->addMenu(QStringLiteral("&Belge"));
    document->addActions(table->list({"document.merge", "document.split"}));
    document->addSeparator();
    document->addActions(table->list({"document.watermark", "document.header_footer"}));
    document->addSeparator();
    document->addActions(table->list({"document.apply_redactions", "document.flatten", "document.remove_annotations"}));
    document->addSeparator();
    document->addActions(table->list({"document.metadata", "document.security", "document.sign"}));
    document->addSeparator();
    document->addActions(table->list({"document.ocr", "document.compare"}));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Yardım"));
    help->addAction(table->at("help.shortcuts"));
    help->addSeparator();
    help->addActions(table->list({"help.website", "help.contact", "help.support"}));
    help->addSeparator();
    help->addAction(table->at("help.about"));
}

// Each widget gets its range and starting value before its signal is connected, so building the
// bars does not write back into the tool settings.
void MainWindow::_build_toolbars()
{
    QToolBar* main = addToolBar(QStringLiteral("Ana"));
    main->setObjectName(QStringLiteral("main"));
    main->setIconSize(QSize(20, 20));
    main->addActions(table->list({"file.open", "file.save", "file.print"}));
    main->addSeparator();
    main->addActions(table->list({"edit.undo", "edit.redo"}));
    main->addSeparator();
    main->addActions(table->list({"view.zoom_out", "view.zoom_in", "view.fit_width", "view.fit_page"}));
    main->addSeparator();
    main->addActions(table->list({"view.first_page", "view.previous_page"}));
    page_spin = new QSpinBox;
    page_spin->setObjectName(QStringLiteral("page"));
    // The box counts pages from 1 while the view counts from 0: _page_changed adds one and
    // _page_box_changed takes it off again, so 5 in the box is page 4 of the view. The upper limit
    // follows the document's page count in _update_state.
    page_spin->setMinimum(1);
    // Without this, typing 125 would report 1, 12 and 125 in turn and jump to each of those pages;
    // now the value is reported when the entry is finished.
    page_spin->setKeyboardTracking(false);
    connect(page_spin, &QSpinBox::valueChanged, this, &MainWindow::_page_box_changed);
    main->addWidget(page_spin);
    page_total = new QLabel(QStringLiteral(" / 0 "));
    page_total->setObjectName(QStringLiteral("page_total"));
    main->addWidget(page_total);
    main->addActions(table->list({"view.next_page", "view.last_page"}));
    main->addSeparator();
    zoom_combo = new QComboBox;
    zoom_combo->setObjectName(QStringLiteral("zoom"));
    zoom_combo->setEditable(true);
    // Typed zoom values are applied but do not become entries of the list.
    zoom_combo->setInsertPolicy(QComboBox::NoInsert);
    zoom_combo->setMinimumWidth(80);
    // The entries use the same format as the text _zoom_changed writes. _zoom_combo strips the
    // sign and divides by 100, so "%125" sets a zoom of 1.25.
    for (const int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400, 800})
        zoom_combo->addItem(zoom_percent(percent));
    // Typed text arrives through returnPressed, a picked entry through activated, and Enter can
    // raise both. _zoom_combo therefore ignores a text equal to zoom_text_shown: after typing 33.4
    // the box is rewritten as "%33", which must not then be applied as 0.33.
    connect(zoom_combo->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::_zoom_combo);
    connect(zoom_combo, &QComboBox::activated, this, [this](int) { _zoom_combo(); });
    main->addWidget(zoom_combo);
    main->addSeparator();
    main->addActions(table->list({"page.rotate_left", "page.rotate_right", "page.delete", "page.insert_blank"}));
    main->addSeparator();
    main->addActions(table->list({"document.merge", "document.split", "document.watermark", "document.security",
                                  "edit.find"}));

    addToolBarBreak();
    QToolBar* tools = addToolBar(QStringLiteral("Araçlar"));
    tools->setObjectName(QStringLiteral("tools"));
    tools->setIconSize(QSize(20, 20));
    const QList<QStringList> tool_groups = tool_action_groups();
    for (int g = 0; g < tool_groups.size(); ++g) {
        if (g > 0)
            tools->addSeparator();
        tools->addActions(table->list(tool_groups[g]));
    }
    tools->addSeparator();
    tools->addAction(table->at("document.apply_redactions"));

    addToolBarBreak();
    QToolBar* ts = addToolBar(QStringLiteral("Araç ayarları"));
    ts->setObjectName(QStringLiteral("toolsettings"));

    ts->addWidget(toolbar_label(QStringLiteral("Çizgi:")));
    stroke_btn = new ColorButton(settings->stroke);
    stroke_btn->setObjectName(QStringLiteral("stroke"));
    // A stroke needs a colour, so an empty choice becomes black. The value is wrapped explicitly
    // as Color, not as the Rgb that value_or returns, because _set_setting reads it back with
    // value<Color>().
    connect(stroke_btn, &ColorButton::colorChanged, this,
            [this](Color c) { _set_setting(QStringLiteral("stroke"), QVariant::fromValue<Color>(c.value_or(Rgb{0, 0, 0}))); });
    ts->addWidget(stroke_btn);
    ts->addWidget(toolbar_label(QStringLiteral("Dolgu:")));
    fill_btn = new ColorButton(settings->fill, true);
    fill_btn->setObjectName(QStringLiteral("fill"));
    // Unlike the other colour buttons, this one passes an empty colour on unchanged, so the fill
    // setting can hold no colour.
    connect(fill_btn, &ColorButton::colorChanged, this,
            [this](Color c) { _set_setting(QStringLiteral("fill"), QVariant::fromValue<Color>(c)); });
    ts->addWidget(fill_btn);
    ts->addWidget(toolbar_label(QStringLiteral("Vurgu:")));
    hl_btn = new ColorButton(settings->highlight);
    hl_btn->setObjectName(QStringLiteral("highlight"));
    // An empty choice falls back to yellow; the components run from 0 to 1.
    connect(hl_btn, &ColorButton::colorChanged, this, [this](Color c) {
        _set_setting(QStringLiteral("highlight"), QVariant::fromValue<Color>(c.value_or(Rgb{1, 1, 0})));
    });
    ts->addWidget(hl_btn);
    ts->addWidget(toolbar_label(QStringLiteral("Kalınlık:")));
    width_spin = new QDoubleSpinBox;
    width_spin->setObjectName(QStringLiteral("width"));
    width_spin->setRange(0, 30);
    width_spin->setSingleStep(0.5);
    width_spin->setDecimals(2);
    width_spin->setValue(settings->width);
    connect(width_spin, &QDoubleSpinBox::valueChanged, this, [this](double v) { _set_setting(QStringLiteral("width"), v); });
    ts->addWidget(width_spin);
    ts->addWidget(toolbar_label(QStringLiteral("Opaklık:")));
    opacity_slider = new QSlider(Qt::Horizontal);
    opacity_slider->setObjectName(QStringLiteral("opacity"));
    // The slider holds whole percents and the setting a fraction: 45 is stored as 0.45. The lower
    // end of 5 keeps the opacity from reaching zero.
    opacity_slider->setRange(5, 100);
    opacity_slider->setFixedWidth(90);
    opacity_slider->setValue(100);
    connect(opacity_slider, &QSlider::valueChanged, this,
            [this](int v) { _set_setting(QStringLiteral("opacity"), v / 100.0); });
    ts->addWidget(opacity_slider);
    ts->addSeparator();

    ts->addWidget(toolbar_label(QStringLiteral("Font:")));
    auto* fonts_box = new LazyComboBox;
    // Covers a user who opens the list before the first frame or the timer has filled it.
    fonts_box->before_popup = [this] { _fill_font_choices(); };
    font_combo = fonts_box;
    font_combo->setObjectName(QStringLiteral("font"));
    // The first entry added to an empty box becomes current and emits currentTextChanged, so it
    // goes in before the connection below.
    font_combo->addItem(settings->font_family); // the rest once the window is on screen
    connect(font_combo, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { _set_setting(QStringLiteral("font_family"), text); });
    ts->addWidget(font_combo);
    size_spin = new QDoubleSpinBox;
    size_spin->setObjectName(QStringLiteral("font_size"));
    // The range comes before the value: a QDoubleSpinBox starts with a maximum of 99.99 and would
    // cut a size of 120 down to it.
    size_spin->setRange(2, 300);
    size_spin->setDecimals(2);
    size_spin->setValue(settings->font_size);
    connect(size_spin, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { _set_setting(QStringLiteral("font_size"), v); });
    ts->addWidget(size_spin);
    ts->addWidget(toolbar_label(QStringLiteral("Metin:")));
    text_color_btn = new ColorButton(settings->text_color);
    text_color_btn->setObjectName(QStringLiteral("text_color"));
    connect(text_color_btn, &ColorButton::colorChanged, this, [this](Color c) {
        _set_setting(QStringLiteral("text_color"), QVariant::fromValue<Color>(c.value_or(Rgb{0, 0, 0})));
    });
    ts->addWidget(text_color_btn);
    ts->addSeparator();

    ts->addWidget(toolbar_label(QStringLiteral("Damga:")));
    stamp_combo = new QComboBox;
    stamp_combo->setObjectName(QStringLiteral("stamp"));
    stamp_combo->setEditable(true);
    stamp_combo->setInsertPolicy(QComboBox::NoInsert);
    stamp_combo->setMinimumWidth(150);
    // The shown text carries its preset colour as item data; _stamp_changed looks the text up and
    // takes the colour from there.
    for (const Stamp& stamp : STAMPS)
        stamp_combo->addItem(stamp_item_text(stamp.text), QVariant::fromValue<Color>(stamp.color));
    // Only \n is translated in this window's code; {date} and {author} go into the stamp setting
    // as typed.
    stamp_combo->setToolTip(QStringLiteral(
        "Hazır damga seçin ya da kendi metninizi yazın. \\n yeni satır, {date} tarih, {author} yazar"));
    ts->addWidget(stamp_combo);
    // Matches the first preset, which the combo box shows after being filled. STAMPS must not be
    // empty.
    stamp_color_btn = new ColorButton(STAMPS.front().color);
    stamp_color_btn->setObjectName(QStringLiteral("stamp_color"));
    stamp_color_btn->setToolTip(QStringLiteral("Damga rengi"));
    // Changes the colour alone. A colour chosen here lasts until the stamp text next changes to
    // one of the presets, whose own colour then replaces it.
    connect(stamp_color_btn, &ColorButton::colorChanged, this, [this](Color c) {
        _set_setting(QStringLiteral("stamp_color"), QVariant::fromValue<Color>(c.value_or(Rgb{0.8, 0, 0})));
    });
    ts->addWidget(stamp_color_btn);
    // Connected after the presets are added and the colour button exists, because _stamp_changed
    // uses that button and adding the first preset already changes the text.
    connect(stamp_combo, &QComboBox::currentTextChanged, this, &MainWindow::_stamp_changed);

    // Comes last because the slot uses the font, size and text colour widgets without checking
    // them for null.
    connect(settings, &ToolSettings::changed, this, &MainWindow::_sync_settings_widgets);
}

void MainWindow::_build_statusbar()
{
    status_info = new QLabel;
    status_info->setObjectName(QStringLiteral("status_info"));
    // A permanent widget is not covered by the passing texts that message() shows.
    statusBar()->addPermanentWidget(status_info);
    // The name is escaped because the label is read as HTML, where a character such as & would
    // otherwise be taken as markup.
    auto* brand = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: grey; text-decoration: none;\">%2</a>")
                                 .arg(company::WEBSITE, company::SHORT_NAME.toHtmlEscaped()));
    brand->setTextFormat(Qt::RichText);
    // A click opens the link through the desktop; without this the label would only emit
    // linkActivated.
    brand->setOpenExternalLinks(true);
    brand->setToolTip(company::NAME + QLatin1Char('\n') + company::PHONE + QStringLiteral(" · ") + company::EMAIL);
    statusBar()->addPermanentWidget(brand);
}

// Runs on every keystroke as well as on a pick, so the setting follows the text while it is being
// typed.
void MainWindow::_stamp_changed(const QString& text)
{
    QString stamp = text;
    settings->stamp = stamp.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    // The lookup uses the text as shown, with \n still as two characters, since that is how the
    // entries are stored. A text of the user's own finds nothing and keeps the present colour.
    const int index = stamp_combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        const Color color = stamp_combo->itemData(index).value<Color>();
        settings->stamp_color = color;
        stamp_color_btn->set_color(color);
    }
}

// The route from the toolbar widgets to the settings. A colour must arrive as a QVariant holding
// Color: any type that does not convert reads as an empty colour. An unknown field name is ignored
// without notice, so a new widget needs its own branch here.
void MainWindow::_set_setting(const QString& field, const QVariant& value)
{
    ToolSettings& s = *settings;
    if (field == QLatin1String("stroke"))
        s.stroke = value.value<Color>();
    else if (field == QLatin1String("fill"))
        s.fill = value.value<Color>();
    else if (field == QLatin1String("highlight"))
        s.highlight = value.value<Color>();
    else if (field == QLatin1String("text_color"))
        s.text_color = value.value<Color>();
    else if (field == QLatin1String("stamp_color"))
        s.stamp_color = value.value<Color>();
    else if (field == QLatin1String("width"))
        s.width = value.toDouble();
    else if (field == QLatin1String("opacity"))
        s.opacity = value.toDouble();
    else if (field == QLatin1String("font_size"))
        s.font_size = value.toDouble();
    else if (field == QLatin1String("font_family"))
        s.font_family = value.toString();
}

// Called after the first frame, by the timer, when the font list is opened and from
// _sync_settings_widgets; whichever comes first does the work and the rest return at once.
void MainWindow::_fill_font_choices()
{
    if (font_choices_filled)
        return;
    // Set before the work, so that a call arriving while the list is being filled returns instead
    // of starting over.
    font_choices_filled = true;
    const QStringList families = fonts::available_families();
    // Only the provisional family is replaced, and only when it is not available. Any other family
    // is kept, even if the list lacks it.
    if (settings->font_family == ToolSettings::PROVISIONAL_FAMILY && !families.contains(settings->font_family))
        settings->font_family = ToolSettings::default_family(families);
    // Clearing and refilling change the current text. Unblocked, each change would go through
    // _set_setting and overwrite settings->font_family before it is selected again below.
    const QSignalBlocker block(font_combo);
    font_combo->clear();
    font_combo->addItems(families);
    font_combo->setCurrentText(settings->font_family);
}

// The way back from the settings to the widgets, for the font family, size and text colour only;
// the other widgets are not touched.
void MainWindow::_sync_settings_widgets()
{
    // The full list has to be there first: until then the box holds a single family and findText
    // would miss the others.
    _fill_font_choices();
    const int family = font_combo->findText(settings->font_family);
    // A family that is not in the list gives -1 and leaves the selection as it is.
    if (family >= 0) {
        const QSignalBlocker block(font_combo);
        font_combo->setCurrentIndex(family);
    }
    {
        // The box rounds to two decimals and clamps to 2–300. Unblocked, a size of 10.987 would
        // come back into the settings as 10.99.
        const QSignalBlocker block(size_spin);
        size_spin->setValue(settings->font_size);
    }
    text_color_btn->set_color(settings->text_color);
}
