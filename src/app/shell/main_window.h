#pragma once
// The main window: one tab per open document, opening documents, and the window-wide state
// (enabled actions, titles, page and zoom boxes, status text) that follows the current tab.

#include "company.h"
#include "mupdf/handles.h"
#include "viewer/tool.h"

#include <QList>
#include <QPair>
#include <QVector>
#include <QMainWindow>
#include <QSet>
#include <QVariant>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class ActionTable;
class DocumentTab;
namespace operations {
enum class MoveWhere;
struct EmptySignatureField;
struct SignRequest;
}
namespace signing {
class Identity;
}
enum class PageLayout;
class PdfDocument;
class ColorButton;
class QAction;
class QActionGroup;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPrinter;
class QSlider;
class QSettings;
class QSpinBox;
class QTabWidget;
class RecoveryKeeper;
class ToolSettings;

inline const QString APP_NAME = company::PRODUCT;
extern const QString OPEN_FILTER;
extern const QString IMAGE_FILTER;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const QStringList& files = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's settings store, and the tool settings every tab's view shares.
    QSettings* store() const { return qsettings; }
    ToolSettings* tool_settings() const { return settings; }
    // Where the signatures drawn or imported for the signature tool are kept.
    void set_signature_dir(const QString& dir) { sig_dir = dir; }
    // Keeps copies of unsaved work for recovery after a crash; none in windows made by tests.
    void keep_recovery(RecoveryKeeper* keeper) { recovery = keeper; }

    // The action registered as `id` ("file.save", "page.rotate_left"; see ActionTable); a
    // missing one ends the program.
    QAction* action(const QString& id) const;

    DocumentTab* current_tab() const;
    // The guarded call: runs `fn` on the current tab; a failure is reported by `error`.
    void _with_tab(const std::function<void(DocumentTab*)>& fn);
    void error(const std::exception& failure);
    void message(const QString& text, int ms = 6000);

    // Connects a command to an action made without one and makes the action available: until
    // then it stays disabled and tells the user it is coming ("Yakında"). The second form is
    // for checkable actions and receives the new check state.
    void set_command(QAction* action, std::function<void()> slot);
    void set_command(QAction* action, std::function<void(bool)> slot);

    void open_dialog();
    void open_file(const QString& path);
    DocumentTab* _add_tab(PdfDocument* model);

    // Recent files, newest first.
    QStringList _recent() const;
    void _add_recent(const QString& path);
    void _fill_welcome_recent();

    // The window side of switching tools: file choices, then every tab's view.
    void set_tool(Tool tool);
    Tool _current_tool() const;

    // Document properties and protection (commands/document_commands.cpp).
    void metadata();
    void security();

    // Commands that only show (commands/info_commands.cpp): comparing two files, printing the
    // current document and its properties.
    void compare();
    void print_doc();
    void doc_info();
    // The preferences: author, colours, theme, default zoom and the signature settings, stored
    // and applied.
    void preferences();
    // The zero-based pages a configured printer asks for: its page range, the current page, or
    // every page.
    static QList<int> _print_pages(const QPrinter& printer, int page_count, int current_page);
    // Prints `pages` of the tab's document on a configured printer, one page image at a time;
    // false (after telling the user) when the printer cannot start.
    bool _print(QPrinter& printer, DocumentTab* tab, const QList<int>& pages);
    // The rows of the shortcut list: the actions' shortcuts, sorted, then the mouse gestures.
    QVector<QPair<QString, QVariant>> _shortcut_rows() const;

    bool save();
    bool save_as();
    std::optional<bool> close_tab(int index);
    void _update_tab_title(DocumentTab* tab);

