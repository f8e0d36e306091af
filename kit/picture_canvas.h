#pragma once
// A chart canvas on a picture box. The frame (grid, labels, titles) changes only with the
// time labels or the box's size, so it is drawn once and copied in for every redraw.

#include "core/chart_canvas.h"
#include "kit/widget_kit.h"

#include <QImage>

namespace trellmar {

inline QColor qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

class PictureCanvas final : public ChartCanvas {
public:
    explicit PictureCanvas(PictureBox &box) : m_box(box) {}

    void Cls() override { m_box.Cls(); }
    void Line(double x1, double y1, double x2, double y2, Rgb c) override { m_box.Line(x1, y1, x2, y2, qcolor(c)); }
    void Print(double x, double y, const QString &text, Rgb c) override { m_box.Print(x, y, text, qcolor(c)); }
    void Polyline(const QPointF *points, qsizetype n, Rgb c) override { m_box.Polyline(points, n, qcolor(c)); }
    void Frame(const TimeLabels &timeLabels) override;

private:
    PictureBox &m_box;
    QImage m_frame;
    TimeLabels m_labels{};
};

} // namespace trellmar
