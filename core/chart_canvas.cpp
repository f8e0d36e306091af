/*
 * Gives every chart canvas its default drawing: a trace as joined lines, and the shared frame
 * built only from the canvas's own Cls, Line and Print.
 */
#include "core/chart_canvas.h"

#include "core/numbers.h"

namespace trellmar {

void ChartCanvas::Polyline(const QPointF *points, qsizetype n, Rgb c)
{
    // Fewer than two points draw nothing; n points give n - 1 lines.
    for (qsizetype i = 0; i + 1 < n; ++i)
        Line(points[i].x(), points[i].y(), points[i + 1].x(), points[i + 1].y(), c);
}

void ChartCanvas::Frame(const TimeLabels &timeLabels)
{
    drawChartFrame(*this, timeLabels);
}

void drawChartFrame(ChartCanvas &canvas, const TimeLabels &timeLabels)
{
    canvas.Cls();
    // Eleven lines each way, 1000 units apart, make the 10 by 10 grid over the plot area from 1000
    // to 11000.
    for (int i = 0; i <= 10; ++i) {
        canvas.Line(chart::Left, chart::Top + 1000 * i, chart::Right, chart::Top + 1000 * i, ChartColour::Grid);
        canvas.Line(chart::Left + 1000 * i, chart::Top, chart::Left + 1000 * i, chart::Bottom, ChartColour::Grid);
    }
    // Value label i is 10 i percent, printed at y = 10750 - 1000 i, so 50 % goes at 5750.
    for (int i = 0; i <= 10; ++i)
        canvas.Print(500, 10750 - 1000 * i, printedNumber(10 * i), ChartColour::AxisNumbers);
    // Time label i goes at x = 800 + 1000 i, under grid line i.
    for (int i = 0; i <= 10; ++i)
        canvas.Print(800 + 1000 * i, chart::Bottom, printedNumber(timeLabels[size_t(i)]), ChartColour::AxisNumbers);
    canvas.Print(250, 5500, QStringLiteral("%"), ChartColour::AxisTitles);
    canvas.Print(6250, 11350, QStringLiteral("Time"), ChartColour::AxisTitles);
}

} // namespace trellmar
