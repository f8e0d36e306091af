// The valve signature's figures on recordings with a known truth: a ramp's dead band plus
// hysteresis (as measured and corrected for the lag), linearity, gain, zero and span error;
// the small steps' dead band and resolution; each within its uncertainty of the truth or
// empty with its reason. And the pieces they are made of: the monotone fit and the minimax
// line.
#include "report/signature_analysis.h"
#include "report/signature_chart.h"
#include "support/signature_recordings.h"

#include <QTest>
#include <map>

using namespace trellmar;
using namespace trellmar::test;
using F = SignatureFigures;

// These declarations let NoSignature and SignaturePlot serve as QTest data columns read with
// QFETCH.
Q_DECLARE_METATYPE(NoSignature)
Q_DECLARE_METATYPE(SignaturePlot)

namespace {

// Remembers what a chart draws.
class RecordingCanvas final : public ChartCanvas {
public:
    // One drawn line: its two ends in chart coordinates, and its colour.
    struct Segment {
        double x1, y1, x2, y2;
        Rgb c;
    };
    // Counts Cls calls. Cls also drops all that was drawn before it, so lines and texts hold only
    // what came after the last clear.
    int clears = 0;
    std::vector<Segment> lines;
    QStringList texts;
    void Cls() override
    {
        ++clears;
        lines.clear();
        texts.clear();
    }
    void Line(double x1, double y1, double x2, double y2, Rgb c) override { lines.push_back({x1, y1, x2, y2, c}); }
    // Keeps only the text; its position and colour are dropped.
    void Print(double, double, const QString &t, Rgb) override { texts << t; }
    // The segments drawn in colour c, in drawing order.
    std::vector<Segment> ofColour(Rgb c) const
    {
        std::vector<Segment> out;
        for (const Segment &s : lines)
            if (s.c == c)
                out.push_back(s);
        return out;
    }
};

// A figure's truth: a number, or the reason it must be empty; nothing for a figure the case
// leaves open.
struct Truth {
    // Empty means the figure must be left empty, for the reason in why.
    std::optional<double> value;
    NoSignature why = NoSignature::None;
    bool operator==(const Truth &) const = default;
};
using Truths = QList<std::pair<int, Truth>>;

Truth is(double v) { return {v, NoSignature::None}; }
Truth none(NoSignature why) { return {std::nullopt, why}; }

// Checks only the figures listed in truths, each by its index. An empty truth needs an empty
// figure with the same reason. A number needs a given figure with an uncertainty of at least 0,
// within that uncertainty of the truth.
void check(const F &f, const Truths &truths)
{
    for (const auto &[k, t] : truths) {
        const QString name = signatureName(F::Figure(k));
        const std::optional<double> &v = f.value[size_t(k)];
        if (!t.value) {
            // value_or(0) only feeds the message; the check is that v is empty.
            QVERIFY2(!v, qPrintable(QStringLiteral("%1 = %2, wanted empty").arg(name).arg(v.value_or(0))));
            QCOMPARE(f.why[size_t(k)], t.why);
            continue;
        }
        QVERIFY2(v, qPrintable(QStringLiteral("%1 empty: %2").arg(name, noSignatureText(f.why[size_t(k)]))));
        // A missing uncertainty becomes −1, so the next check fails instead of reading an empty
        // optional.
        const double u = f.uncertainty[size_t(k)].value_or(-1);
        QVERIFY2(u >= 0, qPrintable(name));
        // The 1e-9 slack keeps a value that lands exactly on the edge of its uncertainty from
        // failing through rounding.
        QVERIFY2(std::fabs(*v - *t.value) <= u + 1e-9,
                 qPrintable(QStringLiteral("%1 = %2 \u00b1 %3, truth %4").arg(name).arg(*v).arg(u).arg(*t.value)));
    }
}

} // namespace

class TestReportSignature : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void monotoneFit_data();
    void monotoneFit();
    void minimaxLine();
    void ramp_data();
    void ramp();
    void smallSteps_data();
    void smallSteps();
    void legsAreFoundFromSpNotFromTheFile();
    void stepTestIsNoSignature();
    void methodIsStated();
    void sweep();
    void chart_data();
    void chart();
};

