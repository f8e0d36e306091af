// Steps found in a recording and the figures of each, against synthetic recordings whose
// truth is known from the model that made them: every figure lies within 0.1 s or 0.5 % of
// the model's, or is empty with the reason expected. The step table and the recording as CSV.
#include "core/recording.h"
#include "core/record_info.h"
#include "report/step_analysis.h"

#include <QTest>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace trellmar;

namespace {

using Samples = std::vector<RecSample>;
using F = StepFigures;

// Values as a recording holds them: a tenth of a percent.
float tenth(double v) { return float(std::round(v * 10) / 10); }

// SP from a function of the sample index; PV follows SP at once.
Samples fromSP(int n, const std::function<double(int)> &sp)
{
    Samples s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = {tenth(sp(i)), tenth(sp(i))};
    return s;
}

// Share of its step a response has made t seconds after SP moved.
using Shape = std::function<double(double)>;

Shape firstOrder(double td, double tau)
{
    return [=](double t) { return t < td ? 0.0 : 1 - std::exp(-(t - td) / tau); };
}

Shape secondOrder(double td, double zeta, double wn)
{
    return [=](double t) {
        if (t < td)
            return 0.0;
        const double x = t - td, root = std::sqrt(1 - zeta * zeta), wd = wn * root;
        return 1 - std::exp(-zeta * wn * x) * (std::cos(wd * x) + zeta / root * std::sin(wd * x));
    };
}

// A recording of one step of SP from sp0 to sp1 at sample `at`, PV answering with `shape`,
// with uniform noise of +/- `noise` from a seeded generator, in tenths unless told.
struct Model {
    Shape shape;
    double sp0 = 20, sp1 = 40;
    int at = 100, n = 400;
    double noise = 0;
    uint32_t seed = 1;
    bool tenths = true;
    double driftBefore = 0; // % a second PV still moved by before the step
    std::function<void(Samples &, RecordInfo &)> edit; // spikes, sensor readings, breaks

    double pvAt(double t) const
    {
        return sp0 + (sp1 - sp0) * shape(t) + driftBefore * std::min(t, 0.0);
    }
    Samples samples(RecordInfo &info) const
    {
        Samples s(static_cast<size_t>(n));
        std::mt19937 rng(seed);
        for (int i = 0; i < n; ++i) {
            double pv = pvAt((i - at) * 0.1);
            // The generator's own numbers, not a library distribution: the same on every platform.
            if (noise > 0)
                pv += noise * (2.0 * (rng() / 4294967296.0) - 1.0);
            s[size_t(i)] = {float(i < at ? sp0 : sp1), tenths ? tenth(pv) : float(pv)};
        }
        if (edit)
            edit(s, info);
        return s;
    }
    // When the model first made `share` of its step, seconds after SP moved.
    double crossing(double share) const
    {
        for (double t = 0; t < n * 0.1; t += 1e-4)
            if (shape(t) >= share)
                return t;
        return -1;
    }
    // How far it went past its final value, in shares of the step.
    double peak() const
    {
        double p = 0;
        for (double t = 0; t < (n - at) * 0.1; t += 1e-4)
            p = std::max(p, shape(t) - 1);
        return p;
    }
    // When it came into a band (percent) around its final value for good.
    double settling(double band) const
    {
        const double share = band / std::fabs(sp1 - sp0);
        double last = 0;
        for (double t = 0; t < (n - at) * 0.1; t += 1e-4)
            if (std::fabs(shape(t) - 1) > share)
                last = t;
        return last;
    }
};

// What one figure has to be.
struct Want {
    enum Kind { Model, ModelOrNoise, Value, Missing } kind = Model;
    double value = 0;
    NoFigure why = NoFigure::None;
};
// The model's own figure, within 0.1 s or 0.5 %.
Want model() { return {Want::Model}; }
// The same, or empty because noise or resolution could move it further.
Want modelOrNoise() { return {Want::ModelOrNoise}; }
Want value(double v) { return {Want::Value, v}; }
Want none(NoFigure why) { return {Want::Missing, 0, why}; }

using Wants = std::array<Want, F::FigureCount>;

struct Case {
    Model m;
    Wants wants;
};

} // namespace

