/*
 * Draws a straight preview from the press point to the pointer and turns it into a line annotation
 * on release. The preview item carries the state: drag sets its end, snapped or not, and release
 * reads that end back. Points stay in scene coordinates until add_line converts them to PDF
 * coordinates, while lengths are taken in view coordinates.
 */
#include "viewer/tools/line.h"

#include "settings/tool_settings.h"

#include <QGraphicsLineItem>
#include <QLineF>
#include <QMessageBox>
#include <QPen>
#include <QToolTip>

#include <cmath>

namespace {

const QColor MEASURE_GREEN(0, 150, 0);

// The end of the line from `from` to `to` turned to the nearest multiple of 45°, same length.
QPointF snap_45(QPointF from, QPointF to)
{
    // A drag of (100, 30) has an angle of 16.7°, which rounds to 0°, and a length of 104.4, so the
    // line ends at (104.4, 0) from its start.
    const QPointF d = to - from;
    const double step = std::atan(1.0); // 45°
    const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
    const double length = std::hypot(d.x(), d.y());
    return from + QPointF(length * std::cos(angle), length * std::sin(angle));
}

} // namespace

void LineHandler::press(const PressRecord& p)
{
    auto* line = new QGraphicsLineItem(QLineF(p.sp, p.sp));
    line->setPen(host.tool() == Tool::MEASURE ? QPen(MEASURE_GREEN, 1.5) : stroke_pen());
    host.show_temp(line);
}

void LineHandler::drag(const PressRecord& p, const Motion& m)
{
    auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(host.temp());
    if (!line)
        return;
    // Only Shift held now snaps: a line started with Shift still goes where it is drawn.
    const QPointF end = gesture::shift(m.modifiers) ? snap_45(p.sp, m.clamped) : m.clamped;
    line->setLine(QLineF(p.sp, end));
    if (host.tool() == Tool::MEASURE)
        show_measurement(p.pno, p.sp, end, m.global);
}

void LineHandler::release(Gesture& g, QGraphicsItem* temp)
{
    const auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(temp);
    // The preview's end is used rather than the pointer, so a snapped line is added just as it was
    // shown; the pointer serves only when no line item came back.
    g.end = line ? line->line().p2() : g.sp;
    if (g.moved)
        add_line(g.tool, g.pno, g.sp0, *g.end);
}

void LineHandler::add_line(Tool tool, int pno, QPointF sp0, QPointF sp1)
{
    const ToolSettings& settings = host.settings();
    const bool arrow = tool == Tool::ARROW;
    // Only an arrow gets a fill, in the stroke colour, for its closed head.
    mupdf::AnnotStyle style = gesture::annot_style(settings, settings.stroke, arrow ? settings.stroke : Color(), true);
    int start = PDF_ANNOT_LE_NONE;
    int end = arrow ? PDF_ANNOT_LE_CLOSED_ARROW : PDF_ANNOT_LE_NONE;
    if (tool == Tool::MEASURE) {
        // In view coordinates, so that the page's rotation does not matter.
        const double d = QLineF(host.scene_to_view_pt(pno, sp0), host.scene_to_view_pt(pno, sp1)).length();
        // 72 points make an inch of 25.4 mm: 144 pt gives 50.8 mm.
        const QString txt = QString::number(d / 72 * 25.4, 'f', 1) + QStringLiteral(" mm");
        const QString question = QStringLiteral("Mesafe: %1 (%2 pt)\n\nÖlçüm çizgisi sayfaya eklensin mi?")
                                     .arg(txt, QString::number(d, 'f', 1));
        // Any answer but Yes returns before the edit, so the document stays unchanged.
        if (QMessageBox::question(host.dialog_parent(), QStringLiteral("Ölçüm"), question,
                                  QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        start = end = PDF_ANNOT_LE_BUTT;
        style.contents = txt;
    }
    const QPointF a = host.scene_to_pdf(pno, sp0);
    const QPointF b = host.scene_to_pdf(pno, sp1);
    add_annotation(QStringLiteral("Çizgi ekle"), pno,
                   [&](fz_page* page) { mupdf::add_line(page, a, b, start, end, style); });
}

void LineHandler::show_measurement(int pno, QPointF a, QPointF b, QPoint global)
{
    // In view coordinates, so the page's rotation does not matter.
    const double d = QLineF(host.scene_to_view_pt(pno, a), host.scene_to_view_pt(pno, b)).length();
    // 144 pt reads as 50.8 mm, 144.0 pt and 2.00 inches.
    const QString text = QStringLiteral("%1 mm  (%2 pt, %3 inç)")
                             .arg(QString::number(d / 72 * 25.4, 'f', 1), QString::number(d, 'f', 1),
                                  QString::number(d / 72, 'f', 2));
    QToolTip::showText(global, text, host.viewport());
    host.message(QStringLiteral("Ölçüm: ") + text);
}