// The expected outputs pool each run that breaks the order into its mean. {1, 3, 2, 4} pools 3 and
// 2 into 2.5. {3, 2, 1} pools 3 and 2 into 2.5, then with 1 into 2. Falling {5, 6, 3, 1} pools 5
// and 6 into 5.5.
void TestReportSignature::monotoneFit_data()
{
    QTest::addColumn<QList<double>>("in");
    QTest::addColumn<bool>("increasing");
    QTest::addColumn<QList<double>>("out");
    QTest::newRow("in order") << QList<double>{1, 2, 2, 3} << true << QList<double>{1, 2, 2, 3};
    QTest::newRow("one out of order") << QList<double>{1, 3, 2, 4} << true << QList<double>{1, 2.5, 2.5, 4};
    QTest::newRow("pools back") << QList<double>{3, 2, 1} << true << QList<double>{2, 2, 2};
    QTest::newRow("falling") << QList<double>{5, 6, 3, 1} << false << QList<double>{5.5, 5.5, 3, 1};
}

void TestReportSignature::monotoneFit()
{
    QFETCH(QList<double>, in);
    QFETCH(bool, increasing);
    QFETCH(QList<double>, out);
    // The doubles are compared exactly, so pooled means such as 2.5 must come out exact.
    const std::vector<double> got = trellmar::monotoneFit(std::vector<double>(in.begin(), in.end()), increasing);
    QCOMPARE(QList<double>(got.begin(), got.end()), out);
}

void TestReportSignature::minimaxLine()
{
    // A bow of height 1 over a line of slope 2: the best line lies halfway, parallel to the chord.
    std::vector<QPointF> pts;
    // 101 points, both ends and x = 0.5, where the bow peaks at 1.
    for (int i = 0; i <= 100; ++i) {
        const double x = i / 100.0;
        pts.emplace_back(x, 2 * x + std::sin(M_PI * x));
    }
    const MinimaxLine line = trellmar::minimaxLine(pts);
    // y − 2x = sin(πx) runs from 0 at the ends to 1 in the middle, so a line of slope 2 and offset
    // 0.5 is off by at most 0.5, at the ends and at the middle alike.
    QVERIFY(std::fabs(line.slope - 2) < 1e-9);
    QVERIFY(std::fabs(line.deviation - 0.5) < 1e-9);
    QVERIFY(std::fabs(line.offset - 0.5) < 1e-9);
    // Points on a line: no deviation.
    const MinimaxLine flat = trellmar::minimaxLine({{0, 1}, {1, 3}, {2, 5}});
    QVERIFY(std::fabs(flat.deviation) < 1e-12 && std::fabs(flat.slope - 2) < 1e-12);
}