Q_DECLARE_METATYPE(trellmar::RecSample)
Q_DECLARE_METATYPE(Case)

class TestReportSteps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsFound_data();
    void stepsFound();
    void eachStepRunsToTheNext();
    void holdsOfExactlyTwoSeconds();
    void noStepInASweepOrAFlatRecording();

    void figuresAgainstTheModel_data();
    void figuresAgainstTheModel();
    void knownOvershootOfARamp();
    void stepAtTheRecordingsStart();

    void noiseEstimatedWherePVRests_data();
    void noiseEstimatedWherePVRests();
    void leftOutSamples_data();
    void leftOutSamples();
    void breaksInTheLink();

    void tableCellsAndTips();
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
    // Held 2.0 s: twenty samples at the new SP, the first of them included.
    QTest::newRow("held exactly 2 s at the end") << after(70, [](int) { return 40; }) << 1 << 50 << 30.0f << 40.0f;
    QTest::newRow("held 1.9 s at the end") << after(69, [](int) { return 40; }) << 0 << 0 << 0.0f << 0.0f;
    QTest::newRow("spread, then held 2 s from where it arrived")
        << after(72, [](int k) { return k == 0 ? 33 : k == 1 ? 36 : 40; }) << 1 << 50 << 30.0f << 40.0f;
    // Moved on after 1.9 s: only the second change is a step, from where the first left SP.
    QTest::newRow("held too briefly") << after(200, [](int k) { return k < 19 ? 40 : 45; }) << 1 << 69 << 40.0f
                                      << 45.0f;
    QTest::newRow("SP wavering within 0.2 %")
        << after(200, [](int k) { return 40 + (k % 2) * 0.2; }) << 1 << 50 << 30.0f << 40.0f;
    QTest::newRow("SP wavering by 0.3 %")
        << after(200, [](int k) { return 40 + (k % 2) * 0.3; }) << 0 << 0 << 0.0f << 0.0f;
    // A one-sample glitch of SP in the hold is left out; the step stands.
    QTest::newRow("SP glitch in the hold")
        << after(200, [](int k) { return k == 10 ? 47 : 40; }) << 1 << 50 << 30.0f << 40.0f;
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
    // A step lasts until SP leaves it, here by less than a step.
    const Samples s = fromSP(500, [](int i) {
        return i < 50 ? 30.0 : i < 150 ? 40.0 : i < 250 ? 20.0 : i < 350 ? 20.5 : 70.0;
    });
    const std::vector<StepSpan> steps = findSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(3));
    QCOMPARE(steps[0], (StepSpan{50, 50, 150, 30.0f, 40.0f}));
    QCOMPARE(steps[1], (StepSpan{150, 150, 250, 40.0f, 20.0f}));
    QCOMPARE(steps[2], (StepSpan{350, 350, 500, 20.5f, 70.0f}));
    const std::vector<StepFigures> figures = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(figures.size(), size_t(3));
    QCOMPARE(figures[1].startSeconds(), 15.0);
    QCOMPARE(figures[1].dSP, -20.0);
}

