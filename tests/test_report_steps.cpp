// Steps found in a recording and the figures of each, against synthetic recordings whose
// truth is known from the model that made them: every figure lies within its stated
// uncertainty of the model's, or is empty with a reason that holds. A sweep over first-order,
// second-order and rate-limited models, clean, in tenths and noisy, counts what is given right,
// what is refused and why. The step table and the recording as CSV.
#include "core/recording.h"
#include "core/record_info.h"
#include "report/step_analysis.h"
#include "report/step_report.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QTest>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <span>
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

// Share of its travel a response has made t seconds after SP moved.
using Shape = std::function<double(double)>;

// The generator's own numbers, not a library distribution: the same on every platform.
double uniform(std::mt19937 &rng) { return 2.0 * (rng() / 4294967296.0) - 1.0; }
// Near enough normal, of standard deviation 1, with tails out to 6: the sum of twelve uniform
// draws.
double normal(std::mt19937 &rng)
{
    double sum = -6;
    for (int k = 0; k < 12; ++k)
        sum += rng() / 4294967296.0;
    return sum;
}

// A recording of one step of SP from sp0 to sp1 at sample `at` (spread over `spread`
// samples, counted from the first), PV answering from PV0 = sp0 + offset with a travel of
// gain * (sp1 - sp0), with uniform noise of +/- `noise` from a seeded generator, in tenths
// unless told.
struct Model {
    enum Kind { Custom, FirstOrder, SecondOrder, RateLimited } kind = Custom;
    Shape custom;
    double td = 0, tau = 1;      // first order
    double zeta = 0.5, wn = 4;   // second order, rad/s
    double rate = 5;             // rate limited, percent a second
    double sp0 = 20, sp1 = 40;
    double offset = 0, gain = 1;
    int at = 100, n = 400, spread = 1;
    double noise = 0;
    bool normalNoise = false; // `noise` the standard deviation of normal noise, not a half-width
    uint32_t seed = 1;
    bool tenths = true;
    double driftBefore = 0; // % a second PV still moved by before the step
    std::function<void(Samples &, RecordInfo &)> edit; // spikes, sensor readings, breaks

    double travel() const { return gain * (sp1 - sp0); }
    double share(double t) const
    {
        if (kind == Custom)
            return custom(t);
        if (t < td)
            return 0.0;
        const double x = t - td;
        switch (kind) {
        case FirstOrder:
            return 1 - std::exp(-x / tau);
        case SecondOrder: {
            const double root = std::sqrt(1 - zeta * zeta), wd = wn * root;
            return 1 - std::exp(-zeta * wn * x) * (std::cos(wd * x) + zeta / root * std::sin(wd * x));
        }
        default:
            return std::min(1.0, rate * x / std::fabs(travel()));
        }
    }
    double pvAt(double t) const
    {
        return sp0 + offset + travel() * share(t) + driftBefore * std::min(t, 0.0);
    }
    double spAt(int i) const
    {
        const int k = i - at + 1;
        return k <= 0 ? sp0 : k >= spread ? sp1 : sp0 + (sp1 - sp0) * k / spread;
    }
    Samples samples(RecordInfo &info) const
    {
        Samples s(static_cast<size_t>(n));
        std::mt19937 rng(seed);
        for (int i = 0; i < n; ++i) {
            double pv = pvAt((i - at) * 0.1);
            if (noise > 0)
                pv += noise * (normalNoise ? normal(rng) : uniform(rng));
            s[size_t(i)] = {float(spAt(i)), tenths ? tenth(pv) : float(pv)};
        }
        if (edit)
            edit(s, info);
        return s;
    }
    double last() const { return (n - 1 - at) * 0.1; } // the step's last sample, seconds

    // --- the truth ---
    double deadTime() const { return kind == Custom ? crossing(1e-9) : td; }
    // When the model first made `s` of its travel, seconds after SP moved.
    double crossing(double s) const
    {
        if (kind == FirstOrder)
            return td - tau * std::log(1 - s);
        if (kind == RateLimited)
            return td + s * std::fabs(travel()) / rate;
        const double dt = 0.002;
        for (double t = 0; t <= last() + dt; t += dt)
            if (share(t) >= s) {
                double lo = std::max(0.0, t - dt), hi = t;
                for (int k = 0; k < 40; ++k)
                    (share((lo + hi) / 2) >= s ? hi : lo) = (lo + hi) / 2;
                return hi;
            }
        return -1;
    }
    // How far it went past its final value, in shares of its travel.
    double peak() const
    {
        if (kind == FirstOrder || kind == RateLimited)
            return 0;
        if (kind == SecondOrder)
            return std::exp(-zeta * M_PI / std::sqrt(1 - zeta * zeta));
        double p = 0;
        for (double t = 0; t <= last(); t += 1e-4)
            p = std::max(p, share(t) - 1);
        return p;
    }
    // When it came into a band (percent) around its final value for good.
    double settling(double band) const
    {
        const double s = band / std::fabs(travel());
        if (s >= 1)
            return 0;
        if (kind == FirstOrder)
            return td + tau * std::log(1 / s);
        if (kind == RateLimited)
            return td + (1 - s) * std::fabs(travel()) / rate;
        const double dt = 0.002;
        for (double t = last(); t > 0; t -= dt)
            if (std::fabs(share(t) - 1) > s) {
                double lo = t, hi = std::min(last(), t + dt);
                for (int k = 0; k < 40; ++k)
                    (std::fabs(share((lo + hi) / 2) - 1) > s ? lo : hi) = (lo + hi) / 2;
                return hi;
            }
        return 0;
    }
    // How far PV still was from its final value at the step's last sample (an oscillation's
    // envelope), percent.
    double remaining() const
    {
        const double t = last();
        if (kind == SecondOrder)
            return t < td ? std::fabs(travel())
                          : std::exp(-zeta * wn * (t - td)) / std::sqrt(1 - zeta * zeta) * std::fabs(travel());
        if (kind != Custom)
            return std::fabs(share(t) - 1) * std::fabs(travel());
        double r = 0;
        for (double u = t - 1; u <= t + 1e-9; u += 0.02)
            r = std::max(r, std::fabs(share(u) - 1) * std::fabs(travel()));
        return r;
    }
};

// A first-order step with dead time `td` and time constant `tau`, in tenths.
Model firstOrder(double td, double tau, double sp0, double sp1)
{
    Model m;
    m.kind = Model::FirstOrder;
    m.td = td;
    m.tau = tau;
    m.sp0 = sp0;
    m.sp1 = sp1;
    return m;
}

// What one figure has to be.
struct Want {
    enum Kind {
        Must,    // given, within its uncertainty of the model's
        May,     // the same, or empty because noise or resolution leave it open, and say so
        Value,   // given, within its uncertainty of `value`
        Missing, // empty, for the reason `why`
        Judged,  // decided from the model and the step's threshold (the sweep)
    } kind = Must;
    double value = 0;
    NoFigure why = NoFigure::None;
};
Want must() { return {Want::Must}; }
Want may() { return {Want::May}; }
Want value(double v) { return {Want::Value, v}; }
Want none(NoFigure why) { return {Want::Missing, 0, why}; }

using Wants = std::array<Want, F::FigureCount>;
const Wants All{must(), must(), must(), must(), must(), must(), must()};
const Wants Judged{{{Want::Judged}, {Want::Judged}, {Want::Judged}, {Want::Judged}, {Want::Judged}, {Want::Judged},
                    {Want::Judged}}};

struct Case {
    Model m;
    Wants wants = All;
    // Of first or second order held ten time constants after its dead time, read at a fine
    // resolution, or of 20 % or more in tenths under noise of up to half a step of resolution:
    // every figure given.
    bool ordinary = false;
};

const char *const FigureNames[F::FigureCount] = {"Td", "T63", "T86", "overshoot", "settling", "gain", "error"};

// Reasons that say noise or resolution leave a figure open.
bool doubt(NoFigure why)
{
    return why == NoFigure::TooSlow || why == NoFigure::TooNoisy || why == NoFigure::TooSmall
        || why == NoFigure::TooFast;
}

// How one figure of one step came out against its model.
enum class Outcome { Right, Refused, Unexplained, Wrong };

struct Judgement {
    Outcome outcome = Outcome::Right;
    double truth = 0;
    QString what; // for a message
};