void TestReportSignature::ramp_data()
{
    QTest::addColumn<SignatureActuator>("actuator");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("lagStep");
    QTest::addColumn<bool>("back");
    QTest::addColumn<Truths>("truths");

    // The bow over the figures' span, 26 % to 74 % of a 20 % to 80 % ramp: its minimax line
    // lies halfway between its top and its ends, the chord through the ends, and its least
    // squares line is level at its mean.
    const double lo = std::sin(M_PI * 0.1), mean = (std::cos(M_PI * 0.1) - std::cos(M_PI * 0.9)) / (0.8 * M_PI);
    SignatureActuator a;
    a.deadBand = 0.4;
    a.hysteresis = 0.3;
    // Dead band 0.4 plus hysteresis 0.3 gives 0.7; the straight, unscaled actuator gives zero for
    // every other figure. With no step after the ramp, the corrected figure is empty for NoLag.
    QTest::newRow("dead band and hysteresis") << a << 0.5 << 0.0 << true
                                              << Truths{{F::DeadBandHysteresis, is(0.7)},
                                                        {F::IndependentLinearity, is(0)},
                                                        {F::TerminalLinearity, is(0)},
                                                        {F::Gain, is(1)},
                                                        {F::ZeroError, is(0)},
                                                        {F::SpanError, is(0)},
                                                        {F::DeadBandHysteresisCorrected, none(NoSignature::NoLag)}};
    SignatureActuator wide = a;
    wide.deadBand = 2.0;
    wide.hysteresis = 1.0;
    // Dead band 2 plus hysteresis 1 gives 3, at a faster ramp of 2 %/s.
    QTest::newRow("3 % at 2 %/s") << wide << 2.0 << 0.0 << true << Truths{{F::DeadBandHysteresis, is(3.0)}};
    SignatureActuator bent = a;
    bent.bend = 1.0;
    QTest::newRow("bowed") << bent << 0.5 << 0.0 << true
                           << Truths{{F::DeadBandHysteresis, is(0.7)},
                                     {F::IndependentLinearity, is((1 - lo) / 2)},
                                     {F::TerminalLinearity, is(1 - lo)},
                                     {F::Gain, is(1)},
                                     {F::ZeroError, is(mean)},
                                     {F::SpanError, is(0)}};
    SignatureActuator scaled = a;
    scaled.gain = 0.98;
    scaled.zero = 0.6;
    // The zero error is 0.6 + (0.98 − 1)·20 = 0.2, and the span error is (0.98 − 1)·60 = −1.2,
    // using the ramp's start of 20 and its 60 % span.
    QTest::newRow("gain and zero") << scaled << 0.5 << 0.0 << true
                                   << Truths{{F::DeadBandHysteresis, is(0.7)},
                                             {F::Gain, is(0.98)},
                                             {F::ZeroError, is(0.6 - 0.02 * 20)},
                                             {F::SpanError, is(-0.02 * 60)},
                                             {F::IndependentLinearity, is(0)}};
    SignatureActuator noisy = a;
    noisy.noise = 0.3;
    QTest::newRow("noise 0.3 %") << noisy << 0.5 << 0.0 << true
                                 << Truths{{F::DeadBandHysteresis, is(0.7)},
                                           {F::IndependentLinearity, is(0)},
                                           {F::Gain, is(1)},
                                           {F::ZeroError, is(0)}};
    // A first-order lag adds twice the rate times Td + tau to the distance; the step after
    // the ramp gives it back.
    SignatureActuator lagged = a;
    lagged.deadTime = 0.3;
    lagged.tau = 0.6;
    // Td + tau = 0.9 s, plus half a 0.1 s sample, at 0.5 %/s on each leg, adds 2·0.5·0.95 = 0.95,
    // for 1.65 measured. The step after the ramp lets the corrected figure recover 0.7.
    QTest::newRow("lag, step after") << lagged << 0.5 << 10.0 << true
                                     << Truths{{F::DeadBandHysteresis, is(0.7 + 2 * 0.5 * (0.9 + 0.05))},
                                               {F::DeadBandHysteresisCorrected, is(0.7)}};
    QTest::newRow("no lag, step after") << a << 0.5 << 10.0 << true
                                        << Truths{{F::DeadBandHysteresis, is(0.7)},
                                                  {F::DeadBandHysteresisCorrected, is(0.7)}};
    // A rate-limited actuator follows a slower ramp without lag, and answers a step in a
    // straight line: no first-order lag to take out.
    SignatureActuator limited = a;
    limited.rateLimit = 2;
    // The rate limit of 2 is above the ramp's 0.5, so the ramp shows no lag, and the step's
    // straight-line answer is refused as NotFirstOrder.
    QTest::newRow("rate-limited, step after") << limited << 0.5 << 10.0 << true
                                              << Truths{{F::DeadBandHysteresis, is(0.7)},
                                                        {F::DeadBandHysteresisCorrected, none(NoSignature::NotFirstOrder)}};
    SignatureActuator loud = a;
    loud.noise = 3.0;
    QTest::newRow("too noisy") << loud << 0.5 << 0.0 << true
                               << Truths{{F::DeadBandHysteresis, none(NoSignature::TooNoisy)},
                                         {F::DeadBandHysteresisCorrected, none(NoSignature::TooNoisy)}};
    SignatureActuator stuck = a;
    stuck.gain = 0;
    stuck.zero = 40;
    // Gain 0 with zero 40 holds PV at 40 whatever SP does.
    QTest::newRow("PV never moves") << stuck << 0.5 << 0.0 << true
                                    << Truths{{F::DeadBandHysteresis, none(NoSignature::DidNotMove)},
                                              {F::IndependentLinearity, none(NoSignature::DidNotMove)},
                                              {F::Gain, none(NoSignature::DidNotMove)}};
    // back = false leaves the ramp without its way back.
    QTest::newRow("one leg") << a << 0.5 << 0.0 << false
                             << Truths{{F::DeadBandHysteresis, none(NoSignature::OneLeg)},
                                       {F::Gain, none(NoSignature::OneLeg)}};
}