void TestReportSteps::holdsOfExactlyTwoSeconds()
{
    // A step test's recording: each set point held 2 s, twenty samples, the last as long. PV
    // follows as a quick first-order lag. Every step has its row, with its figures.
    const double sp[] = {25, 75, 25, 50, 51, 50, 49, 50};
    const int holds = int(std::size(sp));
    Samples s(static_cast<size_t>(20 * holds));
    double pv = sp[0], from = sp[0];
    for (int i = 0; i < 20 * holds; ++i) {
        const int k = i / 20;
        if (i % 20 == 0)
            from = pv;
        const double t = (i % 20) * 0.1;
        pv = t < 0.1 ? from : from + (sp[k] - from) * (1 - std::exp(-(t - 0.1) / 0.1));
        s[size_t(i)] = {float(sp[k]), tenth(pv)};
    }
    const std::vector<StepFigures> f = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(int(f.size()), holds - 1);
    for (int k = 0; k < holds - 1; ++k) {
        QCOMPARE(f[size_t(k)].span.start, 20 * (k + 1));
        QCOMPARE(f[size_t(k)].span.end, 20 * (k + 2));
        QCOMPARE(f[size_t(k)].span.SP1, float(sp[k + 1]));
        // Settled well within its 2 s: the figures are there.
        QVERIFY2(f[size_t(k)].gain && std::fabs(*f[size_t(k)].gain * f[size_t(k)].dSP - f[size_t(k)].dSP) <= 0.5,
                 qPrintable(QString::number(k)));
        QVERIFY(f[size_t(k)].deadTime);
    }
    // One sample short of the last hold: the last step is gone, the others stay.
    QCOMPARE(int(analyseSteps(s.data(), int32_t(s.size()) - 1).size()), holds - 2);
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

void TestReportSteps::figuresAgainstTheModel_data()
{
    QTest::addColumn<Case>("c");
    // Figures in order: Td, T63, T86, overshoot, settling, gain, error.
    const Wants all{model(), model(), model(), model(), model(), model(), model()};
    const Wants noisy{modelOrNoise(), modelOrNoise(), modelOrNoise(), modelOrNoise(),
                      modelOrNoise(), model(),        model()};
    auto row = [](const char *name, const Model &m, const Wants &w) {
        QTest::newRow(name) << Case{m, w};
    };
    auto fo = [](double td, double tau, double sp0, double sp1, int hold = 300) {
        Model m;
        m.shape = firstOrder(td, tau);
        m.sp0 = sp0;
        m.sp1 = sp1;
        m.n = m.at + hold;
        return m;
    };
    auto with = [](Model m, auto change) {
        change(m);
        return m;
    };
    const NoFigure slow = NoFigure::TooSlow;

    // First order with dead time, in tenths of a percent.
    row("first order, Td 0.5 s, tau 0.4 s, up 40 %", fo(0.5, 0.4, 20, 60), all);
    row("first order, Td 0.3 s, tau 0.6 s, down 40 %", fo(0.3, 0.6, 70, 30), all);
    row("first order, no dead time, tau 0.2 s, up 60 %", fo(0, 0.2, 20, 80), all);
    row("first order, Td 1.2 s, tau 2 s, up 80 %", fo(1.2, 2, 10, 90, 400), all);
    // Slower than its resolution lets it be timed near its end: the band of 2 % is passed at
    // 0.4 % a second, which a tenth of a percent blurs by more than half a sample.
    row("first order, Td 0.5 s, tau 1 s, up 20 %", fo(0.5, 1, 20, 40),
        {model(), model(), model(), model(), none(slow), model(), model()});
    row("first order, Td 2 s, tau 0.5 s, down 20 %", fo(2, 0.5, 50, 30), all);
    // 1 % steps: a tenth of a percent is a tenth of the step.
    row("1 % up, Td 0.3 s, tau 0.2 s", fo(0.3, 0.2, 50, 51),
        {model(), model(), none(slow), value(0), none(slow), model(), model()});
    row("1 % down, Td 0.6 s, tau 0.1 s", fo(0.6, 0.1, 51, 50),
        {model(), model(), model(), value(0), model(), model(), model()});
    row("1 % up, Td 0.5 s, tau 1.5 s: too slow for its resolution", fo(0.5, 1.5, 50, 51),
        {none(slow), none(slow), none(slow), value(0), none(slow), model(), model()});

    // Second order: the overshoot is the model's.
    {
        Model m;
        m.shape = secondOrder(0.2, 0.5, 4); // 16.3 %
        m.sp0 = 20;
        m.sp1 = 60;
        row("second order, 16 % overshoot, up 40 %", m, all);
        m.shape = secondOrder(0.4, 0.3, 3); // 37.2 %
        m.sp0 = 70;
        m.sp1 = 40;
        row("second order, 37 % overshoot, down 30 %", m, all);
        m.shape = secondOrder(0, 0.7, 5); // 4.6 %
        m.sp0 = 10;
        m.sp1 = 90;
        row("second order, 5 % overshoot, up 80 %", m, all);
    }

    // Noise: a figure is the model's, or empty because noise could move it further.
    for (double noise : {0.1, 0.3, 0.5})
        for (uint32_t seed : {1u, 2u}) {
            const QByteArray name =
                QStringLiteral("first order, +/- %1 % noise, seed %2").arg(noise).arg(seed).toLatin1();
            row(name.constData(), with(fo(0.5, 0.5, 20, 50), [&](auto &m) {
                    m.noise = noise;
                    m.seed = seed;
                }),
                noisy);
        }
    row("second order, +/- 0.2 % noise", with(fo(0, 1, 20, 60), [](auto &m) {
            m.shape = secondOrder(0.3, 0.5, 4);
            m.noise = 0.2;
        }),
        noisy);
    // +/- 0.5 % on a 1 % step: PV's move is lost in it, but where it went is still known.
    row("1 % step under +/- 0.5 % noise", with(fo(0.5, 0.3, 50, 51), [](auto &m) { m.noise = 0.5; }),
        {none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), none(NoFigure::DidNotMove),
         none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), model(), model()});
    // Not quantised at all: the same figures.
    row("first order, exact values", with(fo(0.5, 0.4, 20, 60), [](auto &m) { m.tenths = false; }), all);

    // Steps that end before PV settles: no final value, so nothing that needs one.
    const NoFigure unsettled = NoFigure::NotSettled;
    row("cut after 6 s of a 2 s time constant", fo(0, 2, 20, 40, 60),
        {model(), none(unsettled), none(unsettled), none(unsettled), none(unsettled), none(unsettled),
         none(unsettled)});
    // A creep of a 30 s time constant in a 10 s step: too slow to time its start, no end.
    row("creep, 30 s time constant, 10 s step", fo(0.5, 30, 20, 30, 100),
        {none(slow), none(unsettled), none(unsettled), none(unsettled), none(unsettled),
         none(unsettled), none(unsettled)});

    // PV still moving when the step came: no PV0, so nothing that needs one.
    const NoFigure moving = NoFigure::MovingBefore;
    row("PV moving 1 % a second before the step", with(fo(0.5, 0.3, 20, 40), [](auto &m) { m.driftBefore = 1; }),
        {none(moving), none(moving), none(moving), none(moving), model(), none(moving), model()});

    // PV going away from SP1: no times, the gain says how.
    row("PV moving the wrong way", with(fo(0.5, 0.5, 30, 40), [](auto &m) {
            m.shape = [](double t) { return t < 0.5 ? 0.0 : -0.5 * (1 - std::exp(-(t - 0.5) / 0.5)); };
        }),
        {none(NoFigure::WrongWay), none(NoFigure::WrongWay), none(NoFigure::WrongWay), none(NoFigure::WrongWay),
         none(NoFigure::WrongWay), value(-0.5), value(15)});
    // A PV that never moved, under +/- 0.3 % of noise: no dead time out of the noise.
    row("PV never moved, +/- 0.3 % noise", with(fo(0, 1, 20, 40), [](auto &m) {
            m.shape = [](double) { return 0.0; };
            m.noise = 0.3;
        }),
        {none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), none(NoFigure::DidNotMove),
         none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), value(0), value(20)});

    // Spikes and sensor readings: left out of every figure.
    const Model clean = fo(0.5, 0.4, 20, 60);
    row("PV read as 0 once while settling", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &) { s[140].PV = 0; };
        }),
        all);
    row("PV 5 % off for one sample at rest", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &) { s[300].PV += 5; };
        }),
        all);
    row("a sensor reading in the second before the step", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &info) {
                s[95] = {0, 0};
                info.sensorSamples = {95};
            };
        }),
        all);
    row("three seconds of sensor readings in the hold", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &info) {
                for (int i = 250; i < 280; ++i) {
                    s[size_t(i)] = {0, 0};
                    info.sensorSamples.push_back(i);
                }
            };
        }),
        all);
    row("two sensor readings where PV passes 63 %", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &info) {
                for (int i : {108, 109}) {
                    s[size_t(i)].PV = 0;
                    info.sensorSamples.push_back(i);
                }
            };
        }),
        {none(NoFigure::SensorReadings), none(NoFigure::SensorReadings), model(), model(), model(), model(),
         model()});

    // Held exactly 2 s, the last step of its recording.
    row("a 2.0 s step at the recording's end", fo(0.2, 0.15, 30, 50, 20), all);
}