// The model's figures, as the analysis defines them, with the threshold it found.
std::array<double, F::FigureCount> truthOf(const Model &m, const StepFigures &f)
{
    const double travel = std::fabs(m.travel());
    const double peak = m.peak() * travel;
    return {
        m.deadTime(),
        m.crossing(steps::T63Share),
        m.crossing(steps::T86Share),
        // Counted beyond the threshold only.
        peak > f.threshold ? 100 * m.peak() : 0.0,
        m.settling(std::max(0.02 * std::fabs(m.sp1 - m.sp0), f.threshold)),
        m.gain,
        m.sp1 - (m.sp0 + m.offset + m.travel()),
    };
}

// What the sweep wants of a figure: PV-infinity's figures empty where PV still moved by more
// than the threshold at the end; every figure of an ordinary step given; anything else given
// right, or refused for doubt, which for PV-infinity's figures is that PV was not shown to
// have settled.
Want judged(const Case &c, const StepFigures &f, int k)
{
    const double remaining = c.m.remaining();
    const bool needsInf = k != F::DeadTime;
    if (needsInf && remaining > f.threshold)
        return none(NoFigure::NotSettled);
    if (c.m.kind == Model::SecondOrder && 2 * M_PI / (c.m.wn * std::sqrt(1 - c.m.zeta * c.m.zeta)) < 1.0
        && (k == F::Overshoot || k == F::Settling))
        return none(NoFigure::TooFast);
    if (c.ordinary && !(needsInf && remaining > f.threshold / 20))
        return must();
    return may();
}

Judgement judge(const Case &c, const StepFigures &f, int k)
{
    Judgement j;
    const Want w = c.wants[size_t(k)].kind == Want::Judged ? judged(c, f, k) : c.wants[size_t(k)];
    const std::optional<double> got = f.value(F::Figure(k));
    const std::optional<double> pm = f.uncertainty[size_t(k)];
    j.truth = w.kind == Want::Value ? w.value : truthOf(c.m, f)[size_t(k)];
    j.what = QStringLiteral("%1: %2 +/- %3, reason \"%4\", the model's %5")
                 .arg(QLatin1String(FigureNames[k]))
                 .arg(got ? QString::number(*got) : noFigure())
                 .arg(pm ? QString::number(*pm) : QString())
                 .arg(noFigureText(f.why[size_t(k)]))
                 .arg(j.truth);
    if (got) {
        // A figure given is within its uncertainty of the model's, and carries no reason.
        const bool right = pm && f.why[size_t(k)] == NoFigure::None
            && std::fabs(*got - j.truth) <= *pm + 1e-9;
        j.outcome = right && w.kind != Want::Missing ? Outcome::Right : Outcome::Wrong;
        return j;
    }
    // A time too open to give still holds the model's within the span it says.
    if (const auto &open = f.openSpan[size_t(k)];
        open && (j.truth < open->first - 1e-9 || j.truth > open->second + 1e-9)) {
        j.outcome = Outcome::Wrong;
        j.what += QStringLiteral(", outside its span %1 to %2").arg(open->first).arg(open->second);
        return j;
    }
    const NoFigure why = f.why[size_t(k)];
    const bool unsettledMay = k != F::DeadTime && w.kind == Want::May
        && (c.wants[size_t(k)].kind == Want::Judged || c.m.remaining() > f.threshold / 20);
    // How far the model went within the step, for a start that the step cut short.
    const double went = std::fabs(c.m.travel()) * std::fabs(c.m.share(c.m.last()));
    const double level = std::max(0.01 * std::fabs(c.m.sp1 - c.m.sp0), f.threshold);
    const bool explained = why != NoFigure::None
        && ((w.kind == Want::Missing && why == w.why) || (w.kind == Want::May && doubt(why))
            || (unsettledMay && why == NoFigure::NotSettled)
            || (w.kind == Want::May && why == NoFigure::DidNotMove
                && std::min(went, std::fabs(c.m.travel())) < 2 * f.threshold)
            || (w.kind == Want::May && k == F::DeadTime && why == NoFigure::NotReached && went < 3 * level));
    j.outcome = explained ? Outcome::Refused : Outcome::Unexplained;
    if (!explained)
        j.what += w.kind == Want::Missing ? QStringLiteral(", wanted \"%1\"").arg(noFigureText(w.why))
                                          : QStringLiteral(", wanted a figure");
    return j;
}

// The one step of a model's recording.
std::optional<StepFigures> analysed(const Model &m)
{
    RecordInfo info;
    const Samples s = m.samples(info);
    const std::vector<StepFigures> steps = analyseSteps(s.data(), int32_t(s.size()), &info);
    if (steps.size() != 1)
        return std::nullopt;
    return steps[0];
}

// --- the sweep ---

struct Signal {
    const char *name;
    bool tenths;
    double noise;
    bool normal = false; // noise of that standard deviation, with no bound
};
const Signal Signals[] = {{"clean", false, 0},       {"tenths", true, 0},     {"noise 0.05", true, 0.05},
                          {"noise 0.1", true, 0.1},  {"noise 0.2", true, 0.2}, {"noise 0.3", true, 0.3}};
// Noise from a normal distribution, as well as the even spreads above: the band read as √3
// times its RMS leaves some readings outside it.
const Signal Normal{"normal 0.05", true, 0.05, true};
// Noise of no more than half a step of resolution.
bool lightlyNoisy(const Signal &s) { return !s.normal && s.noise <= 0.05; }
// Steps from this size on are ordinary: their threshold is a small share of them.
constexpr double OrdinaryStep = 20;
// Whether a step that settles must get every figure: of any size read at its own fine
// resolution; in tenths, from 2 % on when clean and of an ordinary size under light noise.
bool allFigures(const Signal &s, double size)
{
    return !s.tenths || (s.noise == 0 && size >= 2) || (lightlyNoisy(s) && size >= OrdinaryStep);
}

// Steps of 1 % to 50 %, up and down, from set points that leave room either way.
const std::pair<double, double> SweepSteps[] = {{50, 51}, {51, 50}, {40, 45}, {45, 40},
                                                {30, 50}, {50, 30}, {25, 75}, {75, 25}};
const std::pair<double, double> SmallSteps[] = {{60, 62}, {62, 60}};

struct SweepCase {
    QByteArray name;
    QByteArray family; // what the counts are grouped by
    const Signal *signal;
    Case c;
    bool settles = false; // first or second order held ten time constants after its dead time
};

// Added to every noise seed of the sweep: TRELLMAR_SWEEP_SEED_OFFSET=k draws other noise for
// the same models, so that any run of the sweep can be repeated; none, the suite's own.
uint32_t sweepSeedOffset()
{
    bool ok = false;
    const uint32_t offset = qEnvironmentVariable("TRELLMAR_SWEEP_SEED_OFFSET").toUInt(&ok);
    return ok ? offset : 0;
}

