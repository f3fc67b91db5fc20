// The "Sayfalar" panel: thumbnails drawn lazily and only in sight, clicks and the view's page
// kept in step, multiple selection, reordering by drag and drop, and the page commands of its
// context menu, each one undoable.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "window_harness.h"

#include "document/pdf_document.h"
#include "operations/page_ops.h"
#include "panels/thumbnail_panel.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "viewer/pdf_view.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTabWidget>

#include <memory>

namespace {

// The present pages as indexes of the pages the document had at `original` (object numbers).
QList<int> order_of(PdfDocument* model, const std::vector<int>& original)
{
    QList<int> order;
    for (int num : operations::page_object_numbers(model->doc()))
        order << int(std::find(original.begin(), original.end(), num) - original.begin());
    return order;
}

// Answers the next message box with `button`, noting its title and text.
void answer_box(QMessageBox::StandardButton button, QString* seen)
{
    dialogs::answer_next([button, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(button)->click();
    });
}

QList<int> ascending(int n)
{
    QList<int> list;
    for (int i = 0; i < n; ++i)
        list << i;
    return list;
}

} // namespace

class TestThumbnailPanel : public QObject {
    Q_OBJECT
    ToolSettings settings;
    std::unique_ptr<DocumentTab> tab_;

    DocumentTab* open(int pages)
    {
        tab_ = std::make_unique<DocumentTab>(new PdfDocument(QString(), fixtures::make_pdf(pages)), &settings);
        tab_->resize(1200, 800);
        tab_->show();
        if (!QTest::qWaitForWindowExposed(tab_.get()))
            qWarning("the tab was not shown");
        return tab_.get();
    }
    ThumbnailPanel* panel() const { return tab_->thumbs; }
    QPoint centre_of(int page) const { return panel()->visualItemRect(panel()->item(page)).center(); }
    void click(int page, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(panel()->viewport(), Qt::LeftButton, mods, centre_of(page));
    }
    // A drop of the panel's own drag (its selected thumbnails) at `pos` in the viewport.
    void drop_at(QPoint pos, QMimeData* data = nullptr)
    {
        std::unique_ptr<QMimeData> owned(data ? data : panel()->mimeData(panel()->selectedItems()));
        // Qt hands a drop only to the widget that took the drag as it entered.
        QDragEnterEvent enter(pos, Qt::MoveAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel()->viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel()->viewport(), &move);
        QDropEvent drop(QPointF(pos), Qt::MoveAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel()->viewport(), &drop);
    }

private slots:
    void cleanup() { tab_.reset(); }

