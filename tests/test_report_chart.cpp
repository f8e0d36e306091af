// The report chart: the whole recording end to end, grids of 1, 2 or 5 times a power of ten,
// traces clipped to the plot and broken where the link was, zoom on both axes, and the
// measurement maths under the mouse.
#include "core/recording.h"
#include "report/report_chart.h"

#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

using namespace trellmar;

namespace {

struct Segment {
    double x1, y1, x2, y2;
    Rgb c;
};
struct Text {
    double x, y;
    QString text;
    Rgb c;
};

// Remembers what the chart draws.
class RecordingCanvas final : public ChartCanvas {
public:
    int clears = 0;
    std::vector<Segment> lines;
    std::vector<Text> texts;

    void Cls() override
    {
        ++clears;
        lines.clear();
        texts.clear();
    }
    void Line(double x1, double y1, double x2, double y2, Rgb c) override { lines.push_back({x1, y1, x2, y2, c}); }
    void Print(double x, double y, const QString &t, Rgb c) override { texts.push_back({x, y, t, c}); }

    std::vector<Segment> ofColour(Rgb c) const
    {
        std::vector<Segment> out;
        for (const Segment &s : lines)
            if (s.c == c)
                out.push_back(s);
        return out;
    }
};

std::vector<RecSample> flat(int n, float sp, float pv) { return std::vector<RecSample>(size_t(std::max(n, 1)), {sp, pv}); }

} // namespace

// Every segment of a colour lies in the plot area, its edges included.
bool allInside(const std::vector<Segment> &segments)
{
    for (const Segment &g : segments)
        for (double x : {g.x1, g.x2})
            if (x < chart::Left - 1e-9 || x > chart::Right + 1e-9)
                return false;
    for (const Segment &g : segments)
        for (double y : {g.y1, g.y2})
            if (y < chart::Top - 1e-9 || y > chart::Bottom + 1e-9)
                return false;
    return true;
}

QStringList textsOf(const RecordingCanvas &canvas)
{
    QStringList out;
    for (const Text &t : canvas.texts)
        out << t.text;
    return out;
}

class TestReportChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepClasses_data();
    void stepClasses();
    void wholeRecordingEndToEnd_data();
    void wholeRecordingEndToEnd();
    void gridOfNiceSteps_data();
    void gridOfNiceSteps();
    void tracesClippedToThePlot();
    void noTraceForNoneOrOneSample();
    void breaksInTheLinkBreakTheTraces();

    void longRecordingDrawnWholeByColumns();
    void zoomedViewDrawsItsSamples();
    void zoomKeepsTheSampleUnderThePointer();
    void panAndViewOfStayWithinTheRecording();
    void valuesZoomAroundThePointer();
    void valuesOfAStep();
    void comparisonDrawnShiftedInItsColours();
    void readoutsThroughAView();

    void insideIsStrict_data();
    void insideIsStrict();
    void sampleIndexUnderX_data();
    void sampleIndexUnderX();
    void sampleOnlyWithinTheFile();
    void readoutTexts();
    void travelTime_data();
    void travelTime();
    void travelReadouts_data();
    void travelReadouts();
    void marks();
};

void TestReportChart::stepClasses_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("points");
    QTest::newRow("0") << 0 << 100 << 0;
    QTest::newRow("1") << 1 << 100 << 1;
    QTest::newRow("100") << 100 << 100 << 100;
    QTest::newRow("101") << 101 << 10 << 101;
    QTest::newRow("1000") << 1000 << 10 << 1000;
    QTest::newRow("1001") << 1001 << 2 << 1001;
    QTest::newRow("5000") << 5000 << 2 << 5000;
    QTest::newRow("5001") << 5001 << 1 << 5001;
    QTest::newRow("10000") << 10000 << 1 << 10000;
    QTest::newRow("10001") << 10001 << 1 << 10001;
    QTest::newRow("75001") << 75001 << 1 << 75001;
}

void TestReportChart::stepClasses()
{
    QFETCH(int, count);
    QFETCH(int, step);
    QFETCH(int, points);
    QCOMPARE(plotClass(count), (PlotClass{step, points}));
}