std::vector<SweepCase> sweepCases(uint32_t seedOffset = sweepSeedOffset())
{
    std::vector<SweepCase> out;
    uint32_t seed = 0;
    auto add = [&](const QByteArray &family, const QByteArray &name, Model m, const Signal &sig, bool ordinary) {
        m.noise = sig.noise;
        m.normalNoise = sig.normal;
        m.tenths = sig.tenths;
        m.seed = ++seed + seedOffset;
        // PV0 and PV-infinity off the tenths, and a travel short of SP's, in some of them.
        m.offset = (seed % 3 == 1) ? 0.03 : (seed % 3 == 2) ? -0.04 : 0;
        m.gain = seed % 2 ? 1.0 : 0.98;
        QByteArray full = family + ", " + name + ", " + sig.name;
        if (sig.noise > 0)
            full += ", seed " + QByteArray::number(m.seed);
        out.push_back({full, family, &sig,
                       {m, Judged, ordinary && allFigures(sig, std::fabs(m.sp1 - m.sp0))},
                       ordinary});
    };
    // First order with dead time, held from 2 s to twenty time constants.
    auto firstOrders = [&](const Signal &sig, std::span<const std::pair<double, double>> steps) {
        for (double tau : {0.5, 1.0, 2.0, 4.0})
            for (double td : {0.3, 0.6, 1.0})
                for (const auto &[sp0, sp1] : steps)
                    for (double holdTaus : {0.0, 5.0, 10.0, 20.0}) {
                        Model m = firstOrder(td, tau, sp0, sp1);
                        // Held that many time constants after the dead time.
                        const int hold = holdTaus == 0 ? 20 : int(std::lround((td + holdTaus * tau) * 10));
                        m.n = m.at + hold;
                        add("first order",
                            QStringLiteral("tau %1 s, Td %2 s, %3 -> %4 %, held %5 s")
                                .arg(tau).arg(td).arg(sp0).arg(sp1).arg(hold / 10.0).toLatin1(),
                            m, sig, holdTaus >= 10);
                    }
    };
    // Underdamped second order, held ten times its envelope's time constant.
    auto secondOrder = [&](const Signal &sig, std::span<const std::pair<double, double>> steps) {
        for (double zeta : {0.2, 0.35, 0.5, 0.7})
            for (double wn : {1.5, 3.0, 6.0})
                for (double td : {0.3, 0.8})
                    for (const auto &[sp0, sp1] : steps) {
                        Model m;
                        m.kind = Model::SecondOrder;
                        m.zeta = zeta;
                        m.wn = wn;
                        m.td = td;
                        m.sp0 = sp0;
                        m.sp1 = sp1;
                        m.n = m.at + std::max(20, int(std::lround(100 / (zeta * wn) + 10 * td)));
                        add("second order",
                            QStringLiteral("zeta %1, wn %2 rad/s, Td %3 s, %4 -> %5 %")
                                .arg(zeta).arg(wn).arg(td).arg(sp0).arg(sp1).toLatin1(),
                            m, sig, true);
                    }
    };
    for (const Signal &sig : Signals) {
        firstOrders(sig, SweepSteps);
        secondOrder(sig, SweepSteps);
        // Oscillations of 3 to 5 samples a period: no overshoot or settling the samples show.
        for (double zeta : {0.2, 0.3})
            for (double wn : {13.0, 17.0, 21.0})
                for (const auto &[sp0, sp1] : {std::pair{30.0, 50.0}, std::pair{70.0, 40.0}}) {
                    Model m;
                    m.kind = Model::SecondOrder;
                    m.zeta = zeta;
                    m.wn = wn;
                    m.td = 0.4;
                    m.sp0 = sp0;
                    m.sp1 = sp1;
                    m.n = m.at + 100;
                    add("second order too fast",
                        QStringLiteral("zeta %1, wn %2 rad/s, %3 -> %4 %").arg(zeta).arg(wn).arg(sp0).arg(sp1).toLatin1(),
                        m, sig, false);
                }
        // Travel at a limited rate: to the end, and cut half way.
        for (double rate : {2.0, 5.0, 20.0})
            for (double td : {0.3, 0.8})
                for (const auto &[sp0, sp1] : {std::pair{40.0, 45.0}, std::pair{45.0, 40.0}, std::pair{30.0, 50.0},
                                               std::pair{50.0, 30.0}, std::pair{20.0, 60.0}, std::pair{75.0, 25.0}})
                    for (bool finishes : {true, false}) {
                        Model m;
                        m.kind = Model::RateLimited;
                        m.rate = rate;
                        m.td = td;
                        m.sp0 = sp0;
                        m.sp1 = sp1;
                        const double travelTime = std::fabs(m.sp1 - m.sp0) / rate;
                        m.n = m.at + std::max(20, int(std::lround(10 * (td + (finishes ? travelTime + 5 : travelTime / 2)))));
                        add("rate limited",
                            QStringLiteral("%1 %/s, Td %2 s, %3 -> %4 %, %5")
                                .arg(rate).arg(td).arg(sp0).arg(sp1)
                                .arg(finishes ? "to the end" : "cut half way").toLatin1(),
                            m, sig, false);
                    }
    }
    // 2 % steps, twenty steps of resolution in tenths: after the others, whose noise stays
    // as it was drawn.
    for (const Signal &sig : Signals) {
        firstOrders(sig, SmallSteps);
        secondOrder(sig, SmallSteps);
    }
    // Normal noise, last, for the same reason.
    firstOrders(Normal, SweepSteps);
    secondOrder(Normal, SweepSteps);
    firstOrders(Normal, SmallSteps);
    secondOrder(Normal, SmallSteps);
    return out;
}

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
    void sweep_data();
    void sweep();
    void sweepCounts();
    void sweepWithOtherNoise_data();
    void sweepWithOtherNoise();
    void knownOvershootOfARamp();
    void stepAtTheRecordingsStart();
    void timesCountFromTheFirstSampleThatMoved();
    void aHundredStepsUnderNoise();
    void aStepAfterOneThatStopped_data();
    void aStepAfterOneThatStopped();
    void aReadingFarOut_data();
    void aReadingFarOut();

    void noiseEstimatedWherePVRests_data();
    void noiseEstimatedWherePVRests();
    void noiseNearEachStep();
    void resolutionOfTheReadings_data();
    void resolutionOfTheReadings();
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
    const Wants noisy{may(), may(), may(), may(), may(), must(), must()};
    auto row = [](const char *name, const Model &m, const Wants &w) { QTest::newRow(name) << Case{m, w}; };
    auto fo = [](double td, double tau, double sp0, double sp1, int hold = 300) {
        Model m = firstOrder(td, tau, sp0, sp1);
        m.n = m.at + hold;
        return m;
    };
    auto so = [](double td, double zeta, double wn, double sp0, double sp1) {
        Model m;
        m.kind = Model::SecondOrder;
        m.td = td;
        m.zeta = zeta;
        m.wn = wn;
        m.sp0 = sp0;
        m.sp1 = sp1;
        return m;
    };
    auto with = [](Model m, auto change) {
        change(m);
        return m;
    };

    // First order with dead time, in tenths of a percent.
    row("first order, Td 0.5 s, tau 0.4 s, up 40 %", fo(0.5, 0.4, 20, 60), All);
    row("first order, Td 0.3 s, tau 0.6 s, down 40 %", fo(0.3, 0.6, 70, 30), All);
    row("first order, no dead time, tau 0.2 s, up 60 %", fo(0, 0.2, 20, 80), All);
    row("first order, Td 1.2 s, tau 2 s, up 80 %", fo(1.2, 2, 10, 90, 400), All);
    // Settling is read where PV creeps into its band at 0.4 % a second: with its uncertainty.
    row("first order, Td 0.5 s, tau 1 s, up 20 %", fo(0.5, 1, 20, 40), All);
    row("first order, Td 2 s, tau 0.5 s, down 20 %", fo(2, 0.5, 50, 30), All);
    // 1 % steps: a tenth of a percent is a tenth of the step.
    // The 86.5 % level lies 0.13 % short of PV-infinity, which readings a tenth off at rest
    // and in motion cannot place: T86 may go.
    row("1 % up, Td 0.3 s, tau 0.2 s", fo(0.3, 0.2, 50, 51), {must(), must(), may(), value(0), must(), must(), must()});
    row("1 % down, Td 0.6 s, tau 0.1 s", fo(0.6, 0.1, 51, 50), {must(), must(), must(), value(0), must(), must(), must()});
    // PV at 49.5 % goes 1 % in two samples and rests (as the simulated actuator with long pulses
    // does): PV is surely past 86.5 % where nine readings or more rest alike at PV-infinity, as
    // noise would not keep every one of them in their step of resolution were PV outside it.
    row("1 % in two samples, then at rest for 10 s", with(fo(0, 1, 50, 51, 100), [](auto &m) {
            m.kind = Model::Custom;
            m.custom = [](double t) { return t < 0 ? 0.0 : std::min(1.0, 0.3 + 7 * t); };
            m.offset = -0.5;
        }),
        {may(), must(), must(), value(0), must(), must(), must()});
    // A tenth of a percent leaves a 1 % step's times more open than a large step's bounds, but
    // within twice them; overshoot none, to its definition.
    row("1 % up in tenths, Td 0.5 s, tau 1.5 s: every figure within twice its bound", fo(0.5, 1.5, 50, 51),
        {must(), must(), must(), value(0), must(), must(), must()});
    // A quick one leaves T86 more open than even that: PV makes the last 13.5 % of its way,
    // little more than a step of resolution, in a few samples.
    row("1 % up in tenths, Td 0.3 s, tau 0.5 s: T86 too slow for its resolution", fo(0.3, 0.5, 50, 51, 53),
        {must(), must(), none(NoFigure::TooSlow), value(0), must(), must(), must()});
    // A 5 % step holds fifty steps of resolution: its bounds are a large step's, which its quick
    // T86 exceeds though it lies within twice them.
    row("5 % up in tenths, Td 0.3 s, tau 0.5 s, held 2.8 s: T86 too slow for its resolution",
        with(fo(0.3, 0.5, 40, 45, 28), [](Model &m) { m.offset = 0.03; m.gain = 0.98; }),
        {must(), must(), none(NoFigure::TooSlow), may(), may(), may(), may()});
    // Readings alike at rest before and after a 2 % step: noise they hide would have left them
    // less room in their step of resolution, so a reading in motion and the level of 86.5 % are
    // off by one step between them, not one and a half.
    for (const auto &[sp0, sp1] : {std::pair{60.0, 62.0}, std::pair{62.0, 60.0}}) {
        const QByteArray name = QStringLiteral("2 % %1 in tenths, Td 0.6 s, tau 2 s").arg(sp1 > sp0 ? "up" : "down").toLatin1();
        row(name.constData(), fo(0.6, 2, sp0, sp1, 206), All);
    }
    // Quick 1 % steps held ten time constants: flat at PV-infinity for 2.6 s and for 1.8 s, while
    // the time since PV left its threshold is longer; what a flat tail may still creep is
    // carried on for the tail's time constant, not for its dead time.
    row("1 % up, Td 0.6 s, tau 0.5 s, held 5.6 s", fo(0.6, 0.5, 50, 51, 56),
        {may(), may(), may(), value(0), may(), must(), must()});
    row("1 % up, second order, Td 0.8 s, 6 rad/s, held 4.1 s",
        with(so(0.8, 0.5, 6, 50, 51), [](auto &m) { m.n = m.at + 41; }), {may(), may(), may(), may(), may(), must(), must()});
    // Flat to the last digit for many seconds: PV-infinity is there.
    row("30 -> 70 %, tau 2.5 s, held 30 s", fo(0.4, 2.5, 30, 70), All);
    row("20 -> 60 %, tau 1.5 s, held 15 s", fo(0.8, 1.5, 20, 60, 150), All);

    // Second order: the overshoot is the model's.
    row("second order, 16 % overshoot, up 40 %", so(0.2, 0.5, 4, 20, 60), All);
    row("second order, 37 % overshoot, down 30 %", so(0.4, 0.3, 3, 70, 40), All);
    row("second order, 5 % overshoot, up 80 %", so(0, 0.7, 5, 10, 90), All);
    // A peak a whole percent past PV-infinity on a 2 % step held 8.6 s: 53 %, known to within a
    // quarter of itself, though that is more than 10 % of the travel.
    row("second order, 53 % overshoot, up 2 %", with(so(0.3, 0.2, 6, 60, 62), [](auto &m) { m.n = m.at + 86; }),
        {may(), may(), may(), must(), may(), must(), must()});
    // A quick oscillation under +/- 0.05 %, at rest for under 2 s: PV-infinity is known to
    // +/- 0.25 %, most of the 0.4 % band, but over the last second PV's trend keeps it within
    // the band of where it comes to rest, and the readings before time its entry.
    row("second order, 6 rad/s, 20 % under +/- 0.05 % noise, held 3.6 s", with(so(0.3, 0.5, 6, 50, 30), [](auto &m) {
            m.noise = 0.05;
            m.seed = 1847;
            m.offset = -0.04;
            m.gain = 0.98;
            m.n = m.at + 36;
        }),
        {may(), must(), must(), must(), must(), must(), must()});
    // A quick 5 % step under +/- 0.05 %, at rest for 3 s of a tail that slows down: over its
    // last second PV moved no faster than over the whole rest, which bounds it closer than the
    // last second's few readings alone; its settling is given.
    row("first order, tau 0.5 s, 5 % under +/- 0.05 % noise, held 5.6 s", with(fo(0.6, 0.5, 40, 45, 56), [](auto &m) {
            m.noise = 0.05;
            m.seed = 1363;
            m.offset = 0.03;
        }),
        {may(), must(), may(), must(), must(), must(), must()});
    // An oscillation of 12 samples a period on a 5 % step in tenths: its peak, 0.8 %, stays
    // above half of itself for under a third of 10 samples as it rounds, but PV stays past
    // PV-infinity for half a period, which shows it.
    row("second order, 12 samples a period, 5 % in tenths", with(so(0.3, 0.5, 6, 40, 45), [](auto &m) { m.offset = -0.04; }),
        {may(), must(), must(), must(), must(), must(), must()});
    // A slow second-order start on a 5 % step in tenths: the threshold is a twenty-fifth of the
    // way, where a reading's tenth moves the parabola through it and twice it by 0.3 s or
    // more; through four times it, where PV moves faster, the start is open by less.
    for (double zeta : {0.2, 0.7}) {
        const QByteArray name = QStringLiteral("second order, 1.5 rad/s, damping %1, 5 % down in tenths: dead time").arg(zeta).toLatin1();
        row(name.constData(), so(0.8, zeta, 1.5, 45, 40), All);
    }
    // An oscillation of 3 to 5 samples a period: its peak falls between the samples.
    for (double wn : {14.0, 20.0}) {
        const QByteArray name = QStringLiteral("second order, %1 samples a period").arg(2 * M_PI / wn * 10, 0, 'f', 1).toLatin1();
        row(name.constData(), so(0.4, 0.3, wn, 70, 40),
            {must(), may(), may(), none(NoFigure::TooFast), none(NoFigure::TooFast), must(), must()});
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
    row("second order, +/- 0.2 % noise", with(so(0.3, 0.5, 4, 20, 60), [](auto &m) { m.noise = 0.2; }), noisy);
    // The last second before the step reads alike by chance and the step's end scatters as
    // noise does: PV is at rest before the step, not moving.
    row("second order, +/- 0.2 % noise, one second before alike", with(so(0.3, 0.7, 6, 30, 50), [](auto &m) {
            m.noise = 0.2;
            m.seed = 3234;
            m.offset = 0.03;
            m.n = m.at + 27;
        }),
        {must(), may(), may(), may(), may(), must(), must()});
    // +/- 0.5 % on a 1 % step: PV's move is lost in it, but where it went is still known.
    row("1 % step under +/- 0.5 % noise", with(fo(0.5, 0.3, 50, 51), [](auto &m) { m.noise = 0.5; }),
        {none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), none(NoFigure::DidNotMove),
         none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), must(), must()});
    // Not quantised at all: the same figures.
    row("first order, exact values", with(fo(0.5, 0.4, 20, 60), [](auto &m) { m.tenths = false; }), All);
    // A fast travel under noise: the straight line through its readings times T63.
    row("travel at 20 % a second, +/- 0.3 % noise", with(fo(0.5, 1, 20, 60), [](auto &m) {
            m.kind = Model::RateLimited;
            m.rate = 20;
            m.noise = 0.3;
        }),
        {may(), must(), must(), must(), may(), must(), must()});

    // Steps that end before PV settles: no final value, so nothing that needs one.
    const NoFigure unsettled = NoFigure::NotSettled;
    const Wants cut{must(), none(unsettled), none(unsettled), none(unsettled), none(unsettled), none(unsettled),
                    none(unsettled)};
    row("cut after 6 s of a 2 s time constant", fo(0, 2, 20, 40, 60), cut);
    // A travel at 2 % a second that does not finish: its start is there.
    row("travel at 2 % a second, 20 -> 60 %, held 10 s", with(fo(0.5, 1, 20, 60, 100), [](auto &m) {
            m.kind = Model::RateLimited;
            m.rate = 2;
        }),
        cut);
    // A creep of a 30 s time constant in a 10 s step: no end.
    row("creep, 30 s time constant, 10 s step", fo(0.5, 30, 20, 30, 100),
        {may(), none(unsettled), none(unsettled), none(unsettled), none(unsettled), none(unsettled),
         none(unsettled)});

    // Five time constants in, a third of a percent still to go: noisy readings that stay alike
    // for a second and more by chance show no stop.
    row("creep under noise, readings alike for 1.2 s at the end", with(fo(1, 4, 25, 75, 210), [](auto &m) {
            m.noise = 0.05;
            m.seed = 3698;
            m.gain = 0.98;
        }),
        {may(), none(unsettled), none(unsettled), none(unsettled), none(unsettled), none(unsettled),
         none(unsettled)});

    // Noisy readings that stay alike for 1.1 s at the end, five time constants in, with 0.35 %
    // still to go: PV creeps faster than a step of resolution in that time, which the noise
    // leaves open. No PV-infinity.
    row("creep under noise, readings alike for 1.1 s, 0.35 % to go", with(fo(0.3, 2, 25, 75, 103), [](auto &m) {
            m.noise = 0.1;
            m.seed = 2229;
            m.offset = -0.04;
            m.gain = 0.98;
        }),
        {may(), none(unsettled), none(unsettled), none(unsettled), none(unsettled), none(unsettled),
         none(unsettled)});
    // At rest for 30 s and more, but the last second's readings lie high by chance (half of them
    // 0.14 % above PV, under +/- 0.1 %): the readings before tell how far.
    row("at rest, the last second high by chance", with(fo(0.6, 2, 40, 45, 406), [](auto &m) {
            m.noise = 0.1;
            m.seed = 2219;
            m.offset = -0.04;
            m.gain = 0.98;
        }),
        noisy);
    // At rest for 19 s under +/- 0.2 %, read near the step as +/- 0.14 %: the mean's error from
    // the noise that all the readings at rest show.
    row("at rest, noise read short near the step", with(fo(1, 1, 51, 50, 210), [](auto &m) {
            m.noise = 0.2;
            m.seed = 2844;
            m.gain = 0.98;
        }),
        noisy);

    // A 5 % step under +/- 0.3 %: PV0 reads 0.18 % low, and the reading where PV leaves it lies
    // 0.3 % high, which puts the start from PV0 moved up by its error early: that start's own
    // readings' errors count.
    row("5 % step under +/- 0.3 % noise, PV0 low and a high reading as PV leaves it",
        with(fo(0.6, 1, 40, 45, 106), [](auto &m) {
            m.noise = 0.3;
            m.seed = 3451;
            m.offset = 0.03;
        }),
        noisy);

    // PV still moving when the step came: no PV0, so nothing that needs one.
    const NoFigure moving = NoFigure::MovingBefore;
    row("PV moving 1 % a second before the step", with(fo(0.5, 0.3, 20, 40), [](auto &m) { m.driftBefore = 1; }),
        {none(moving), none(moving), none(moving), none(moving), must(), none(moving), must()});
    row("PV moving 0.1 % a second before the step", with(fo(0.5, 0.3, 20, 40), [](auto &m) { m.driftBefore = 0.1; }),
        {none(moving), none(moving), none(moving), none(moving), must(), none(moving), must()});

    // PV going away from SP1: no times, the gain says how.
    row("PV moving the wrong way", with(fo(0.5, 0.5, 30, 40), [](auto &m) { m.gain = -0.5; }),
        {none(NoFigure::WrongWay), none(NoFigure::WrongWay), none(NoFigure::WrongWay), none(NoFigure::WrongWay),
         none(NoFigure::WrongWay), must(), must()});
    // A PV that never moved, under +/- 0.3 % of noise: no dead time out of the noise.
    row("PV never moved, +/- 0.3 % noise", with(fo(0, 1, 20, 40), [](auto &m) {
            m.gain = 0;
            m.noise = 0.3;
        }),
        {none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), none(NoFigure::DidNotMove),
         none(NoFigure::DidNotMove), none(NoFigure::DidNotMove), must(), must()});

    // Spikes and sensor readings: left out of every figure.
    const Model clean = fo(0.5, 0.4, 20, 60);
    row("PV read as 0 once while settling", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &) { s[140].PV = 0; };
        }),
        All);
    row("PV 5 % off for one sample at rest", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &) { s[300].PV += 5; };
        }),
        All);
    row("a sensor reading in the second before the step", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &info) {
                s[95] = {0, 0};
                info.sensorSamples = {95};
            };
        }),
        All);
    row("three seconds of sensor readings in the hold", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &info) {
                for (int i = 250; i < 280; ++i) {
                    s[size_t(i)] = {0, 0};
                    info.sensorSamples.push_back(i);
                }
            };
        }),
        All);
    row("two sensor readings where PV passes 63 %", with(clean, [](auto &m) {
            m.edit = [](Samples &s, RecordInfo &info) {
                for (int i : {108, 109}) {
                    s[size_t(i)].PV = 0;
                    info.sensorSamples.push_back(i);
                }
            };
        }),
        {none(NoFigure::SensorReadings), none(NoFigure::SensorReadings), must(), must(), must(), must(), must()});

    // Held exactly 2 s, the last step of its recording.
    row("a 2.0 s step at the recording's end", fo(0.2, 0.15, 30, 50, 20), All);
}

