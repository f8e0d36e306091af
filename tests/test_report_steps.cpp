// Steps found in a recording and the figures of each, on synthetic recordings whose answers
// are known; the step table and the recording as CSV.
#include "core/mod_main.h"
#include "report/step_analysis.h"

#include <QTest>
#include <cmath>
#include <functional>
#include <vector>

using namespace trellmar;

Q_DECLARE_METATYPE(trellmar::RecSample)

namespace {

using Samples = std::vector<RecSample>;

// Values as a recording holds them: a tenth of a percent.
float tenth(double v) { return float(std::round(v * 10) / 10); }

// SP steps from sp0 to sp1 at sample `at`; PV follows as a first-order lag with dead time
// `td` and time constant `tau` (seconds). `n` samples in all.
Samples firstOrder(int n, int at, double sp0, double sp1, double td, double tau)
{
    Samples s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = (i - at) * 0.1;
        const double pv = t < td ? sp0 : sp0 + (sp1 - sp0) * (1 - std::exp(-(t - td) / tau));
        s[size_t(i)] = {float(i < at ? sp0 : sp1), tenth(pv)};
    }
    return s;
}

// SP from a function of the sample index; PV follows SP at once.
Samples fromSP(int n, const std::function<double(int)> &sp)
{
    Samples s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = {tenth(sp(i)), tenth(sp(i))};
    return s;
}

bool within(const std::optional<double> &v, double expected, double tolerance)
{
    return v && std::fabs(*v - expected) <= tolerance + 1e-9;
}

QByteArray lineOf(const QByteArray &csv, int i) { return csv.split('\n').value(i).trimmed(); }

} // namespace

class TestReportSteps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsFound_data();
    void stepsFound();
    void eachStepRunsToTheNext();
    void noStepInASweepOrAFlatRecording();

    void firstOrderResponse_data();
    void firstOrderResponse();
    void knownOvershoot();
    void stepTooShortToSettle();
    void pvNeverMoved();
    void stepAtTheRecordingsStart();

    void tableCells();
    void stepTableCsv();
    void recordingCsv();
};

void TestReportSteps::stepsFound_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("start");
    QTest::addColumn<float>("sp0");
    QTest::addColumn<float>("sp1");

    // 30 % for 5 s, then what the row says.
    auto after = [](int n, std::function<double(int)> f) {
        return fromSP(n, [f](int i) { return i < 50 ? 30.0 : f(i - 50); });
    };
    QTest::newRow("in one sample") << after(200, [](int) { return 40; }) << 1 << 50 << 30.0f << 40.0f;
    QTest::newRow("spread over three samples")
        << after(200, [](int k) { return k == 0 ? 33 : k == 1 ? 36 : 40; }) << 1 << 50 << 30.0f << 40.0f;
    QTest::newRow("a ramp over five samples is no step")
        << after(200, [](int k) { return std::min(40.0, 32.0 + 2 * k); }) << 0 << 0 << 0.0f << 0.0f;
    QTest::newRow("down") << after(200, [](int) { return 12.5; }) << 1 << 50 << 30.0f << 12.5f;
    QTest::newRow("1.0 % is a step") << after(200, [](int) { return 31; }) << 1 << 50 << 30.0f << 31.0f;
    QTest::newRow("0.9 % is not") << after(200, [](int) { return 30.9; }) << 0 << 0 << 0.0f << 0.0f;
    QTest::newRow("held exactly 2 s at the end") << after(71, [](int) { return 40; }) << 1 << 50 << 30.0f << 40.0f;
    QTest::newRow("held 1.9 s at the end") << after(70, [](int) { return 40; }) << 0 << 0 << 0.0f << 0.0f;
    // Moved on after 1.9 s: only the second change is a step, from where the first left SP.
    QTest::newRow("held too briefly") << after(200, [](int k) { return k < 19 ? 40 : 45; }) << 1 << 69 << 40.0f
                                      << 45.0f;
    QTest::newRow("SP wavering within 0.2 %")
        << after(200, [](int k) { return 40 + (k % 2) * 0.2; }) << 1 << 50 << 30.0f << 40.0f;
    QTest::newRow("SP wavering by 0.3 %")
        << after(200, [](int k) { return 40 + (k % 2) * 0.3; }) << 0 << 0 << 0.0f << 0.0f;
}