signals:
    // The current tab changed, to another document or to none.
    void current_tab_changed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The command areas make the window's actions and call its commands (see the end of this
    // file).
    friend void register_file_commands(MainWindow& w, ActionTable& table);
    friend void register_view_commands(MainWindow& w, ActionTable& table);
    friend void register_tool_commands(MainWindow& w, ActionTable& table);
    friend void register_search_commands(MainWindow& w, ActionTable& table);
    friend void register_page_commands(MainWindow& w, ActionTable& table);
    friend void register_export_commands(MainWindow& w, ActionTable& table);
    friend void register_merge_split_commands(MainWindow& w, ActionTable& table);
    friend void register_stamp_commands(MainWindow& w, ActionTable& table);
    friend void register_redaction_commands(MainWindow& w, ActionTable& table);
    friend void register_document_commands(MainWindow& w, ActionTable& table);
    friend void register_sign_commands(MainWindow& w, ActionTable& table);
    friend void register_ocr_commands(MainWindow& w, ActionTable& table);
    friend void register_optimize_commands(MainWindow& w, ActionTable& table);
    friend void register_info_commands(MainWindow& w, ActionTable& table);
    void _remove_recent(const QString& path);
    void _fill_recent();
    void _stamp_changed(const QString& text);
    void _set_setting(const QString& field, const QVariant& value);
    void _sync_settings_widgets();
    // Fills the font box from the catalogue and settles the text tools' starting family; once.
    void _fill_font_choices();

    // Page commands (commands/page_commands.cpp).
    void new_document();
    void insert_blank();
    void insert_from_file();
    void delete_pages();
    void rotate_pages(int degrees);
    void duplicate_pages();
    void move_pages(operations::MoveWhere where);
    void reverse_pages();
    void extract_pages();
    void resize_pages();
    void n_up();
    void remove_blank();
    void remove_crop();
    // Watermarks, page numbers, headers and footers (commands/stamp_commands.cpp).
    void watermark();
    void header_footer();
    // Runs a stamping change as one step of the history; a failure takes it back and is shown.
    void _stamp(PdfDocument* model, const QString& label, const std::function<void()>& change);
    // Opens a document a command made in a tab of its own: unsaved, without a path.
    void _open_new_document(mupdf::Document doc);
    // Merge and split (commands/merge_split_commands.cpp).
    void merge_files();
    void split_doc();
    // Redaction and annotation clean-up (commands/redaction_commands.cpp).
    void apply_redactions();
    void flatten();
    void remove_annots();
    // Conversion and export (commands/export_commands.cpp): nothing here changes the document.
    void images_to_pdf();
    // fmt: "txt", "md", "html" or "json".
    void export_text(const QString& fmt);
    void export_tables();
    void export_images();
    void extract_images();
    // Finding text (commands/search_commands.cpp): the search panel, opened and focused, and
    // stepping through its hits.
    void find_text();
    void find_next();
    void find_prev();
    // Digital signing (commands/sign_commands.cpp): the identity, the place and the look asked
    // for, then the signed copy written under a new name and shown in the tab. `clicked`: the
    // empty signature field the user clicked, chosen beforehand.
    void sign_digitally(const operations::EmptySignatureField* clicked = nullptr);
    void _write_signed(DocumentTab* tab, signing::Identity& identity, const operations::SignRequest& request);
    // Text recognition (commands/ocr_commands.cpp): the current document's pages made
    // searchable, off the GUI thread under a progress dialog, as one undoable step.
    void ocr();
    // Writes a smaller, checked copy of the current document to a new file (commands/optimize_commands.cpp).
    void save_optimized();
    // The keyboard shortcuts and the About box (commands/info_commands.cpp).
    void shortcuts();
    void about();

    // View commands.
    void goto_page();
    void _set_layout(PageLayout mode);
    void _toggle_dark_pages(bool on);
    void _toggle_sidebar(bool on);
    void _toggle_fullscreen(bool on);
    // Whether work that rewrites the whole file may go on: asked (default No) for a document
    // whose file holds digital signatures, which the rewrite invalidates; true for any other.
    // Work that agreed lets the document's saves break the signatures without asking again.
    bool confirm_breaking_signatures(PdfDocument* model);
    // Saves `model` to `path` (its own when none); a save that would rewrite a signed file
    // whole asks first. False when the user declined.
    bool save_model(PdfDocument* model, const std::optional<QString>& path = std::nullopt);

    void _page_changed(DocumentTab* tab, int page);
    void _zoom_changed(DocumentTab* tab, double zoom);
    void _zoom_combo();
    void _tab_changed(int index);
    void _update_state();
    void _update_status();

    void _build_welcome();
    void _build_actions();
    void _build_menus();
    void _build_toolbars();
    void _build_statusbar();
    void _page_box_changed(int value);

    QSettings* qsettings;
    ToolSettings* settings = nullptr;
    QString sig_dir;
    QTabWidget* tabs;
    // Built when first shown: not at all when the files the window opens with open.
    QWidget* welcome = nullptr;
    QWidget* stack;
    RecoveryKeeper* recovery = nullptr;
    bool font_choices_filled = false;

    std::unique_ptr<ActionTable> table;
    // Toolbar and status-bar widgets.
    QSpinBox* page_spin = nullptr;
    QLabel* page_total = nullptr;
    QComboBox* zoom_combo = nullptr;
    QLabel* status_info = nullptr;
    QLabel* recent_label = nullptr;
    ColorButton* stroke_btn = nullptr;
    ColorButton* fill_btn = nullptr;
    ColorButton* hl_btn = nullptr;
    QDoubleSpinBox* width_spin = nullptr;
    QSlider* opacity_slider = nullptr;
    QComboBox* font_combo = nullptr;
    QDoubleSpinBox* size_spin = nullptr;
    ColorButton* text_color_btn = nullptr;
    QComboBox* stamp_combo = nullptr;
    ColorButton* stamp_color_btn = nullptr;

    QMenu* recent_menu = nullptr;
    QMenu* export_menu = nullptr;
    // The page menu's entries, separators included; the thumbnails offer them too.
    QList<QAction*> page_actions;
    // Set once every builder ran: only then can the enabled states be decided.
    bool built = false;
    // The files the window was made with are not opened yet: no welcome page meanwhile.
    bool awaiting_files = false;

    // The zoom text last written for the current view: Enter reaches the line edit twice
    // (once more through the combo box), and the rounded text must not become a new zoom.
    QString zoom_text_shown;
};