void TestReportChart::wholeRecordingEndToEnd_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("2 samples") << 2;
    QTest::newRow("a 15 s step test") << 151;
    QTest::newRow("101") << 101;
    QTest::newRow("1001") << 1001;
    QTest::newRow("10000") << 10000;
    QTest::newRow("12345") << 12345;
    QTest::newRow("75001") << 75001;
}

void TestReportChart::wholeRecordingEndToEnd()
{
    QFETCH(int, count);
    std::vector<RecSample> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        s[size_t(i)] = {float(i % 1000) / 10.0f, 50.0f};
    const ReportView v = fullView(count);
    QCOMPARE(v.first, 0.0);
    QCOMPARE(v.low, 0.0);
    QCOMPARE(v.high, 100.0);
    if (count > ReportMinSpan) {
        // The first sample on the left edge, the last on the right.
        QCOMPARE(v.x(0), chart::Left);
        QVERIFY(std::fabs(v.x(count - 1) - chart::Right) < 1e-6);
    }
    RecordingCanvas canvas;
    plotReport(canvas, s.data(), count);
    QCOMPARE(canvas.clears, 1);
    const auto pv = canvas.ofColour(ReportColour::PVTrace);
    QVERIFY(!pv.empty());
    double left = 1e9, right = -1e9;
    for (const Segment &g : pv) {
        left = std::min({left, g.x1, g.x2});
        right = std::max({right, g.x1, g.x2});
    }
    // A recording shorter than a second shows a second; every longer one fills the width, to
    // a pixel column of a thousand where it is drawn by columns.
    const double column = count > ReportMaxPoints ? 10.0 : 1e-6;
    const double reach = count > ReportMinSpan ? chart::Right : v.x(count - 1);
    QVERIFY2(std::fabs(left - chart::Left) <= column, qPrintable(QString::number(left)));
    QVERIFY2(std::fabs(right - reach) <= column, qPrintable(QString::number(right)));
    QVERIFY(allInside(pv));
}

void TestReportChart::gridOfNiceSteps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("step");       // seconds from one vertical line to the next
    QTest::addColumn<QStringList>("times"); // the labels under them
    QTest::newRow("15 s") << 151 << 2.0
                          << QStringList{" 0", " 2", " 4", " 6", " 8", " 10", " 12", " 14"};
    QTest::newRow("4.9 s") << 50 << 0.5
                           << QStringList{" 0", " 0.5", " 1", " 1.5", " 2", " 2.5", " 3", " 3.5", " 4", " 4.5"};
    QTest::newRow("1 s") << 11 << 0.1
                         << QStringList{" 0", " 0.1", " 0.2", " 0.3", " 0.4", " 0.5", " 0.6", " 0.7", " 0.8", " 0.9",
                                        " 1"};
    QTest::newRow("100 s") << 1001 << 10.0
                           << QStringList{" 0", " 10", " 20", " 30", " 40", " 50", " 60", " 70", " 80", " 90", " 100"};
    QTest::newRow("2 h 5 min") << 75001 << 1000.0
                               << QStringList{" 0", " 1000", " 2000", " 3000", " 4000", " 5000", " 6000", " 7000"};
}