// Every figure of the one step of `c` within its uncertainty of the model's, or empty for a
// reason that holds; the table's tool tips say which.
static void checkAgainstTheModel(const Case &c)
{
    const std::optional<StepFigures> found = analysed(c.m);
    QVERIFY2(found, "one step");
    const StepFigures &f = *found;
    QCOMPARE(f.span.start, c.m.at);
    QCOMPARE(f.span.end, c.m.n);
    QVERIFY(f.threshold >= 0.2 && f.threshold >= 3 * f.noise - 1e-9);
    QCOMPARE(f.analysis, steps::AnalysisVersion);
    const QStringList tips = stepTips(f);
    for (int k = 0; k < F::FigureCount; ++k) {
        const Judgement j = judge(c, f, k);
        QVERIFY2(j.outcome == Outcome::Right || j.outcome == Outcome::Refused, qPrintable(j.what));
        // The table says why each empty figure is empty, and what a figure given may be off by.
        if (f.value(F::Figure(k)))
            QVERIFY2(tips[4 + k].startsWith(u'\u00b1') || tips[4 + k].startsWith(QLatin1String("PV stayed within")),
                     qPrintable(tips[4 + k]));
        else if (f.openSpan[size_t(k)])
            QVERIFY2(tips[4 + k].startsWith(noFigureText(f.why[size_t(k)]) + QLatin1String(": somewhere from ")),
                     qPrintable(tips[4 + k]));
        else
            QCOMPARE(tips[4 + k], noFigureText(f.why[size_t(k)]));
    }
}