// Paths equal after the platform's case and separator normalisation.
bool same_file_path(const QString& a, const QString& b);

// A percentage as the zoom box shows it, without decimals: "%125".
QString zoom_percent(double percent);

// The id of the action that picks `tool`: "tool.select", "tool.hand", …
QString tool_action_id(Tool tool);
// The tools' action ids in their menu groups.
QList<QStringList> tool_action_groups();

// Each command area makes its actions, with their texts, shortcuts, icons and the rule for
// working without a document, and connects them to its commands. Defined beside the commands:
// the file commands in main_window_save.cpp, view and edit in main_window_view.cpp, the tools
// in main_window_tools.cpp, the rest in commands/<area>_commands.cpp.
void register_file_commands(MainWindow& w, ActionTable& table);
void register_view_commands(MainWindow& w, ActionTable& table);
void register_tool_commands(MainWindow& w, ActionTable& table);
void register_search_commands(MainWindow& w, ActionTable& table);
void register_page_commands(MainWindow& w, ActionTable& table);
void register_export_commands(MainWindow& w, ActionTable& table);
void register_merge_split_commands(MainWindow& w, ActionTable& table);
void register_stamp_commands(MainWindow& w, ActionTable& table);
void register_redaction_commands(MainWindow& w, ActionTable& table);
void register_document_commands(MainWindow& w, ActionTable& table);
void register_sign_commands(MainWindow& w, ActionTable& table);
void register_ocr_commands(MainWindow& w, ActionTable& table);
void register_optimize_commands(MainWindow& w, ActionTable& table);
void register_info_commands(MainWindow& w, ActionTable& table);
