#pragma once
// A chart canvas on any QPainter: the charts' 12000 x 12000 units mapped onto a rectangle of
// the page, drawn as vectors. The traces' colours draw with a heavier pen than the grid, so
// that a printed trace stands out from its frame.

#include "core/chart_canvas.h"

#include <QFont>
#include <QRectF>
#include <vector>

class QPainter;

namespace trellmar {

class PainterCanvas : public ChartCanvas {
public:
    // `line`: the pen width of the frame, in the painter's units.
    PainterCanvas(QPainter &painter, const QRectF &area, Rgb background, const QFont &font, double line);

    // Lines and traces in `colour` are drawn `width` wide.
    void setWidth(Rgb colour, double width);

    void Cls() override;
    void Line(double x1, double y1, double x2, double y2, Rgb c) override;
    void Print(double x, double y, const QString &text, Rgb c) override;
    void Polyline(const QPointF *points, qsizetype n, Rgb c) override;

private:
    QPointF map(double x, double y) const;
    double widthOf(Rgb c) const;
    void pen(Rgb c);

    QPainter &m_painter;
    QRectF m_area;
    Rgb m_background;
    QFont m_font;
    double m_line;
    std::vector<std::pair<Rgb, double>> m_widths;
};

} // namespace trellmar
