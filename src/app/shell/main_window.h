#pragma once
// The main window: one tab per open document, opening documents, and the window-wide state
// (enabled actions, titles, page and zoom boxes, status text) that follows the current tab.

#include "company.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class DocumentTab;
class PdfDocument;
class QAction;
class QComboBox;
class QLabel;
class QSettings;
class QSpinBox;
class QTabWidget;
class ToolSettings;

inline const QString APP_NAME = company::PRODUCT;
extern const QString OPEN_FILTER;
extern const QString IMAGE_FILTER;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const QStringList& files = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    QSettings* qsettings;
    ToolSettings* settings = nullptr;
    QString sig_dir;
    QTabWidget* tabs;
    QWidget* welcome;
    QWidget* stack;

    // Actions and toolbar widgets.
    QAction* a_open = nullptr;
    QAction* a_save = nullptr;
    QAction* a_saveas = nullptr;
    QAction* a_close = nullptr;
    QAction* a_quit = nullptr;
    QAction* a_undo = nullptr;
    QAction* a_redo = nullptr;
    QSpinBox* page_spin = nullptr;
    QLabel* page_total = nullptr;
    QComboBox* zoom_combo = nullptr;
    QLabel* status_info = nullptr;
    QLabel* recent_label = nullptr;

    DocumentTab* current_tab() const;
    // The guarded call: runs `fn` on the current tab; a failure is reported by `error`.
    void _with_tab(const std::function<void(DocumentTab*)>& fn);
    void error(const std::exception& failure);
    void message(const QString& text, int ms = 6000);

    void open_dialog();
    void open_file(const QString& path);
    DocumentTab* _add_tab(PdfDocument* model);

    // Recent files, newest first.
    QStringList _recent() const;
    void _add_recent(const QString& path);
    void _remove_recent(const QString& path);
    void _fill_welcome_recent();

    bool save();
    bool save_as();
    std::optional<bool> close_tab(int index);

    void _page_changed(DocumentTab* tab, int page);
    void _zoom_changed(DocumentTab* tab, double zoom);
    void _zoom_combo();
    void _tab_changed(int index);
    void _update_tab_title(DocumentTab* tab);
    void _update_state();
    void _update_status();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* _act(const QString& text, std::function<void()> slot = {}, const QString& shortcut = {},
                  const QString& icon = {}, const QString& tip = {}, bool checkable = false);
    void _build_welcome();
    void _build_actions();
    void _build_menus();
    void _build_toolbars();
    void _build_statusbar();
    void _page_box_changed(int value);

    // The zoom text last written for the current view: Enter reaches the line edit twice
    // (once more through the combo box), and the rounded text must not become a new zoom.
    QString zoom_text_shown;
};

// Paths equal after the platform's case and separator normalisation.
bool same_file_path(const QString& a, const QString& b);
