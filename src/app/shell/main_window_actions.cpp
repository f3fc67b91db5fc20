// The window's actions, menus, toolbars, tool-settings widgets and status bar.

#include "shell/main_window.h"

#include "dialogs/widgets/color_button.h"
#include "document/pdf_document.h"
#include "fonts/font_catalogue.h"
#include "operations/page_ops.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/icons.h"
#include "viewer/pdf_view.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDesktopServices>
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
#include <QUrl>
#include <QUrlQuery>

namespace {

// A combo box that completes its list when it is first opened.
class LazyComboBox : public QComboBox {
public:
    std::function<void()> before_popup;

    void showPopup() override
    {
        if (before_popup)
            before_popup();
        QComboBox::showPopup();
    }
};


struct ToolEntry {
    Tool tool;
    const char* label;
    const char* shortcut;
    const char* icon;
};

// The tool actions in their menu groups; a separator follows every group.
const std::vector<std::vector<ToolEntry>> TOOL_GROUPS = {
    {{Tool::SELECT, "Seç / metin seç", "V", "select"},
     {Tool::HAND, "El (kaydır)", "H", "hand"},
     {Tool::ZOOM, "Yakınlaştırma alanı", "Z", "zoom"}},
    {{Tool::TEXT_ADD, "Metin ekle", "T", "text_add"},
     {Tool::TEXT_EDIT, "Mevcut metni düzenle", "E", "text_edit"},
     {Tool::TEXT_MOVE, "Metin taşı (blok / satır)", "B", "text_move"},
     {Tool::FREETEXT, "Metin kutusu (açıklama)", "", "freetext"}},
    {{Tool::HIGHLIGHT, "Vurgula", "U", "highlight"},
     {Tool::UNDERLINE, "Altını çiz", "", "underline"},
     {Tool::STRIKEOUT, "Üstünü çiz", "", "strikeout"},
     {Tool::SQUIGGLY, "Dalgalı altı çizgi", "", "squiggly"},
     {Tool::NOTE, "Yapışkan not", "N", "note"}},
    {{Tool::INK, "Serbest çizim (kalem)", "P", "ink"},
     {Tool::RECT, "Dikdörtgen", "R", "rect"},
     {Tool::ELLIPSE, "Elips", "O", "ellipse"},
     {Tool::LINE, "Çizgi", "L", "line"},
     {Tool::ARROW, "Ok", "A", "arrow"},
     {Tool::POLYGON, "Çokgen", "", "polygon"}},
    {{Tool::IMAGE, "Görsel ekle", "I", "image"},
     {Tool::SIGNATURE, "İmza ekle", "S", "signature"},
     {Tool::STAMP, "Damga", "", "stamp"},
     {Tool::IMAGE_MOVE, "İmza / görsel taşı, döndür, boyutlandır", "G", "image_move"},
     {Tool::IMAGE_EDIT, "Görsel düzenle (sil/değiştir/kaydet)", "", "image_edit"}},
    {{Tool::WHITEOUT, "Beyaz kapatma (silgi)", "W", "whiteout"},
     {Tool::REDACT, "Karartma (kalıcı redaksiyon)", "X", "redact"},
     {Tool::ERASER, "Açıklama silgisi", "D", "eraser"}},
    {{Tool::LINK, "Bağlantı ekle", "K", "link"},
     {Tool::FIELD_TEXT, "Form: metin alanı", "", "field_text"},
     {Tool::FIELD_CHECK, "Form: onay kutusu", "", "field_check"},
     {Tool::FIELD_COMBO, "Form: açılır liste", "", "field_combo"}},
    {{Tool::CROP, "Sayfa kırp", "C", "crop"},
     {Tool::MEASURE, "Ölçüm", "M", "measure"}},
};

QString stamp_item_text(const QString& text)
{
    QString shown = text;
    return shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

QLabel* toolbar_label(const QString& text)
{
    return new QLabel(QLatin1Char(' ') + text + QLatin1Char(' '));
}

} // namespace

QAction* MainWindow::_act(const QString& text, std::function<void()> slot, const QString& shortcut,
                          const QString& icon, const QString& tip, bool checkable)
{
    auto* action = new QAction(text, this);
    if (!icon.isEmpty())
        action->setIcon(icons::icon(icon));
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText)); // no translated key names to search
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setCheckable(checkable);
    // A menu entry that does nothing when clicked looks broken: until its command is built the
    // action stays disabled (see _update_state) and says so.
    awaiting_command[action] = tip;
    action->setToolTip(QStringLiteral("Yakında"));
    action->setStatusTip(QStringLiteral("Yakında"));
    if (slot)
        set_command(action, std::move(slot));
    return action;
}