void TestReportChart::gridOfNiceSteps()
{
    QFETCH(int, count);
    QFETCH(double, step);
    QFETCH(QStringList, times);
    const ReportView v = fullView(count);
    QCOMPARE(timeGrid(v).step, step);
    QCOMPARE(valueGrid(v).step, 10.0);
    RecordingCanvas canvas;
    drawReportFrame(canvas, v);
    const auto grid = canvas.ofColour(ReportColour::Grid);
    // Eleven value lines, one a time label, and the plot area's four edges.
    QCOMPARE(int(grid.size()), 11 + int(times.size()) + 4);
    for (int i = 0; i <= 10; ++i) {
        const Segment &h = grid[size_t(i)];
        QCOMPARE(h.y1, 11000.0 - 1000 * i);
        QCOMPARE(h.y2, h.y1);
        QCOMPARE(h.x1, chart::Left);
        QCOMPARE(h.x2, chart::Right);
    }
    for (int i = 0; i < times.size(); ++i) {
        const Segment &l = grid[size_t(11 + i)];
        QVERIFY(std::fabs(l.x1 - v.x(i * step * 10)) < 1e-6);
        QCOMPARE(l.x2, l.x1);
        QCOMPARE(l.y1, chart::Top);
        QCOMPARE(l.y2, chart::Bottom);
    }
    // The values where they always stood; the times under their lines.
    QCOMPARE(int(canvas.texts.size()), 11 + int(times.size()) + 2);
    for (int i = 0; i <= 10; ++i) {
        const Text &value = canvas.texts[size_t(i)];
        QCOMPARE(value.x, 500.0);
        QCOMPARE(value.y, 10750.0 - 1000 * i);
        QCOMPARE(value.text, QStringLiteral(" %1").arg(10 * i));
        QCOMPARE(value.c, ReportColour::AxisNumbers);
    }
    for (int i = 0; i < times.size(); ++i) {
        const Text &time = canvas.texts[size_t(11 + i)];
        QVERIFY(std::fabs(time.x - (grid[size_t(11 + i)].x1 - 200)) < 1e-6);
        QCOMPARE(time.y, chart::Bottom);
        QCOMPARE(time.text, times[i]);
        QCOMPARE(time.c, ReportColour::AxisNumbers);
    }
    const Text &percent = canvas.texts[canvas.texts.size() - 2];
    QCOMPARE(percent.text, QStringLiteral("%"));
    QCOMPARE(percent.x, 250.0);
    QCOMPARE(percent.y, 5500.0);
    QCOMPARE(percent.c, ReportColour::AxisTitles);
    QCOMPARE(canvas.texts.back().text, QStringLiteral("Time"));
    QCOMPARE(canvas.texts.back().x, 6250.0);
    QCOMPARE(canvas.texts.back().y, 11350.0);
}

void TestReportChart::tracesClippedToThePlot()
{
    // Values past 0 and 100 % and a zoomed view: nothing is drawn outside the plot area, and
    // a segment that leaves it is cut at its edge.
    std::vector<RecSample> s(400);
    for (int i = 0; i < 400; ++i)
        s[size_t(i)] = {i % 50 < 25 ? 105.0f : -5.0f, float(40 + i % 20)};
    const ReportTrace trace{s.data(), 400};
    for (const ReportView &v : {fullView(400), ReportView{137, 10000.0 / 45, 20, 70}}) {
        RecordingCanvas canvas;
        plotReport(canvas, v, &trace, 1, 714);
        const auto sp = canvas.ofColour(ReportColour::SPTrace);
        const auto pv = canvas.ofColour(ReportColour::PVTrace);
        QVERIFY(!sp.empty() && !pv.empty());
        QVERIFY(allInside(sp));
        QVERIFY(allInside(pv));
        bool atTop = false, atRight = false;
        for (const Segment &g : sp)
            atTop = atTop || g.y1 == chart::Top || g.y2 == chart::Top;
        for (const Segment &g : pv)
            atRight = atRight || std::fabs(std::max(g.x1, g.x2) - chart::Right) < 1e-6;
        QVERIFY(atTop);   // 105 % cut at the top edge
        QVERIFY(atRight); // the trace reaches the right edge
    }
    // A segment wholly inside is drawn as it is.
    const std::vector<RecSample> two{{45.3f, 20}, {60, 30}};
    RecordingCanvas canvas;
    plotReport(canvas, two.data(), 2);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    QCOMPARE(sp.size(), size_t(1));
    QCOMPARE(sp[0].y1, double(11000.0f - 100.0f * 45.3f));
    QCOMPARE(sp[0].y2, chart::y(60));
}