void TestReportSteps::figuresAgainstTheModel()
{
    QFETCH(Case, c);
    RecordInfo info;
    const Samples s = c.m.samples(info);
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()), &info);
    QCOMPARE(steps.size(), size_t(1));
    const StepFigures &f = steps[0];
    QCOMPARE(f.span.start, c.m.at);
    QCOMPARE(f.span.end, c.m.n);
    const double dsp = c.m.sp1 - c.m.sp0;
    QVERIFY(f.threshold >= 0.2 && f.threshold >= 3 * f.noise - 1e-9);

    // The model's figures, with the band the analysis settles in.
    const double travel = std::fabs(dsp);
    const double peak = c.m.peak() * travel;
    const std::array<double, F::FigureCount> truth{
        c.m.crossing(1e-9),
        c.m.crossing(steps::T63Share),
        c.m.crossing(steps::T86Share),
        // Counted beyond the noise band only.
        peak > f.threshold ? 100 * c.m.peak() : 0.0,
        c.m.settling(std::max(0.02 * travel, f.threshold)),
        1.0,
        0.0,
    };
    const std::array<std::optional<double>, F::FigureCount> got{f.deadTime,  f.t63,  f.t86, f.overshoot,
                                                                 f.settling, f.gain, f.error};
    const char *names[] = {"Td", "T63", "T86", "overshoot", "settling", "gain", "error"};
    for (int k = 0; k < F::FigureCount; ++k) {
        const Want &w = c.wants[size_t(k)];
        const QString what = QStringLiteral("%1: %2, reason \"%3\"")
                                 .arg(names[k])
                                 .arg(got[size_t(k)] ? QString::number(*got[size_t(k)]) : noFigure())
                                 .arg(noFigureText(f.why[size_t(k)]));
        if (w.kind == Want::Missing) {
            QVERIFY2(!got[size_t(k)], qPrintable(what));
            QVERIFY2(f.why[size_t(k)] == w.why, qPrintable(what + " wanted \"" + noFigureText(w.why) + '"'));
            continue;
        }
        if (!got[size_t(k)]) {
            // Only noise and resolution may take a figure away, and they say so.
            QVERIFY2(w.kind == Want::ModelOrNoise, qPrintable(what));
            QVERIFY2(f.why[size_t(k)] == NoFigure::TooSlow || f.why[size_t(k)] == NoFigure::TooNoisy
                         || f.why[size_t(k)] == NoFigure::TooSmall,
                     qPrintable(what));
            continue;
        }
        QCOMPARE(f.why[size_t(k)], NoFigure::None);
        const double expected = w.kind == Want::Value ? w.value : truth[size_t(k)];
        // Times to 0.1 s; percent to 0.5; the gain to a travel within 0.5 % of the scale.
        const double tolerance = k <= F::T86 || k == F::Settling ? 0.1 : k == F::Gain ? 0.5 / travel : 0.5;
        QVERIFY2(std::fabs(*got[size_t(k)] - expected) <= tolerance + 1e-9,
                 qPrintable(what + QStringLiteral(", the model's %1").arg(expected)));
    }
    // The table says why each empty figure is empty, and nothing where there is a figure.
    const QStringList tips = stepTips(f);
    for (int k = 0; k < F::FigureCount; ++k)
        QCOMPARE(tips[4 + k], got[size_t(k)] ? QString() : noFigureText(f.why[size_t(k)]));
}