void TestReportSteps::stepsFound()
{
    QFETCH(Samples, samples);
    QFETCH(int, found);
    QFETCH(int, start);
    QFETCH(float, sp0);
    QFETCH(float, sp1);
    const std::vector<StepSpan> steps = findSteps(samples.data(), int32_t(samples.size()));
    QCOMPARE(int(steps.size()), found);
    if (found == 0)
        return;
    QCOMPARE(steps[0].start, start);
    QCOMPARE(steps[0].SP0, sp0);
    QCOMPARE(steps[0].SP1, sp1);
    QCOMPARE(steps[0].end, int32_t(samples.size()));
    QVERIFY(steps[0].reached >= steps[0].start && steps[0].reached <= steps[0].start + 2);
}

void TestReportSteps::eachStepRunsToTheNext()
{
    // 30 -> 40 at 5 s, 40 -> 20 at 15 s, 20 -> 20.5 at 25 s (too small), 20 -> 70 at 35 s.
    const Samples s = fromSP(500, [](int i) {
        return i < 50 ? 30.0 : i < 150 ? 40.0 : i < 250 ? 20.0 : i < 350 ? 20.5 : 70.0;
    });
    const std::vector<StepSpan> steps = findSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(3));
    QCOMPARE(steps[0], (StepSpan{50, 50, 150, 30.0f, 40.0f}));
    QCOMPARE(steps[1], (StepSpan{150, 150, 350, 40.0f, 20.0f}));
    QCOMPARE(steps[2], (StepSpan{350, 350, 500, 20.5f, 70.0f}));
    const std::vector<StepFigures> figures = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(figures.size(), size_t(3));
    QCOMPARE(figures[1].startSeconds(), 15.0);
    QCOMPARE(figures[1].dSP, -20.0);
}

void TestReportSteps::noStepInASweepOrAFlatRecording()
{
    // The simulated controller's own set point: 50 % +/- 30 % over 60 s, the steepest it
    // gets is 0.31 % a sample.
    const Samples sweep = fromSP(1200, [](int i) { return 50 + 30 * std::sin(2 * M_PI * i * 0.1 / 60); });
    QVERIFY(analyseSteps(sweep.data(), int32_t(sweep.size())).empty());
    const Samples flat(600, RecSample{42.0f, 41.5f});
    QVERIFY(analyseSteps(flat.data(), int32_t(flat.size())).empty());
    QVERIFY(analyseSteps(flat.data(), 1).empty());
    QVERIFY(analyseSteps(nullptr, 0).empty());
}

void TestReportSteps::firstOrderResponse_data()
{
    QTest::addColumn<double>("sp0");
    QTest::addColumn<double>("sp1");
    QTest::addColumn<double>("td");
    QTest::addColumn<double>("tau");
    QTest::newRow("no dead time, 1 s") << 20.0 << 40.0 << 0.0 << 1.0;
    QTest::newRow("0.5 s dead time, 2 s") << 20.0 << 40.0 << 0.5 << 2.0;
    QTest::newRow("1.2 s dead time, 0.7 s") << 10.0 << 90.0 << 1.2 << 0.7;
    QTest::newRow("down, 0.3 s dead time, 1.5 s") << 70.0 << 40.0 << 0.3 << 1.5;
    QTest::newRow("small step, 2 s dead time, 1 s") << 50.0 << 55.0 << 2.0 << 1.0;
}