void TestReportSteps::figuresAgainstTheModel()
{
    QFETCH(Case, c);
    checkAgainstTheModel(c);
}

void TestReportSteps::sweep_data()
{
    QTest::addColumn<Case>("c");
    for (const SweepCase &s : sweepCases())
        QTest::newRow(s.name.constData()) << s.c;
}

void TestReportSteps::sweep()
{
    QFETCH(Case, c);
    checkAgainstTheModel(c);
}

void TestReportSteps::sweepCounts()
{
    // The whole sweep at once: how many figures are given and right, refused for a reason
    // that holds, refused without one, and wrong; for each figure and signal, how large the
    // uncertainty of the figures given was and how far they lay from the model's; and how many
    // steps held ten time constants got all seven figures.
    struct Counts {
        int right = 0, refused = 0, unexplained = 0, wrong = 0;
    };
    struct Accuracy {
        double worst = 0, share = 0; // largest error, and largest error over its uncertainty
        std::vector<double> pm;
    };
    struct Whole {
        int steps = 0, allSeven = 0;
    };
    Counts all;
    std::map<QByteArray, Counts> byFamily;
    std::map<std::pair<int, QByteArray>, Accuracy> accuracy;
    std::map<QByteArray, int> reasons;
    std::map<QByteArray, Whole> settled;
    QStringList failures, incomplete;
    const std::vector<SweepCase> cases = sweepCases();
    for (const SweepCase &s : cases) {
        const std::optional<StepFigures> f = analysed(s.c.m);
        if (!f) {
            failures << QString::fromLatin1(s.name) + ": no single step";
            all.unexplained += F::FigureCount;
            continue;
        }
        int given = 0;
        for (int k = 0; k < F::FigureCount; ++k) {
            const Judgement j = judge(s.c, *f, k);
            Counts &family = byFamily[s.family + ", " + s.signal->name];
            switch (j.outcome) {
            case Outcome::Right: {
                ++given;
                ++all.right;
                ++family.right;
                Accuracy &a = accuracy[{k, QByteArray(s.signal->name)}];
                const double off = std::fabs(*f->value(F::Figure(k)) - j.truth), pm = *f->uncertainty[size_t(k)];
                a.worst = std::max(a.worst, off);
                if (pm > 0)
                    a.share = std::max(a.share, off / pm);
                a.pm.push_back(pm);
                break;
            }
            case Outcome::Refused:
                ++all.refused;
                ++family.refused;
                ++reasons[noFigureText(f->why[size_t(k)]).toUtf8()];
                break;
            case Outcome::Unexplained:
                ++all.unexplained;
                ++family.unexplained;
                failures << QString::fromLatin1(s.name) + ": " + j.what;
                break;
            case Outcome::Wrong:
                ++all.wrong;
                ++family.wrong;
                failures << QString::fromLatin1(s.name) + ": " + j.what;
                break;
            }
        }
        if (s.settles && s.signal->noise <= 0.1) {
            const double size = std::fabs(s.c.m.sp1 - s.c.m.sp0);
            if (given < F::FigureCount) {
                QString line = QString::fromLatin1(s.name) + ":";
                for (int k = 0; k < F::FigureCount; ++k) {
                    if (!f->value(F::Figure(k)))
                        line += QStringLiteral(" %1 \"%2\"").arg(QLatin1String(FigureNames[k]), noFigureText(f->why[size_t(k)]));
                }
                incomplete << line;
            }
            const char *steps = size < 2 ? "1 % steps" : size < 5 ? "2 % steps" : size < 20 ? "5 % steps"
                                                                                   : "20 % steps and more";
            const QByteArray key = QByteArray(s.signal->name) + ", " + steps;
            ++settled[key].steps;
            settled[key].allSeven += given == F::FigureCount;
        }
    }
    qInfo("Noise seeds offset by %u (TRELLMAR_SWEEP_SEED_OFFSET)", sweepSeedOffset());
    qInfo("%zu steps, %d figures: %d given and right, %d refused for a reason, %d refused without one, %d wrong",
          cases.size(), int(cases.size()) * F::FigureCount, all.right, all.refused, all.unexplained, all.wrong);
    for (const auto &[name, c] : byFamily)
        qInfo("  %-34s right %5d  refused %4d  without a reason %d  wrong %d", name.constData(), c.right, c.refused,
              c.unexplained, c.wrong);
    for (const auto &[why, n] : reasons)
        qInfo("  refused: %-66s %5d", why.constData(), n);
    qInfo("First and second order held ten time constants, steps with all seven figures:");
    for (const auto &[name, w] : settled)
        qInfo("  %-36s %4d of %4d", name.constData(), w.allSeven, w.steps);
    qInfo("Of those, the steps that lack a figure, and why:");
    for (const QString &line : incomplete)
        qInfo("  %s", qPrintable(line));
    qInfo("Figures given: their uncertainty (median, 90 %% of them under), the most one lay off the model's, and "
          "that as a share of its uncertainty:");
    for (int k = 0; k < F::FigureCount; ++k)
        for (const Signal *signal : {&Signals[0], &Signals[1], &Signals[2], &Signals[3], &Signals[4], &Signals[5], &Normal}) {
            const Signal &sig = *signal;
            Accuracy &a = accuracy[{k, QByteArray(sig.name)}];
            std::sort(a.pm.begin(), a.pm.end());
            auto at = [&a](double q) { return a.pm.empty() ? 0.0 : a.pm[size_t(q * double(a.pm.size() - 1))]; };
            qInfo("  %-9s %-11s given %4zu  +/- %.3f, 90 %% under %.3f  off by at most %.3f (%.2f of its +/-)",
                  FigureNames[k], sig.name, a.pm.size(), at(0.5), at(0.9), a.worst, a.share);
        }
    for (const QString &failure : failures.mid(0, 40))
        qWarning("%s", qPrintable(failure));
    QCOMPARE(all.unexplained, 0);
    QCOMPARE(all.wrong, 0);
}