void TestReportSteps::knownOvershootOfARamp()
{
    // SP 20 -> 40 at sample 100; PV climbs 1.25 % a sample to 45 (sample 119), falls 0.5 %
    // a sample back to 40 (sample 129) and stays. Straight lines between readings: every
    // level is passed where the line through them says.
    Samples s(400, RecSample{20, 20});
    for (int i = 100; i < 400; ++i) {
        const int k = i - 100;
        const float pv = k < 20 ? 20.0f + 1.25f * float(k + 1) : k < 30 ? 45.0f - 0.5f * float(k - 19) : 40.0f;
        s[size_t(i)] = {40, pv};
    }
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(1));
    const StepFigures &f = steps[0];
    QCOMPARE(*f.PV0, 20.0);
    QCOMPARE(*f.PVinf, 40.0);
    QCOMPARE(f.noise, 0.0);
    QCOMPARE(f.threshold, 0.2);
    QCOMPARE(*f.deadTime, 0.0); // already moving at the step's first sample
    // 63.2 % of 20 is 12.64: reached 10.11 samples of 1.25 % after the sample before the step.
    QVERIFY(std::fabs(*f.t63 - 0.1 * (12.642411 / 1.25 - 1)) < 1e-4);
    QVERIFY(std::fabs(*f.t86 - 0.1 * (17.293294 / 1.25 - 1)) < 1e-4);
    // 40.4 passed between 40.5 (sample 28) and 40.0.
    QVERIFY(std::fabs(*f.settling - 2.82) < 1e-4);
    // A sharp peak of 5 %: 25 %, within the half percent its readings allow.
    QVERIFY(std::fabs(*f.overshoot - 25) <= 0.5);
    QCOMPARE(*f.gain, 1.0);
    QCOMPARE(*f.error, 0.0);
    QCOMPARE(*f.t86Sample(), 100 + int(std::lround(*f.t86 * 10)));
}