void TestReportSteps::firstOrderResponse()
{
    QFETCH(double, sp0);
    QFETCH(double, sp1);
    QFETCH(double, td);
    QFETCH(double, tau);
    const Samples s = firstOrder(800, 100, sp0, sp1, td, tau);
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(1));
    const StepFigures &f = steps[0];
    QCOMPARE(f.span.start, 100);
    QCOMPARE(f.startSeconds(), 10.0);
    QCOMPARE(f.dSP, sp1 - sp0);
    QCOMPARE(f.PV0, double(float(sp0)));
    QVERIFY(std::fabs(f.PVinf - sp1) < 0.05);
    QVERIFY(f.settled);
    // One sample is 0.1 s.
    QVERIFY2(within(f.deadTime, td, 0.1), qPrintable(QString::number(f.deadTime.value_or(-1))));
    QVERIFY2(within(f.t63, td + tau, 0.1), qPrintable(QString::number(f.t63.value_or(-1))));
    QVERIFY2(within(f.t86, td + 2 * tau, 0.1), qPrintable(QString::number(f.t86.value_or(-1))));
    QVERIFY(within(f.overshoot, 0, 0.5));
    QVERIFY(within(f.gain, 1, 0.01));
    QVERIFY(within(f.error, 0, 0.05));
    // Within 2 % of the step (0.2 % at least) for good once the response has come that near,
    // less the half tenth that a recorded value rounds away: the band's edge, to the sample.
    const double band = std::max(0.02 * std::fabs(sp1 - sp0), 0.2) + 0.05;
    const double settles = td - tau * std::log(band / std::fabs(sp1 - sp0));
    QVERIFY2(within(f.settling, settles, 0.1), qPrintable(QString::number(f.settling.value_or(-1))));
    QCOMPARE(*f.t86Sample(), 100 + int(std::lround(*f.t86 * 10)));
}

void TestReportSteps::knownOvershoot()
{
    // SP 20 -> 40 at sample 100; PV climbs 1.25 % a sample to 45 (sample 119), falls 0.5 %
    // a sample back to 40 (sample 129) and stays.
    Samples s(400, RecSample{20, 20});
    for (int i = 100; i < 400; ++i) {
        const int k = i - 100;
        const float pv = k < 20 ? 20.0f + 1.25f * float(k + 1) : k < 30 ? 45.0f - 0.5f * float(k - 19) : 40.0f;
        s[size_t(i)] = {40, pv};
    }
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(1));
    const StepFigures &f = steps[0];
    QCOMPARE(f.PV0, 20.0);
    QCOMPARE(f.PVinf, 40.0);
    QCOMPARE(*f.overshoot, 25.0);
    QCOMPARE(*f.deadTime, 0.0);
    QCOMPARE(*f.t63, 1.0);                        // 33.75 >= 32.6 at the eleventh sample
    QVERIFY(std::fabs(*f.t86 - 1.3) < 1e-9);       // 37.5 >= 37.2 at the fourteenth
    QVERIFY(std::fabs(*f.settling - 2.9) < 1e-9);  // 40.5 at 2.8 s is the last one outside 40 +/- 0.4
    QCOMPARE(*f.gain, 1.0);
    QCOMPARE(*f.error, 0.0);
}

void TestReportSteps::stepTooShortToSettle()
{
    // A 3 s step of a 3 s time constant: PV is still climbing when the recording ends.
    const Samples s = firstOrder(130, 100, 20, 40, 0.4, 3.0);
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(1));
    const StepFigures &f = steps[0];
    QVERIFY(!f.settled);
    QVERIFY(within(f.deadTime, 0.4, 0.1));
    for (const auto *figure : {&f.t63, &f.t86, &f.overshoot, &f.settling, &f.gain, &f.error})
        QVERIFY(!figure->has_value());
    QVERIFY(!f.t86Sample());
    const QStringList cells = stepCells(f);
    QCOMPARE(cells.mid(5), QStringList(6, QStringLiteral("\u2014")));
}

void TestReportSteps::pvNeverMoved()
{
    Samples s(300, RecSample{20, 35});
    for (int i = 100; i < 300; ++i)
        s[size_t(i)].SP = 40;
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(1));
    const StepFigures &f = steps[0];
    QVERIFY(f.settled);
    for (const auto *figure : {&f.deadTime, &f.t63, &f.t86, &f.overshoot, &f.settling})
        QVERIFY(!figure->has_value());
    QCOMPARE(*f.gain, 0.0);
    QCOMPARE(*f.error, 5.0);
}

void TestReportSteps::stepAtTheRecordingsStart()
{
    // Less than a second before the step: PV0 is the mean of what there is.
    Samples s(200, RecSample{60, 60});
    s[0] = {50, 50};
    s[1] = {50, 52};
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(1));
    QCOMPARE(steps[0].span.start, 2);
    QCOMPARE(steps[0].PV0, 51.0);
    QCOMPARE(*steps[0].deadTime, 0.0);
}