void TestReportChart::noTraceForNoneOrOneSample()
{
    for (int count : {0, 1}) {
        const auto s = flat(count, 50, 50);
        RecordingCanvas canvas;
        const PlotClass pc = plotReport(canvas, s.data(), count);
        QCOMPARE(pc.PlotPoints, count);
        QCOMPARE(canvas.ofColour(ReportColour::SPTrace).size(), size_t(0));
        QCOMPARE(canvas.ofColour(ReportColour::PVTrace).size(), size_t(0));
        QVERIFY(canvas.ofColour(ReportColour::Grid).size() > size_t(11));
    }
}

void TestReportChart::breaksInTheLinkBreakTheTraces()
{
    std::vector<RecSample> s(300, RecSample{40, 60});
    const std::vector<RecordGap> gaps{{100, 3.5}, {250, 12}};
    for (int count : {300, 20000}) {
        std::vector<RecSample> long_(size_t(count), RecSample{40, 60});
        const std::vector<RecordGap> g = count == 300 ? gaps : std::vector<RecordGap>{{10000, 61.5}};
        const ReportTrace trace{long_.data(), count, 0, ReportColour::SPTrace, ReportColour::PVTrace, &g};
        const ReportView v = fullView(count);
        RecordingCanvas canvas;
        plotReport(canvas, v, &trace, 1, 714);
        // No segment of either trace crosses a break.
        for (Rgb c : {ReportColour::SPTrace, ReportColour::PVTrace})
            for (const Segment &seg : canvas.ofColour(c))
                for (const RecordGap &gap : g) {
                    const double x = v.x(gap.before - 0.5);
                    QVERIFY2(!(std::min(seg.x1, seg.x2) < x && std::max(seg.x1, seg.x2) > x),
                             qPrintable(QString::number(x)));
                }
        // Each break is marked across the plot area, with how long the link was down.
        const auto marks = canvas.ofColour(ReportColour::Break);
        QCOMPARE(marks.size(), g.size());
        for (size_t k = 0; k < g.size(); ++k) {
            QVERIFY(std::fabs(marks[k].x1 - v.x(g[k].before - 0.5)) < 1e-6);
            QCOMPARE(marks[k].y1, chart::Top);
            QCOMPARE(marks[k].y2, chart::Bottom);
        }
        const QStringList texts = textsOf(canvas);
        for (const RecordGap &gap : g)
            QVERIFY(texts.contains(QStringLiteral("%1 s").arg(gap.seconds, 0, 'f', 1)));
    }
}

void TestReportChart::longRecordingDrawnWholeByColumns()
{
    // 75001 samples at 20 %, one sample of 95 % SP near the end: the spike has to show.
    std::vector<RecSample> s(size_t(Recording::Capacity), RecSample{20, 30});
    s[70000].SP = 95;
    const ReportView v = fullView(Recording::Capacity);
    const ReportTrace trace{s.data(), Recording::Capacity};
    RecordingCanvas canvas;
    const int columns = 714;
    plotReport(canvas, v, &trace, 1, columns);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    const auto pv = canvas.ofColour(ReportColour::PVTrace);
    // Four points a column at most, over the whole width.
    QVERIFY(sp.size() < size_t(4 * columns));
    QVERIFY(sp.size() > size_t(2 * columns));
    QCOMPARE(pv.size(), sp.size());
    double left = 1e9, right = -1e9, top = 1e9;
    double spikeX = 0;
    for (const Segment &g : sp) {
        left = std::min({left, g.x1, g.x2});
        right = std::max({right, g.x1, g.x2});
        if (std::min(g.y1, g.y2) < top) {
            top = std::min(g.y1, g.y2);
            spikeX = g.x1;
        }
    }
    const double column = 10000.0 / columns;
    QVERIFY(left >= chart::Left && left < chart::Left + column);
    QVERIFY(right <= chart::Right && right > chart::Right - column);
    QCOMPARE(top, chart::y(95));
    QVERIFY(std::fabs(spikeX - v.x(70000)) < column);
    for (const Segment &g : pv)
        QCOMPARE(g.y1, chart::y(30));
}