void TestReportSteps::stepAtTheRecordingsStart()
{
    // Less than a second before the step: no PV0, nothing that needs it.
    Samples s(200, RecSample{60, 60});
    s[0] = {50, 50};
    s[1] = {50, 52};
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(steps.size(), size_t(1));
    const StepFigures &f = steps[0];
    QCOMPARE(f.span.start, 2);
    QVERIFY(!f.PV0);
    for (int k : {F::DeadTime, F::T63, F::T86, F::Overshoot, F::Gain}) {
        QCOMPARE(f.why[size_t(k)], NoFigure::NoSecondBefore);
        QCOMPARE(stepTips(f)[4 + k], QStringLiteral("No second of PV recorded before the step"));
    }
    QCOMPARE(*f.error, 0.0);
    QCOMPARE(*f.settling, 0.0); // at 60 from its first sample
}

void TestReportSteps::noiseEstimatedWherePVRests_data()
{
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("tenths");
    QTest::newRow("none, exact values") << 0.0 << false;
    QTest::newRow("tenths alone") << 0.0 << true;
    QTest::newRow("+/- 0.1 %") << 0.1 << true;
    QTest::newRow("+/- 0.3 %") << 0.3 << true;
    QTest::newRow("+/- 0.5 %") << 0.5 << true;
    QTest::newRow("+/- 0.5 %, exact values") << 0.5 << false;
}

void TestReportSteps::noiseEstimatedWherePVRests()
{
    QFETCH(double, noise);
    QFETCH(bool, tenths);
    // Five steps of a slow first-order actuator: most of the time PV is on its way.
    Samples s(1000);
    std::mt19937 rng(7);
    double pv = 20, from = 20;
    for (int i = 0; i < 1000; ++i) {
        const double sp = 20 + 15 * ((i / 200) % 3);
        if (i % 200 == 0)
            from = pv;
        const double t = (i % 200) * 0.1;
        pv = from + (sp - from) * (1 - std::exp(-t / 4));
        const double read = pv + noise * (2.0 * (rng() / 4294967296.0) - 1.0);
        s[size_t(i)] = {float(sp), tenths ? tenth(read) : float(read)};
    }
    const std::vector<uint8_t> none(s.size(), 0);
    const double estimate = pvNoise(s.data(), int32_t(s.size()), none);
    // The half-width of the scatter; tenths add at most their own half.
    QVERIFY2(estimate >= 0.8 * noise && estimate <= 1.2 * noise + (tenths ? 0.06 : 0.01),
             qPrintable(QString::number(estimate)));
    QCOMPARE(noiseThreshold(estimate), std::max(3 * estimate, 0.2));
    const std::vector<StepFigures> f = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(f.size(), size_t(4));
    QCOMPARE(f[0].noise, estimate);
}

