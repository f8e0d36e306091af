// The report chart's step classes and traces, and the measurement maths under the mouse.
#include "core/mod_main.h"
#include "report/report_chart.h"

#include <QTest>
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

class TestReportChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepClasses_data();
    void stepClasses();
    void tracesEndAtTheClassBoundaries_data();
    void tracesEndAtTheClassBoundaries();
    void gridAndLabels_data();
    void gridAndLabels();
    void valuesAreNotClamped();
    void noTraceForNoneOrOneSample();

    void fullViewOfLongRecordings_data();
    void fullViewOfLongRecordings();
    void longRecordingDrawnWholeByColumns();
    void zoomedViewDrawsItsSamples();
    void zoomKeepsTheSampleUnderThePointer();
    void panAndViewOfStayWithinTheRecording();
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
    // Past 10000 every sample is drawn; the step is fractional then (see fullView).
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

void TestReportChart::tracesEndAtTheClassBoundaries_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("segments");
    QTest::addColumn<double>("lastX");
    QTest::newRow("100: sample 99 at 10900") << 100 << 99 << 10900.0;
    QTest::newRow("101: sample 100 at 2000") << 101 << 100 << 2000.0;
    QTest::newRow("150 cover 1500 units") << 150 << 149 << 2490.0;
    QTest::newRow("1000 fill the width") << 1000 << 999 << 10990.0;
    QTest::newRow("1001 restart at step 2") << 1001 << 1000 << 3000.0;
    QTest::newRow("5001 at step 1") << 5001 << 5000 << 6000.0;
    QTest::newRow("10000 at step 1") << 10000 << 9999 << 10999.0;
}

void TestReportChart::tracesEndAtTheClassBoundaries()
{
    QFETCH(int, count);
    QFETCH(int, segments);
    QFETCH(double, lastX);
    std::vector<RecSample> s{size_t(count), RecSample{}};
    for (int i = 0; i < count; ++i)
        s[size_t(i)] = {float(i % 1000) / 10.0f, 50.0f};
    RecordingCanvas canvas;
    const PlotClass pc = plotReport(canvas, s.data(), count);
    QCOMPARE(canvas.clears, 1);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    const auto pv = canvas.ofColour(ReportColour::PVTrace);
    QCOMPARE(int(sp.size()), segments);
    QCOMPARE(int(pv.size()), segments);
    QCOMPARE(sp.front().x1, 1000.0);
    QCOMPARE(sp.back().x2, lastX);
    QCOMPARE(pv.back().x2, lastX);
    // The last segment ends on the last drawn sample.
    const int last = pc.PlotPoints - 1;
    QCOMPARE(sp.back().y2, double(11000.0f - 100.0f * s[size_t(last)].SP));
    QCOMPARE(pv.back().y2, 6000.0);
}

void TestReportChart::gridAndLabels_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("timeLabels");
    QTest::newRow("step 100") << 50 << QStringList{" 0", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", " 10"};
    QTest::newRow("step 10") << 500 << QStringList{" 0", " 10", " 20", " 30", " 40", " 50", " 60", " 70", " 80", " 90", " 100"};
    QTest::newRow("step 2") << 2000
                            << QStringList{" 0", " 50", " 100", " 150", " 200", " 250", " 300", " 350", " 400", " 450", " 500"};
    QTest::newRow("step 1") << 10000
                            << QStringList{" 0", " 100", " 200", " 300", " 400", " 500", " 600", " 700", " 800", " 900", " 1000"};
    QTest::newRow("20000: 200 s a cell") << 20000
                            << QStringList{" 0", " 200", " 400", " 600", " 800", " 1000", " 1200", " 1400", " 1600", " 1800", " 2000"};
    QTest::newRow("75001: 1000 s a cell") << 75001
                            << QStringList{" 0", " 1000", " 2000", " 3000", " 4000", " 5000", " 6000", " 7000", " 8000", " 9000", " 10000"};
}