void TestReportChart::zoomedViewDrawsItsSamples()
{
    // Samples 400 to 500 of 1000: 100 units a sample, every sample a segment, and the ones
    // either side cut at the edges.
    std::vector<RecSample> s(1000);
    for (int i = 0; i < 1000; ++i)
        s[size_t(i)] = {float(i % 100), 50};
    const ReportView v{400, 100, 0, 100};
    const ReportTrace trace{s.data(), 1000};
    RecordingCanvas canvas;
    plotReport(canvas, v, &trace, 1, 714);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    // From sample 399 (cut at the left edge) to 501 (cut at the right).
    QCOMPARE(sp.front().x1, chart::Left);
    QCOMPARE(sp.front().y1, chart::y(0)); // sample 400
    QCOMPARE(sp.back().x2, chart::Right);
    QVERIFY(allInside(sp));
    // Its own time labels, each second from 40 s to 50 s.
    QCOMPARE(timeGrid(v).step, 1.0);
    const QStringList texts = textsOf(canvas);
    QCOMPARE(texts.mid(11, 11),
             (QStringList{" 40", " 41", " 42", " 43", " 44", " 45", " 46", " 47", " 48", " 49", " 50"}));
    // 5 s across from 12.3 s: every half second, from 12.5 s.
    QCOMPARE(timeGrid(ReportView{123, 200, 0, 100}).at.front(), 12.5);
}

void TestReportChart::zoomKeepsTheSampleUnderThePointer()
{
    const ReportView full = fullView(1000); // 999 samples across
    QVERIFY(std::fabs(full.span() - 999) < 1e-9);
    ReportView v = full;
    // Inward in steps of 1, 2, 5, to a second across; the pointer's sample stays put.
    QList<double> spans;
    for (int k = 0; k < 8; ++k) {
        const double before = v.sampleAt(6000);
        v = zoomView(v, 1, 6000, full);
        spans << v.span();
        QVERIFY(std::fabs(v.sampleAt(6000) - before) <= 0.5);
        QCOMPARE(v.first, std::round(v.first));
    }
    QCOMPARE(spans, (QList<double>{500, 200, 100, 50, 20, 10, 10, 10}));
    // Outward in one go: back to the whole recording, exactly.
    QCOMPARE(zoomView(v, -7, 6000, full), full);
    QCOMPARE(zoomView(full, -1, 6000, full), full);
    // Near the start the view does not leave the recording: sample 50 cannot stay put.
    const ReportView left = zoomView(ReportView{0, 100, 0, 100}, -1, 6000, full);
    QCOMPARE(left.span(), 200.0);
    QCOMPARE(left.first, 0.0);
    // The value axis is left as it was.
    const ReportView tall{0, 100, 40, 60};
    QCOMPARE(zoomView(tall, -1, 6000, full).low, 40.0);
}

void TestReportChart::panAndViewOfStayWithinTheRecording()
{
    const ReportView full = fullView(1000);
    const ReportView v{300, 1000.0 / 20, 0, 100}; // 200 samples across
    QCOMPARE(panView(v, -50, full).first, 0.0);
    QCOMPARE(panView(v, 5000, full).first, 799.0); // the last sample on the right edge
    QCOMPARE(panView(v, 123.4, full).first, 123.0);
    QCOMPARE(panView(full, 300, full), full);

    // The view of a stretch: the stretch whole, 1, 2 or 5 times a power of ten samples.
    const ReportView of = viewOf(140, 310, full);
    QCOMPARE(of.span(), 200.0);
    QCOMPARE(of.first, 140.0);
    QVERIFY(of.first + of.span() >= 310);
    QCOMPARE(viewOf(0, 2000, full), full);
    QCOMPARE(viewOf(500, 501, full).span(), 10.0); // never under 1 s across
    // A stretch at the end of the data: the view ends where the data does, not after it.
    const ReportView end = viewOf(900, 1050, full);
    QCOMPARE(end.first + end.span(), 999.0);
    QVERIFY(end.first <= 900);
    const ReportView start = viewOf(-30, 60, full);
    QCOMPARE(start.first, 0.0);
}