void MainWindow::set_command(QAction* action, std::function<void()> slot)
{
    set_command(action, [slot = std::move(slot)](bool) { slot(); });
}

void MainWindow::set_command(QAction* action, std::function<void(bool)> slot)
{
    connect(action, &QAction::triggered, this, [slot = std::move(slot)](bool checked) { slot(checked); });
    const auto waiting = awaiting_command.find(action);
    if (waiting != awaiting_command.end()) {
        // an empty tip gives Qt's default, the action's text
        action->setToolTip(waiting->second);
        action->setStatusTip(waiting->second);
        awaiting_command.erase(waiting);
    }
    if (built)
        _update_state();
}

void MainWindow::_build_actions()
{
    const auto view = [this](std::function<void(PdfView*)> fn) {
        return [this, fn] { _with_tab([&fn](DocumentTab* t) { fn(t->view); }); };
    };

    a_new = _act(QStringLiteral("Yeni"), [this] { new_document(); }, QStringLiteral("Ctrl+N"), QStringLiteral("new"));
    a_open = _act(QStringLiteral("Aç…"), [this] { open_dialog(); }, QStringLiteral("Ctrl+O"), QStringLiteral("open"));
    a_save = _act(QStringLiteral("Kaydet"), [this] { save(); }, QStringLiteral("Ctrl+S"), QStringLiteral("save"));
    a_saveas = _act(QStringLiteral("Farklı kaydet…"), [this] { save_as(); }, QStringLiteral("Ctrl+Shift+S"),
                    QStringLiteral("saveas"));
    a_save_opt = _act(QStringLiteral("Optimize et / sıkıştır ve kaydet…"), [this] { save_optimized(); }, {}, QStringLiteral("compress"));
    a_export_imgs = _act(QStringLiteral("Sayfaları görsel olarak dışa aktar…"), [this] { export_images(); }, {},
                         QStringLiteral("image"));
    a_extract_imgs = _act(QStringLiteral("Gömülü görselleri çıkar…"), [this] { extract_images(); });
    a_export_text = _act(QStringLiteral("Metin olarak dışa aktar…"), [this] { export_text(QStringLiteral("txt")); }, {},
                         QStringLiteral("export"));
    a_export_md = _act(QStringLiteral("Markdown olarak dışa aktar…"), [this] { export_text(QStringLiteral("md")); });
    a_export_html = _act(QStringLiteral("HTML olarak dışa aktar…"), [this] { export_text(QStringLiteral("html")); });
    a_export_json = _act(QStringLiteral("JSON olarak dışa aktar…"), [this] { export_text(QStringLiteral("json")); });
    a_export_tables = _act(QStringLiteral("Tabloları CSV olarak dışa aktar…"), [this] { export_tables(); });
    a_images_pdf = _act(QStringLiteral("Görsellerden PDF oluştur…"), [this] { images_to_pdf(); }, {}, QStringLiteral("image"));
    a_print = _act(QStringLiteral("Yazdır…"), [this] { print_doc(); }, QStringLiteral("Ctrl+P"), QStringLiteral("print"));
    a_info = _act(QStringLiteral("Belge bilgisi…"), [this] { doc_info(); }, QStringLiteral("Ctrl+D"), QStringLiteral("info"));
    a_close = _act(QStringLiteral("Sekmeyi kapat"), [this] { close_tab(tabs->currentIndex()); }, QStringLiteral("Ctrl+W"));
    a_quit = _act(QStringLiteral("Çıkış"), [this] { close(); }, QStringLiteral("Ctrl+Q"));

    a_undo = _act(QStringLiteral("Geri al"), [this] { _with_tab([](DocumentTab* t) { t->model->undo(); }); },
                  QStringLiteral("Ctrl+Z"), QStringLiteral("undo"));
    a_redo = _act(QStringLiteral("Yinele"), [this] { _with_tab([](DocumentTab* t) { t->model->redo(); }); },
                  QStringLiteral("Ctrl+Y"), QStringLiteral("redo"));
    a_copy = _act(QStringLiteral("Kopyala"), view([](PdfView* v) { v->copy_selection(); }));
    a_selall = _act(QStringLiteral("Sayfadaki tüm metni seç"), view([](PdfView* v) { v->select_all_page(); }),
                    QStringLiteral("Ctrl+A"));
    a_delete_text = _act(QStringLiteral("Seçili metni sil"), view([](PdfView* v) { v->delete_selected_text(); }),
                         QStringLiteral("Del"));
    // The menu shows the key, but the view answers it: there Delete takes a selected annotation
    // first, and elsewhere (the side panels, the boxes) Delete keeps its own meaning.
    a_delete_text->setShortcutContext(Qt::WidgetShortcut);
    a_find = _act(QStringLiteral("Bul / Değiştir"), [this] { find_text(); }, QStringLiteral("Ctrl+F"), QStringLiteral("search"));
    a_find_next = _act(QStringLiteral("Sonrakini bul"), [this] { find_next(); }, QStringLiteral("F3"));
    a_find_prev = _act(QStringLiteral("Öncekini bul"), [this] { find_prev(); }, QStringLiteral("Shift+F3"));
    a_prefs = _act(QStringLiteral("Tercihler…"), [this] { preferences(); }, {}, QStringLiteral("settings"));

    a_zoom_in = _act(QStringLiteral("Yakınlaştır"), view([](PdfView* v) { v->zoom_in(); }), QStringLiteral("Ctrl+="),
                     QStringLiteral("zoom_in"));
    a_zoom_out = _act(QStringLiteral("Uzaklaştır"), view([](PdfView* v) { v->zoom_out(); }), QStringLiteral("Ctrl+-"),
                      QStringLiteral("zoom_out"));
    a_zoom100 = _act(QStringLiteral("Gerçek boyut (%100)"), view([](PdfView* v) { v->set_zoom(1.0); }),
                     QStringLiteral("Ctrl+0"));
    a_fit_w = _act(QStringLiteral("Genişliğe sığdır"), view([](PdfView* v) { v->fit_width(); }), QStringLiteral("Ctrl+2"),
                   QStringLiteral("fit_width"));
    a_fit_p = _act(QStringLiteral("Sayfaya sığdır"), view([](PdfView* v) { v->fit_page(); }), QStringLiteral("Ctrl+1"),
                   QStringLiteral("fit_page"));
    layout_group = new QActionGroup(this);
    layout_group->setExclusive(true);
    a_single = _act(QStringLiteral("Tek sayfa (sürekli)"), [this] { _set_layout(PageLayout::SINGLE); }, {}, {}, {}, true);
    a_double = _act(QStringLiteral("İki sayfa"), [this] { _set_layout(PageLayout::DOUBLE); }, {}, {}, {}, true);
    a_double_cover = _act(QStringLiteral("İki sayfa (kapak ayrı)"), [this] { _set_layout(PageLayout::DOUBLE_COVER); },
                          {}, {}, {}, true);
    for (QAction* a : {a_single, a_double, a_double_cover})
        layout_group->addAction(a);
    a_single->setChecked(true);
    a_first = _act(QStringLiteral("İlk sayfa"), view([](PdfView* v) { v->go_to_page(0); }), QStringLiteral("Home"),
                   QStringLiteral("first"));
    a_prev = _act(QStringLiteral("Önceki sayfa"), view([](PdfView* v) { v->go_to_page(v->current_page() - 1); }),
                  QStringLiteral("Left"), QStringLiteral("prev"));
    a_next = _act(QStringLiteral("Sonraki sayfa"), view([](PdfView* v) { v->go_to_page(v->current_page() + 1); }),
                  QStringLiteral("Right"), QStringLiteral("next"));
    a_last = _act(QStringLiteral("Son sayfa"), view([](PdfView* v) { v->go_to_page(v->model()->page_count() - 1); }),
                  QStringLiteral("End"), QStringLiteral("last"));
    a_goto = _act(QStringLiteral("Sayfaya git…"), [this] { goto_page(); }, QStringLiteral("Ctrl+G"));
    a_back = _act(QStringLiteral("Geri git"), view([](PdfView* v) { v->go_back(); }), QStringLiteral("Alt+Left"));
    a_dark_pages = _act(QStringLiteral("Gece okuma modu (sayfaları ters çevir)"), {}, {}, QStringLiteral("dark"), {}, true);
    set_command(a_dark_pages, [this](bool on) { _toggle_dark_pages(on); });
    a_sidebar = _act(QStringLiteral("Kenar çubuğu"), {}, QStringLiteral("F4"), QStringLiteral("sidebar"), {}, true);
    a_sidebar->setChecked(true);
    set_command(a_sidebar, [this](bool on) { _toggle_sidebar(on); });
    a_fullscreen = _act(QStringLiteral("Tam ekran"), {}, QStringLiteral("F11"), QStringLiteral("fullscreen"), {}, true);
    set_command(a_fullscreen, [this](bool on) { _toggle_fullscreen(on); });

    tool_group = new QActionGroup(this);
    tool_group->setExclusive(true);
    for (const auto& group : TOOL_GROUPS) {
        for (const ToolEntry& entry : group) {
            const QString label = QString::fromUtf8(entry.label);
            const QString shortcut = QString::fromLatin1(entry.shortcut);
            const QString tip = shortcut.isEmpty() ? label : label + QStringLiteral(" (") + shortcut + QLatin1Char(')');
            const Tool tool = entry.tool;
            const std::function<void()> pick = [this, tool] { set_tool(tool); };
            QAction* action = _act(label, pick, shortcut, QString::fromLatin1(entry.icon), tip, true);
            tool_group->addAction(action);
            tool_actions[tool] = action;
        }
    }
    tool_actions[Tool::SELECT]->setChecked(true);

    a_insert_blank = _act(QStringLiteral("Boş sayfa ekle…"), [this] { insert_blank(); }, QStringLiteral("Ctrl+Shift+N"), QStringLiteral("insert"));
    a_insert_file = _act(QStringLiteral("Dosyadan sayfa ekle…"), [this] { insert_from_file(); }, {}, QStringLiteral("insert"));
    a_delete_pages = _act(QStringLiteral("Sayfaları sil"), [this] { delete_pages(); }, QStringLiteral("Ctrl+Del"), QStringLiteral("delete"));
    a_duplicate = _act(QStringLiteral("Sayfaları çoğalt"), [this] { duplicate_pages(); }, {}, QStringLiteral("duplicate"));
    a_extract = _act(QStringLiteral("Sayfaları yeni PDF olarak çıkar…"), [this] { extract_pages(); }, {}, QStringLiteral("extract"));
    a_rot_left = _act(QStringLiteral("Sola döndür"), [this] { rotate_pages(-90); }, QStringLiteral("Ctrl+Shift+L"), QStringLiteral("rotate_left"));
    a_rot_right = _act(QStringLiteral("Sağa döndür"), [this] { rotate_pages(90); }, QStringLiteral("Ctrl+Shift+R"), QStringLiteral("rotate_right"));
    a_rot_180 = _act(QStringLiteral("180° döndür"), [this] { rotate_pages(180); });
    a_move_first = _act(QStringLiteral("Başa taşı"), [this] { move_pages(operations::MoveWhere::FIRST); });
    a_move_up = _act(QStringLiteral("Bir yukarı taşı"), [this] { move_pages(operations::MoveWhere::UP); });
    a_move_down = _act(QStringLiteral("Bir aşağı taşı"), [this] { move_pages(operations::MoveWhere::DOWN); });
    a_move_last = _act(QStringLiteral("Sona taşı"), [this] { move_pages(operations::MoveWhere::LAST); });
    a_reverse = _act(QStringLiteral("Sayfa sırasını ters çevir"), [this] { reverse_pages(); });
    a_resize = _act(QStringLiteral("Sayfa boyutunu değiştir…"), [this] { resize_pages(); });
    a_nup = _act(QStringLiteral("Bir yaprağa birden çok sayfa (N-up)…"), [this] { n_up(); });
    a_uncrop = _act(QStringLiteral("Kırpmayı kaldır"), [this] { remove_crop(); });
    a_blank = _act(QStringLiteral("Boş sayfaları bul ve sil"), [this] { remove_blank(); });
    a_page_img = _act(QStringLiteral("Seçili sayfaları görsel olarak dışa aktar…"), [this] { export_images(); });

    a_merge = _act(QStringLiteral("PDF birleştir…"), [this] { merge_files(); }, {}, QStringLiteral("merge"));
    a_split = _act(QStringLiteral("PDF böl…"), [this] { split_doc(); }, {}, QStringLiteral("split"));
    a_watermark = _act(QStringLiteral("Filigran ekle…"), [this] { watermark(); }, {}, QStringLiteral("watermark"));
    a_numbers = _act(QStringLiteral("Sayfa numarası / üst-alt bilgi…"), [this] { header_footer(); }, {}, QStringLiteral("numbers"));
    a_apply_redact = _act(QStringLiteral("Karartmaları uygula (kalıcı)"), [this] { apply_redactions(); }, {},
                          QStringLiteral("apply"));
    a_flatten = _act(QStringLiteral("Açıklama ve formları düzleştir"), [this] { flatten(); });
    a_remove_annots = _act(QStringLiteral("Tüm açıklamaları kaldır"), [this] { remove_annots(); });
    a_meta = _act(QStringLiteral("Meta veri / özellikler…"), [this] { metadata(); });
    a_security = _act(QStringLiteral("Parola ve izinler…"), [this] { security(); }, {}, QStringLiteral("lock"));
    a_sign = _act(QStringLiteral("Dijital olarak imzala…"), [this] { sign_digitally(); }, {}, QStringLiteral("signature"));
    a_ocr = _act(QStringLiteral("Metin tanıma (OCR)…"), [this] { ocr(); }, {}, QStringLiteral("ocr"));
    a_compare = _act(QStringLiteral("İki PDF'i karşılaştır…"), [this] { compare(); });

    a_shortcuts = _act(QStringLiteral("Klavye kısayolları"), [this] { shortcuts(); }, QStringLiteral("F1"));
    a_website = _act(QStringLiteral("Korvana web sitesi"), [] { QDesktopServices::openUrl(QUrl(company::WEBSITE)); });
    a_contact = _act(QStringLiteral("İletişim sayfası"), [] { QDesktopServices::openUrl(QUrl(company::CONTACT_URL)); });
    a_support = _act(QStringLiteral("Destek: ") + company::EMAIL, [] {
        QUrl mail(QStringLiteral("mailto:") + company::EMAIL);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("subject"), APP_NAME + QStringLiteral(" destek"));
        mail.setQuery(query);
        QDesktopServices::openUrl(mail);
    });
    a_about = _act(QStringLiteral("Hakkında"), [this] { about(); }, {}, QStringLiteral("info"));

    work_without_document = {a_new, a_open, a_quit, a_images_pdf, a_prefs, a_fullscreen, a_merge, a_compare,
                             a_shortcuts, a_website, a_contact, a_support, a_about};
}

