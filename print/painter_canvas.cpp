/*
 * Draws charts onto a QPainter as vectors. Each chart coordinate, from 0 to chart::Scale on either
 * axis, is mapped linearly into the given area. Lines and polylines use a round-capped pen whose
 * width is looked up by colour. Text is drawn in the given font at the mapped point.
 */
#include "print/painter_canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

namespace trellmar {

namespace {
QColor colour(Rgb c) { return QColor(c.r, c.g, c.b); }
} // namespace

PainterCanvas::PainterCanvas(QPainter &painter, const QRectF &area, Rgb background, const QFont &font, double line)
    : m_painter(painter), m_area(area), m_background(background), m_font(font), m_line(line)
{
}

void PainterCanvas::setWidth(Rgb c, double width) { m_widths.emplace_back(c, width); }

QPointF PainterCanvas::map(double x, double y) const
{
    // The mapping is linear on each axis: for example, x = chart::Scale / 2 lands on the area's
    // horizontal centre.
    return {m_area.left() + x * m_area.width() / chart::Scale, m_area.top() + y * m_area.height() / chart::Scale};
}

double PainterCanvas::widthOf(Rgb c) const
{
    // The search is linear and the first match wins, so a colour set twice keeps its first width.
    // Any colour never set gets the frame width m_line.
    for (const auto &[rgb, w] : m_widths)
        if (rgb == c)
            return w;
    return m_line;
}

void PainterCanvas::pen(Rgb c)
{
    QPen p(colour(c), widthOf(c));
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    m_painter.setPen(p);
}

void PainterCanvas::Cls() { m_painter.fillRect(m_area, colour(m_background)); }

void PainterCanvas::Line(double x1, double y1, double x2, double y2, Rgb c)
{
    pen(c);
    m_painter.drawLine(map(x1, y1), map(x2, y2));
}

void PainterCanvas::Print(double x, double y, const QString &text, Rgb c)
{
    m_painter.setFont(m_font);
    m_painter.setPen(colour(c));
    const QFontMetricsF fm(m_font, m_painter.device());
    // The chart's y names the top of the text, but drawText takes a baseline, so the point is
    // moved down by the font's ascent on this device.
    m_painter.drawText(map(x, y) + QPointF(0, fm.ascent()), text);
}

void PainterCanvas::Polyline(const QPointF *points, qsizetype n, Rgb c)
{
    // An empty list or a single point draws nothing.
    if (n < 2)
        return;
    QPolygonF poly;
    poly.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        poly << map(points[i].x(), points[i].y());
    pen(c);
    m_painter.drawPolyline(poly);
}

} // namespace trellmar
