#pragma once
// The report chart and its measurements, in chart units: a 12000 x 12000 scale with the
// plot area from 1000 to 11000 on both axes, sample i at x = 1000 + PlotStep * i and a
// value v (percent) at y = 11000 - 100 * v. Samples are 0.1 s apart. Zoomed, a view says
// which sample lies at the left edge and how many units a sample takes.

#include "core/chart_canvas.h"
#include "core/mod_main.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trellmar {

namespace ReportColour {
using namespace ChartColour;
inline constexpr Rgb CursorLine{128, 128, 128};
// A second recording drawn over the first for comparison: the same hues, paler.
inline constexpr Rgb CompareSP{255, 255, 200};
inline constexpr Rgb ComparePV{190, 255, 215};
} // namespace ReportColour

struct PlotClass {
    int32_t PlotStep = 100; // chart units per sample
    int32_t PlotPoints = 0; // samples drawn
    bool operator==(const PlotClass &) const = default;
};

// Step and drawn samples for a recording of `reportCount` samples. Past 10000 samples the
// step is fractional (see fullView); PlotStep then reads 1, as it always has.
PlotClass plotClass(int32_t reportCount);

// What the plot area shows: sample `first` at its left edge, `unitsPerSample` chart units
// from one sample to the next. Sample positions are fractional.
struct ReportView {
    double first = 0;
    double unitsPerSample = 100;

    double x(double sample) const { return chart::Left + (sample - first) * unitsPerSample; }
    double sampleAt(double x) const { return first + (x - chart::Left) / unitsPerSample; }
    // Samples across the plot area.
    double span() const { return (chart::Right - chart::Left) / unitsPerSample; }
    // Whole samples from one vertical grid line to the next.
    int64_t cellSamples() const { return std::max<int64_t>(1, std::llround(1000 / unitsPerSample)); }
    bool operator==(const ReportView &) const = default;
};

// The view with nothing zoomed: up to 10000 samples the step classes above, from sample 0;
// longer recordings continue the classes (200, 500 or 1000 s a grid cell) so that they show
// whole. Every view starts on a whole sample and has a whole number of samples a grid cell,
// so the time labels are exact to the tenth of a second.
ReportView fullView(int32_t reportCount);

// The most samples drawn one segment each; a view holding more is drawn as the lowest and
// highest value in each pixel column.
inline constexpr int32_t ReportMaxPoints = 10000;
// The fewest samples a view shows: 1 s across.
inline constexpr double ReportMinSpan = 10;

// A recording drawn with `view`, shifted by `offset` samples (a comparison aligned with the
// recording it is compared with), in two colours.
struct ReportTrace {
    const RecSample *samples = nullptr;
    int32_t count = 0;
    double offset = 0;
    Rgb sp = ReportColour::SPTrace;
    Rgb pv = ReportColour::PVTrace;
};

// Clears the canvas and draws grid, axis labels and the SP and PV traces.
PlotClass plotReport(ChartCanvas &canvas, const RecSample *samples, int32_t count);

// The same through any view, with the traces in order; `columns` is the plot area's width in
// pixels, the finest a trace can show.
void plotReport(ChartCanvas &canvas, const ReportView &view, const ReportTrace *traces, int ntraces, int columns);

// The time labels of a view, in seconds, to a tenth.
TimeLabels timeLabels(const ReportView &view);

// Zooms in (steps above 0) or out by that many steps around the chart position x, keeping
// the sample under it in place, within the bounds that `full` (the Fit view) sets. Zoomed,
// a grid cell spans 1, 2 or 5 times a power of ten samples.
ReportView zoomView(const ReportView &view, int steps, double x, const ReportView &full);
// Moves the view to start at `first`, within those bounds.
ReportView panView(const ReportView &view, double first, const ReportView &full);
// The view that shows samples `from` to `to`, within those bounds.
ReportView viewOf(double from, double to, const ReportView &full);

// Strictly inside the plot area; the border itself is outside.
bool insidePlot(float x, float y);

// Nearest sample to x, halves to the even index.
int32_t sampleIndexAt(float x, int32_t plotStep);
int32_t sampleIndexAt(float x, const ReportView &view);

// The loaded sample i, or nullptr when i is not one of the file's samples.
const RecSample *reportSampleAt(const ModMain &m, int32_t i);

// "12.5, 40.0": seconds and percent under the pointer.
QString positionText(float x, float y, int32_t plotStep);
QString positionText(float x, float y, const ReportView &view);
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