void MainWindow::_build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Dosya"));
    file->addAction(a_new);
    file->addAction(a_open);
    recent_menu = file->addMenu(QStringLiteral("Son açılanlar"));
    connect(recent_menu, &QMenu::aboutToShow, this, &MainWindow::_fill_recent);
    file->addSeparator();
    file->addActions({a_save, a_saveas, a_save_opt});
    file->addSeparator();
    export_menu = file->addMenu(icons::icon(QStringLiteral("export")), QStringLiteral("Dışa aktar"));
    export_menu->addActions({a_export_imgs, a_extract_imgs, a_export_text, a_export_md, a_export_html, a_export_json,
                             a_export_tables});
    file->addAction(a_images_pdf);
    file->addSeparator();
    file->addActions({a_print, a_info});
    file->addSeparator();
    file->addActions({a_close, a_quit});

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Dü&zen"));
    edit->addActions({a_undo, a_redo});
    edit->addSeparator();
    edit->addActions({a_copy, a_selall, a_delete_text});
    edit->addSeparator();
    edit->addActions({a_find, a_find_next, a_find_prev});
    edit->addSeparator();
    edit->addAction(a_prefs);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&Görünüm"));
    view->addActions({a_zoom_in, a_zoom_out, a_zoom100, a_fit_w, a_fit_p});
    view->addSeparator();
    view->addActions({a_single, a_double, a_double_cover});
    view->addSeparator();
    view->addActions({a_first, a_prev, a_next, a_last, a_goto, a_back});
    view->addSeparator();
    view->addActions({a_dark_pages, a_sidebar, a_fullscreen});

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Araçlar"));
    for (const auto& group : TOOL_GROUPS) {
        for (const ToolEntry& entry : group)
            tools->addAction(tool_actions.at(entry.tool));
        tools->addSeparator();
    }

    QMenu* pages = menuBar()->addMenu(QStringLiteral("&Sayfa"));
    const auto separator = [this] {
        auto* s = new QAction(this);
        s->setSeparator(true);
        return s;
    };
    page_actions = {a_insert_blank, a_insert_file, separator(), a_delete_pages, a_duplicate, a_extract, separator(),
                    a_rot_left, a_rot_right, a_rot_180, separator(), a_move_first, a_move_up, a_move_down,
                    a_move_last, a_reverse, separator(), a_resize, a_nup, a_uncrop, a_blank, separator(), a_page_img};
    pages->addActions(page_actions);

    QMenu* document = menuBar()->addMenu(QStringLiteral("&Belge"));
    document->addActions({a_merge, a_split});
    document->addSeparator();
    document->addActions({a_watermark, a_numbers});
    document->addSeparator();
    document->addActions({a_apply_redact, a_flatten, a_remove_annots});
    document->addSeparator();
    document->addActions({a_meta, a_security, a_sign});
    document->addSeparator();
    document->addActions({a_ocr, a_compare});

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Yardım"));
    help->addAction(a_shortcuts);
    help->addSeparator();
    help->addActions({a_website, a_contact, a_support});
    help->addSeparator();
    help->addAction(a_about);
}

