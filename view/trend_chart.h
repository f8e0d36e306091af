#pragma once
// The live trend chart: 12000 x 12000 units, plot area 1000..11000 on both axes.

#include "core/main_state.h"

namespace trellmar {

class PictureBox;

namespace chart {
inline constexpr double Scale = 12000;
// x step between samples: 10000 / TrendLength, rounded to a whole number.
int step(int trendLength);
// y of a value in whole percent. Widened past 16 bits, so readings over 327 % still draw.
inline double y(int percent) { return 11000.0 - 100.0 * percent; }
inline double x(int step, int index) { return 1000.0 + double(step) * index; }
} // namespace chart

// Redraws the whole chart from the trend buffer.
void drawTrendChart(PictureBox &pic, const TrendState &trend);

} // namespace trellmar