    void thumbnails_appear_lazily_and_only_in_sight()
    {
        tab_ = std::make_unique<DocumentTab>(new PdfDocument(QString(), fixtures::make_pdf(300)), &settings);
        tab_->resize(1200, 800);
        tab_->show();
        QCOMPARE(panel()->count(), 300);
        QVERIFY(panel()->drawn_pages().isEmpty()); // nothing is drawn before the event loop runs
        QApplication::processEvents();
        // A turn of the event loop that runs long (the other panels fill in slices too) may see
        // the drawing timer due twice; never more.
        QVERIFY(panel()->drawn_pages().size() + panel()->in_flight().size() <= 2 * ThumbnailPanel::PER_TICK);
        QTRY_VERIFY(!panel()->rendering());
        const QList<int> shown = panel()->visible_pages();
        QVERIFY(!shown.isEmpty() && shown.size() < 60);
        QCOMPARE(panel()->drawn_pages(), shown);
        // a drawn thumbnail's longer side is 1.4 × the thumbnail width
        const QSize size = panel()->item(0)->icon().availableSizes().value(0);
        QCOMPARE(std::max(size.width(), size.height()), qRound(ThumbnailPanel::THUMB_W * 1.4 * panel()->devicePixelRatioF()));

        // Scrolling to the end draws what comes into sight and lets go of what left it.
        QScrollBar* bar = panel()->verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            QTRY_VERIFY(!panel()->rendering());
        }
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!panel()->rendering());
        QVERIFY(panel()->drawn_pages().contains(299));
        QVERIFY2(panel()->drawn_pages().size() <= std::max<qsizetype>(ThumbnailPanel::MIN_CACHE, 2 * shown.size()),
                 qPrintable(QString::number(panel()->drawn_pages().size())));
        QVERIFY(panel()->cached_count() <= std::max<qsizetype>(ThumbnailPanel::MIN_CACHE, 2 * shown.size()));
    }

    // An edit redraws its page first; a reorder draws nothing again, a rotation only its pages.
    void changes_redraw_only_touched_pages()
    {
        DocumentTab* tab = open(12);
        QTRY_VERIFY(!panel()->rendering());
        const QList<int> shown = panel()->visible_pages();
        QVERIFY(shown.size() >= 3);
        QCOMPARE(panel()->drawn_pages(), shown);
        tab->model->notify_pages({1});
        QCOMPARE(panel()->drawn_pages().contains(1), false);
        QApplication::processEvents(); // one tick: the changed page goes first
        QVERIFY(panel()->in_flight().contains(1) || panel()->drawn_pages().contains(1));
        QTRY_VERIFY(panel()->drawn_pages().contains(1));

        panel()->move_before({2}, 0);
        QCOMPARE(panel()->drawn_pages(), shown); // all taken from the cache

        tab->model->edit(QStringLiteral("Sayfa döndür"), DocumentChange::structure(),
                         [&] { operations::rotate_pages(tab->model->doc(), {1}, 90); });
        QCOMPARE(panel()->drawn_pages().size(), shown.size() - 1);
        QVERIFY(!panel()->drawn_pages().contains(1));
        QTRY_VERIFY(!panel()->rendering());
        const QSize size = panel()->item(1)->icon().availableSizes().value(0);
        QVERIFY(size.width() > size.height());
    }

    void click_goes_to_page_and_selection_extends_with_ctrl_and_shift()
    {
        DocumentTab* tab = open(10);
        click(5);
        QCOMPARE(tab->view->current_page(), 5);
        QCOMPARE(tab->selected_pages(), QList<int>{5});

        click(2, Qt::ControlModifier);
        QCOMPARE(tab->selected_pages(), (QList<int>{2, 5}));
        QCOMPARE(tab->view->current_page(), 5); // a multiple selection does not move the view
        // nor does the view replace it
        tab->view->go_to_page(8);
        QCOMPARE(tab->selected_pages(), (QList<int>{2, 5}));

        click(1);
        click(3, Qt::ShiftModifier);
        QCOMPARE(tab->selected_pages(), (QList<int>{1, 2, 3}));

        panel()->clearSelection();
        tab->view->go_to_page(6);
        QCOMPARE(panel()->currentRow(), 6); // one or none selected: the panel follows the view
        panel()->clearSelection();
        QCOMPARE(tab->selected_pages(), QList<int>{6});
    }

    void drop_reorders_as_one_undoable_step()
    {
        DocumentTab* tab = open(5);
        PdfDocument* model = tab->model;
        const std::vector<int> original = operations::page_object_numbers(model->doc());
        int reordered = 0;
        connect(panel(), &ThumbnailPanel::pagesReordered, this, [&] { ++reordered; });

        // pages 1 and 3 onto the right half of the last thumbnail
        click(0);
        click(2, Qt::ControlModifier);
        const QRect last = panel()->visualItemRect(panel()->item(4));
        drop_at(QPoint(last.right() - 3, last.center().y()));
        QCOMPARE(order_of(model, original), (QList<int>{1, 3, 4, 0, 2}));
        QCOMPARE(model->undo_label(), QStringLiteral("Sayfaları yeniden sırala"));
        QCOMPARE(reordered, 1);
        QCOMPARE(panel()->count(), 5);
        QVERIFY(panel()->selectedItems().isEmpty());
        model->undo();
        QCOMPARE(order_of(model, original), ascending(5));
        QCOMPARE(model->can_undo(), false);

        // the same onto empty space below the grid
        click(0);
        click(2, Qt::ControlModifier);
        drop_at(QPoint(5, panel()->viewport()->height() - 5));
        QCOMPARE(order_of(model, original), (QList<int>{1, 3, 4, 0, 2}));
        model->undo();

        // page 2 onto the left half of itself or the right half of page 1: nothing happens
        click(1);
        const QRect second = panel()->visualItemRect(panel()->item(1));
        drop_at(QPoint(second.left() + 3, second.center().y()));
        const QRect first = panel()->visualItemRect(panel()->item(0));
        drop_at(QPoint(first.right() - 3, first.center().y()));
        QCOMPARE(model->can_undo(), false);

        // files from elsewhere are not taken
        auto* files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
        drop_at(QPoint(last.right() - 3, last.center().y()), files);
        QCOMPARE(model->can_undo(), false);
        QCOMPARE(reordered, 2);
    }

    void empty_document_selects_the_current_page()
    {
        DocumentTab* tab = open(3);
        operations::reorder_pages(tab->model->doc(), {});
        tab->model->notify_structure();
        QCOMPARE(panel()->count(), 0);
        QCOMPARE(tab->selected_pages(), QList<int>{tab->view->current_page()});
    }

    // The context menu holds the window's page commands, the page-image export among them.
    void context_menu_rotates_and_deletes_with_questions()
    {
        MainWindow window;
        window.show();
        DocumentTab* tab = window._add_tab(new PdfDocument(QString(), fixtures::make_pdf(4)));
        ThumbnailPanel* thumbs = tab->thumbs;
        PdfDocument* model = tab->model;
        QStringList texts;
        for (QAction* action : thumbs->actions())
            texts << action->text();
        QCOMPARE(texts.size(), 18);
        QCOMPARE(texts.first(), QStringLiteral("Boş sayfa ekle…"));
        QCOMPARE(texts.last(), QStringLiteral("Seçili sayfaları görsel olarak dışa aktar…"));

        bool export_enabled = false;
        const auto pick = [&](const QString& text) {
            dialogs::answer_menu([&, text](QMenu* menu) {
                QVERIFY(menu);
                for (QAction* action : menu->actions())
                    if (action->text() == QStringLiteral("Seçili sayfaları görsel olarak dışa aktar…"))
                        export_enabled = action->isEnabled();
                for (QAction* action : menu->actions()) {
                    if (action->text() == text) {
                        QVERIFY(action->isEnabled());
                        menu->setActiveAction(action);
                        QTest::keyClick(menu, Qt::Key_Return);
                        return;
                    }
                }
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10), thumbs->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(thumbs, &event);
        };

        // nothing selected: the current page turns
        pick(QStringLiteral("Sağa döndür"));
        QVERIFY(export_enabled);
        QCOMPARE(mupdf::page_geometry(model->doc(), 0).rotation, 90);
        QCOMPARE(model->undo_label(), QStringLiteral("Sayfa döndür"));

        thumbs->clearSelection();
        thumbs->item(1)->setSelected(true);
        thumbs->item(2)->setSelected(true);
        QString asked;
        answer_box(QMessageBox::Yes, &asked);
        pick(QStringLiteral("Sayfaları sil"));
        QCOMPARE(asked, QStringLiteral("Sayfaları sil|2 sayfa silinsin mi? (2, 3)"));
        QCOMPARE(model->page_count(), 2);
        QCOMPARE(model->undo_label(), QStringLiteral("Sayfa sil"));
        QCOMPARE(thumbs->count(), 2);

        thumbs->selectAll();
        answer_box(QMessageBox::Ok, &asked);
        pick(QStringLiteral("Sayfaları sil"));
        QCOMPARE(asked, QStringLiteral("Sil|Tüm sayfalar silinemez; en az bir sayfa kalmalı."));
        QCOMPARE(model->page_count(), 2);

        model->undo();
        QCOMPARE(model->page_count(), 4);
        QCOMPARE(thumbs->count(), 4);

        // A long selection lists its first 20 pages; "No" keeps them.
        DocumentTab* long_tab = window._add_tab(new PdfDocument(QString(), fixtures::make_pdf(30)));
        for (int i = 0; i < 25; ++i)
            long_tab->thumbs->item(i)->setSelected(true);
        answer_box(QMessageBox::No, &asked);
        window.action("page.delete")->trigger();
        QCOMPARE(asked, QStringLiteral("Sayfaları sil|25 sayfa silinsin mi? (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
                                       "17, 18, 19, 20…)"));
        QCOMPARE(long_tab->model->page_count(), 30);
        QCOMPARE(long_tab->model->can_undo(), false);
        for (int i = 0; i < window_harness::tabs(window)->count(); ++i)
            qobject_cast<DocumentTab*>(window_harness::tabs(window)->widget(i))->model->set_modified(false);
    }

    void move_and_reverse_commands()
    {
        MainWindow window;
        window.show();
        DocumentTab* tab = window._add_tab(new PdfDocument(QString(), fixtures::make_pdf(7)));
        PdfDocument* model = tab->model;
        const std::vector<int> original = operations::page_object_numbers(model->doc());
        // the thumbnail following the view's page is selected: a fresh selection starts empty
        tab->thumbs->clearSelection();
        tab->thumbs->item(3)->setSelected(true);
        tab->thumbs->item(5)->setSelected(true);
        window.action("page.move_up")->trigger();
        QCOMPARE(order_of(model, original), (QList<int>{0, 1, 3, 5, 2, 4, 6}));
        QCOMPARE(model->undo_label(), QStringLiteral("Sayfa taşı"));
        model->undo();

        // the first page cannot go further up: no step is taken
        tab->thumbs->clearSelection();
        tab->thumbs->item(0)->setSelected(true);
        window.action("page.move_up")->trigger();
        QCOMPARE(model->can_undo(), false);

        window.action("page.reverse")->trigger();
        QCOMPARE(order_of(model, original), (QList<int>{6, 5, 4, 3, 2, 1, 0}));
        QCOMPARE(model->undo_label(), QStringLiteral("Sırayı ters çevir"));
        model->set_modified(false);
    }
};

KORVANA_TEST_MAIN(TestThumbnailPanel)
#include "test_thumbnail_panel.moc"
