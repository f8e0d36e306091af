/*
 * Draws the report chart of one or more recordings in chart units and turns pointer positions,
 * samples and marks into readout text. plotReport clears the canvas and draws the grid through
 * drawReportFrame, then for each trace draws its break marks and its SP and PV lines. drawTrace
 * splits the visible samples at gaps and holes, drawStretch picks exact or per-column points, and
 * clippedPolyline draws only the parts inside the plot area. The view functions build a new
 * ReportView from the current one and the full view, stepping spans through the 1, 2, 5 sequence
 * of niceAtLeast. pressMark keeps the two-mark state in Marks that a travel measurement reads.
 */
#include "report/report_chart.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trellmar {

PlotClass plotClass(int32_t reportCount)
{
    // Negative counts count as empty, and the step depends only on n: 250 samples give step 10,
    // 6000 give step 1. PlotPoints is n itself.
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

// The plot area's size in chart units, used to turn a span of samples into units per sample.
constexpr double PlotWidth = chart::Right - chart::Left;
constexpr double PlotHeight = chart::Bottom - chart::Top;

// Both exactTrace and reducedTrace get their y through this, so their values are narrowed to float
// the same way.
float yOf(const ReportView &view, float percent) { return float(view.y(double(percent))); }

// One trace value of a sample.
float valueOf(const RecSample &s, bool sp) { return sp ? s.SP : s.PV; }

// The part of the segment a-b inside the plot area, by Liang and Barsky's clipping: false
// when none is.
bool clip(QPointF &a, QPointF &b)
{
    // t0 and t1 bound the part of a-b still inside, 0 at a and 1 at b; each of the four edges can
    // only narrow them.
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    // One pair per edge (left, right, top, bottom): the point at t lies on the inner side of an
    // edge when t * p <= q.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - chart::Left, chart::Right - a.x(), a.y() - chart::Top, chart::Bottom - a.y()};
    for (int k = 0; k < 4; ++k) {
        // A zero p means the segment runs parallel to that edge: wholly outside when q is
        // negative, otherwise that edge sets no bound.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        // r is where the segment meets the edge's line; a negative p means it enters there,
        // raising t0, and a positive p means it leaves, lowering t1.
        const double r = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    // a is copied first because both new ends come from the old a. Example: a 1000 units left of
    // chart::Left and b 1000 right of it, same y: the left edge gives r = 0.5, so a moves onto the
    // left edge and b stays.
    const QPointF from = a;
    a = QPointF(from.x() + t0 * dx, from.y() + t0 * dy);
    b = QPointF(from.x() + t1 * dx, from.y() + t1 * dy);
    return true;
}

// A line through the points, drawn only where it lies in the plot area: the pieces inside,
// each in one call.
void clippedPolyline(ChartCanvas &canvas, const std::vector<QPointF> &pts, Rgb c, std::vector<QPointF> &run)
{
    // run comes from the caller so its storage is reused by every trace and stretch.
    run.clear();
    // A piece is drawn only once it holds a segment, and is emptied either way.
    auto flush = [&] {
        if (run.size() >= 2)
            canvas.Polyline(run.data(), qsizetype(run.size()), c);
        run.clear();
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        QPointF a = pts[i], b = pts[i + 1];
        // A segment wholly outside ends the current piece, so the line never jumps across the
        // area.
        if (!clip(a, b)) {
            flush();
            continue;
        }
        // When a clipped segment does not start where the run ends (it was cut at an edge), a new
        // piece begins; otherwise b simply extends the run, so joined segments go out in one
        // Polyline call.
        if (run.empty() || run.back() != a) {
            flush();
            run.push_back(a);
        }
        run.push_back(b);
    }
    flush();
}

// Every sample a segment: x through the view, y in single precision.
void exactTrace(std::vector<QPointF> &pts, const ReportView &view, const ReportTrace &t, bool sp, int64_t j0,
                int64_t j1)
{
    // j0..j1 are inclusive indices into t.samples; x includes the trace's offset.
    pts.clear();
    for (int64_t j = j0; j <= j1; ++j)
        pts.emplace_back(view.x(double(j) + t.offset), double(yOf(view, valueOf(t.samples[j], sp))));
}

// More samples than pixel columns: each column shows its first, lowest, highest and last
// value, which is what a line through all of them would cover there.
void reducedTrace(std::vector<QPointF> &pts, const ReportView &view, const ReportTrace &t, bool sp, int64_t j0,
                  int64_t j1, int columns)
{
    pts.clear();
    // Chart units per pixel column.
    const double colUnits = PlotWidth / columns;
    // col -1 means no column has started, so the first flush emits nothing.
    int col = -1;
    float first = 0, lo = 0, hi = 0, last = 0;
    auto flush = [&] {
        if (col < 0)
            return;
        // Four points at the column's centre; a line through them goes first, lowest, highest,
        // last, covering all the column's samples spanned.
        const double x = chart::Left + (col + 0.5) * colUnits;
        for (float v : {first, lo, hi, last})
            pts.emplace_back(x, double(yOf(view, v)));
    };
    for (int64_t j = j0; j <= j1; ++j) {
        const float v = valueOf(t.samples[j], sp);
        // Clamped so the extra sample either side of the plot area counts in the edge column.
        const int c = std::clamp(int((view.x(double(j) + t.offset) - chart::Left) / colUnits), 0, columns - 1);
        // Samples run left to right, so a new column means the previous one is complete.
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

// The samples j0..j1 of one unbroken stretch, both traces.
void drawStretch(ChartCanvas &canvas, const ReportView &view, const ReportTrace &t, int64_t j0, int64_t j1,
                 int columns, std::vector<QPointF> &pts, std::vector<QPointF> &run)
{
    // A stretch needs at least two samples to make a segment.
    if (j1 <= j0)
        return;
    for (bool sp : {true, false}) {
        // Example: 20001 samples in view exceed ReportMaxPoints, so each trace becomes at most
        // four points per column; columns is kept at 1 or more to avoid a division by zero.
        if (j1 - j0 + 1 > ReportMaxPoints)
            reducedTrace(pts, view, t, sp, j0, j1, std::max(columns, 1));
        else
            exactTrace(pts, view, t, sp, j0, j1);
        clippedPolyline(canvas, pts, sp ? t.sp : t.pv, run);
    }
}

void drawTrace(ChartCanvas &canvas, const ReportView &view, const ReportTrace &t, int columns)
{
    if (!t.samples || t.count < 2)
        return;
    // The samples on the plot area, and one either side so the traces reach its edges.
    const double lo = view.first - t.offset, hi = view.first + view.span() - t.offset;
    // lo and hi are the view's edges in the trace's own sample numbers. Example: view.first 10.3,
    // offset 0, gives j0 = 10, the sample left of the edge; the 1e-9 keeps an edge a rounding
    // above a whole sample on that sample.
    const int64_t j0 = std::max<int64_t>(0, int64_t(std::ceil(lo - 1e-9)) - 1);
    const int64_t j1 = std::min<int64_t>(t.count - 1, int64_t(std::floor(hi + 1e-9)) + 1);
    if (j1 <= j0)
        return;
    std::vector<QPointF> pts, run;
    // The most points one pass makes: the whole stretch, or four per column when it is reduced.
    pts.reserve(size_t(std::min<int64_t>(j1 - j0 + 1, 4 * int64_t(columns))));
    // No segment across a break in the link, nor to a sample that is no reading.
    struct Cut {
        // The sample the cut applies to.
        int64_t at;
        bool hole; // the sample itself is left out; else the break lies before it
    };
    // A gap cuts before its sample; a hole also drops the sample itself.
    std::vector<Cut> cuts;
    if (t.gaps)
        for (const RecordGap &g : *t.gaps)
            cuts.push_back({g.before, false});
    if (t.holes)
        for (int32_t h : *t.holes)
            cuts.push_back({h, true});
    // Gaps and holes are merged into one left-to-right list, so stretches are drawn in order.
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.at < b.at; });
    int64_t from = j0;
    for (const Cut &c : cuts) {
        // Cuts before the current start or past the view are skipped; a hole listed twice is thus
        // used once.
        if (c.at < from || c.at > j1)
            continue;
        // Example: from 0 with a hole at 5 draws 0..4 and resumes at 6; a gap at 5 would resume at
        // 5.
        drawStretch(canvas, view, t, from, c.at - 1, columns, pts, run);
        from = c.hole ? c.at + 1 : c.at;
    }
    drawStretch(canvas, view, t, from, j1, columns, pts, run);
}

// Where the link was down: a line across the plot area between the two samples, and how
// long beside it.
void drawBreaks(ChartCanvas &canvas, const ReportView &view, const ReportTrace &t, Rgb colour)
{
    if (!t.gaps)
        return;
    for (const RecordGap &g : *t.gaps) {
        // The mark lies halfway between the last sample before the break and the first after it.
        const double x = view.x(g.before - 0.5 + t.offset);
        // A break needs a sample on both sides and a mark inside the plot area.
        if (g.before <= 0 || g.before >= t.count || x < chart::Left || x > chart::Right)
            continue;
        canvas.Line(x, chart::Top, x, chart::Bottom, colour);
        canvas.Print(x + 60, chart::Top + 60, QStringLiteral("%1 s").arg(format0_0(g.seconds)), colour);
    }
}

} // namespace

std::vector<int32_t> recordingHoles(const RecordInfo &info)
{
    // Sensor and unread samples may interleave, so the joined list is sorted; a sample in both
    // lists appears twice.
    std::vector<int32_t> holes = info.sensorSamples;
    holes.insert(holes.end(), info.unreadSamples.begin(), info.unreadSamples.end());
    std::sort(holes.begin(), holes.end());
    return holes;
}

namespace {

// Multiples of step from from to to, with a tolerance of a millionth of a step. Example: 0.3 to
// 2.1 step 0.5 gives 0.5, 1.0, 1.5 and 2.0.
std::vector<double> linesWithin(double from, double to, double step)
{
    std::vector<double> at;
    const double eps = step * 1e-6;
    for (int64_t k = int64_t(std::ceil((from - eps) / step)); double(k) * step <= to + eps; ++k)
        at.push_back(double(k) * step);
    return at;
}

} // namespace

double niceAtLeast(double atLeast)
{
    // The power of ten at or below atLeast, which is first raised to 1e-9 so zero or negative
    // input still has a logarithm. Example: 37 gives decade 10, and 1, 2 fall short, so 50.
    const double decade = std::pow(10.0, std::floor(std::log10(std::max(atLeast, 1e-9))));
    for (double k : {1.0, 2.0, 5.0, 10.0})
        if (k * decade >= atLeast * (1 - 1e-9))
            return k * decade;
    return 10 * decade;
}

GridLines timeGrid(const ReportView &view)
{
    GridLines g;
    // Samples are 0.1 s apart. Example: 600 samples are 60 s, a tenth is 6, so the step is 10 s.
    const double seconds = view.span() * 0.1;
    // Never finer than a sample.
    g.step = std::max(0.1, niceAtLeast(seconds / 10));
    // Lines in seconds; drawReportFrame turns them back into samples by multiplying by 10.
    g.at = linesWithin(view.first * 0.1, (view.first + view.span()) * 0.1, g.step);
    return g;
}

GridLines valueGrid(const ReportView &view)
{
    GridLines g;
    // Example: 0 to 100 % gives a step of 10 and lines at 0, 10, ... 100.
    g.step = niceAtLeast((view.high - view.low) / 10);
    g.at = linesWithin(view.low, view.high, g.step);
    return g;
}

void drawReportFrame(ChartCanvas &canvas, const ReportView &view, const ReportChartColours &colours)
{
    canvas.Cls();
    const GridLines values = valueGrid(view), times = timeGrid(view);
    for (double v : values.at) {
        const double y = view.y(v);
        canvas.Line(chart::Left, y, chart::Right, y, colours.grid);
    }
    for (double t : times.at) {
        const double x = view.x(t * 10);
        canvas.Line(x, chart::Top, x, chart::Bottom, colours.grid);
    }
    // The plot area's edges, where no line of the grid falls on them.
    canvas.Line(chart::Left, chart::Top, chart::Right, chart::Top, colours.grid);
    canvas.Line(chart::Left, chart::Bottom, chart::Right, chart::Bottom, colours.grid);
    canvas.Line(chart::Left, chart::Top, chart::Left, chart::Bottom, colours.grid);
    canvas.Line(chart::Right, chart::Top, chart::Right, chart::Bottom, colours.grid);
    // Numbers as they always stood: a value's 250 units above its line, a time's 200 to the
    // left of its line, under the plot area. Multiples of the step, so no rounding shows.
    for (double v : values.at)
        canvas.Print(500, view.y(v) - 250, printedNumber(roundHalfEven(v / values.step) * values.step),
                     colours.axisNumbers);
    for (double t : times.at)
        canvas.Print(view.x(t * 10) - 200, chart::Bottom, printedNumber(roundHalfEven(t / times.step) * times.step),
                     colours.axisNumbers);
    canvas.Print(250, 5500, QStringLiteral("%"), colours.axisTitles);
    canvas.Print(6250, 11350, QStringLiteral("Time"), colours.axisTitles);
}

ReportView fullView(int32_t reportCount)
{
    // count samples span count - 1 intervals. Example: 101 samples span 100; 3 samples still span
    // ReportMinSpan, 10.
    const double across = std::max(double(std::max<int32_t>(reportCount, 0) - 1), ReportMinSpan);
    return {0, PlotWidth / across, 0, 100};
}

namespace {

ReportView withSpan(const ReportView &view, double first, double span)
{
    // Only the time axis changes; the values range is kept.
    ReportView v = view;
    v.first = first;
    v.unitsPerSample = PlotWidth / span;
    return v;
}

// The next span of the 1, 2, 5 sequence above or below `span`.
double nextUp(double span) { return niceAtLeast(span * (1 + 1e-6)); }
// Starts a decade below and climbs the sequence while the next value stays under span. Example: 50
// starts at 5, climbs to 10 and 20, stops since 50 is not below 50: 20.
double nextDown(double span)
{
    double below = niceAtLeast(span) / 10;
    while (nextUp(below) < span * (1 - 1e-6))
        below = nextUp(below);
    return below;
}

} // namespace

ReportView panView(const ReportView &view, double first, const ReportView &full)
{
    // The latest start that still fits the view's span in the full view, never before full.first.
    const double last = std::max(full.first, full.first + full.span() - view.span());
    ReportView v = view;
    // Panned views start on a whole sample. Example: full span 999 and view span 100 allow starts
    // 0 to 899.
    v.first = std::clamp(std::round(first), full.first, std::floor(last + 1e-6));
    return v;
}

ReportView zoomView(const ReportView &view, int steps, double x, const ReportView &full)
{
    double span = view.span();
    // Each step moves one place in the sequence. Example: span 100, two steps in, gives 50 then
    // 20.
    for (int k = 0; k < std::abs(steps); ++k)
        span = steps > 0 ? nextDown(span) : nextUp(span);
    span = std::max(span, ReportMinSpan);
    // Reaching the full span returns the full view's time axis, unanchored.
    if (span >= full.span() * (1 - 1e-9))
        return withSpan(view, full.first, full.span());
    // An unchanged span, as at the minimum, returns the view as it was, so rounding in panView
    // does not move it.
    if (std::fabs(span - view.span()) < 1e-9 * span)
        return view;
    const double at = std::clamp(x, chart::Left, chart::Right);
    const double anchor = view.sampleAt(at);
    const ReportView zoomed = withSpan(view, 0, span);
    // The start that keeps the anchor sample at x; panView then rounds it to a whole sample and
    // clamps it, so at the ends the anchor can move.
    return panView(zoomed, anchor - (at - chart::Left) / zoomed.unitsPerSample, full);
}

ReportView viewOf(double from, double to, const ReportView &full)
{
    // Example: samples 120 to 190 span 70, rounded up to 100, so the view shows 120 to 220 if the
    // full view allows.
    const double span = std::max(niceAtLeast(to - from), ReportMinSpan);
    if (span >= full.span() * (1 - 1e-9))
        return withSpan(full, full.first, full.span());
    return panView(withSpan(full, 0, span), from, full);
}

ReportView zoomValues(const ReportView &view, int steps, double y)
{
    double span = view.high - view.low;
    for (int k = 0; k < std::abs(steps); ++k)
        span = steps > 0 ? nextDown(span) : nextUp(span);
    ReportView v = view;
    // A range of 100 % or more resets to 0 to 100, not anchored.
    if (span >= 100 * (1 - 1e-9)) {
        v.low = 0;
        v.high = 100;
        return v;
    }
    span = std::max(span, ReportMinValues);
    const double anchor = view.valueAt(std::clamp(y, chart::Top, chart::Bottom));
    // The anchor keeps its share of the height. Example: 0 to 100, anchor 40, zoomed to 50: low 40
    // - 0.4 * 50 = 20, high 70.
    const double share = (anchor - view.low) / (view.high - view.low);
    v.low = anchor - share * span;
    v.high = v.low + span;
    return v;
}

ReportView valuesOf(const ReportView &view, double low, double high)
{
    // A tenth of the range above and below, as with the time axis.
    const double span = std::min(100.0, std::max(niceAtLeast((high - low) * 1.25), ReportMinValues));
    ReportView v = view;
    if (span >= 100) {
        v.low = 0;
        v.high = 100;
        return v;
    }
    // Centred on the middle of the range. Example: 30 to 60 gives 37.5, rounded to 50, so 20 to
    // 70.
    v.low = (low + high) / 2 - span / 2;
    v.high = v.low + span;
    return v;
}

void plotReport(ChartCanvas &canvas, const ReportView &view, const ReportTrace *traces, int ntraces, int columns,
                const ReportChartColours &colours)
{
    // The frame first, then each trace's break marks and lines, so later traces cover earlier
    // ones.
    drawReportFrame(canvas, view, colours);
    for (int k = 0; k < ntraces; ++k) {
        drawBreaks(canvas, view, traces[k], colours.breakMark);
        drawTrace(canvas, view, traces[k], columns);
    }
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
    // The plot step as a view: unit per sample equal to the step, so sample i lies at chart::Left
    // + step * i; a step below 1 counts as 1.
    return sampleIndexAt(x, ReportView{0, double(std::max<int32_t>(plotStep, 1)), 0, 100});
}

int32_t sampleIndexAt(float x, const ReportView &view)
{
    const double i = roundHalfEven(view.sampleAt(double(x)));
    // Left of the plot area gives -1, which reportSampleAt rejects.
    return int32_t(std::clamp(i, -1.0, double(Recording::Capacity)));
}

const RecSample *reportSampleAt(const Recording &r, int32_t i)
{
    if (i < 0 || i >= r.count())
        return nullptr;
    return &r.samples[size_t(i)];
}

QString positionText(float x, float y, int32_t plotStep)
{
    return positionText(x, y, ReportView{0, double(std::max<int32_t>(plotStep, 1)), 0, 100});
}

QString positionText(float x, float y, const ReportView &view)
{
    // Samples are 0.1 s apart, so dividing by 10 gives seconds.
    const float seconds = float(view.sampleAt(double(x)) / 10.0);
    const float percent = float(view.valueAt(double(y)));
    return format0_0(seconds) + QStringLiteral(", ") + format0_0(percent);
}

QString valueText(const RecSample &s)
{
    return QStringLiteral("SP=") + format0_0(s.SP) + QStringLiteral(", PV=") + format0_0(s.PV);
}

QString sampleText(const RecSample &s)
{
    // Positive when PV is below SP.
    const float error = s.SP - s.PV;
    return QStringLiteral("Input Signal: ") + format0_0(s.SP) + QStringLiteral("\r\nFeedback Signal: ")
        + format0_0(s.PV) + QStringLiteral("\r\nError: ") + format0_0(error);
}

float travelTime(float x1, float x2, int32_t plotStep)
{
    // A step's units per sample times 10 samples a second gives units per second. Example: step
    // 100, marks 3000 units apart: 3 s.
    return std::fabs(x1 - x2) / float(std::max<int32_t>(plotStep, 1) * 10);
}

QString travelCaption(bool up)
{
    return up ? QStringLiteral("Travel up:") : QStringLiteral("Travel down:");
}

QString travelReadout(bool up, TravelMark a, TravelMark b, double samplePeriodSeconds,
                      const std::pair<float, float> *stepSetPoints)
{
    // Marks are ordered in time so the seconds are positive and from and to follow the recording.
    if (b.sample < a.sample)
        std::swap(a, b);
    // Example: samples 100 and 131 at 0.1 s are 3.1 s apart.
    const double seconds = (b.sample - a.sample) * samplePeriodSeconds;
    // With a step's set points both the span shown and the direction checks use them in place of
    // the marks' values.
    const double from = stepSetPoints ? double(stepSetPoints->first) : a.value;
    const double to = stepSetPoints ? double(stepSetPoints->second) : b.value;
    const QString span = QStringLiteral("%1 \u2192 %2 %").arg(format0_0(from), format0_0(to));
    // A time up read from a fall (or down from a rise) is no travel time of either.
    if (to == from)
        return QStringLiteral("%1 the marked stretch is level (%2): not measured.").arg(travelCaption(up), span);
    if (up ? to < from : to > from)
        return QStringLiteral("%1 the marked stretch runs %2 (%3): not measured.")
            .arg(travelCaption(up), up ? QStringLiteral("down") : QStringLiteral("up"), span);
    return QStringLiteral("%1 %2: %3 s")
        .arg(stepSetPoints ? QStringLiteral("T86 of the step") : QStringLiteral("Travel"), span, format0_0(seconds));
}

CursorChange pressMark(Marks &marks, bool leftButton, float x, float y)
{
    // The mark positions stay as they were; only the flags are cleared.
    if (!leftButton) {
        marks.MarkPending = false;
        marks.MarkDone = false;
        return CursorChange::Hide;
    }
    // A first press sets mark 1, the next sets mark 2 and completes; a press after that starts
    // over at mark 1.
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
