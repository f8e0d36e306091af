#include "report/report_chart.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trellmar {

PlotClass plotClass(int32_t reportCount)
{
    const int32_t n = std::max<int32_t>(reportCount, 0);
    if (n <= 100)
        return {100, n};
    if (n <= 1000)
        return {10, n};
    if (n <= 5000)
        return {2, n};
    return {1, n};
}

namespace {

constexpr double CellUnits = 1000; // chart units of one grid cell

int64_t cellSamples(const ReportView &v) { return v.cellSamples(); }

ReportView withCell(double first, int64_t cell) { return {first, CellUnits / double(cell)}; }

float yOf(float percent) { return 11000.0f - 100.0f * percent; }

// One trace value of a sample.
float valueOf(const RecSample &s, bool sp) { return sp ? s.SP : s.PV; }

// Every sample a segment, as the chart has always drawn: x in whole units at full view,
// y in single precision.
void exactTrace(std::vector<QPointF> &pts, const ReportView &view, const ReportTrace &t, bool sp, int64_t j0,
                int64_t j1)
{
    pts.clear();
    for (int64_t j = j0; j <= j1; ++j)
        pts.emplace_back(view.x(double(j) + t.offset), double(yOf(valueOf(t.samples[j], sp))));
}

// More samples than pixel columns: each column shows its first, lowest, highest and last
// value, which is what a line through all of them would cover there.
void reducedTrace(std::vector<QPointF> &pts, const ReportView &view, const ReportTrace &t, bool sp, int64_t j0,
                  int64_t j1, int columns)
{
    pts.clear();
    const double colUnits = (chart::Right - chart::Left) / columns;
    int col = -1;
    float first = 0, lo = 0, hi = 0, last = 0;
    auto flush = [&] {
        if (col < 0)
            return;
        const double x = chart::Left + (col + 0.5) * colUnits;
        pts.emplace_back(x, double(yOf(first)));
        pts.emplace_back(x, double(yOf(lo)));
        pts.emplace_back(x, double(yOf(hi)));
        pts.emplace_back(x, double(yOf(last)));
    };
    for (int64_t j = j0; j <= j1; ++j) {
        const float v = valueOf(t.samples[j], sp);
        const int c = std::clamp(int((view.x(double(j) + t.offset) - chart::Left) / colUnits), 0, columns - 1);
        if (c != col) {
            flush();
            col = c;
            first = lo = hi = v;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        last = v;
    }
    flush();
}

void drawTrace(ChartCanvas &canvas, const ReportView &view, const ReportTrace &t, int columns)
{
    if (!t.samples || t.count < 2)
        return;
    // The samples on the plot area: a view starts and ends on whole samples.
    const double lo = view.first - t.offset, hi = view.first + view.span() - t.offset;
    const int64_t j0 = std::max<int64_t>(0, int64_t(std::ceil(lo - 1e-9)));
    const int64_t j1 = std::min<int64_t>(t.count - 1, int64_t(std::floor(hi + 1e-9)));
    if (j1 <= j0)
        return;
    std::vector<QPointF> pts;
    pts.reserve(size_t(std::min<int64_t>(j1 - j0 + 1, 4 * int64_t(columns))));
    for (bool sp : {true, false}) {
        if (j1 - j0 + 1 > ReportMaxPoints)
            reducedTrace(pts, view, t, sp, j0, j1, std::max(columns, 1));
        else
            exactTrace(pts, view, t, sp, j0, j1);
        canvas.Polyline(pts.data(), qsizetype(pts.size()), sp ? t.sp : t.pv);
    }
}

} // namespace

ReportView fullView(int32_t reportCount)
{
    const int32_t n = std::max<int32_t>(reportCount, 0);
    if (n <= ReportMaxPoints)
        return {0, double(plotClass(n).PlotStep)};
    for (int64_t cell : {2000, 5000})
        if (n <= cell * 10)
            return withCell(0, cell);
    return withCell(0, std::max<int64_t>(10000, (n + 9) / 10));
}

TimeLabels timeLabels(const ReportView &view)
{
    TimeLabels labels{};
    const int64_t cell = cellSamples(view);
    for (int i = 0; i <= 10; ++i)
        labels[size_t(i)] = roundHalfEven((view.first + double(cell) * i)) / 10.0;
    return labels;
}

ReportView panView(const ReportView &view, double first, const ReportView &full)
{
    const int64_t cell = cellSamples(view);
    const double last = std::max(full.first, full.first + double(cellSamples(full) - cell) * 10);
    return withCell(std::clamp(std::round(first), full.first, last), cell);
}

namespace {

// Samples a grid cell may span when zoomed: 1, 2 or 5 times a power of ten, so the time
// labels step by 0.1, 0.2, 0.5, 1, 2, 5 ... seconds.
int64_t niceCellAtLeast(double samples)
{
    for (int64_t decade = 1;; decade *= 10)
        for (int64_t k : {1, 2, 5})
            if (double(k * decade) >= samples - 1e-9)
                return k * decade;
}

int64_t niceCellBelow(int64_t cell)
{
    int64_t below = 1;
    for (int64_t c = 1; c < cell; c = niceCellAtLeast(double(c) + 0.5))
        below = c;
    return below;
}

} // namespace

ReportView zoomView(const ReportView &view, int steps, double x, const ReportView &full)
{
    const int64_t fullCell = cellSamples(full);
    int64_t next = cellSamples(view);
    for (int k = 0; k < std::abs(steps); ++k)
        next = steps > 0 ? niceCellBelow(next) : niceCellAtLeast(double(next) + 0.5);
    next = std::clamp<int64_t>(next, int64_t(ReportMinSpan / 10), fullCell);
    if (next == fullCell)
        return full;
    if (next == cellSamples(view))
        return view;
    const double at = std::clamp(x, chart::Left, chart::Right);
    const double anchor = view.sampleAt(at);
    const ReportView zoomed = withCell(0, next);
    return panView(zoomed, anchor - (at - chart::Left) / zoomed.unitsPerSample, full);
}

ReportView viewOf(double from, double to, const ReportView &full)
{
    const int64_t fullCell = cellSamples(full);
    const int64_t cell = std::clamp<int64_t>(niceCellAtLeast((to - from) / 10), int64_t(ReportMinSpan / 10), fullCell);
    if (cell == fullCell)
        return full;
    return panView(withCell(0, cell), from, full);
}

void plotReport(ChartCanvas &canvas, const ReportView &view, const ReportTrace *traces, int ntraces, int columns)
{
    canvas.Frame(timeLabels(view));
    for (int k = 0; k < ntraces; ++k)
        drawTrace(canvas, view, traces[k], columns);
}

PlotClass plotReport(ChartCanvas &canvas, const RecSample *samples, int32_t count)
{
    const PlotClass pc = plotClass(count);
    const ReportTrace trace{samples, count};
    // As fine as a plot area a thousand pixels wide.
    plotReport(canvas, fullView(count), &trace, 1, 1000);
    return pc;
}

bool insidePlot(float x, float y)
{
    return x > 1000 && x < 11000 && y > 1000 && y < 11000;
}

int32_t sampleIndexAt(float x, int32_t plotStep)
{
    return sampleIndexAt(x, ReportView{0, double(std::max<int32_t>(plotStep, 1))});
}

int32_t sampleIndexAt(float x, const ReportView &view)
{
    const double i = roundHalfEven(view.sampleAt(double(x)));
    return int32_t(std::clamp(i, -1.0, double(ModMain::RecCapacity)));
}

const RecSample *reportSampleAt(const ModMain &m, int32_t i)
{
    const int32_t count = std::min<int32_t>(m.ReportCount, int32_t(m.ReportBuffer.size()));
    if (i < 0 || i >= count)
        return nullptr;
    return &m.ReportBuffer[size_t(i)];
}

QString positionText(float x, float y, int32_t plotStep)
{
    return positionText(x, y, ReportView{0, double(std::max<int32_t>(plotStep, 1))});
}

QString positionText(float x, float y, const ReportView &view)
{
    const float seconds = float(view.sampleAt(double(x)) / 10.0);
    const float percent = (11000.0f - y) / 100.0f;
    return format0_0(seconds) + QStringLiteral(", ") + format0_0(percent);
}

QString valueText(const RecSample &s)
{
    return QStringLiteral("SP=") + format0_0(s.SP) + QStringLiteral(", PV=") + format0_0(s.PV);
}

QString sampleText(const RecSample &s)
{
    const float error = s.SP - s.PV;
    return QStringLiteral("Input Signal: ") + format0_0(s.SP) + QStringLiteral("\r\nFeedback Signal: ")
        + format0_0(s.PV) + QStringLiteral("\r\nError: ") + format0_0(error);
}

float travelTime(float x1, float x2, int32_t plotStep)
{
    return std::fabs(x1 - x2) / float(std::max<int32_t>(plotStep, 1) * 10);
}

QString travelCaption(bool up)
{
    return up ? QStringLiteral("Travel Time (0% to 100%) :") : QStringLiteral("Travel Time (100% to 0%) :");
}

QString travelText(bool up, float seconds)
{
    return travelCaption(up) + u' ' + format0_0(seconds) + u's';
}

CursorChange pressMark(Marks &marks, bool leftButton, float x, float y)
{
    if (!leftButton) {
        marks.MarkPending = false;
        marks.MarkDone = false;
        return CursorChange::Hide;
    }
    if (!marks.MarkPending) {
        marks.MarkX1 = x;
        marks.MarkY1 = y;
        marks.MarkPending = true;
        marks.MarkDone = false;
        return CursorChange::StartAt;
    }
    marks.MarkX2 = x;
    marks.MarkY2 = y;
    marks.MarkPending = false;
    marks.MarkDone = true;
    return CursorChange::Keep;
}

} // namespace trellmar