void MainWindow::_build_toolbars()
{
    QToolBar* main = addToolBar(QStringLiteral("Ana"));
    main->setObjectName(QStringLiteral("main"));
    main->setIconSize(QSize(20, 20));
    main->addActions({a_open, a_save, a_print});
    main->addSeparator();
    main->addActions({a_undo, a_redo});
    main->addSeparator();
    main->addActions({a_zoom_out, a_zoom_in, a_fit_w, a_fit_p});
    main->addSeparator();
    main->addActions({a_first, a_prev});
    page_spin = new QSpinBox;
    page_spin->setMinimum(1);
    page_spin->setKeyboardTracking(false);
    connect(page_spin, &QSpinBox::valueChanged, this, &MainWindow::_page_box_changed);
    main->addWidget(page_spin);
    page_total = new QLabel(QStringLiteral(" / 0 "));
    main->addWidget(page_total);
    main->addActions({a_next, a_last});
    main->addSeparator();
    zoom_combo = new QComboBox;
    zoom_combo->setEditable(true);
    zoom_combo->setInsertPolicy(QComboBox::NoInsert);
    zoom_combo->setMinimumWidth(80);
    for (const int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400, 800})
        zoom_combo->addItem(zoom_percent(percent));
    connect(zoom_combo->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::_zoom_combo);
    connect(zoom_combo, &QComboBox::activated, this, [this](int) { _zoom_combo(); });
    main->addWidget(zoom_combo);
    main->addSeparator();
    main->addActions({a_rot_left, a_rot_right, a_delete_pages, a_insert_blank});
    main->addSeparator();
    main->addActions({a_merge, a_split, a_watermark, a_security, a_find});

    addToolBarBreak();
    QToolBar* tools = addToolBar(QStringLiteral("Araçlar"));
    tools->setObjectName(QStringLiteral("tools"));
    tools->setIconSize(QSize(20, 20));
    for (std::size_t g = 0; g < TOOL_GROUPS.size(); ++g) {
        if (g > 0)
            tools->addSeparator();
        for (const ToolEntry& entry : TOOL_GROUPS[g])
            tools->addAction(tool_actions.at(entry.tool));
    }
    tools->addSeparator();
    tools->addAction(a_apply_redact);

    addToolBarBreak();
    QToolBar* ts = addToolBar(QStringLiteral("Araç ayarları"));
    ts->setObjectName(QStringLiteral("toolsettings"));

    ts->addWidget(toolbar_label(QStringLiteral("Çizgi:")));
    stroke_btn = new ColorButton(settings->stroke);
    connect(stroke_btn, &ColorButton::colorChanged, this,
            [this](Color c) { _set_setting(QStringLiteral("stroke"), QVariant::fromValue<Color>(c.value_or(Rgb{0, 0, 0}))); });
    ts->addWidget(stroke_btn);
    ts->addWidget(toolbar_label(QStringLiteral("Dolgu:")));
    fill_btn = new ColorButton(settings->fill, true);
    connect(fill_btn, &ColorButton::colorChanged, this,
            [this](Color c) { _set_setting(QStringLiteral("fill"), QVariant::fromValue<Color>(c)); });
    ts->addWidget(fill_btn);
    ts->addWidget(toolbar_label(QStringLiteral("Vurgu:")));
    hl_btn = new ColorButton(settings->highlight);
    connect(hl_btn, &ColorButton::colorChanged, this, [this](Color c) {
        _set_setting(QStringLiteral("highlight"), QVariant::fromValue<Color>(c.value_or(Rgb{1, 1, 0})));
    });
    ts->addWidget(hl_btn);
    ts->addWidget(toolbar_label(QStringLiteral("Kalınlık:")));
    width_spin = new QDoubleSpinBox;
    width_spin->setRange(0, 30);
    width_spin->setSingleStep(0.5);
    width_spin->setDecimals(2);
    width_spin->setValue(settings->width);
    connect(width_spin, &QDoubleSpinBox::valueChanged, this, [this](double v) { _set_setting(QStringLiteral("width"), v); });
    ts->addWidget(width_spin);
    ts->addWidget(toolbar_label(QStringLiteral("Opaklık:")));
    opacity_slider = new QSlider(Qt::Horizontal);
    opacity_slider->setRange(5, 100);
    opacity_slider->setFixedWidth(90);
    opacity_slider->setValue(100);
    connect(opacity_slider, &QSlider::valueChanged, this,
            [this](int v) { _set_setting(QStringLiteral("opacity"), v / 100.0); });
    ts->addWidget(opacity_slider);
    ts->addSeparator();

    ts->addWidget(toolbar_label(QStringLiteral("Font:")));
    auto* fonts_box = new LazyComboBox;
    fonts_box->before_popup = [this] { _fill_font_choices(); };
    font_combo = fonts_box;
    font_combo->addItem(settings->font_family); // the rest once the window is on screen
    connect(font_combo, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { _set_setting(QStringLiteral("font_family"), text); });
    ts->addWidget(font_combo);
    size_spin = new QDoubleSpinBox;
    size_spin->setRange(2, 300);
    size_spin->setDecimals(2);
    size_spin->setValue(settings->font_size);
    connect(size_spin, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { _set_setting(QStringLiteral("font_size"), v); });
    ts->addWidget(size_spin);
    ts->addWidget(toolbar_label(QStringLiteral("Metin:")));
    text_color_btn = new ColorButton(settings->text_color);
    connect(text_color_btn, &ColorButton::colorChanged, this, [this](Color c) {
        _set_setting(QStringLiteral("text_color"), QVariant::fromValue<Color>(c.value_or(Rgb{0, 0, 0})));
    });
    ts->addWidget(text_color_btn);
    ts->addSeparator();

    ts->addWidget(toolbar_label(QStringLiteral("Damga:")));
    stamp_combo = new QComboBox;
    stamp_combo->setEditable(true);
    stamp_combo->setInsertPolicy(QComboBox::NoInsert);
    stamp_combo->setMinimumWidth(150);
    for (const Stamp& stamp : STAMPS)
        stamp_combo->addItem(stamp_item_text(stamp.text), QVariant::fromValue<Color>(stamp.color));
    stamp_combo->setToolTip(QStringLiteral(
        "Hazır damga seçin ya da kendi metninizi yazın. \\n yeni satır, {date} tarih, {author} yazar"));
    ts->addWidget(stamp_combo);
    stamp_color_btn = new ColorButton(STAMPS.front().color);
    stamp_color_btn->setToolTip(QStringLiteral("Damga rengi"));
    connect(stamp_color_btn, &ColorButton::colorChanged, this, [this](Color c) {
        _set_setting(QStringLiteral("stamp_color"), QVariant::fromValue<Color>(c.value_or(Rgb{0.8, 0, 0})));
    });
    ts->addWidget(stamp_color_btn);
    connect(stamp_combo, &QComboBox::currentTextChanged, this, &MainWindow::_stamp_changed);

    connect(settings, &ToolSettings::changed, this, &MainWindow::_sync_settings_widgets);
}