void TestReportSignature::ramp()
{
    QFETCH(SignatureActuator, actuator);
    QFETCH(double, rate);
    QFETCH(double, lagStep);
    QFETCH(bool, back);
    QFETCH(Truths, truths);
    // rampSetPoints builds the SP trace from 20 to 80 %, and signatureRecording simulates the
    // actuator's PV against it. The rate is checked against the row's rate, to 2 %, only when both
    // legs exist.
    const std::vector<RecSample> r = signatureRecording(rampSetPoints(20, 80, rate, 5, lagStep, back), actuator);
    const F f = analyseSignature(r.data(), int32_t(r.size()));
    QCOMPARE(f.kind, F::Kind::Ramp);
    if (back)
        QVERIFY(std::fabs(f.rate - rate) < 0.02 * rate);
    check(f, truths);
}

void TestReportSignature::smallSteps_data()
{
    QTest::addColumn<SignatureActuator>("actuator");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<Truths>("truths");

    SignatureActuator a;
    a.deadBand = 0.4;
    // With a dead band of 0.4 in 0.2 % steps, every dead-band figure is 0.4, and the resolution is
    // the step size.
    QTest::newRow("0.4 % in 0.2 % steps") << a << 0.2 << 10 << 2
                                          << Truths{{F::DeadBandMean, is(0.4)},
                                                    {F::DeadBandMin, is(0.4)},
                                                    {F::DeadBandMax, is(0.4)},
                                                    {F::Resolution, is(0.2)}};
    SignatureActuator odd = a;
    odd.deadBand = 0.5;
    // A dead band that is not a whole number of steps is still read within its uncertainty.
    QTest::newRow("0.5 % in 0.2 % steps") << odd << 0.2 << 10 << 1 << Truths{{F::DeadBandMean, is(0.5)}};
    QTest::newRow("0.4 % in 0.1 % steps") << a << 0.1 << 10 << 1
                                          << Truths{{F::DeadBandMean, is(0.4)}, {F::Resolution, is(0.1)}};
    SignatureActuator lagged = a;
    lagged.tau = 0.3;
    lagged.noise = 0.05;
    QTest::newRow("lag and noise") << lagged << 0.2 << 10 << 2
                                   << Truths{{F::DeadBandMean, is(0.4)}, {F::Resolution, is(0.2)}};
    SignatureActuator sticky = a;
    sticky.step = 0.5;
    // PV moving only in 0.5 % jumps cannot follow 0.2 % steps, so the resolution is refused.
    QTest::newRow("moves in 0.5 % jumps") << sticky << 0.2 << 10 << 1 << Truths{{F::Resolution, none(NoSignature::NotResolved)}};
    SignatureActuator deep = a;
    deep.deadBand = 3;
    // A dead band of 3 is beyond the 10 × 0.2 = 2 % that the steps travel, so PV never moves.
    QTest::newRow("dead band beyond the steps") << deep << 0.2 << 10 << 1
                                                << Truths{{F::DeadBandMean, none(NoSignature::NeverMoved)},
                                                          {F::DeadBandMax, none(NoSignature::NeverMoved)}};
    SignatureActuator loud = a;
    loud.noise = 1.0;
    QTest::newRow("too noisy") << loud << 0.2 << 10 << 1 << Truths{{F::Resolution, none(NoSignature::TooNoisy)}};
}

void TestReportSignature::smallSteps()
{
    QFETCH(SignatureActuator, actuator);
    QFETCH(double, step);
    QFETCH(int, count);
    QFETCH(int, cycles);
    QFETCH(Truths, truths);
    RecordInfo info;
    // The record's procedure names the steps.
    info.settings = {{QStringLiteral("procedure"), QStringLiteral("signature steps")}};
    const std::vector<RecSample> r = signatureRecording(smallStepSetPoints(50, step, count, 3, cycles), actuator);
    const F f = analyseSignature(r.data(), int32_t(r.size()), &info);
    QCOMPARE(f.kind, F::Kind::Steps);
    // Each cycle reverses twice, less the last reversal: 2 cycles give 3 reversals.
    QCOMPARE(int(f.reversals.size()), 2 * cycles - 1);
    check(f, truths);
}