void TestReportSteps::sweepWithOtherNoise_data()
{
    // Noise drawn with these offsets once made figures that lay off the model's: PV-infinity
    // taken from readings alike by chance, or from trends that lay closer to their line than
    // the noise lets them, while PV still crept 0.3 % (51, 92, 236); a peak taken as surely past
    // its threshold while PV-infinity's own error left that open (111); a settling timed by a
    // straight line through PV swinging back out of its band (213); a mean of PV at rest
    // whose error left out how far PV may still go (220); and T86 of a quick oscillation whose
    // readings at rest were alike, timed as if the half step they share covered how PV bends
    // between two readings in a fast passage (18). Under 194, a slow second-order 20 % step
    // left its dead time more open than its bound where a parabola through the threshold and
    // four times it, both low on its way, was timed from readings that noise moved. Under 27,
    // a quick second-order 20 % step at rest for 1.3 s had its settling refused: its last
    // second's few readings allowed a trend that the whole rest, ending with it, did not. Under
    // 13 and 15, one reading of normal noise 3.9 standard deviations out, where PV passed
    // T63's level of a slow 1 % step, bounded that time on its own, late or early. Under 755,
    // the readings of a first-order tail still 0.14 % from its end stayed alike for 2.2 s under
    // ±0.05 %, after going back and forth, while no noise showed at rest: their trend, taken as
    // clean, let PV-infinity's error fall short. Under 810, readings alike by chance under normal
    // noise, at PV-infinity as read, were taken to show PV inside a settling band that PV's and
    // PV-infinity's errors left no room.
    QTest::addColumn<uint32_t>("offset");
    for (uint32_t offset : {13u, 15u, 18u, 27u, 51u, 92u, 111u, 194u, 213u, 220u, 236u, 755u, 810u})
        QTest::addRow("seed offset %u", offset) << offset;
}

void TestReportSteps::sweepWithOtherNoise()
{
    QFETCH(uint32_t, offset);
    QStringList failures;
    for (const SweepCase &s : sweepCases(offset)) {
        const std::optional<StepFigures> f = analysed(s.c.m);
        if (!f) {
            failures << QString::fromLatin1(s.name) + ": no single step";
            continue;
        }
        for (int k = 0; k < F::FigureCount; ++k) {
            const Judgement j = judge(s.c, *f, k);
            if (j.outcome == Outcome::Wrong || j.outcome == Outcome::Unexplained)
                failures << QString::fromLatin1(s.name) + ": " + j.what;
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 10).join(QLatin1Char('\n'))));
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
    // Already moving at the step's first sample: the start lies within half a sample of it.
    QVERIFY(*f.deadTime <= *f.uncertainty[F::DeadTime] + 1e-9);
    QVERIFY(*f.uncertainty[F::DeadTime] <= 0.05);
    // 63.2 % of 20 is 12.64: reached 10.11 samples of 1.25 % after the sample before the step.
    QVERIFY(std::fabs(*f.t63 - 0.1 * (12.642411 / 1.25 - 1)) < 1e-4);
    QVERIFY(std::fabs(*f.t86 - 0.1 * (17.293294 / 1.25 - 1)) < 1e-4);
    // 40.4 passed between 40.5 (sample 28) and 40.0, at 2.82 s: within the span its readings
    // leave, a few hundredths of a second.
    QVERIFY(std::fabs(*f.settling - 2.82) <= *f.uncertainty[F::Settling] + 1e-9);
    QVERIFY(*f.uncertainty[F::Settling] <= 0.05);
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

void TestReportSteps::timesCountFromTheFirstSampleThatMoved()
{
    // SP spread over two and three samples: every time counts from the first sample whose SP
    // left SP0, where the model's own time starts too, not from where SP arrived.
    for (int spread : {2, 3}) {
        Model m = firstOrder(0.5, 0.5, 20, 50);
        m.spread = spread;
        const std::optional<StepFigures> f = analysed(m);
        QVERIFY(f);
        QCOMPARE(f->span.start, m.at);
        QCOMPARE(f->span.reached, m.at + spread - 1);
        checkAgainstTheModel(Case{m, All});
        // Counted from where SP arrived, Td would be short by the spread.
        QVERIFY(*f->deadTime - *f->uncertainty[F::DeadTime] > 0.5 - 0.1 * (spread - 1));
    }
}

void TestReportSteps::aHundredStepsUnderNoise()
{
    // A full recording of 100 steps of 11 % to 59 %, one every 74 s, of a first-order actuator
    // (dead time 0.4 s, time constant 2 s) under +/- 0.1 % of noise, in tenths: every step has
    // its T86 and its settling, each within its uncertainty of the model's.
    const double td = 0.4, tau = 2;
    Samples s(static_cast<size_t>(Recording::Capacity));
    std::mt19937 rng(5);
    double from = 20, sp = 20, pv = 20;
    int at = 0;
    std::vector<std::pair<double, double>> moves; // PV's travel and SP's change, per step
    for (int i = 0; i < Recording::Capacity; ++i) {
        if (i >= 375 && (i - 375) % 740 == 0 && (i - 375) / 740 < 100) {
            from = pv;
            const double next = 20 + ((i - 375) / 740 * 37 + 11) % 60;
            moves.push_back({next - from, next - sp});
            sp = next;
            at = i;
        }
        const double t = (i - at) * 0.1;
        pv = t < td ? from : from + (sp - from) * (1 - std::exp(-(t - td) / tau));
        s[size_t(i)] = {float(sp), tenth(pv + 0.1 * uniform(rng))};
    }
    const std::vector<StepFigures> f = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(f.size(), size_t(100));
    for (size_t k = 0; k < f.size(); ++k) {
        const QString which = QStringLiteral("step %1").arg(k + 1);
        QVERIFY2(f[k].t86 && f[k].settling, qPrintable(which));
        const double travel = std::fabs(moves[k].first);
        const double band = std::max(0.02 * std::fabs(moves[k].second), f[k].threshold);
        QVERIFY2(std::fabs(*f[k].t86 - (td + 2 * tau)) <= *f[k].uncertainty[F::T86] + 1e-9, qPrintable(which));
        QVERIFY2(std::fabs(*f[k].settling - (td + tau * std::log(travel / band))) <= *f[k].uncertainty[F::Settling] + 1e-9,
                 qPrintable(which));
    }
}

