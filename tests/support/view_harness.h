#pragma once
// A document model with its page view, shown in the offscreen window system, and the means to
// click, drag and type on it at page coordinates.

#include "document/pdf_document.h"
#include "viewer/pdf_view.h"
#include "viewer/tool_settings.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

struct ShownView {
    explicit ShownView(const QByteArray& pdf, QSize size = QSize(900, 800))
        : model(QString(), pdf), view(&model, &settings)
    {
        view.resize(size);
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
    }
    explicit ShownView(const QString& path, QSize size = QSize(900, 800)) : model(path), view(&model, &settings)
    {
        view.resize(size);
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
    }

    // The viewport position of a point of page pno given in PDF coordinates.
    QPoint at_pdf(int pno, QPointF pdf) const { return view.mapFromScene(view.pdf_to_scene(pno, pdf)); }

    void click(QPoint pos, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, pos);
    }
    // Press, move in a few steps (carrying `mods`, which QTest's moves do not), release.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(view.viewport(), Qt::LeftButton, mods, from);
        for (int i = 1; i <= 4; ++i) {
            const QPoint p = from + (to - from) * i / 4;
            QMouseEvent event(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(view.viewport(), &event);
        }
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, mods, to);
    }

    ToolSettings settings;
    PdfDocument model;
    PdfView view;
    bool exposed = false;
};