void TestReportSteps::leftOutSamples_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<QList<int>>("sensor");
    QTest::addColumn<QList<int>>("out");

    auto flat = [](double noise) {
        Samples s(200, RecSample{40, 40});
        std::mt19937 rng(3);
        for (RecSample &r : s)
            r.PV = tenth(40 + noise * (2.0 * (rng() / 4294967296.0) - 1.0));
        return s;
    };
    auto edited = [](Samples s, const std::function<void(Samples &)> &edit) {
        edit(s);
        return s;
    };
    QTest::newRow("clean") << flat(0) << QList<int>{} << QList<int>{};
    QTest::newRow("noise is no spike") << flat(0.5) << QList<int>{} << QList<int>{};
    QTest::newRow("PV read as 0") << edited(flat(0), [](Samples &s) { s[50].PV = 0; }) << QList<int>{}
                                  << QList<int>{50};
    QTest::newRow("a spike over the noise")
        << edited(flat(0.3), [](Samples &s) { s[80].PV += 4; }) << QList<int>{} << QList<int>{80};
    QTest::newRow("within the noise it stays")
        << edited(flat(0.3), [](Samples &s) { s[80].PV += 0.5f; }) << QList<int>{} << QList<int>{};
    QTest::newRow("SP and PV read as 0") << edited(flat(0), [](Samples &s) { s[120] = {0, 0}; }) << QList<int>{}
                                         << QList<int>{120};
    QTest::newRow("two samples are no spike")
        << edited(flat(0), [](Samples &s) { s[60].PV = s[61].PV = 0; }) << QList<int>{} << QList<int>{};
    QTest::newRow("an edge is no spike")
        << edited(flat(0), [](Samples &s) {
               for (size_t i = 100; i < s.size(); ++i)
                   s[i].PV = 45;
           })
        << QList<int>{} << QList<int>{};
    QTest::newRow("sensor readings as the file says")
        << edited(flat(0), [](Samples &s) { s[60] = s[61] = s[62] = {0, 0}; }) << QList<int>{60, 61, 62}
        << QList<int>{60, 61, 62};
    QTest::newRow("a spike next to them")
        << edited(flat(0), [](Samples &s) { s[10] = {0, 0};
               s[30].PV = 90; }) << QList<int>{10}
        << QList<int>{10, 30};
}

void TestReportSteps::leftOutSamples()
{
    QFETCH(Samples, samples);
    QFETCH(QList<int>, sensor);
    QFETCH(QList<int>, out);
    RecordInfo info;
    info.sensorSamples.assign(sensor.begin(), sensor.end());
    const std::vector<uint8_t> left = trellmar::leftOutSamples(samples.data(), int32_t(samples.size()), &info);
    QList<int> got;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i])
            got << int(i);
    QCOMPARE(got, out);
}

void TestReportSteps::breaksInTheLink()
{
    // Steps at 10 s, 30 s and 50 s; PV follows quickly.
    Samples s = fromSP(700, [](int i) { return i < 100 ? 20.0 : i < 300 ? 40.0 : i < 500 ? 60.0 : 30.0; });
    RecordInfo info;
    // The link was down just before the second step (in its second before), and 5 s into
    // the third: the first step ends at the first break, the second is left out, the third
    // ends at the second break.
    info.gaps = {{295, 3.5}, {550, 12.0}};
    const std::vector<StepSpan> steps = findSteps(s.data(), int32_t(s.size()), &info);
    QCOMPARE(steps.size(), size_t(2));
    QCOMPARE(steps[0], (StepSpan{100, 100, 295, 20.0f, 40.0f}));
    QCOMPARE(steps[1], (StepSpan{500, 500, 550, 60.0f, 30.0f}));
    const std::vector<StepFigures> f = analyseSteps(s.data(), int32_t(s.size()), &info);
    QCOMPARE(f.size(), size_t(2));
    QCOMPARE(*f[1].PVinf, 30.0);
    // A break inside a hold: that hold is no hold.
    info.gaps = {{310, 1.0}};
    const std::vector<StepSpan> broken = findSteps(s.data(), int32_t(s.size()), &info);
    QCOMPARE(broken.size(), size_t(2));
    QCOMPARE(broken[0].end, 300);
    QCOMPARE(broken[1].start, 500);
}

