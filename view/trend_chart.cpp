#include "view/trend_chart.h"

#include "core/numbers.h"

#include <array>

namespace trellmar {

int chart::step(int trendLength)
{
    return trendLength > 0 ? toInt16(10000.0 / trendLength) : 0;
}

void drawTrendChart(ChartCanvas &canvas, const TrendState &trend)
{
    const auto &b = trend.TrendBuffer;
    const int n = std::clamp<int>(trend.TrendLength, 0, int(b.size()) - 1);
    const int step = chart::step(n);

    TimeLabels labels{};
    for (int i = 0; i <= 10; ++i)
        labels[size_t(i)] = double(n) * i / 100.0;
    canvas.Frame(labels);

    // Readings are whole percent; widened past 16 bits, so readings over 327 % still draw.
    std::array<QPointF, std::tuple_size_v<decltype(trend.TrendBuffer)>> sp, pv;
    for (int i = 0; i <= n; ++i) {
        sp[size_t(i)] = {chart::x(step, i), chart::y(b[size_t(i)].SP)};
        pv[size_t(i)] = {chart::x(step, i), chart::y(b[size_t(i)].PV)};
    }
    // SP first, so PV lies on top where the two coincide.
    canvas.Polyline(sp.data(), n + 1, ChartColour::SPTrace);
    canvas.Polyline(pv.data(), n + 1, ChartColour::PVTrace);
}

} // namespace trellmar