void TestReportChart::valuesZoomAroundThePointer()
{
    const ReportView full = fullView(1000);
    ReportView v = full;
    const double y = chart::y(30); // the pointer on 30 %
    QList<double> spans;
    for (int k = 0; k < 9; ++k) {
        v = zoomValues(v, 1, y);
        spans << v.high - v.low;
        QVERIFY(std::fabs(v.valueAt(y) - 30) < 1e-9);
        QCOMPARE(v.first, full.first); // time stays
    }
    QCOMPARE(spans, (QList<double>{50, 20, 10, 5, 2, 1, 0.5, 0.5, 0.5}));
    // The grid follows: a tenth of a percent apart at 1 % high.
    QCOMPARE(valueGrid(ReportView{0, 1, 49.5, 50.5}).step, 0.1);
    QCOMPARE(valueGrid(ReportView{0, 1, 49.5, 50.5}).at.size(), size_t(11));
    // Out past 100 %: 0 to 100 %, exactly.
    const ReportView back = zoomValues(v, -20, y);
    QCOMPARE(back.low, 0.0);
    QCOMPARE(back.high, 100.0);
    // Drawn where the view says: 30 % at the pointer, whatever the zoom.
    const std::vector<RecSample> s(100, RecSample{30, 30.2f});
    const ReportTrace trace{s.data(), 100};
    RecordingCanvas canvas;
    plotReport(canvas, v, &trace, 1, 714);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    QVERIFY(!sp.empty());
    QVERIFY(std::fabs(sp.front().y1 - y) < 1e-3);
    const auto pv = canvas.ofColour(ReportColour::PVTrace);
    QVERIFY(std::fabs(pv.front().y1 - (y - 0.2f * 10000 / 0.5)) < 1);
}

void TestReportChart::valuesOfAStep()
{
    const ReportView full = fullView(1000);
    // A 1 % step fills the height, with room above and below.
    const ReportView one = valuesOf(full, 50, 51);
    QCOMPARE(one.high - one.low, 2.0);
    QVERIFY(one.low < 50 && one.high > 51);
    QCOMPARE(one.first, full.first);
    // A large one: 0 to 100 % at the most.
    const ReportView big = valuesOf(full, 5, 95);
    QCOMPARE(big.low, 0.0);
    QCOMPARE(big.high, 100.0);
    QCOMPARE(valuesOf(full, 40, 40).high - valuesOf(full, 40, 40).low, ReportMinValues);
}

void TestReportChart::comparisonDrawnShiftedInItsColours()
{
    const std::vector<RecSample> a(101, RecSample{10, 20});
    const std::vector<RecSample> b(101, RecSample{60, 70});
    const ReportTrace traces[2] = {{a.data(), 101},
                                   {b.data(), 101, 25, ReportColour::CompareSP, ReportColour::ComparePV}};
    RecordingCanvas canvas;
    const ReportView v = fullView(101); // 100 units a sample
    plotReport(canvas, v, traces, 2, 714);
    QCOMPARE(canvas.ofColour(ReportColour::SPTrace).size(), size_t(100));
    const auto csp = canvas.ofColour(ReportColour::CompareSP);
    const auto cpv = canvas.ofColour(ReportColour::ComparePV);
    // Shifted by 25 samples, its end cut where the view ends (sample 75 at x = 11000).
    QCOMPARE(csp.front().x1, 1000.0 + 100 * 25);
    QCOMPARE(csp.back().x2, 11000.0);
    QVERIFY(allInside(csp));
    QCOMPARE(csp.front().y1, chart::y(60));
    QCOMPARE(cpv.front().y1, chart::y(70));
    QVERIFY(!(ReportColour::CompareSP == ReportColour::SPTrace));
}

void TestReportChart::readoutsThroughAView()
{
    const ReportView v{500, 1000.0 / 5, 0, 100}; // 50 samples from sample 500
    QCOMPARE(positionText(1000 + 200 * 12.4f, 7000, v), QStringLiteral("51.2, 40.0"));
    // The level under the pointer through the value axis, zoomed too.
    QCOMPARE(positionText(1000, 6000, ReportView{500, 200, 49, 51}), QStringLiteral("50.0, 50.0"));
    QCOMPARE(positionText(1000, 1000.5f, ReportView{500, 200, 49, 51}), QStringLiteral("50.0, 51.0"));
    QCOMPARE(sampleIndexAt(1000 + 200 * 12, v), 512);
    QCOMPARE(sampleIndexAt(1000 + 200 * 12 + 100, v), 512); // half way: to the even one
    QCOMPARE(sampleIndexAt(1000 + 200 * 13 + 100, v), 514);
}

