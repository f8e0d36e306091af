/*
 * Builds and runs the valve signature procedures. Typed text is checked into a plan in tenths of a
 * percent. A plan and the present set point give a Programme of hold and ramp segments, and
 * programmeSeconds estimates how long it runs. SignatureTest hands a programme and its settings to
 * the procedure engine and remembers which kind it started, so that phaseText can describe the
 * engine's current segment; figures analyses the engine's recording.
 */
#include "control/signature_test.h"

#include "core/numbers.h"

#include <cmath>

namespace trellmar {

using namespace signaturetest;

namespace {

// A percentage in tenths, the set point's resolution; nullopt when it is none.
std::optional<int16_t> tenthsOf(QStringView text, double low, double high)
{
    // A value is accepted only within low..high, with a 1e-9 allowance at the bounds, and only as
    // a whole number of tenths: "12.3" gives 123, while "12.34" gives 123.4 and is refused.
    const std::optional<double> v = wholeTextNumber(text);
    if (!v || *v < low - 1e-9 || *v > high + 1e-9)
        return std::nullopt;
    const double t = *v * 10.0;
    if (std::fabs(t - std::round(t)) > 1e-6)
        return std::nullopt;
    return int16_t(std::lround(t));
}

// Only an integral value in low..high is accepted: "2.5" is refused, and so is "0" when low is 1.
std::optional<int> wholeOf(QStringView text, int low, int high)
{
    const std::optional<double> v = wholeTextNumber(text);
    if (!v || *v != std::round(*v) || *v < low || *v > high)
        return std::nullopt;
    return int(*v);
}

// Only the approach to the start passes recorded as false.
Segment hold(int16_t sp, int ms, bool recorded = true)
{
    Segment s;
    s.setPoint = sp;
    s.holdMs = ms;
    s.recorded = recorded;
    return s;
}

Segment ramp(int16_t sp, double rate)
{
    Segment s;
    s.kind = Segment::Kind::Ramp;
    s.setPoint = sp;
    s.ratePerSecond = rate;
    return s;
}

QString percent(int16_t tenths) { return format0_0(tenths / 10.0); }

} // namespace

std::optional<SignatureRampPlan> readSignatureRampPlan(QStringView from, QStringView to, QStringView rate, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<SignatureRampPlan> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    SignatureRampPlan p;
    const std::optional<int16_t> a = tenthsOf(from, 0, 100), b = tenthsOf(to, 0, 100);
    if (!a)
        return refuse(QStringLiteral("The low set point \"%1\" is not a percentage from 0 to 100 in tenths.").arg(from));
    if (!b)
        return refuse(QStringLiteral("The high set point \"%1\" is not a percentage from 0 to 100 in tenths.").arg(to));
    // from may lie above to, so the ramp goes down first; the span must still reach MinSpan, so 20
    // to 25 % (50 tenths) is refused.
    if (std::abs(*b - *a) < MinSpan)
        return refuse(QStringLiteral("The ramp has to span %1 % at least.").arg(MinSpan / 10));
    const std::optional<double> r = wholeTextNumber(rate);
    // The rate is not held to tenths, only to MinRate..MaxRate.
    if (!r || *r < MinRate - 1e-9 || *r > MaxRate + 1e-9)
        return refuse(QStringLiteral("The rate \"%1\" is not from %2 to %3 % a second.")
                          .arg(rate)
                          .arg(MinRate)
                          .arg(MaxRate));
    p.from = *a;
    p.to = *b;
    p.rate = *r;
    return p;
}

std::optional<SignatureStepsPlan> readSignatureStepsPlan(QStringView at, QStringView step, QStringView count,
                                                         QStringView holdSeconds, QStringView cycles, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<SignatureStepsPlan> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    SignatureStepsPlan p;
    const std::optional<int16_t> a = tenthsOf(at, 0, 100);
    if (!a)
        return refuse(QStringLiteral("The start set point \"%1\" is not a percentage from 0 to 100 in tenths.").arg(at));
    // Both signs are read up to ±MaxStep; the MinStep test then refuses a zero step.
    const std::optional<int16_t> s = tenthsOf(step, -MaxStep / 10.0, MaxStep / 10.0);
    if (!s || std::abs(*s) < MinStep)
        return refuse(QStringLiteral("The step \"%1\" is not %2 % to %3 % in tenths (below 0 to go down first).")
                          .arg(step, format0_0(MinStep / 10.0), format0_0(MaxStep / 10.0)));
    const std::optional<int> n = wholeOf(count, MinCount, MaxCount);
    if (!n)
        return refuse(QStringLiteral("The number of steps has to be a whole number from %1 to %2.").arg(MinCount).arg(MaxCount));
    const std::optional<int> h = wholeOf(holdSeconds, MinHoldSeconds, MaxHoldSeconds);
    if (!h)
        return refuse(QStringLiteral("The hold time has to be a whole number of seconds from %1 to %2.")
                          .arg(MinHoldSeconds)
                          .arg(MaxHoldSeconds));
    const std::optional<int> c = wholeOf(cycles, 1, MaxCycles);
    if (!c)
        return refuse(QStringLiteral("The cycles have to be a whole number from 1 to %1.").arg(MaxCycles));
    // From 50 % with 10 steps of 0.2 %, the last point is 500 + 10 × 2 = 520 tenths; 50 steps of
    // −2 % would end at −500 and be refused.
    const int last = *a + *n * *s;
    if (last < 0 || last > 1000)
        return refuse(QStringLiteral("%1 steps of %2 % from %3 % end at %4 %, outside 0 to 100 %.")
                          .arg(*n)
                          .arg(format0_0(*s / 10.0), percent(*a), format0_0(last / 10.0)));
    p.at = *a;
    p.step = *s;
    p.count = *n;
    p.holdSeconds = *h;
    p.cycles = *c;
    return p;
}

Programme signatureRampProgramme(const SignatureRampPlan &plan, int16_t present)
{
    Programme p;
    // Being unrecorded, the approach keeps the recording to the planned run.
    if (std::abs(plan.from - present) > StartBand)
        p.push_back(hold(plan.from, ApproachMs, false));
    p.push_back(hold(plan.from, RestMs));
    p.push_back(ramp(plan.to, plan.rate));
    p.push_back(ramp(plan.from, plan.rate));
    p.push_back(hold(plan.from, RestMs));
    // The lag step goes LagStep into the span: from 20 to 80 % it holds 30 %, and from 80 to 20 %
    // it holds 70 %.
    p.push_back(hold(int16_t(plan.from + (plan.to > plan.from ? LagStep : -LagStep)), LagHoldMs));
    return p;
}

Programme signatureStepsProgramme(const SignatureStepsPlan &plan, int16_t present)
{
    Programme p;
    const int ms = plan.holdSeconds * 1000;
    // The approach lasts ApproachMs, or the hold time when that is longer.
    if (std::abs(plan.at - present) > StartBand)
        p.push_back(hold(plan.at, std::max(ms, ApproachMs), false));
    p.push_back(hold(plan.at, ms));
    for (int c = 0; c < plan.cycles; ++c) {
        // With at 50 %, step 0.2 % and count 3, a cycle holds 50.2, 50.4 and 50.6, then 50.4, 50.2
        // and 50.0. The peak is held once and the back leg ends at the start, so each cycle adds 2
        // × count segments.
        for (int k = 1; k <= plan.count; ++k)
            p.push_back(hold(int16_t(plan.at + k * plan.step), ms));
        for (int k = plan.count - 1; k >= 0; --k)
            p.push_back(hold(int16_t(plan.at + k * plan.step), ms));
    }
    return p;
}

double programmeSeconds(const Programme &programme, int16_t present)
{
    double ms = 0;
    int16_t at = present;
    for (const Segment &s : programme) {
        // A ramp's time is its distance in tenths over its rate in tenths a second: 20 to 80 % at
        // 0.5 % a second is 600 / 5 = 120 s. The walk starts at the present set point, so the
        // approach is counted too.
        ms += s.kind == Segment::Kind::Hold ? s.holdMs : std::abs(s.setPoint - at) / (s.ratePerSecond * 10.0) * 1000.0;
        at = s.setPoint;
    }
    return ms / 1000.0;
}

bool SignatureTest::start(Kind kind, const Programme &programme, const QString &file, const QString &origin,
                          const QList<std::pair<QString, QString>> &settings)
{
    if (engine.running())
        return false;
    // The previous kind is kept so that, when the engine refuses to start, kind() goes back to the
    // last run's kind, which phaseText reads.
    const Kind last = std::exchange(m_kind, kind);
    if (engine.start(programme, file, origin, settings))
        return true;
    m_kind = last;
    return false;
}

bool SignatureTest::startRamp(const SignatureRampPlan &plan, const QString &file, const QString &origin)
{
    // The present set point decides whether an approach comes first. The lag step setting carries
    // the same sign that the programme gives the step.
    return start(Kind::Ramp, signatureRampProgramme(plan, engine.remoteSetPoint()), file, origin,
                 {{QStringLiteral("procedure"), QStringLiteral("signature ramp")},
                  {QStringLiteral("from_percent"), percent(plan.from)},
                  {QStringLiteral("to_percent"), percent(plan.to)},
                  {QStringLiteral("rate_percent_s"), QString::number(plan.rate)},
                  {QStringLiteral("rest_s"), QString::number(RestMs / 1000)},
                  {QStringLiteral("lag_step_percent"), percent(plan.to > plan.from ? LagStep : int16_t(-LagStep))}});
}

bool SignatureTest::startSteps(const SignatureStepsPlan &plan, const QString &file, const QString &origin)
{
    return start(Kind::Steps, signatureStepsProgramme(plan, engine.remoteSetPoint()), file, origin,
                 {{QStringLiteral("procedure"), QStringLiteral("signature steps")},
                  {QStringLiteral("at_percent"), percent(plan.at)},
                  {QStringLiteral("step_percent"), percent(plan.step)},
                  {QStringLiteral("count"), QString::number(plan.count)},
                  {QStringLiteral("hold_s"), QString::number(plan.holdSeconds)},
                  {QStringLiteral("cycles"), QString::number(plan.cycles)}});
}

QString SignatureTest::phaseText() const
{
    const int at = engine.segment();
    const Programme &p = engine.programme();
    if (!engine.running() || at < 0 || at >= int(p.size()))
        return {};
    const Segment &s = p[size_t(at)];
    if (!s.recorded)
        return QStringLiteral("going to %1 % before the run starts").arg(percent(s.setPoint));
    if (s.kind == Segment::Kind::Ramp) {
        // A ramp's direction comes from the previous segment: the first ramp follows the rest at
        // from, and the second follows the ramp to to.
        const bool up = at > 0 && s.setPoint > p[size_t(at - 1)].setPoint;
        return QStringLiteral("ramp %1 to %2 %").arg(up ? QStringLiteral("up") : QStringLiteral("down"), percent(s.setPoint));
    }
    if (m_kind == Kind::Ramp) {
        // In a ramp programme the last segment is the lag step, and every other recorded hold is a
        // rest.
        const bool lagStep = at + 1 == int(p.size());
        return lagStep ? QStringLiteral("step to %1 % for the lag").arg(percent(s.setPoint))
                       : QStringLiteral("at rest at %1 %").arg(percent(s.setPoint));
    }
    // Steps are counted from the first recorded hold. With an approach, count 3 and one cycle,
    // segment 2 of the 8 reads "step 1 of 6".
    const int first = p.front().recorded ? 0 : 1;
    if (at == first)
        return QStringLiteral("at rest at %1 % before the first step").arg(percent(s.setPoint));
    return QStringLiteral("step %1 of %2, set point %3 %").arg(at - first).arg(int(p.size()) - first - 1).arg(percent(s.setPoint));
}

SignatureFigures SignatureTest::figures(const SignatureOptions &options) const
{
    const Recording &r = engine.recording();
    // The recording is analysed as the engine holds it now.
    return analyseSignature(r.data(), r.count(), &r.info, options);
}

} // namespace trellmar