void TestReportChart::gridAndLabels()
{
    QFETCH(int, count);
    QFETCH(QStringList, timeLabels);
    const auto s = flat(count, 10, 20);
    RecordingCanvas canvas;
    plotReport(canvas, s.data(), count);

    const auto grid = canvas.ofColour(ReportColour::Grid);
    QCOMPARE(int(grid.size()), 22);
    for (int i = 0; i <= 10; ++i) {
        const Segment &h = grid[size_t(2 * i)];
        const Segment &v = grid[size_t(2 * i + 1)];
        QCOMPARE(h.y1, 1000.0 + 1000 * i);
        QCOMPARE(h.y2, h.y1);
        QCOMPARE(h.x1, 1000.0);
        QCOMPARE(h.x2, 11000.0);
        QCOMPARE(v.x1, 1000.0 + 1000 * i);
        QCOMPARE(v.x2, v.x1);
        QCOMPARE(v.y1, 1000.0);
        QCOMPARE(v.y2, 11000.0);
    }

    QCOMPARE(int(canvas.texts.size()), 24);
    for (int i = 0; i <= 10; ++i) {
        const Text &value = canvas.texts[size_t(i)];
        QCOMPARE(value.x, 500.0);
        QCOMPARE(value.y, 10750.0 - 1000 * i);
        QCOMPARE(value.text, QStringLiteral(" %1").arg(10 * i));
        QCOMPARE(value.c, ReportColour::AxisNumbers);
        const Text &time = canvas.texts[size_t(11 + i)];
        QCOMPARE(time.x, 800.0 + 1000 * i);
        QCOMPARE(time.y, 11000.0);
        QCOMPARE(time.text, timeLabels[i]);
        QCOMPARE(time.c, ReportColour::AxisNumbers);
    }
    QCOMPARE(canvas.texts[22].text, QStringLiteral("%"));
    QCOMPARE(canvas.texts[22].x, 250.0);
    QCOMPARE(canvas.texts[22].y, 5500.0);
    QCOMPARE(canvas.texts[22].c, ReportColour::AxisTitles);
    QCOMPARE(canvas.texts[23].text, QStringLiteral("Time"));
    QCOMPARE(canvas.texts[23].x, 6250.0);
    QCOMPARE(canvas.texts[23].y, 11350.0);
}

void TestReportChart::valuesAreNotClamped()
{
    const std::vector<RecSample> s{{105.0f, -5.0f}, {45.3f, 0.0f}};
    RecordingCanvas canvas;
    plotReport(canvas, s.data(), 2);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    const auto pv = canvas.ofColour(ReportColour::PVTrace);
    QCOMPARE(sp.size(), size_t(1));
    QCOMPARE(sp[0].y1, 500.0);
    QCOMPARE(sp[0].y2, double(11000.0f - 100.0f * 45.3f));
    QCOMPARE(pv[0].y1, 11500.0);
    QCOMPARE(pv[0].x2, 1100.0);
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
        QCOMPARE(canvas.ofColour(ReportColour::Grid).size(), size_t(22));
    }
}

void TestReportChart::fullViewOfLongRecordings_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cellSamples"); // samples a grid cell: a tenth of the width
    QTest::newRow("10000: the last class") << 10000 << 1000;
    QTest::newRow("10001") << 10001 << 2000;
    QTest::newRow("20000") << 20000 << 2000;
    QTest::newRow("20001") << 20001 << 5000;
    QTest::newRow("50000") << 50000 << 5000;
    QTest::newRow("75001") << 75001 << 10000;
}

void TestReportChart::fullViewOfLongRecordings()
{
    QFETCH(int, count);
    QFETCH(int, cellSamples);
    const ReportView v = fullView(count);
    QCOMPARE(v.first, 0.0);
    QCOMPARE(v.cellSamples(), int64_t(cellSamples));
    QVERIFY(v.x(count - 1) < chart::Right); // the whole recording shows
    QCOMPARE(v.span(), 10.0 * cellSamples);
}

