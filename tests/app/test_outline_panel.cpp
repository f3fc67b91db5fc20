// The "Yer imleri" panel in a real window: adding, renaming in place, retargeting, moving by
// drop and by command, deleting; each edit one undo step, read back after saving by MuPDF and
// qpdf; the tree rebuilt only for changes of the outline or the page tree.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/outline.h"
#include "mupdf/page_tree.h"
#include "panels/outline_panel.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using mupdf::OutlineEntry;

namespace {

OutlineEntry entry(int level, const QString& title, int page)
{
    OutlineEntry e;
    e.level = level;
    e.title = title;
    e.page = page;
    return e;
}

// "level:title:page" of every entry, joined with "|", to read an outline at a glance.
QString shape(const QList<OutlineEntry>& entries)
{
    QStringList parts;
    for (const OutlineEntry& e : entries)
        parts << QStringLiteral("%1:%2:%3").arg(e.level).arg(e.title).arg(e.page);
    return parts.join(QLatin1Char('|'));
}

QString shape(PdfDocument* model)
{
    return shape(mupdf::read_outline(model->doc()));
}

// A document of `pages` numbered pages carrying `outline`.
QByteArray with_outline(int pages, const QList<OutlineEntry>& outline)
{
    const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(pages));
    mupdf::write_outline(doc.get(), outline);
    return mupdf::write_pdf(doc.get(), mupdf::compacting());
}

// The outline titles of a saved file as qpdf decodes them, depth-first, "|"-joined.
QString qpdf_titles(const QString& path)
{
    const QByteArray json = fixtures::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"),
                                                                       QStringLiteral("--json-key=outlines"), path});
    QStringList titles;
    std::function<void(const QJsonArray&)> walk = [&](const QJsonArray& items) {
        for (const QJsonValue& v : items) {
            titles << v.toObject().value(QStringLiteral("title")).toString();
            walk(v.toObject().value(QStringLiteral("kids")).toArray());
        }
    };
    walk(QJsonDocument::fromJson(json).object().value(QStringLiteral("outlines")).toArray());
    return titles.join(QLatin1Char('|'));
}

// Answers the next "Yer imi ekle" question with `title` (none cancels); `proposed` receives the
// text it offered.
void answer_title(std::optional<QString> title, QString* proposed = nullptr)
{
    dialogs::answer_next([=](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Yer imi ekle"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Başlık:"));
        if (proposed)
            *proposed = dialog->textValue();
        if (!title) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(*title);
        dialog->accept();
    });
}

// The item of the tree whose title is `title`.
QTreeWidgetItem* item_titled(QTreeWidget* tree, const QString& title)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.value(0);
}

} // namespace

class TestOutlinePanel : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;

    DocumentTab* tab() const { return window->current_tab(); }
    OutlinePanel* panel() const { return tab()->outline; }
    PdfDocument* open(const QByteArray& pdf)
    {
        PdfDocument* model = window_harness::open_document(*window, tmp.filePath(QStringLiteral("belge.pdf")), pdf);
        tab()->sidebar->setCurrentWidget(panel());
        return model;
    }
    void select(const QString& title)
    {
        QTreeWidgetItem* item = item_titled(panel()->tree, title);
        QVERIFY2(item, qPrintable(title));
        panel()->tree->setCurrentItem(item);
    }
    // Drops the current item at `y` (0 top edge … 1 bottom edge) of the row of `title`.
    bool drop_on(const QString& title, double y)
    {
        OutlineTree* tree = panel()->tree;
        const QRect row = tree->visualItemRect(item_titled(tree, title));
        return tree->drop_at(QPoint(row.center().x(), row.top() + int(y * (row.height() - 1))));
    }