void TestReportSignature::legsAreFoundFromSpNotFromTheFile()
{
    // No trailer at all: a ramp and a staircase are told apart by their SP traces alone.
    SignatureActuator a;
    a.deadBand = 0.4;
    const std::vector<RecSample> ramp = signatureRecording(rampSetPoints(30, 70, 1.0), a);
    QCOMPARE(analyseSignature(ramp.data(), int32_t(ramp.size())).kind, F::Kind::Ramp);
    const std::vector<RecSample> stairs = signatureRecording(smallStepSetPoints(50, 0.2, 10, 3), a);
    // No RecordInfo is passed here: the kind comes from the SP trace alone.
    const F s = analyseSignature(stairs.data(), int32_t(stairs.size()));
    QCOMPARE(s.kind, F::Kind::Steps);
    QVERIFY(s.value[F::DeadBandMean]);
    // A ramp that starts a minute in, after a hold, is still found.
    std::vector<double> late(600, 30.0);
    const std::vector<double> more = rampSetPoints(30, 70, 1.0);
    late.insert(late.end(), more.begin(), more.end());
    const std::vector<RecSample> r = signatureRecording(late, a);
    const F f = analyseSignature(r.data(), int32_t(r.size()));
    QCOMPARE(f.kind, F::Kind::Ramp);
    // Dead band 0.4 and no hysteresis, so the figure must lie within its uncertainty of 0.4.
    QVERIFY(std::fabs(*f.value[F::DeadBandHysteresis] - 0.4) <= *f.uncertainty[F::DeadBandHysteresis]);
}

void TestReportSignature::stepTestIsNoSignature()
{
    // The step test's 1 % steps reverse too; its record file says what it is.
    const std::vector<double> sp = smallStepSetPoints(50, 1.0, 2, 10);
    const std::vector<RecSample> r = signatureRecording(sp, SignatureActuator{});
    RecordInfo info;
    info.origin = QStringLiteral("step test");
    info.settings = {{QStringLiteral("set_points"), QStringLiteral("50,51,52,51,50")}};
    // The origin and set_points of the record make the analysis refuse it as a signature.
    QCOMPARE(analyseSignature(r.data(), int32_t(r.size()), &info).kind, F::Kind::None);
    Recording rec;
    rec.samples = r;
    rec.info = info;
    QVERIFY(!isSignatureRecording(rec));
    rec.info = RecordInfo{};
    // With an empty RecordInfo, the same samples pass as a signature recording on their SP trace
    // alone.
    QVERIFY(isSignatureRecording(rec));
}