void TestReportSteps::aStepAfterOneThatStopped_data()
{
    QTest::addColumn<int>("firstHeld"); // samples
    QTest::addColumn<bool>("atRest");
    // A quick first-order step 71 -> 51 % (dead time 0.8 s, time constant 0.5 s) held ten time
    // constants: its tail reads 51.2, 51.1 for 0.8 s and 51.0 for 1.3 s, a flat run too short
    // against the run before to show a stop on its own. The step before stopped there, judged
    // over its own tail, so the next one starts from rest.
    QTest::newRow("held ten time constants") << 58 << true;
    // Held 2.2 s, PV is still on its way: the next step starts from PV moving.
    QTest::newRow("cut short") << 22 << false;
}

void TestReportSteps::aStepAfterOneThatStopped()
{
    QFETCH(int, firstHeld);
    QFETCH(bool, atRest);
    // Then 51 -> 61 % (dead time 0.3 s, time constant 3 s), held 31.6 s; in tenths.
    const int first = 50, second = first + firstHeld, n = second + 316;
    const double pvAfterFirst = 51.0373, pvAfterSecond = 61.0097;
    Samples s(static_cast<size_t>(n));
    double from = 71;
    for (int i = 0; i < n; ++i) {
        double sp = 71, pv = 71;
        if (i >= second) {
            const double t = (i - second) * 0.1;
            sp = 61;
            pv = t < 0.3 ? from : pvAfterSecond + (from - pvAfterSecond) * std::exp(-(t - 0.3) / 3);
        }
        else if (i >= first) {
            const double t = (i - first) * 0.1;
            sp = 51;
            pv = t < 0.8 ? 71 : pvAfterFirst + (71 - pvAfterFirst) * std::exp(-(t - 0.8) / 0.5);
            from = pvAfterFirst + (71 - pvAfterFirst) * std::exp(-((second - first) * 0.1 - 0.8) / 0.5);
        }
        s[size_t(i)] = {float(sp), tenth(pv)};
    }
    const std::vector<StepFigures> f = analyseSteps(s.data(), n);
    QCOMPARE(f.size(), size_t(2));
    QCOMPARE(f[0].settled, atRest);
    const StepFigures &next = f[1];
    if (!atRest) {
        QCOMPARE(next.why[F::T63], NoFigure::MovingBefore);
        QVERIFY(!next.PV0);
        return;
    }
    for (int k = 0; k < F::FigureCount; ++k)
        QVERIFY2(next.value(F::Figure(k)), qPrintable(noFigureText(next.why[size_t(k)])));
    QVERIFY(std::fabs(*next.t63 - 3.3) <= *next.uncertainty[F::T63] + 1e-9);
    QVERIFY(std::fabs(*next.t86 - 6.3) <= *next.uncertainty[F::T86] + 1e-9);
    QVERIFY(std::fabs(*next.deadTime - 0.3) <= *next.uncertainty[F::DeadTime] + 1e-9);
}

void TestReportSteps::aReadingFarOut_data()
{
    QTest::addColumn<int>("figure");
    QTest::addColumn<int>("sample"); // after the step
    QTest::addColumn<double>("off"); // percent, from the model's PV there
    // A first-order 20 % step (dead time 0.6 s, time constant 2 s) under +/- 0.1 % of noise,
    // with one reading as far out as noise with tails puts one now and then, short of a spike
    // (1 %). PV makes 63.2 % of its way 2.6 s after the step.
    QTest::newRow("past T63's level before PV got there") << int(F::T63) << 25 << 0.7;
    QTest::newRow("short of T63's level after PV passed it") << int(F::T63) << 27 << -0.8;
    // PV is within its band of 0.4 % from 8.4 s on.
    QTest::newRow("outside the settling band long after PV came in") << int(F::Settling) << 150 << -0.75;
}

void TestReportSteps::aReadingFarOut()
{
    QFETCH(int, figure);
    QFETCH(int, sample);
    QFETCH(double, off);
    Model m = firstOrder(0.6, 2, 30, 50);
    m.n = m.at + 300;
    m.noise = 0.1;
    m.seed = 1;
    const int at = m.at + sample;
    const double pv = m.pvAt(sample * 0.1) + off;
    m.edit = [at, pv](Samples &s, RecordInfo &) { s[size_t(at)].PV = tenth(pv); };
    const std::optional<StepFigures> f = analysed(m);
    QVERIFY(f);
    const std::optional<double> got = f->value(F::Figure(figure));
    QVERIFY2(got, qPrintable(noFigureText(f->why[size_t(figure)])));
    const double truth = truthOf(m, *f)[size_t(figure)];
    QVERIFY2(std::fabs(*got - truth) <= *f->uncertainty[size_t(figure)] + 1e-9,
             qPrintable(QStringLiteral("%1 +/- %2, the model's %3").arg(*got).arg(*f->uncertainty[size_t(figure)]).arg(truth)));
}

void TestReportSteps::noiseNearEachStep()
{
    // Steps every 15 s of a quick first-order actuator; PV quiet for the first 40 s and under
    // +/- 0.3 % of noise after, or noisy throughout.
    auto recording = [](bool quietFirst) {
        Samples s(900);
        std::mt19937 rng(11);
        double pv = 20, from = 20;
        int at = -1000;
        double sp = 20;
        for (int i = 0; i < 900; ++i) {
            if (i % 150 == 100) {
                from = pv;
                sp = sp == 20 ? 50 : 20;
                at = i;
            }
            const double t = (i - at) * 0.1;
            pv = t < 0.3 ? from : sp + (from - sp) * std::exp(-(t - 0.3) / 0.5);
            const double noise = uniform(rng) * 0.3;
            s[size_t(i)] = {float(sp), tenth(pv + (quietFirst && i < 400 ? 0.0 : noise))};
        }
        return s;
    };
    const Samples quietFirst = recording(true), noisy = recording(false);
    const std::vector<StepFigures> a = analyseSteps(quietFirst.data(), int32_t(quietFirst.size()));
    const std::vector<StepFigures> b = analyseSteps(noisy.data(), int32_t(noisy.size()));
    QCOMPARE(a.size(), size_t(6));
    QCOMPARE(b.size(), size_t(6));
    // The quiet steps are read against no noise, the noisy ones against theirs.
    QVERIFY2(a[0].noise < 0.06 && a[1].noise < 0.06, qPrintable(QString::number(a[1].noise)));
    for (size_t k = 3; k < 6; ++k) {
        QVERIFY2(a[k].noise > 0.2 && a[k].noise < 0.4, qPrintable(QString::number(a[k].noise)));
        // Past the quiet part, a step is read as in the recording noisy throughout.
        for (int figure = 0; figure < F::FigureCount; ++figure) {
            QCOMPARE(a[k].value(F::Figure(figure)), b[k].value(F::Figure(figure)));
            QCOMPARE(a[k].why[size_t(figure)], b[k].why[size_t(figure)]);
        }
        QVERIFY(a[k].deadTime && a[k].gain && a[k].error);
    }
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
    // Each step's own estimate, from the seconds around it only, to within what three
    // seconds of readings tell.
    const std::vector<StepFigures> f = analyseSteps(s.data(), int32_t(s.size()));
    QCOMPARE(f.size(), size_t(4));
    for (const StepFigures &step : f) {
        QVERIFY2(step.noise >= 0.7 * noise && step.noise <= 1.3 * noise + (tenths ? 0.06 : 0.01),
                 qPrintable(QString::number(step.noise)));
        QCOMPARE(step.threshold, noiseThreshold(step.noise));
    }
}

