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

    // Readings are whole percent; widened past 16 bits, so readings over 327 % still draw. A
    // trace runs only between readings: it breaks where nothing was read, and draws no history
    // that never was.
    std::array<QPointF, std::tuple_size_v<decltype(trend.TrendBuffer)>> run;
    const auto trace = [&](bool sp) {
        int m = 0;
        const auto flush = [&] {
            if (m > 1)
                canvas.Polyline(run.data(), m, sp ? ChartColour::SPTrace : ChartColour::PVTrace);
            m = 0;
        };
        for (int i = 0; i <= n; ++i) {
            const TrendSample &s = b[size_t(i)];
            if (!(sp ? s.spRead : s.pvRead)) {
                flush();
                continue;
            }
            run[size_t(m++)] = {chart::x(step, i), chart::y(sp ? s.SP : s.PV)};
        }
        flush();
    };
    // SP first, so PV lies on top where the two coincide.
    trace(true);
    trace(false);
}

} // namespace trellmar
