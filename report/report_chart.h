#pragma once
// The report chart and its measurements, in chart units: a 12000 x 12000 scale with the
// plot area from 1000 to 11000 on both axes, sample i at x = 1000 + PlotStep * i and a
// value v (percent) at y = 11000 - 100 * v. Samples are 0.1 s apart.

#include "core/chart_canvas.h"
#include "core/mod_main.h"

#include <QString>
#include <cstdint>

namespace trellmar {

namespace ReportColour {
using namespace ChartColour;
inline constexpr Rgb CursorLine{128, 128, 128};
} // namespace ReportColour

inline constexpr int32_t ReportMaxPoints = 10000;

struct PlotClass {
    int32_t PlotStep = 100; // chart units per sample
    int32_t PlotPoints = 0; // samples drawn
    bool operator==(const PlotClass &) const = default;
};

// Step and drawn samples for a recording of `reportCount` samples.
PlotClass plotClass(int32_t reportCount);

// Clears the canvas and draws grid, axis labels and the SP and PV traces.
PlotClass plotReport(ChartCanvas &canvas, const RecSample *samples, int32_t count);

// Strictly inside the plot area; the border itself is outside.
bool insidePlot(float x, float y);

// Nearest sample to x, halves to the even index.
int32_t sampleIndexAt(float x, int32_t plotStep);

// The loaded sample i, or nullptr when i is not one of the file's samples.
const RecSample *reportSampleAt(const ModMain &m, int32_t i);

// "12.5, 40.0": seconds and percent under the pointer.
QString positionText(float x, float y, int32_t plotStep);
// "SP=45.0, PV=44.2"
QString valueText(const RecSample &s);
// "Input Signal: ...", "Feedback Signal: ..." and "Error: ..." on three CR LF lines.
QString sampleText(const RecSample &s);

// Seconds between two marks; only their x positions count.
float travelTime(float x1, float x2, int32_t plotStep);
QString travelText(bool up, float seconds);
QString travelCaption(bool up); // the label's text before any measurement

// The two marks of a travel-time measurement.
struct Marks {
    float MarkX1 = 0, MarkY1 = 0, MarkX2 = 0, MarkY2 = 0;
    bool MarkPending = false; // first mark set, second awaited
    bool MarkDone = false;    // both set
};

// What a press does to the cursor line.
enum class CursorChange { Hide, StartAt, Keep };

// A mouse press: the left button sets the next mark, any other cancels the measurement.
CursorChange pressMark(Marks &marks, bool leftButton, float x, float y);

} // namespace trellmar