private slots:
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void first_bookmark_then_top_level_order_and_children()
    {
        PdfDocument* model = open(fixtures::make_pdf(8));
        QCOMPARE(panel()->tree->topLevelItemCount(), 0);
        tab()->view->go_to_page(4);

        // Cancel and an empty title add nothing and leave no undo step.
        answer_title(std::nullopt);
        panel()->add_btn->click();
        answer_title(QString());
        panel()->add_btn->click();
        QVERIFY(!model->can_undo());

        QString proposed;
        answer_title(QStringLiteral("Giriş"), &proposed);
        panel()->add_btn->click();
        QCOMPARE(proposed, QStringLiteral("Sayfa 5"));
        QCOMPARE(shape(model), QStringLiteral("1:Giriş:5"));
        QCOMPARE(model->undo_label(), QStringLiteral("Yer imlerini düzenle"));

        // Top-level entries to pages 2, 7 and 3: one for page 4 goes before the one for page 7.
        window_harness::close_quietly(window);
        window = window_harness::fresh_window();
        model = open(with_outline(8, {entry(1, "A", 2), entry(1, "B", 7), entry(1, "C", 3)}));
        tab()->view->go_to_page(3);
        answer_title(QStringLiteral("D"));
        panel()->add_bookmark();
        QCOMPARE(shape(model), QStringLiteral("1:A:2|1:D:4|1:B:7|1:C:3"));

        // A child goes after its parent's earlier children, one level deeper; without a current
        // item "+↳" adds at the top level.
        select(QStringLiteral("D"));
        answer_title(QStringLiteral("D1"));
        panel()->add_child_btn->click();
        select(QStringLiteral("D"));
        answer_title(QStringLiteral("D2"));
        panel()->add_child_btn->click();
        QCOMPARE(shape(model), QStringLiteral("1:A:2|1:D:4|2:D1:4|2:D2:4|1:B:7|1:C:3"));
        panel()->tree->setCurrentItem(nullptr);
        tab()->view->go_to_page(7);
        answer_title(QStringLiteral("Son"));
        panel()->add_child_btn->click();
        QCOMPARE(shape(model), QStringLiteral("1:A:2|1:D:4|2:D1:4|2:D2:4|1:B:7|1:C:3|1:Son:8"));

        model->undo();
        QCOMPARE(shape(model), QStringLiteral("1:A:2|1:D:4|2:D1:4|2:D2:4|1:B:7|1:C:3"));
        QCOMPARE(shape(panel()->entries()), shape(model));
    }

    void rename_in_place_survives_saving()
    {
        PdfDocument* model = open(with_outline(3, {entry(1, "Bir", 1), entry(2, "Alt", 2), entry(1, "Üç", 3)}));
        QTreeWidget* tree = panel()->tree;
        select(QStringLiteral("Alt"));
        panel()->rename_btn->click();
        auto* editor = tree->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("Işık ve Gölge — ğüşiöç"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(shape(model), QStringLiteral("1:Bir:1|2:Işık ve Gölge — ğüşiöç:2|1:Üç:3"));

        // The page column can be edited too; the stored target stays, and comes back on reload.
        QTreeWidgetItem* third = item_titled(tree, QStringLiteral("Üç"));
        tree->editItem(third, 1);
        editor = tree->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("2"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(model->undo_history().size(), std::size_t(2));
        QCOMPARE(shape(model), QStringLiteral("1:Bir:1|2:Işık ve Gölge — ğüşiöç:2|1:Üç:3"));
        panel()->reload();
        QCOMPARE(item_titled(tree, QStringLiteral("Üç"))->text(1), QStringLiteral("3"));

        const QString path = tmp.filePath(QStringLiteral("kayit.pdf"));
        model->save(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(fixtures::qpdf_check(bytes));
        QVERIFY(!fixtures::poppler_render(bytes, 3).isNull());
        QCOMPARE(shape(mupdf::read_outline(mupdf::open_pdf(bytes).get())), shape(model));
        QCOMPARE(qpdf_titles(path), QStringLiteral("Bir|Işık ve Gölge — ğüşiöç|Üç"));

        model->undo();
        model->undo();
        QCOMPARE(item_titled(tree, QStringLiteral("Alt"))->text(1), QStringLiteral("2"));
    }

    void drop_moves_the_item_with_its_branch()
    {
        PdfDocument* model = open(with_outline(4, {entry(1, "A", 1), entry(2, "A1", 1), entry(1, "B", 2),
                                                   entry(1, "C", 3), entry(1, "D", 4)}));
        panel()->tree->expandAll();
        struct Case {
            const char* moving;
            const char* onto;
            double y;
            const char* after;
        };
        // Each case starts from the result of the one before.
        const QList<Case> cases = {
            {"A", "D", 0.5, "1:B:2|1:C:3|1:D:4|2:A:1|3:A1:1"}, // onto: last child, with its branch
            {"C", "B", 0.0, "1:C:3|1:B:2|1:D:4|2:A:1|3:A1:1"}, // above an earlier sibling
            {"C", "B", 1.0, "1:B:2|1:C:3|1:D:4|2:A:1|3:A1:1"}, // below a later sibling
            {"A1", "B", 0.0, "1:A1:1|1:B:2|1:C:3|1:D:4|2:A:1"}, // out of a branch
        };
        for (const Case& c : cases) {
            const std::size_t steps = model->undo_history().size();
            select(QString::fromUtf8(c.moving));
            QVERIFY(drop_on(QString::fromUtf8(c.onto), c.y));
            QTRY_COMPARE(model->undo_history().size(), steps + 1);
            QCOMPARE(shape(model), QString::fromUtf8(c.after));
            QCOMPARE(shape(panel()->entries()), QString::fromUtf8(c.after));
        }
        // Into its own branch: nothing moves.
        select(QStringLiteral("D"));
        QVERIFY(!drop_on(QStringLiteral("A"), 0.5));
        QTest::qWait(20);
        QCOMPARE(shape(model), QStringLiteral("1:A1:1|1:B:2|1:C:3|1:D:4|2:A:1"));

        model->undo();
        QCOMPARE(shape(panel()->entries()), QStringLiteral("1:B:2|1:C:3|1:D:4|2:A:1|3:A1:1"));
    }

    void move_commands()
    {
        PdfDocument* model = open(with_outline(3, {entry(1, "A", 1), entry(1, "B", 2), entry(2, "B1", 2),
                                                   entry(2, "B2", 3), entry(1, "C", 3)}));
        struct Case {
            const char* item;
            void (OutlinePanel::*command)();
            const char* after; // empty: nothing to do, no undo step
        };
        const QList<Case> cases = {
            {"A", &OutlinePanel::move_up, ""},
            {"A", &OutlinePanel::outdent, ""},
            {"A", &OutlinePanel::indent, ""},
            {"B2", &OutlinePanel::move_down, ""},
            {"A", &OutlinePanel::move_down, "1:B:2|2:B1:2|2:B2:3|1:A:1|1:C:3"},
            {"B2", &OutlinePanel::move_up, "1:B:2|2:B2:3|2:B1:2|1:A:1|1:C:3"},
            {"B1", &OutlinePanel::indent, "1:B:2|2:B2:3|3:B1:2|1:A:1|1:C:3"},
            {"C", &OutlinePanel::indent, "1:B:2|2:B2:3|3:B1:2|1:A:1|2:C:3"},
            {"B1", &OutlinePanel::outdent, "1:B:2|2:B2:3|2:B1:2|1:A:1|2:C:3"},
            {"B2", &OutlinePanel::outdent, "1:B:2|2:B1:2|1:B2:3|1:A:1|2:C:3"},
        };
        for (const Case& c : cases) {
            const QString before = shape(model);
            const std::size_t steps = model->undo_history().size();
            select(QString::fromUtf8(c.item));
            (panel()->*c.command)();
            const QString want = *c.after ? QString::fromUtf8(c.after) : before;
            QVERIFY2(shape(model) == want, c.item);
            QCOMPARE(model->undo_history().size(), steps + (*c.after ? 1 : 0));
            QCOMPARE(panel()->tree->currentItem()->text(0), QString::fromUtf8(c.item));
        }

        // The commands live in the tree's context menu, enabled where they can act.
        QTreeWidget* tree = panel()->tree;
        QStringList enabled;
        dialogs::answer_menu([&enabled](QMenu* menu) {
            QAction* pick = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isEnabled() && !action->isSeparator())
                    enabled << action->text();
                if (action->text() == QStringLiteral("Yukarı taşı"))
                    pick = action;
            }
            menu->setActiveAction(pick);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        emit tree->customContextMenuRequested(tree->visualItemRect(item_titled(tree, QStringLiteral("A"))).center());
        QCOMPARE(enabled, (QStringList{QStringLiteral("Geçerli sayfaya yer imi ekle"), QStringLiteral("Alt yer imi ekle"),
                                       QStringLiteral("Yeniden adlandır"), QStringLiteral("Hedefi geçerli sayfaya ayarla"),
                                       QStringLiteral("Yukarı taşı"), QStringLiteral("Üstündekinin altına taşı"),
                                       QStringLiteral("Sil")}));
        QCOMPARE(shape(model), QStringLiteral("1:B:2|2:B1:2|1:A:1|2:C:3|1:B2:3"));
    }

    void target_click_and_delete()
    {
        OutlineEntry loose = entry(1, "Hedefsiz", -1);
        PdfDocument* model = open(with_outline(6, {entry(1, "A", 1), entry(2, "A1", 2), entry(3, "A11", 2), loose}));
        PdfView* view = tab()->view;
        QTreeWidget* tree = panel()->tree;

        // An entry without a target shows -1, leads nowhere and is written back with -1.
        QTreeWidgetItem* none = item_titled(tree, QStringLiteral("Hedefsiz"));
        QCOMPARE(none->text(1), QStringLiteral("-1"));
        view->go_to_page(2);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(none).center());
        QCOMPARE(view->current_page(), 2);

        // Retargeting takes the page and the spot shown at the view's top; a click comes back to it.
        view->go_to_page(4);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 200);
        const int shown = view->current_page();
        const int scroll = view->verticalScrollBar()->value();
        select(QStringLiteral("A1"));
        panel()->target_btn->click();
        QCOMPARE(shape(model), QStringLiteral("1:A:1|2:A1:%1|3:A11:2|1:Hedefsiz:-1").arg(shown + 1));
        QCOMPARE(item_titled(tree, QStringLiteral("A1"))->text(1), QString::number(shown + 1));
        const OutlineEntry written = mupdf::read_outline(model->doc())[1];
        QVERIFY(written.point && written.point->y() > 50);
        view->go_to_page(0);
        QTreeWidgetItem* a1 = item_titled(tree, QStringLiteral("A1"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(a1).center());
        QCOMPARE(view->current_page(), shown);
        QVERIFY2(qAbs(view->verticalScrollBar()->value() - scroll) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(view->verticalScrollBar()->value()).arg(scroll)));
        view->go_back();

        // Deleting a branch is one step; undo brings all of it back.
        const std::size_t steps = model->undo_history().size();
        select(QStringLiteral("A"));
        panel()->delete_btn->click();
        QCOMPARE(shape(model), QStringLiteral("1:Hedefsiz:-1"));
        QCOMPARE(model->undo_history().size(), steps + 1);
        model->undo();
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(shape(panel()->entries()), shape(model));
        QCOMPARE(shape(model), QStringLiteral("1:A:1|2:A1:%1|3:A11:2|1:Hedefsiz:-1").arg(shown + 1));
    }

    void rebuilds_only_for_outline_and_page_tree()
    {
        PdfDocument* model = open(with_outline(3, {entry(1, "A", 1), entry(1, "B", 3)}));
        QSignalSpy rebuilt(panel(), &OutlinePanel::rebuilt);

        // Content and annotation edits, and the panel's own writes, leave the tree alone.
        model->edit(QStringLiteral("içerik"), DocumentChange::on_pages({0}), [] {});
        select(QStringLiteral("A"));
        panel()->move_down();
        QCOMPARE(rebuilt.count(), 0);
        QCOMPARE(item_titled(panel()->tree, QStringLiteral("A")), panel()->tree->currentItem());

        model->undo(); // the move
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(shape(panel()->entries()), QStringLiteral("1:A:1|1:B:3"));
        model->undo(); // the content edit
        QCOMPARE(rebuilt.count(), 1);

        // A page-tree change moves the targets' page numbers.
        model->edit(QStringLiteral("sil"), DocumentChange::structure(), [&] {
            mupdf::delete_page_range(model->doc(), 0, 1);
        });
        QCOMPARE(rebuilt.count(), 2);
        QCOMPARE(shape(panel()->entries()), QStringLiteral("1:A:-1|1:B:2"));
    }

    void long_outline_builds_at_once()
    {
        QList<OutlineEntry> outline;
        for (int i = 0; i < 2000; ++i)
            outline << entry(1 + i % 3, QStringLiteral("Bölüm %1").arg(i), 1 + i % 20);
        open(with_outline(20, outline));
        QTreeWidget* tree = panel()->tree;
        QSignalSpy inserted(tree->model(), &QAbstractItemModel::rowsInserted);
        panel()->reload();
        // One insertion for the whole tree, not one per item.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(tree->topLevelItemCount(), 667);
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QVERIFY(!tree->topLevelItem(0)->child(0)->isExpanded());
        QCOMPARE(shape(panel()->entries()), shape(outline));
    }
};

KORVANA_TEST_MAIN(TestOutlinePanel)
#include "test_outline_panel.moc"
