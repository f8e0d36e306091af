#pragma once
// The report chart and its measurements, in chart units: a 12000 x 12000 scale with the
// plot area from 1000 to 11000 on both axes. A view says which sample lies at the left edge,
// how many units a sample takes and which values the plot area spans; samples are 0.1 s
// apart. The designed chart (sample i at x = 1000 + PlotStep * i, a value v at
// y = 11000 - 100 * v) is still what the readouts of a plot step compute.

#include "core/chart_canvas.h"
#include "core/recording.h"
#include "core/record_info.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace trellmar {

namespace ReportColour {
using namespace ChartColour;
inline constexpr Rgb CursorLine{128, 128, 128};
// A second recording drawn over the first for comparison: the same hues, paler.
inline constexpr Rgb CompareSP{255, 255, 200};
inline constexpr Rgb ComparePV{190, 255, 215};
// A break in the link: where the traces stop, and how long.
inline constexpr Rgb Break{255, 140, 0};
} // namespace ReportColour

// The frame's colours and the mark of a break in the link: the screen's unless a caller draws
// on paper, where a black background would not do.
struct ReportChartColours {
    Rgb grid = ReportColour::Grid;
    Rgb axisNumbers = ReportColour::AxisNumbers;
    Rgb axisTitles = ReportColour::AxisTitles;
    Rgb breakMark = ReportColour::Break;
};

struct PlotClass {
    int32_t PlotStep = 100; // chart units per sample
    int32_t PlotPoints = 0; // samples drawn
    bool operator==(const PlotClass &) const = default;
};

// The designed step class and drawn samples for a recording of `reportCount` samples; the
// chart itself shows every recording end to end (see fullView).
PlotClass plotClass(int32_t reportCount);

// What the plot area shows: sample `first` at its left edge, `unitsPerSample` chart units
// from one sample to the next, and values from `low` percent at its bottom to `high` at its
// top. Sample positions are fractional.
struct ReportView {
    double first = 0;
    double unitsPerSample = 100;
    double low = 0, high = 100;

    double x(double sample) const { return chart::Left + (sample - first) * unitsPerSample; }
    double sampleAt(double x) const { return first + (x - chart::Left) / unitsPerSample; }
    // Samples across the plot area.
    double span() const { return (chart::Right - chart::Left) / unitsPerSample; }
    double y(double percent) const
    {
        return chart::Bottom - (percent - low) * (chart::Bottom - chart::Top) / (high - low);
    }
    double valueAt(double y) const { return low + (chart::Bottom - y) * (high - low) / (chart::Bottom - chart::Top); }
    bool operator==(const ReportView &) const = default;
};

// The whole recording, end to end: sample 0 at the left edge and its last sample at the
// right, 0 to 100 %. A recording shorter than ReportMinSpan shows that much.
ReportView fullView(int32_t reportCount);

// The most samples drawn one segment each; a view holding more is drawn as the lowest and
// highest value in each pixel column.
inline constexpr int32_t ReportMaxPoints = 10000;
// The fewest samples a view shows: 1 s across.
inline constexpr double ReportMinSpan = 10;
// The narrowest range of values a view shows, percent.
inline constexpr double ReportMinValues = 0.5;

// The least of 1, 2 or 5 times a power of ten that is at least `at least`.
double niceAtLeast(double atLeast);

// Lines of a grid: at whole multiples of `step` from `from` up to `to`, both included when
// they fall on one.
struct GridLines {
    double step = 1;
    std::vector<double> at;
};
// The time grid of a view in seconds: 1, 2 or 5 times a power of ten, ten cells or fewer.
GridLines timeGrid(const ReportView &view);
// The value grid in percent, the same way.
GridLines valueGrid(const ReportView &view);

