#pragma once
// A document model with its page view, shown in the offscreen window system, and the means to
// click, drag and type on it at page coordinates. A test program with its own needs (another
// size, queries of its own) derives from ShownView rather than writing another.

#include "dialogs.h"
#include "fixtures.h"

#include "document/pdf_document.h"
#include "settings/tool_settings.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsItem>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

struct ShownView {
    explicit ShownView(const QByteArray& pdf, QSize size = QSize(900, 800),
                       PdfDocument::Pages pages = PdfDocument::Pages::REQUIRED)
        : model(QString(), pdf, std::nullopt, nullptr, pages), view(&model, &settings)
    {
        show(size);
    }
    explicit ShownView(const QString& path, QSize size = QSize(900, 800)) : model(path), view(&model, &settings)
    {
        show(size);
    }
    ShownView(const ShownView&) = delete;
    ShownView& operator=(const ShownView&) = delete;

    // The viewport position of a point of page pno given in PDF coordinates.
    QPoint at_pdf(int pno, QPointF pdf) const { return view.mapFromScene(view.pdf_to_scene(pno, pdf)); }
    // The viewport position `offset` scene units from page pno's top-left corner: no rounding
    // stands between what is sent and what a test expects in the scene.
    QPoint at(int pno, QPointF offset) const { return view.mapFromScene(view.items().at(pno)->pos() + offset); }
    QPointF scene(QPoint pos) const { return view.mapToScene(pos); }
    // The scene point at the centre of the viewport.
    QPointF centre() const { return view.mapToScene(view.viewport()->rect().center()); }
    PageItem* item(int pno) const { return view.items().at(pno); }
    QRectF page_rect(int pno) const
    {
        const PageItem* page = item(pno);
        return QRectF(page->pos(), QSizeF(page->w, page->h));
    }
    Qt::CursorShape cursor() const { return view.viewport()->cursor().shape(); }
    // The scene's items at one z-value: the view's overlays and previews each have their own.
    QList<QGraphicsItem*> items_at(double z) const
    {
        QList<QGraphicsItem*> found;
        for (QGraphicsItem* it : view.scene()->items())
            if (it->zValue() == z)
                found.append(it);
        return found;
    }

    void press(QPoint pos, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view.viewport(), button, mods, pos);
    }
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseRelease(view.viewport(), button, mods, pos);
    }
    // QTest's moves carry no buttons held and no modifiers; the view's gestures read both.
    void move(QPoint pos, Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent event(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton, held, mods);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void click(QPoint pos, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, pos);
    }
    void double_click(QPoint pos, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, mods, pos);
    }
    // Press, move in a few steps, release, all carrying `mods`.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        press(from, mods);
        for (int i = 1; i <= 4; ++i)
            move(from + (to - from) * i / 4, Qt::LeftButton, mods);
        release(to, Qt::LeftButton, mods);
    }
    void key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&view, Qt::Key(key), mods); }
    // Opens the view's context menu at `pos` and chooses the entry `choice`; with no such
    // entry the menu closes unused.
    void context_menu(QPoint pos, const QString& choice)
    {
        dialogs::answer_menu([choice](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator() && action->text() == choice) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view.viewport(), &event);
    }

    ToolSettings settings;
    PdfDocument model;
    PdfView view;
    // What the view told the user, in order.
    QStringList messages;
    bool exposed = false;

private:
    void show(QSize size)
    {
        QObject::connect(&view, &PdfView::message, [this](const QString& m) { messages << m; });
        view.resize(size);
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
    }
};

// A file of the shared corpus shown as `var` of type `Type` (ShownView or one derived from it,
// constructed from the path); the test is skipped where the corpus is missing.
#define SHOWN_CORPUS(Type, var, name)                                                                             \
    CORPUS_FILE(var##_path, QStringLiteral(name));                                                               \
    Type var(var##_path)