void TestReportChart::insideIsStrict_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<bool>("inside");
    QTest::newRow("centre") << 6000.0f << 6000.0f << true;
    QTest::newRow("left edge") << 1000.0f << 6000.0f << false;
    QTest::newRow("right edge") << 11000.0f << 6000.0f << false;
    QTest::newRow("top edge") << 6000.0f << 1000.0f << false;
    QTest::newRow("bottom edge") << 6000.0f << 11000.0f << false;
    QTest::newRow("just inside") << 1000.5f << 10999.5f << true;
    QTest::newRow("axis labels") << 500.0f << 6000.0f << false;
}

void TestReportChart::insideIsStrict()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(bool, inside);
    QCOMPARE(insidePlot(x, y), inside);
}

void TestReportChart::sampleIndexUnderX_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("index");
    QTest::newRow("step 100 at 6000") << 6000.0f << 100 << 50;
    QTest::newRow("half to even, down") << 1050.0f << 100 << 0;
    QTest::newRow("half to even, up") << 1150.0f << 100 << 2;
    QTest::newRow("half to even, 2.5") << 1250.0f << 100 << 2;
    QTest::newRow("just past half") << 1051.0f << 100 << 1;
    QTest::newRow("step 10") << 2250.0f << 10 << 125;
    QTest::newRow("step 2") << 1003.0f << 2 << 2;
    QTest::newRow("step 1, far right") << 10999.6f << 1 << 10000;
}

void TestReportChart::sampleIndexUnderX()
{
    QFETCH(float, x);
    QFETCH(int, step);
    QFETCH(int, index);
    QCOMPARE(sampleIndexAt(x, step), index);
}

void TestReportChart::sampleOnlyWithinTheFile()
{
    Recording m;
    m.samples = {{0, 0}, {0, 0}, {1, 2}};
    QCOMPARE(reportSampleAt(m, 2), &m.samples[2]);
    QCOMPARE(reportSampleAt(m, 3), nullptr);
    QCOMPARE(reportSampleAt(m, -1), nullptr);
    m.samples.resize(size_t(Recording::Capacity));
    QVERIFY(reportSampleAt(m, Recording::Capacity - 1));
    QCOMPARE(reportSampleAt(m, Recording::Capacity), nullptr);
}

void TestReportChart::readoutTexts()
{
    QCOMPARE(positionText(2250, 7000, 10), QStringLiteral("12.5, 40.0"));
    QCOMPARE(positionText(6000, 6000, 100), QStringLiteral("5.0, 50.0"));
    QCOMPARE(positionText(1001, 10999, 1), QStringLiteral("0.1, 0.0"));
    QCOMPARE(valueText({45.0f, 44.2f}), QStringLiteral("SP=45.0, PV=44.2"));
    QCOMPARE(valueText({100.0f, 0.0f}), QStringLiteral("SP=100.0, PV=0.0"));
    QCOMPARE(sampleText({45.3f, 44.9f}),
             QStringLiteral("Input Signal: 45.3\r\nFeedback Signal: 44.9\r\nError: 0.4"));
    QCOMPARE(sampleText({10.0f, 62.5f}),
             QStringLiteral("Input Signal: 10.0\r\nFeedback Signal: 62.5\r\nError: -52.5"));
}

void TestReportChart::travelTime_data()
{
    QTest::addColumn<float>("x1");
    QTest::addColumn<float>("x2");
    QTest::addColumn<int>("step");
    QTest::addColumn<float>("seconds");
    QTest::newRow("example, step 10") << 1500.0f << 3500.0f << 10 << 20.0f;
    QTest::newRow("reverse order") << 3500.0f << 1500.0f << 10 << 20.0f;
    QTest::newRow("step 100") << 2000.0f << 2500.0f << 100 << 0.5f;
    QTest::newRow("step 1, whole width") << 1001.0f << 10999.0f << 1 << 999.8f;
    QTest::newRow("same place") << 4000.0f << 4000.0f << 2 << 0.0f;
}