void TestReportSteps::resolutionOfTheReadings_data()
{
    QTest::addColumn<int>("decimals");  // the readings' own
    QTest::addColumn<int>("offGrid");   // of 100 readings, how many lie off that grid
    QTest::addColumn<double>("resolution");
    QTest::newRow("tenths, as a controller sends them") << 1 << 0 << 0.1;
    QTest::newRow("whole percents are tenths too") << 0 << 0 << 0.1;
    QTest::newRow("hundredths") << 2 << 0 << 0.01;
    QTest::newRow("exact values") << 6 << 0 << 0.001;
    // A few readings off the tenths do not make a recording finer.
    QTest::newRow("tenths, 9 of 100 off them") << 1 << 9 << 0.1;
    QTest::newRow("tenths, 10 of 100 off them") << 1 << 10 << 0.01;
}

void TestReportSteps::resolutionOfTheReadings()
{
    QFETCH(int, decimals);
    QFETCH(int, offGrid);
    QFETCH(double, resolution);
    Samples s(100);
    const double scale = std::pow(10.0, decimals);
    for (int i = 0; i < 100; ++i) {
        const double pv = 40 + 5 * std::sin(i * 0.37);
        s[size_t(i)] = {40, float(std::round(pv * scale) / scale + (i < offGrid ? 0.03 : 0.0))};
    }
    const std::vector<uint8_t> none(s.size(), 0);
    QCOMPARE(pvResolution(s.data(), int32_t(s.size()), none), resolution);
    // Readings left out do not count.
    std::vector<uint8_t> out(s.size(), 0);
    for (int i = 0; i < offGrid; ++i)
        out[size_t(i)] = 1;
    QCOMPARE(pvResolution(s.data(), int32_t(s.size()), out), decimals <= 1 ? 0.1 : resolution);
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
    // A time too open to give says the span its readings leave it in, rounded outwards; the
    // notes keep the reason alone.
    f.openSpan[F::T86] = std::pair{1.46, 3.34};
    QCOMPARE(stepTips(f)[6], QStringLiteral("PV passed too slowly for its noise to time it: somewhere from 1.4 s to 3.4 s"));
    QCOMPARE(f.notes().first(), tips[6]);
    // The JSON holds the same span, by the figure's key, beside its reason.
    const QJsonObject json = stepJson(f, 1);
    QVERIFY(json[QStringLiteral("t86_s")].isNull());
    QCOMPARE(json[QStringLiteral("spans")].toObject(), (QJsonObject{{QStringLiteral("t86_s"), QJsonArray{1.4, 3.4}}}));
    QCOMPARE(json[QStringLiteral("reasons")].toObject()[QStringLiteral("t86_s")].toString(), tips[6].section(u':', 0, 0));
    // A figure given with its uncertainty says it in its tool tip, in the figure's unit; an
    // overshoot that never left the threshold says that.
    f.uncertainty[F::DeadTime] = 0.046;
    f.uncertainty[F::Overshoot] = 1.26;
    f.uncertainty[F::Error] = 0.05;
    f.threshold = 0.3;
    QCOMPARE(stepTips(f)[4], QStringLiteral("\u00b1 0.05 s from PV's noise and resolution"));
    QCOMPARE(stepTips(f)[7], QStringLiteral("\u00b1 1.3 % from PV's noise and resolution"));
    QCOMPARE(stepTips(f)[10], QStringLiteral("\u00b1 0.05 % from PV's noise and resolution"));
    QCOMPARE(stepTips(f)[5], QString()); // given, with no uncertainty told
    f.overshoot = 0.0;
    f.uncertainty[F::Overshoot] = 0.0;
    QCOMPARE(stepTips(f)[7], QStringLiteral("PV stayed within its threshold (0.30 %) of PV\u221e"));
    // Every reason has its words, and none holds a comma: the CSV's note stays one field.
    QCOMPARE(noFigureText(NoFigure::TooFast),
             QStringLiteral("PV oscillated too fast for 10 samples a second to show its peak"));
    for (int k = int(NoFigure::NoSecondBefore); k <= int(NoFigure::TooFast); ++k) {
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
    settles.kind = Model::FirstOrder;
    settles.td = 0.5;
    settles.tau = 0.4;
    Model cut = settles;
    cut.td = 0.4;
    cut.tau = 3;
    cut.n = 130;
    RecordInfo info;
    const Samples a = settles.samples(info), tooShort = cut.samples(info);
    const std::vector<StepFigures> one = analyseSteps(a.data(), int32_t(a.size()));
    const std::vector<StepFigures> unsettled = analyseSteps(tooShort.data(), int32_t(tooShort.size()));
    const std::vector<StepFigures> none;
    auto line = [](const QByteArray &csv, int i) { return csv.split('\n').value(i).trimmed(); };
    auto fields = [&](const QByteArray &csv, int i) { return line(csv, i).split(','); };
    auto join = [](const QList<QByteArray> &f, qsizetype from, qsizetype n) { return f.mid(from, n).join(','); };
    const QByteArray old = "start_s,sp0_percent,sp1_percent,dsp_percent,dead_time_s,t63_s,t86_s,"
                           "overshoot_percent,settling_s,gain,error_percent,note";
    const QByteArray errors = "dead_time_err_s,t63_err_s,t86_err_s,overshoot_err_percent,settling_err_s,gain_err,"
                              "error_err_percent,analysis";
    const int errColumns = F::FigureCount + 1;

    const QByteArray csv = trellmar::stepTableCsv(one, nullptr, "\r\n");
    QVERIFY(csv.endsWith("\r\n"));
    QCOMPARE(csv.count('\n'), 2);
    // The columns of old in their places, the note among them; the uncertainties and the
    // analysis version after them.
    QCOMPARE(line(csv, 0), "step," + old + "," + errors);
    const QStringList cells = stepCells(one[0]);
    const QList<QByteArray> row = fields(csv, 1);
    QCOMPARE(row.size(), 2 + StepColumns + errColumns);
    QCOMPARE(join(row, 0, 2 + StepColumns), "1," + cells.join(u',').toLatin1() + ",");
    for (int k = 0; k < F::FigureCount; ++k) {
        bool number = false;
        const double pm = row[2 + StepColumns + k].toDouble(&number);
        QVERIFY2(number, row[2 + StepColumns + k].constData());
        QVERIFY(std::fabs(pm - *one[0].uncertainty[size_t(k)]) <= 0.0051);
    }
    QCOMPARE(row.last(), QByteArray::number(steps::AnalysisVersion));

    // A figure the recording cannot give is an empty field, its reason in the note, and so
    // is its uncertainty.
    const QByteArray short_ = trellmar::stepTableCsv(unsettled, nullptr, "\n");
    const QList<QByteArray> cutRow = fields(short_, 1);
    QVERIFY(join(cutRow, 0, 2 + StepColumns).endsWith(",,,,,,,PV not settled by the end of the step"));
    QVERIFY(!short_.contains("\xe2\x80\x94"));
    QCOMPARE(cutRow.size(), 2 + StepColumns + errColumns);
    QVERIFY(!cutRow[2 + StepColumns].isEmpty()); // Td's
    for (int k = F::T63; k < F::FigureCount; ++k)
        QCOMPARE(cutRow[2 + StepColumns + k], QByteArray());

    // With a comparison: a second set of columns with its own note, the columns of old still
    // in their places, then each side's uncertainties; a side without that step stays empty.
    const QByteArray both = trellmar::stepTableCsv(none, &one, "\n");
    QByteArray cmpOld, cmpErrors;
    for (const QByteArray &c : old.split(','))
        cmpOld += ",cmp_" + c;
    for (const QByteArray &c : errors.split(','))
        cmpErrors += ",cmp_" + c;
    QCOMPARE(line(both, 0), "step," + old + cmpOld + "," + errors + cmpErrors);
    const QList<QByteArray> sides = fields(both, 1);
    QCOMPARE(sides.size(), 1 + 2 * (StepColumns + 1) + 2 * errColumns);
    QCOMPARE(join(sides, 0, 2 + StepColumns), "1" + QByteArray(StepColumns + 1, ','));
    QCOMPARE(join(sides, 2 + StepColumns, 1 + StepColumns), cells.join(u',').toLatin1() + ",");
    QCOMPARE(join(sides, 2 + 2 * StepColumns + 1, errColumns), QByteArray(errColumns - 1, ','));
    QCOMPARE(join(sides, 2 + 2 * StepColumns + 1 + errColumns, errColumns), join(row, 2 + StepColumns, errColumns));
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