void TestReportChart::longRecordingDrawnWholeByColumns()
{
    // 75001 samples at 20 %, one sample of 95 % SP near the end: the spike has to show.
    std::vector<RecSample> s(size_t(ModMain::RecCapacity), RecSample{20, 30});
    s[70000].SP = 95;
    const ReportView v = fullView(ModMain::RecCapacity);
    const ReportTrace trace{s.data(), ModMain::RecCapacity};
    RecordingCanvas canvas;
    const int columns = 714;
    plotReport(canvas, v, &trace, 1, columns);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    const auto pv = canvas.ofColour(ReportColour::PVTrace);
    // Four points a column at most, over the 75 % of the width the recording covers.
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
    QVERIFY(std::fabs(right - v.x(75000)) < column);
    QCOMPARE(top, chart::y(95));
    QVERIFY(std::fabs(spikeX - v.x(70000)) < column);
    for (const Segment &g : pv)
        QCOMPARE(g.y1, chart::y(30));
}

void TestReportChart::zoomedViewDrawsItsSamples()
{
    // Samples 400 to 500 of 1000: 100 units a sample, every sample a segment.
    std::vector<RecSample> s(1000);
    for (int i = 0; i < 1000; ++i)
        s[size_t(i)] = {float(i % 100), 50};
    const ReportView v{400, 100};
    const ReportTrace trace{s.data(), 1000};
    RecordingCanvas canvas;
    plotReport(canvas, v, &trace, 1, 714);
    const auto sp = canvas.ofColour(ReportColour::SPTrace);
    QCOMPARE(sp.size(), size_t(100));
    QCOMPARE(sp.front().x1, chart::Left);
    QCOMPARE(sp.front().y1, chart::y(0)); // sample 400
    QCOMPARE(sp.back().x2, chart::Right);
    QCOMPARE(sp.back().y2, chart::y(0)); // sample 500
    QCOMPARE(sp[37].y2, double(11000.0f - 100.0f * 38.0f));
    // Its own time labels, exact to the tenth.
    QCOMPARE(canvas.texts[11].text, QStringLiteral(" 40"));
    QCOMPARE(canvas.texts[21].text, QStringLiteral(" 50"));
    QCOMPARE(timeLabels(ReportView{123, 200})[1], 12.8);
}

void TestReportChart::zoomKeepsTheSampleUnderThePointer()
{
    const ReportView full = fullView(1000); // 100 samples a cell
    QCOMPARE(full.cellSamples(), int64_t(100));
    ReportView v = full;
    // Inward in steps of 1, 2, 5, to a cell of one sample; the pointer's sample stays put.
    QList<int64_t> cells;
    for (int k = 0; k < 8; ++k) {
        const double before = v.sampleAt(6000);
        v = zoomView(v, 1, 6000, full);
        cells << v.cellSamples();
        QVERIFY(std::fabs(v.sampleAt(6000) - before) <= 0.5);
        QCOMPARE(v.first, std::round(v.first));
    }
    QCOMPARE(cells, (QList<int64_t>{50, 20, 10, 5, 2, 1, 1, 1}));
    // Outward in one go: back to the whole recording, exactly.
    QCOMPARE(zoomView(v, -7, 6000, full), full);
    QCOMPARE(zoomView(full, -1, 6000, full), full);
    // Near the start the view does not leave the recording: sample 50 cannot stay put.
    const ReportView left = zoomView(ReportView{0, 100}, -1, 6000, full);
    QCOMPARE(left.cellSamples(), int64_t(20));
    QCOMPARE(left.first, 0.0);
}

void TestReportChart::panAndViewOfStayWithinTheRecording()
{
    const ReportView full = fullView(1000);
    const ReportView v{300, 1000.0 / 20}; // 200 samples across
    QCOMPARE(panView(v, -50, full).first, 0.0);
    QCOMPARE(panView(v, 5000, full).first, 800.0);
    QCOMPARE(panView(v, 123.4, full).first, 123.0);
    QCOMPARE(panView(full, 300, full), full);

    // The view of a stretch: the stretch whole, a nice number of samples a cell.
    const ReportView of = viewOf(140, 310, full);
    QCOMPARE(of.cellSamples(), int64_t(20));
    QCOMPARE(of.first, 140.0);
    QVERIFY(of.first + of.span() >= 310);
    QCOMPARE(viewOf(0, 2000, full), full);
    QCOMPARE(viewOf(500, 501, full).cellSamples(), int64_t(1)); // never under 1 s across
}