void TestReportSteps::tableCells()
{
    StepFigures f;
    f.span = {123, 123, 400, 20.0f, 45.5f};
    f.dSP = 25.5;
    f.deadTime = 0.3;
    f.t63 = 1.2;
    f.t86 = 2.0;
    f.overshoot = 3.04;
    f.settling = 4.5;
    f.gain = 0.98765;
    f.error = -0.02; // rounds to zero: no sign
    QCOMPARE(stepHeaders().size(), StepColumns);
    QCOMPARE(stepCells(f), (QStringList{"12.3", "20.0", "45.5", "25.5", "0.3", "1.2", "2.0", "3.0", "4.5", "0.99", "0.0"}));
    f.t86.reset();
    QCOMPARE(stepCells(f)[6], noFigure());
    QCOMPARE(noFigure(), QStringLiteral("\u2014"));
}

void TestReportSteps::stepTableCsv()
{
    const Samples a = firstOrder(400, 100, 20, 40, 0.5, 1.0);
    const Samples tooShort = firstOrder(130, 100, 20, 40, 0.4, 3.0);
    const std::vector<StepFigures> one = analyseSteps(a.data(), int32_t(a.size()));
    const std::vector<StepFigures> unsettled = analyseSteps(tooShort.data(), int32_t(tooShort.size()));
    const std::vector<StepFigures> none;

    const QByteArray csv = trellmar::stepTableCsv(one, nullptr, "\r\n");
    QVERIFY(csv.endsWith("\r\n"));
    QCOMPARE(csv.count('\n'), 2);
    QCOMPARE(lineOf(csv, 0), QByteArray("step,start_s,sp0_percent,sp1_percent,dsp_percent,dead_time_s,t63_s,t86_s,"
                                        "overshoot_percent,settling_s,gain,error_percent"));
    const QStringList cells = stepCells(one[0]);
    QCOMPARE(lineOf(csv, 1), "1," + cells.join(u',').toLatin1());

    // A figure the recording cannot give is an empty field.
    const QByteArray short_ = trellmar::stepTableCsv(unsettled, nullptr, "\n");
    QVERIFY(lineOf(short_, 1).endsWith(",,,,,,"));
    QVERIFY(!short_.contains("\xe2\x80\x94"));

    // With a comparison: a second set of columns; a side without that step stays empty.
    const QByteArray both = trellmar::stepTableCsv(none, &one, "\n");
    QVERIFY(lineOf(both, 0).endsWith(",cmp_settling_s,cmp_gain,cmp_error_percent"));
    QCOMPARE(lineOf(both, 0).count(','), 2 * StepColumns);
    QCOMPARE(lineOf(both, 1), "1" + QByteArray(StepColumns, ',') + "," + cells.join(u',').toLatin1());
    QCOMPARE(trellmar::stepTableCsv(none, nullptr, "\n").count('\n'), 1);
}

void TestReportSteps::recordingCsv()
{
    Samples s(13, RecSample{0, 0});
    s[0] = {45.3f, 44.9f};
    s[1] = {100.0f, 0.5f};
    s[12] = {7.0f, 99.9f};
    const QByteArray csv = trellmar::recordingCsv(s.data(), int32_t(s.size()), "\r\n");
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 15); // header, 13 samples, and the empty piece after the last CR LF
    QCOMPARE(lines[0], QByteArray("time_s,sp_percent,pv_percent\r"));
    QCOMPARE(lines[1], QByteArray("0.0,45.3,44.9\r"));
    QCOMPARE(lines[2], QByteArray("0.1,100,0.5\r"));
    QCOMPARE(lines[3], QByteArray("0.2,0,0\r"));
    QCOMPARE(lines[13], QByteArray("1.2,7,99.9\r"));
    QVERIFY(lines[14].isEmpty());
    QCOMPARE(trellmar::recordingCsv(s.data(), 0, "\n"), QByteArray("time_s,sp_percent,pv_percent\n"));
}

QTEST_GUILESS_MAIN(TestReportSteps)
#include "test_report_steps.moc"