void TestReportSignature::methodIsStated()
{
    SignatureActuator a;
    a.deadBand = 0.4;
    a.tau = 0.5;
    RecordInfo info;
    info.settings = {{QStringLiteral("procedure"), QStringLiteral("signature ramp")},
                     {QStringLiteral("rate"), QStringLiteral("0.5")}};
    const std::vector<RecSample> r = signatureRecording(rampSetPoints(20, 80, 0.5, 5, 10), a);
    const F f = analyseSignature(r.data(), int32_t(r.size()), &info);
    const QString text = signatureMethod(f).join(u'\n');
    QVERIFY2(text.contains(QStringLiteral("Procedure: signature ramp (rate=0.5)")), qPrintable(text));
    // The sample period and PV resolution stated are those of the simulated recording.
    QVERIFY2(text.contains(QStringLiteral("Sample period 0.10 s, PV resolution 0.1 %, noise band")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("step after the ramp")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Analysis version %1").arg(signature::AnalysisVersion)), qPrintable(text));
    QCOMPARE(f.lagSource, QStringLiteral("step after the ramp"));
    // The lag measured from the step after the ramp must lie within 0.15 s of the actuator's tau
    // of 0.5 s.
    QVERIFY(f.lagSeconds && std::fabs(*f.lagSeconds - 0.5) <= 0.15);
}

// Ramps and small steps over a grid of actuators with known truth: every figure given lies
// within its uncertainty of the truth, and those expected to be given are. Prints what it
// found: run `test_report_signature sweep`.
void TestReportSignature::sweep()
{
    struct Tally {
        int given = 0, wrong = 0, refused = 0;
        // A zero uncertainty counts as infinitely far off if the error exceeds 1e-9, and as 0
        // otherwise.
        double worstShare = 0;         // the largest error as a share of its uncertainty
        double worstError = 0;         // the largest error
        std::vector<double> errors;    // uncertainties given
        std::map<QString, int> reasons;
    };
    // Keyed by figure index, so the report below lists figures in index order.
    std::map<int, Tally> tally;
    int ramps = 0, stairs = 0, missed = 0;
    QString context;
    // An empty figure counts as refused, under its reason. A given one adds its uncertainty,
    // updates the worst error and share, and counts as wrong, with a warning naming the case, when
    // it lies beyond its uncertainty.
    auto judge = [&](const F &f, int k, double truth) {
        Tally &t = tally[k];
        if (!f.value[size_t(k)]) {
            ++t.refused;
            ++t.reasons[noSignatureText(f.why[size_t(k)])];
            return;
        }
        const double err = std::fabs(*f.value[size_t(k)] - truth), u = *f.uncertainty[size_t(k)];
        ++t.given;
        t.errors.push_back(u);
        t.worstError = std::max(t.worstError, err);
        t.worstShare = std::max(t.worstShare, u > 0 ? err / u : (err > 1e-9 ? HUGE_VAL : 0));
        if (err > u + 1e-9) {
            ++t.wrong;
            qWarning("%s: %s = %.3f +/- %.3f, truth %.3f", qPrintable(context), signatureKey(F::Figure(k)),
                     *f.value[size_t(k)], u, truth);
        }
    };
    const double bendLow = std::sin(M_PI * 0.1);
    const double bendMean = (std::cos(M_PI * 0.1) - std::cos(M_PI * 0.9)) / (0.8 * M_PI);
    // Each case gets its own seed, so no two share the same noise.
    unsigned seed = 1;
    // 4 × 3 × 4 × 3 × 4 = 576 ramps.
    for (double d : {0.0, 0.3, 0.8, 2.0})
        for (double h : {0.0, 0.3, 1.0})
            for (double noise : {0.0, 0.05, 0.1, 0.3})
                for (double rate : {0.2, 0.5, 2.0})
                    for (int shape = 0; shape < 4; ++shape) {
                        SignatureActuator a;
                        a.deadBand = d;
                        a.hysteresis = h;
                        // Built up well inside the span the figures are read from, so that
                        // the truth below holds there.
                        a.buildUp = 0.5;
                        a.noise = noise;
                        a.seed = seed++;
                        // Bit 0 of shape bends the actuator by 0.5; bit 1 sets gain 0.97 and zero
                        // 0.5. Shapes 1 and 2 also lag, so every combination of bend and scaling
                        // is covered, half of them with a lag.
                        a.bend = shape & 1 ? 0.5 : 0;
                        a.gain = shape & 2 ? 0.97 : 1;
                        a.zero = shape & 2 ? 0.5 : 0;
                        const bool lag = shape == 1 || shape == 2;
                        if (lag) {
                            a.deadTime = 0.3;
                            a.tau = 0.5;
                        }
                        context = QStringLiteral("ramp d %1 h %2 noise %3 rate %4 shape %5").arg(d).arg(h).arg(noise).arg(rate).arg(shape);
                        const std::vector<RecSample> r =
                            signatureRecording(rampSetPoints(20, 80, rate, 5, lag ? 10 : 0), a);
                        const F f = analyseSignature(r.data(), int32_t(r.size()));
                        ++ramps;
                        // A ramp not found as one is counted, not judged; the count must end at
                        // zero.
                        if (f.kind != F::Kind::Ramp) {
                            ++missed;
                            continue;
                        }
                        // Behind SP held from sample to sample, PV lags Td + tau and half a sample.
                        const double lagged = lag ? 2 * rate * (0.3 + 0.5 + 0.05) : 0;
                        judge(f, F::DeadBandHysteresis, d + h + lagged);
                        if (lag)
                            judge(f, F::DeadBandHysteresisCorrected, d + h);
                        judge(f, F::IndependentLinearity, a.bend * (1 - bendLow) / 2);
                        judge(f, F::TerminalLinearity, a.bend * (1 - bendLow));
                        judge(f, F::Gain, a.gain);
                        // For shape 3: 0.5 + (0.97 − 1)·20 + 0.5·0.757 ≈ 0.278.
                        judge(f, F::ZeroError, a.zero + (a.gain - 1) * 20 + a.bend * bendMean);
                        judge(f, F::SpanError, (a.gain - 1) * 60);
                        // Below 0.1 % of noise every figure is given.
                        if (noise <= 0.1)
                            for (int k : {F::DeadBandHysteresis, F::IndependentLinearity, F::Gain, F::ZeroError})
                                QVERIFY2(f.value[size_t(k)], qPrintable(QStringLiteral("%1: %2 empty: %3").arg(context,
                                                                 signatureKey(F::Figure(k)), noSignatureText(f.why[size_t(k)]))));
                    }
    RecordInfo info;
    info.settings = {{QStringLiteral("procedure"), QStringLiteral("signature steps")}};
    // 4 × 3 × 2 × 3 × 2 × 2 = 288 staircases, each with two cycles.
    for (double d : {0.0, 0.2, 0.5, 1.0})
        for (double s : {0.1, 0.2, 0.5})
            for (int count : {5, 10})
                for (double noise : {0.0, 0.05, 0.1})
                    for (double tau : {0.0, 0.3})
                        for (double jumps : {0.0, 0.3}) {
                            SignatureActuator a;
                            a.deadBand = d;
                            a.noise = noise;
                            a.tau = tau;
                            a.step = jumps;
                            a.seed = seed++;
                            context = QStringLiteral("steps d %1 s %2 count %3 noise %4 tau %5 jumps %6")
                                          .arg(d).arg(s).arg(count).arg(noise).arg(tau).arg(jumps);
                            const std::vector<RecSample> r = signatureRecording(smallStepSetPoints(50, s, count, 3, 2), a);
                            const F f = analyseSignature(r.data(), int32_t(r.size()), &info);
                            ++stairs;
                            QCOMPARE(f.kind, F::Kind::Steps);
                            // The noise threshold derived from the noise the analysis measured.
                            const double thr = noiseThreshold(f.noise);
                            if (jumps == 0) {
                                judge(f, F::DeadBandMean, d);
                                judge(f, F::DeadBandMin, d);
                                judge(f, F::DeadBandMax, d);
                                // The dead band must be given when it and twice the threshold fit
                                // within 80 % of the travel, at low noise. With 10 steps of 0.2,
                                // that is 1.6 %.
                                if (d + 2 * thr <= 0.8 * count * s && noise <= 0.05)
                                    QVERIFY2(f.value[F::DeadBandMean], qPrintable(noSignatureText(f.why[F::DeadBandMean])));
                                // A dead band as large as the whole travel must be refused: for
                                // example d = 0.5 with 5 steps of 0.1.
                                if (d >= count * s)
                                    QVERIFY(!f.value[F::DeadBandMean]);
                            }
                            // Steps of the jumps' size or more are resolved; smaller ones are not.
                            const bool resolves = jumps == 0 || s >= jumps;
                            if (f.value[F::Resolution]) {
                                judge(f, F::Resolution, s);
                                QVERIFY2(resolves, qPrintable(QStringLiteral("%1 %% steps resolved, jumps %2").arg(s).arg(jumps)));
                            }
                            else {
                                // The tally is kept here rather than through judge, so that a
                                // refused resolution is counted once.
                                ++tally[F::Resolution].refused;
                                ++tally[F::Resolution].reasons[noSignatureText(f.why[F::Resolution])];
                            }
                        }
    qInfo("%d ramps (%d not found as such), %d small-step runs", ramps, missed, stairs);
    for (auto &[k, t] : tally) {
        std::sort(t.errors.begin(), t.errors.end());
        // After sorting, the median is the element at n / 2, and the 90 % point is at ⌊0.9(n −
        // 1)⌋: for 11 uncertainties, index 9.
        const double median = t.errors.empty() ? 0 : t.errors[t.errors.size() / 2];
        const double p90 = t.errors.empty() ? 0 : t.errors[size_t(0.9 * double(t.errors.size() - 1))];
        qInfo("  %-40s given %4d, refused %4d, wrong %d; +/- median %.3f, 90 %% under %.3f; "
              "off by at most %.3f (%.2f of its +/-)",
              signatureKey(F::Figure(k)), t.given, t.refused, t.wrong, median, p90, t.worstError, t.worstShare);
        for (const auto &[why, n] : t.reasons)
            qInfo("      refused: %-70s %4d", qPrintable(why), n);
        // Every figure must have no value outside its uncertainty, across the whole grid.
        QCOMPARE(t.wrong, 0);
    }
    QCOMPARE(missed, 0);
}

void TestReportSignature::chart_data()
{
    QTest::addColumn<bool>("ramp");
    QTest::addColumn<SignaturePlot>("plot");
    QTest::newRow("ramp, PV against SP") << true << SignaturePlot::PvAgainstSp;
    QTest::newRow("ramp, deviation") << true << SignaturePlot::Deviation;
    QTest::newRow("small steps") << false << SignaturePlot::PvAgainstSp;
}

// The plot in the caller's colours: each leg in its own, inside the plot area, the straight line,
// the figures beside it; the way up lies below the way down, by the dead band and hysteresis.
void TestReportSignature::chart()
{
    QFETCH(bool, ramp);
    QFETCH(SignaturePlot, plot);
    SignatureActuator a;
    // Dead band 1.5 plus hysteresis 0.5 gives the 2.0 that the deviation plot must show between
    // the legs.
    a.deadBand = 1.5;
    a.hysteresis = 0.5;
    RecordInfo info;
    info.settings = {{QStringLiteral("procedure"), ramp ? QStringLiteral("signature ramp") : QStringLiteral("signature steps")}};
    const std::vector<RecSample> r =
        signatureRecording(ramp ? rampSetPoints(20, 80, 1) : smallStepSetPoints(50, 0.5, 10, 3, 1), a);
    const F f = analyseSignature(r.data(), int32_t(r.size()), &info);
    SignatureChartColours colours;
    // Distinct colours, so that ofColour can pick out each role the chart draws.
    colours.up = {1, 2, 3};
    colours.down = {4, 5, 6};
    colours.line = {7, 8, 9};
    colours.grid = {10, 11, 12};
    RecordingCanvas canvas;
    drawSignatureChart(canvas, f, plot, colours);
    // One drawing clears the canvas exactly once.
    QCOMPARE(canvas.clears, 1);
    const auto up = canvas.ofColour(colours.up), down = canvas.ofColour(colours.down);
    // Each leg draws at least five segments, and each must fall within the plot area's bounds as
    // tested.
    QVERIFY(up.size() >= 5 && down.size() >= 5);
    for (const auto *legs : {&up, &down})
        for (const auto &s : *legs)
            QVERIFY(s.x1 >= chart::Left && s.x2 <= chart::Right && s.y1 >= chart::Top && s.y2 <= chart::Bottom);
    QVERIFY(!canvas.ofColour(colours.line).empty());
    // The grid is drawn in the caller's colour, never in the ChartColour::Grid default.
    QVERIFY(canvas.ofColour(ChartColour::Grid).empty());
    // Half way across, the way up is lower on the chart (a larger y) than the way down.
    auto yAt = [](const std::vector<RecordingCanvas::Segment> &segments, double x) {
        for (const auto &s : segments)
            if ((s.x1 - x) * (s.x2 - x) <= 0 && s.x1 != s.x2)
                return s.y1 + (s.y2 - s.y1) * (x - s.x1) / (s.x2 - s.x1);
        return qQNaN();
    };
    const SignatureFrame fr = signatureFrame(f);
    // The middle of the 20–80 % ramp, and 52.5 % for the staircase.
    const double mid = fr.x(ramp ? 50 : 52.5);
    QVERIFY2(yAt(up, mid) > yAt(down, mid), qPrintable(QStringLiteral("%1 %2").arg(yAt(up, mid)).arg(yAt(down, mid))));
    if (plot == SignaturePlot::Deviation) {
        // Apart by the dead band and hysteresis, on the deviation's own scale.
        const double apart = (yAt(up, mid) - yAt(down, mid)) * (fr.devHigh - fr.devLow) / (chart::Bottom - chart::Top);
        QVERIFY2(std::fabs(apart - 2.0) < 0.2, qPrintable(QString::number(apart)));
    }
    // The figures beside it, each with its value or its dash and the reason under it; the
    // deviation leaves them to the table.
    const QStringList lines = signatureChartText(f);
    // Lines starting with a space are the reasons under dashed figures; the rest are figures, 7
    // for a ramp and 4 for the steps.
    const auto figures = std::count_if(lines.begin(), lines.end(), [](const QString &l) { return !l.startsWith(u' '); });
    QCOMPARE(int(figures), ramp ? 7 : 4);
    for (const QString &l : lines)
        QVERIFY2(canvas.texts.contains(l) == (plot == SignaturePlot::PvAgainstSp), qPrintable(l));
    QVERIFY(lines.first().startsWith(ramp ? QStringLiteral("Dead band + hysteresis ") : QStringLiteral("Dead band, mean ")));
}

QTEST_GUILESS_MAIN(TestReportSignature)
#include "test_report_signature.moc"