void TestReportChart::comparisonDrawnShiftedInItsColours()
{
    const std::vector<RecSample> a(100, RecSample{10, 20});
    const std::vector<RecSample> b(100, RecSample{60, 70});
    const ReportTrace traces[2] = {{a.data(), 100}, {b.data(), 100, 25, ReportColour::CompareSP, ReportColour::ComparePV}};
    RecordingCanvas canvas;
    plotReport(canvas, fullView(100), traces, 2, 714);
    QCOMPARE(canvas.ofColour(ReportColour::SPTrace).size(), size_t(99));
    const auto csp = canvas.ofColour(ReportColour::CompareSP);
    const auto cpv = canvas.ofColour(ReportColour::ComparePV);
    // Shifted by 25 samples, its end cut where the view ends (sample 75 at x = 11000).
    QCOMPARE(csp.size(), size_t(75));
    QCOMPARE(csp.front().x1, 1000.0 + 100 * 25);
    QCOMPARE(csp.back().x2, 11000.0);
    QCOMPARE(csp.front().y1, chart::y(60));
    QCOMPARE(cpv.front().y1, chart::y(70));
    QVERIFY(!(ReportColour::CompareSP == ReportColour::SPTrace));
}

void TestReportChart::readoutsThroughAView()
{
    const ReportView v{500, 1000.0 / 5}; // 50 samples from sample 500
    QCOMPARE(positionText(1000 + 200 * 12.4f, 7000, v), QStringLiteral("51.2, 40.0"));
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
    auto m = std::make_unique<ModMain>();
    m->ReportCount = 3;
    m->ReportBuffer[2] = {1, 2};
    m->ReportBuffer[3] = {9, 9}; // left over from an earlier, longer file
    QCOMPARE(reportSampleAt(*m, 2), &m->ReportBuffer[2]);
    QCOMPARE(reportSampleAt(*m, 3), nullptr);
    QCOMPARE(reportSampleAt(*m, -1), nullptr);
    m->ReportCount = ModMain::RecCapacity;
    QVERIFY(reportSampleAt(*m, ModMain::RecCapacity - 1));
    QCOMPARE(reportSampleAt(*m, ModMain::RecCapacity), nullptr);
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
    QTest::addColumn<QString>("up");
    QTest::addColumn<QString>("down");
    QTest::newRow("example, step 10") << 1500.0f << 3500.0f << 10 << QStringLiteral("Travel Time (0% to 100%) : 20.0s")
                                      << QStringLiteral("Travel Time (100% to 0%) : 20.0s");
    QTest::newRow("reverse order") << 3500.0f << 1500.0f << 10 << QStringLiteral("Travel Time (0% to 100%) : 20.0s")
                                   << QStringLiteral("Travel Time (100% to 0%) : 20.0s");
    QTest::newRow("step 100") << 2000.0f << 2500.0f << 100 << QStringLiteral("Travel Time (0% to 100%) : 0.5s")
                              << QStringLiteral("Travel Time (100% to 0%) : 0.5s");
    QTest::newRow("step 1, whole width") << 1001.0f << 10999.0f << 1
                                         << QStringLiteral("Travel Time (0% to 100%) : 999.8s")
                                         << QStringLiteral("Travel Time (100% to 0%) : 999.8s");
    QTest::newRow("same place") << 4000.0f << 4000.0f << 2 << QStringLiteral("Travel Time (0% to 100%) : 0.0s")
                                << QStringLiteral("Travel Time (100% to 0%) : 0.0s");
}

void TestReportChart::travelTime()
{
    QFETCH(float, x1);
    QFETCH(float, x2);
    QFETCH(int, step);
    QFETCH(QString, up);
    QFETCH(QString, down);
    const float t = trellmar::travelTime(x1, x2, step);
    QVERIFY(t >= 0);
    QCOMPARE(travelText(true, t), up);
    QCOMPARE(travelText(false, t), down);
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
