#pragma once
// The live trend chart: the last TrendLength + 1 samples, newest at the right edge.

#include "core/chart_canvas.h"
#include "core/main_state.h"

namespace trellmar {

namespace chart {
// x step between samples: 10000 / TrendLength, rounded to a whole number.
int step(int trendLength);
inline double x(int step, int index) { return Left + double(step) * index; }
} // namespace chart

// Redraws the whole chart from the trend buffer: the frame, then the SP and the PV trace.
void drawTrendChart(ChartCanvas &canvas, const TrendState &trend);

} // namespace trellmar