void TestReportSteps::tableCellsAndTips()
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
    QCOMPARE(stepTips(f), QStringList(StepColumns));
    QVERIFY(f.notes().isEmpty());
    f.t86.reset();
    f.why[F::T86] = NoFigure::TooSlow;
    f.settling.reset();
    f.why[F::Settling] = NoFigure::NotSettled;
    f.gain.reset();
    f.why[F::Gain] = NoFigure::NotSettled;
    QCOMPARE(stepCells(f)[6], noFigure());
    QCOMPARE(noFigure(), QStringLiteral("\u2014"));
    const QStringList tips = stepTips(f);
    QCOMPARE(tips[6], QStringLiteral("PV passed too slowly for its noise to time it"));
    QCOMPARE(tips[8], QStringLiteral("PV not settled by the end of the step"));
    QCOMPARE(tips[9], tips[8]);
    QCOMPARE(tips[5], QString());
    // Each reason once, in the table's order.
    QCOMPARE(f.notes(), (QStringList{tips[6], tips[8]}));
    // Every reason has its words, and none holds a comma: the CSV's note stays one field.
    for (int k = int(NoFigure::NoSecondBefore); k <= int(NoFigure::TooNoisy); ++k) {
        const QString text = noFigureText(NoFigure(k));
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains(u',') && !text.contains(u'"'));
    }
    QCOMPARE(noFigureText(NoFigure::MovingBefore), QStringLiteral("PV still moving before the step"));
    QCOMPARE(noFigureText(NoFigure::NotSettled), QStringLiteral("PV not settled by the end of the step"));
    QCOMPARE(noFigureText(NoFigure::WrongWay), QStringLiteral("PV moved the wrong way"));
}

void TestReportSteps::stepTableCsv()
{
    Model settles;
    settles.shape = firstOrder(0.5, 0.4);
    settles.n = 400;
    Model cut = settles;
    cut.shape = firstOrder(0.4, 3);
    cut.n = 130;
    RecordInfo info;
    const Samples a = settles.samples(info), tooShort = cut.samples(info);
    const std::vector<StepFigures> one = analyseSteps(a.data(), int32_t(a.size()));
    const std::vector<StepFigures> unsettled = analyseSteps(tooShort.data(), int32_t(tooShort.size()));
    const std::vector<StepFigures> none;
    auto line = [](const QByteArray &csv, int i) { return csv.split('\n').value(i).trimmed(); };

    const QByteArray csv = trellmar::stepTableCsv(one, nullptr, "\r\n");
    QVERIFY(csv.endsWith("\r\n"));
    QCOMPARE(csv.count('\n'), 2);
    // The header of old, and the note last.
    QCOMPARE(line(csv, 0), QByteArray("step,start_s,sp0_percent,sp1_percent,dsp_percent,dead_time_s,t63_s,t86_s,"
                                      "overshoot_percent,settling_s,gain,error_percent,note"));
    const QStringList cells = stepCells(one[0]);
    QCOMPARE(line(csv, 1), "1," + cells.join(u',').toLatin1() + ",");

    // A figure the recording cannot give is an empty field, its reason in the note.
    const QByteArray short_ = trellmar::stepTableCsv(unsettled, nullptr, "\n");
    QVERIFY(line(short_, 1).endsWith(",,,,,,,PV not settled by the end of the step"));
    QVERIFY(!short_.contains("\xe2\x80\x94"));
    QCOMPARE(line(short_, 1).count(','), 1 + StepColumns);

    // With a comparison: a second set of columns with its own note; a side without that
    // step stays empty.
    const QByteArray both = trellmar::stepTableCsv(none, &one, "\n");
    QVERIFY(line(both, 0).endsWith(",note,cmp_start_s,cmp_sp0_percent,cmp_sp1_percent,cmp_dsp_percent,"
                                   "cmp_dead_time_s,cmp_t63_s,cmp_t86_s,cmp_overshoot_percent,cmp_settling_s,"
                                   "cmp_gain,cmp_error_percent,cmp_note"));
    QCOMPARE(line(both, 0).count(','), 2 * (StepColumns + 1));
    QCOMPARE(line(both, 1), "1" + QByteArray(StepColumns + 1, ',') + "," + cells.join(u',').toLatin1() + ",");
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