void TestReportChart::travelTime()
{
    QFETCH(float, x1);
    QFETCH(float, x2);
    QFETCH(int, step);
    QFETCH(float, seconds);
    const float t = trellmar::travelTime(x1, x2, step);
    QVERIFY(t >= 0);
    QCOMPARE(t, seconds);
}

// A travel time says the span it measures, and refuses a stretch that runs the other way.
void TestReportChart::travelReadouts_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<double>("fromValue");
    QTest::addColumn<double>("toValue");
    QTest::addColumn<bool>("onStep");
    QTest::addColumn<QString>("said");
    QTest::newRow("up over 30 to 60") << true << 30.0 << 60.0 << false << "Travel 30.0 \u2192 60.0 %: 3.1 s";
    QTest::newRow("down over 60 to 30") << false << 60.0 << 30.0 << false << "Travel 60.0 \u2192 30.0 %: 3.1 s";
    QTest::newRow("up on a fall") << true << 60.0 << 30.0 << false
                                  << "Travel up: the marked stretch runs down (60.0 \u2192 30.0 %): not measured.";
    QTest::newRow("down on a rise") << false << 30.0 << 60.0 << false
                                    << "Travel down: the marked stretch runs up (30.0 \u2192 60.0 %): not measured.";
    QTest::newRow("level") << true << 45.0 << 45.0 << false
                           << "Travel up: the marked stretch is level (45.0 \u2192 45.0 %): not measured.";
    QTest::newRow("a step's T86") << true << 30.4 << 56.0 << true << "T86 of the step 30.0 \u2192 60.0 %: 3.1 s";
}

void TestReportChart::travelReadouts()
{
    QFETCH(bool, up);
    QFETCH(double, fromValue);
    QFETCH(double, toValue);
    QFETCH(bool, onStep);
    QFETCH(QString, said);
    const std::pair<float, float> step{30.0f, 60.0f};
    // The marks in either order: the earlier one is where the stretch starts.
    QCOMPARE(travelReadout(up, {100, fromValue}, {131, toValue}, 0.1, onStep ? &step : nullptr), said);
    QCOMPARE(travelReadout(up, {131, toValue}, {100, fromValue}, 0.1, onStep ? &step : nullptr), said);
}

void TestReportChart::marks()
{
    Marks mk;
    QCOMPARE(pressMark(mk, true, 1500, 9000), CursorChange::StartAt);
    QVERIFY(mk.MarkPending && !mk.MarkDone);
    QCOMPARE(mk.MarkX1, 1500.0f);
    QCOMPARE(mk.MarkY1, 9000.0f);

    QCOMPARE(pressMark(mk, true, 3500, 2000), CursorChange::Keep);
    QVERIFY(!mk.MarkPending && mk.MarkDone);
    QCOMPARE(mk.MarkX2, 3500.0f);
    QCOMPARE(mk.MarkY2, 2000.0f);

    // A third left click starts a new measurement.
    QCOMPARE(pressMark(mk, true, 5000, 5000), CursorChange::StartAt);
    QVERIFY(mk.MarkPending && !mk.MarkDone);
    QCOMPARE(mk.MarkX1, 5000.0f);

    // Another button cancels from any state.
    QCOMPARE(pressMark(mk, false, 6000, 6000), CursorChange::Hide);
    QVERIFY(!mk.MarkPending && !mk.MarkDone);
    pressMark(mk, true, 1, 1);
    pressMark(mk, true, 2, 2);
    QCOMPARE(pressMark(mk, false, 6000, 6000), CursorChange::Hide);
    QVERIFY(!mk.MarkPending && !mk.MarkDone);
}

QTEST_GUILESS_MAIN(TestReportChart)
#include "test_report_chart.moc"