void MainWindow::_build_statusbar()
{
    status_info = new QLabel;
    statusBar()->addPermanentWidget(status_info);
    auto* brand = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: grey; text-decoration: none;\">%2</a>")
                                 .arg(company::WEBSITE, company::SHORT_NAME.toHtmlEscaped()));
    brand->setTextFormat(Qt::RichText);
    brand->setOpenExternalLinks(true);
    brand->setToolTip(company::NAME + QLatin1Char('\n') + company::PHONE + QStringLiteral(" · ") + company::EMAIL);
    statusBar()->addPermanentWidget(brand);
}

void MainWindow::_stamp_changed(const QString& text)
{
    QString stamp = text;
    settings->stamp = stamp.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const int index = stamp_combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        const Color color = stamp_combo->itemData(index).value<Color>();
        settings->stamp_color = color;
        stamp_color_btn->set_color(color);
    }
}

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

void MainWindow::_fill_font_choices()
{
    if (font_choices_filled)
        return;
    font_choices_filled = true;
    const QStringList families = fonts::available_families();
    if (settings->font_family == ToolSettings::PROVISIONAL_FAMILY && !families.contains(settings->font_family))
        settings->font_family = ToolSettings::default_family(families);
    const QSignalBlocker block(font_combo);
    font_combo->clear();
    font_combo->addItems(families);
    font_combo->setCurrentText(settings->font_family);
}

void MainWindow::_sync_settings_widgets()
{
    _fill_font_choices();
    const int family = font_combo->findText(settings->font_family);
    if (family >= 0) {
        const QSignalBlocker block(font_combo);
        font_combo->setCurrentIndex(family);
    }
    {
        const QSignalBlocker block(size_spin);
        size_spin->setValue(settings->font_size);
    }
    text_color_btn->set_color(settings->text_color);
}
