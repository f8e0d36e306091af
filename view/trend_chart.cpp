#include "view/trend_chart.h"

#include "core/numbers.h"
#include "kit/widget_kit.h"

namespace trellmar {

int chart::step(int trendLength)
{
    return trendLength > 0 ? toInt16(10000.0 / trendLength) : 0;
}

void drawTrendChart(PictureBox &pic, const TrendState &trend)
{
    static const QColor grid(64, 64, 64), label(0, 255, 255), title(0, 255, 0);
    static const QColor spColour(255, 255, 0), pvColour(0, 255, 0);
    const int n = trend.TrendLength;
    const int step = chart::step(n);

    PictureBox::Batch batch(pic);
    pic.Cls();
    for (int i = 0; i <= 10; ++i) {
        pic.Line(1000, 1000.0 * i + 1000, 11000, 1000.0 * i + 1000, grid);
        pic.Line(1000.0 * i + 1000, 1000, 1000.0 * i + 1000, 11000, grid);
    }
    for (int i = 0; i <= 10; ++i)
        pic.Print(500, 10750 - 1000.0 * i, PictureBox::numberText(10 * i), label);
    for (int i = 0; i <= 10; ++i)
        pic.Print(1000.0 * i + 800, 11000, PictureBox::numberText(double(n) * i / 100.0), label);
    pic.Print(250, 5500, QStringLiteral("%"), title);
    pic.Print(6250, 11350, QStringLiteral("Time"), title);

    const auto &b = trend.TrendBuffer;
    for (int i = 0; i < n && i + 1 < int(b.size()); ++i) {
        const double x1 = chart::x(step, i), x2 = chart::x(step, i + 1);
        pic.Line(x1, chart::y(b[i].SP), x2, chart::y(b[i + 1].SP), spColour);
        pic.Line(x1, chart::y(b[i].PV), x2, chart::y(b[i + 1].PV), pvColour);
    }
}

} // namespace trellmar