// A recording drawn with `view`, shifted by `offset` samples (a comparison aligned with the
// recording it is compared with), in two colours. Where the link was down the traces break.
struct ReportTrace {
    const RecSample *samples = nullptr;
    int32_t count = 0;
    double offset = 0;
    Rgb sp = ReportColour::SPTrace;
    Rgb pv = ReportColour::PVTrace;
    const std::vector<RecordGap> *gaps = nullptr;
    // Samples that are no reading (sensor readings, replies that could not be read), ascending:
    // the traces break around each.
    const std::vector<int32_t> *holes = nullptr;
};

// A recording's holes: its sensor samples and its unread samples, ascending.
std::vector<int32_t> recordingHoles(const RecordInfo &info);

// Clears the canvas and draws the frame of a view: grid, axis labels and titles.
void drawReportFrame(ChartCanvas &canvas, const ReportView &view, const ReportChartColours &colours = {});

// Clears the canvas and draws grid, axis labels and the SP and PV traces of the whole
// recording, end to end.
PlotClass plotReport(ChartCanvas &canvas, const RecSample *samples, int32_t count);

// The same through any view, with the traces in order, each clipped to the plot area;
// `columns` is the plot area's width in pixels, the finest a trace can show. A break in the
// link is a gap in both traces with a mark saying how long the link was down.
void plotReport(ChartCanvas &canvas, const ReportView &view, const ReportTrace *traces, int ntraces, int columns,
                const ReportChartColours &colours = {});

// Zooms the time axis in (steps above 0) or out by that many steps around the chart position
// x, keeping the sample under it in place, within the bounds that `full` (the Fit view)
// sets. Zoomed, the plot area spans 1, 2 or 5 times a power of ten samples.
ReportView zoomView(const ReportView &view, int steps, double x, const ReportView &full);
// Moves the view to start at `first`, within those bounds.
ReportView panView(const ReportView &view, double first, const ReportView &full);
// The view that shows samples `from` to `to`, within those bounds.
ReportView viewOf(double from, double to, const ReportView &full);
// Zooms the value axis in or out around the chart position y, keeping the value under it in
// place: 1, 2 or 5 times a power of ten percent from top to bottom, up to 0 to 100 %.
ReportView zoomValues(const ReportView &view, int steps, double y);
// The view's values set to show `low` to `high` with a margin, the range 1, 2 or 5 times a
// power of ten percent.
ReportView valuesOf(const ReportView &view, double low, double high);

// Strictly inside the plot area; the border itself is outside.
bool insidePlot(float x, float y);

// Nearest sample to x, halves to the even index.
int32_t sampleIndexAt(float x, int32_t plotStep);
int32_t sampleIndexAt(float x, const ReportView &view);

// The loaded sample i, or nullptr when i is not one of the file's samples.
const RecSample *reportSampleAt(const Recording &r, int32_t i);

// "12.5, 40.0": seconds and percent under the pointer.
QString positionText(float x, float y, int32_t plotStep);
QString positionText(float x, float y, const ReportView &view);
// "SP=45.0, PV=44.2"
QString valueText(const RecSample &s);
// "Input Signal: ...", "Feedback Signal: ..." and "Error: ..." on three CR LF lines.
QString sampleText(const RecSample &s);

// Seconds between two marks; only their x positions count.
float travelTime(float x1, float x2, int32_t plotStep);
QString travelCaption(bool up); // the label's text before any measurement

// A mark on the chart: where in the recording (samples) and at what value (percent).
struct TravelMark {
    double sample = 0;
    double value = 0;
};
// What Travel Time Up (or Down) measures between two marks, named by the span it measures:
// "Travel 30.0 → 60.0 %: 3.1 s", or, for the marks a step's row puts on its start and its T86,
// "T86 of the step 30.0 → 60.0 %: 3.1 s" with the step's set points. A stretch that runs the
// other way is not measured, and says so.
QString travelReadout(bool up, TravelMark a, TravelMark b, double samplePeriodSeconds,
                      const std::pair<float, float> *stepSetPoints = nullptr);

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
