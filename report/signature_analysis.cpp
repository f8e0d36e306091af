#include "report/signature_analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trellmar {

using namespace signature;
using F = SignatureFigures;

namespace {

// Values are tenths held as floats: every comparison gives way by far less than a tenth.
constexpr double Slack = 1e-4;

// --- the ramp ---

// A stretch of SP moving one way: its first sample (where SP stood before it moved) and its
// last, both used readings.
struct Leg {
    int32_t first = 0, last = 0;
    int dir = 0;
    int32_t firstMove = 0, lastMove = 0; // the samples of its first and last change of SP
    double low = 0, high = 0;            // its SP range
    double span() const { return high - low; }
};

std::vector<Leg> legsOf(const PvReadings &g)
{
    // Every change of SP between two used readings next to each other.
    struct Move {
        int32_t at = 0, before = 0;
        double by = 0;
    };
    std::vector<Move> moves;
    int32_t prev = -1;
    for (int32_t j = 0; j < g.n; ++j) {
        if (!g.used(j))
            continue;
        if (prev >= 0 && !g.breakWithin(prev, j) && j - prev <= 2) {
            const double by = double(g.s[j].SP) - double(g.s[prev].SP);
            if (std::fabs(by) > Slack)
                moves.push_back({j, prev, by});
        }
        else if (prev >= 0)
            moves.push_back({j, prev, 0}); // a break ends every leg
        prev = j;
    }
    std::vector<Leg> legs;
    size_t k = 0;
    while (k < moves.size()) {
        const Move &m = moves[k];
        if (m.by == 0 || std::fabs(m.by) > MaxRampIncrement + Slack) {
            ++k;
            continue;
        }
        const int dir = m.by > 0 ? 1 : -1;
        size_t e = k;
        while (e + 1 < moves.size()) {
            const Move &n = moves[e + 1];
            if (n.by == 0 || (n.by > 0 ? 1 : -1) != dir || std::fabs(n.by) > MaxRampIncrement + Slack
                || n.at - moves[e].at > MaxRampPause)
                break;
            ++e;
        }
        Leg leg;
        leg.dir = dir;
        leg.first = m.before;
        leg.firstMove = m.at;
        leg.lastMove = moves[e].at;
        // It holds its last set point as long as it held the others, or until SP moves again.
        const int32_t spacing =
            e > k ? int32_t(std::lround(double(moves[e].at - m.at) / double(e - k))) : 1;
        const int32_t next = e + 1 < moves.size() ? moves[e + 1].before : g.n - 1;
        leg.last = std::min(next, moves[e].at + spacing - 1);
        const double a = g.s[leg.first].SP, b = g.s[moves[e].at].SP;
        leg.low = std::min(a, b);
        leg.high = std::max(a, b);
        if (leg.span() >= MinLegSpan - Slack)
            legs.push_back(leg);
        k = e + 1;
    }
    return legs;
}

// A leg as PV against SP: the samples in order, PV made monotone, pooled into its levels, each
// at the mean SP of the samples that hold it.
struct Curve {
    std::vector<QPointF> points; // (SP, PV), SP non-decreasing
    int dir = 1;
    int samples = 0;
    double perPercent = 0; // samples a percent of SP
    // PV at SP `x` along the curve.
    double pvAt(double x) const;
    // SP where PV reaches `p` along the curve.
    double spAt(double p) const;
};

// Along points ascending in both SP and PV: the one coordinate where the other is `at`. Points
// that share the key (PV jumping at one SP) give their middle.
double interpolate(const std::vector<QPointF> &pts, double at, bool byPv)
{
    auto key = [byPv](const QPointF &q) { return byPv ? q.y() : q.x(); };
    auto other = [byPv](const QPointF &q) { return byPv ? q.x() : q.y(); };
    if (pts.empty())
        return 0;
    const auto lo = size_t(std::lower_bound(pts.begin(), pts.end(), at,
                                            [&](const QPointF &q, double v) { return key(q) < v; })
                           - pts.begin());
    if (lo == pts.size())
        return other(pts.back());
    if (key(pts[lo]) <= at || lo == 0) {
        size_t same = lo;
        while (same + 1 < pts.size() && key(pts[same + 1]) <= key(pts[lo]))
            ++same;
        return (other(pts[lo]) + other(pts[same])) / 2;
    }
    const QPointF &a = pts[lo - 1], &b = pts[lo];
    const double t = (at - key(a)) / (key(b) - key(a));
    return other(a) + t * (other(b) - other(a));
}

double Curve::pvAt(double x) const { return interpolate(points, x, false); }

double Curve::spAt(double p) const
{
    // PV rises along an up leg and falls along a down leg as SP does: by PV it is ordered
    // the same way as by SP.
    return interpolate(points, p, true);
}

Curve curveOf(const PvReadings &g, const Leg &leg)
{
    Curve c;
    c.dir = leg.dir;
    std::vector<int32_t> idx;
    std::vector<double> pv;
    for (int32_t j = leg.first; j <= leg.last; ++j)
        if (g.used(j)) {
            idx.push_back(j);
            pv.push_back(g.pv(j));
        }
    const std::vector<double> fit = monotoneFit(pv, leg.dir > 0);
    for (size_t i = 0; i < fit.size();) {
        size_t e = i;
        double sp = 0;
        while (e < fit.size() && fit[e] == fit[i]) {
            sp += g.s[idx[e]].SP;
            ++e;
        }
        c.points.emplace_back(sp / double(e - i), fit[i]);
        i = e;
    }
    if (leg.dir < 0)
        std::reverse(c.points.begin(), c.points.end());
    c.samples = int(idx.size());
    c.perPercent = leg.span() > 0 ? c.samples / leg.span() : 0;
    return c;
}

// Running mean over `half` points either side; near the ends over as many either side as
// there are, so that a slope stays where it is.
std::vector<double> smoothed(const std::vector<double> &v, int half)
{
    std::vector<double> out(v.size());
    std::vector<double> sum(v.size() + 1, 0.0);
    for (size_t i = 0; i < v.size(); ++i)
        sum[i + 1] = sum[i] + v[i];
    for (size_t i = 0; i < v.size(); ++i) {
        const size_t h = std::min({size_t(std::max(half, 0)), i, v.size() - 1 - i});
        out[i] = (sum[i + h + 1] - sum[i - h]) / double(2 * h + 1);
    }
    return out;
}

// What noise leaves in a curve averaged over the window: its scatter about the same curve
// averaged over five windows, where a bend of the ramp's own stays.
double leftOver(const std::vector<double> &raw, const std::vector<double> &smooth, int half)
{
    const std::vector<double> wide = smoothed(raw, 5 * half);
    double sum = 0;
    for (size_t i = 0; i < smooth.size(); ++i)
        sum += (smooth[i] - wide[i]) * (smooth[i] - wide[i]);
    return smooth.empty() ? 0 : std::sqrt(sum / double(smooth.size()));
}

// A figure, or empty when its uncertainty leaves it too open.
void give(F &f, int k, double value, double uncertain)
{
    if (uncertain > std::max(BoundShare * std::fabs(value), BoundFloor) + Slack) {
        f.why[size_t(k)] = NoSignature::TooNoisy;
        return;
    }
    f.value[size_t(k)] = value;
    f.uncertainty[size_t(k)] = uncertain;
}

void missing(F &f, std::initializer_list<int> ks, NoSignature why)
{
    for (int k : ks)
        if (f.why[size_t(k)] == NoSignature::None && !f.value[size_t(k)])
            f.why[size_t(k)] = why;
}

constexpr std::initializer_list<int> RampFigures = {F::DeadBandHysteresis, F::DeadBandHysteresisCorrected,
                                                    F::IndependentLinearity, F::TerminalLinearity, F::Gain,
                                                    F::ZeroError, F::SpanError};
constexpr std::initializer_list<int> StepFigureSet = {F::DeadBandMean, F::DeadBandMin, F::DeadBandMax, F::Resolution};

// The lag a ramp adds, Td + tau, from the first step after the ramp: T63 counts from the
// step's start. Empty, with the reason, when there is none or it is no first-order lag.
NoSignature lagFromStep(const PvReadings &g, const std::vector<StepFigures> &stepList, int32_t after, double period,
                        double *lag, double *error)
{
    for (const StepFigures &s : stepList) {
        if (s.span.start < after)
            continue;
        const auto &u = s.uncertainty;
        if (!s.t63)
            return NoSignature::NoLag;
        // A lag within a sample leaves no shape to judge, and corrects by no more than a
        // sample's worth: taken as it is, a sample's worth its uncertainty.
        if (*s.t63 <= period + 1e-9) {
            *lag = *s.t63;
            *error = std::max(u[StepFigures::T63].value_or(0), period);
            return NoSignature::None;
        }
        if (!s.t86 || !s.deadTime || !s.PV0 || !s.PVinf)
            return NoSignature::LagUnread;
        // Not first order: (T86 - T63) / (T63 - Td) below FirstOrderShape even with the times'
        // uncertainties counted for it.
        const double rise = *s.t63 - *s.deadTime;
        if (rise <= 0)
            return NoSignature::NotFirstOrder;
        const double u63 = u[StepFigures::T63].value_or(0), u86 = u[StepFigures::T86].value_or(0);
        const double share = (*s.t86 - *s.t63) / rise;
        const double doubt = (u86 + u63 + share * (u63 + u[StepFigures::DeadTime].value_or(0))) / rise;
        if (share + doubt < FirstOrderShape)
            return NoSignature::NotFirstOrder;
        // And no faster than a first-order lag at its fastest, its travel over tau: an actuator
        // held to a speed of its own, that a long tail of slow pulses makes look first-order,
        // follows a slower ramp without such a lag.
        const double travel = std::fabs(*s.PVinf - *s.PV0), dir = s.dSP > 0 ? 1 : -1;
        double fastest = 0;
        for (int32_t j = std::max(s.span.start, 1); j < s.span.end && j < g.n; ++j)
            if (g.used(j) && g.used(j - 1) && !g.breakWithin(j - 1, j))
                fastest = std::max(fastest, dir * (g.pv(j) - g.pv(j - 1)) / period);
        if (fastest <= 0 || travel / fastest > SpeedShare * rise)
            return NoSignature::NotFirstOrder;
        *lag = *s.t63;
        *error = u63;
        return NoSignature::None;
    }
    return NoSignature::NoLag;
}

void rampFigures(F &f, const PvReadings &g, const NoiseBand &noise, const Leg &upLeg, const Leg &downLeg,
                 const SignatureOptions &options, const RecSample *samples, int32_t count, const RecordInfo *info)
{
    const Curve up = curveOf(g, upLeg), down = curveOf(g, downLeg);
    f.up = up.points;
    f.down = down.points;
    const double lo = std::max(upLeg.low, downLeg.low), hi = std::min(upLeg.high, downLeg.high);
    const double trim = EndShare * (hi - lo);
    const double a = lo + trim, b = hi - trim;
    f.rangeLow = a;
    f.rangeHigh = b;
    const double seconds = f.samplePeriodSeconds;
    const auto legRate = [&](const Leg &l) {
        return l.lastMove > l.firstMove ? l.span() / ((l.lastMove - l.firstMove + 1) * seconds) : 0.0;
    };
    f.rate = (legRate(upLeg) + legRate(downLeg)) / 2;

    // What noise may move a mean of `m` readings by. Rounding comes on top, half a step of
    // resolution whatever the noise: where PV runs along the set point, its readings can lie
    // on one side of the truth for a long stretch, which no noise dithers out.
    const double rounding = Resolution / 2;
    const auto noiseOf = [&](int m) {
        return noise.meanError(std::max(m, 1)) - std::max(0.0, Resolution / 2 - noise.band);
    };
    // The window: wider where PV is noisy, so that the figures average what noise would make.
    const double window = std::max(WindowPercent, WindowBands * noise.band);
    const auto legNoise = [&](const Curve &c) { return noiseOf(int(std::lround(c.perPercent * window))); };
    // Rounding makes both legs' errors alike; their noise is each its own.
    const double eBoth = 2 * rounding + std::hypot(legNoise(up), legNoise(down));

    // PV against SP on both legs: did it follow at all?
    const double pvLow = down.pvAt(a), pvHigh = up.pvAt(b);
    if (pvHigh - pvLow < std::max(noise.threshold, WindowPercent)) {
        missing(f, RampFigures, NoSignature::DidNotMove);
        return;
    }

    // Dead band plus hysteresis: the widest horizontal distance between the legs, each
    // averaged over the window, over the PV both reach between the ends left out.
    {
        constexpr double Grid = Resolution / 2;
        std::vector<double> dist;
        for (double p = pvLow; p <= pvHigh + Slack; p += Grid)
            dist.push_back(up.spAt(p) - down.spAt(p));
        const int half = int(std::lround(window / Grid / 2));
        const std::vector<double> d = smoothed(dist, half);
        // Only where the whole window is there: the very ends are single distances.
        const bool whole = d.size() > size_t(2 * half);
        const double widest = *std::max_element(d.begin() + (whole ? half : 0), d.end() - (whole ? half : 0));
        // The widest of a noisy profile lies above its middle by some three of its scatter.
        const double u = eBoth + 3 * leftOver(dist, d, half);
        give(f, F::DeadBandHysteresis, widest, u);
    }

    // The mean of the two legs on the SP grid.
    // Averaged over the window, each point over the whole of it: from half a window before
    // the span to half a window after, where both legs still are.
    const int half = int(std::lround(window / Resolution / 2));
    std::vector<double> xs, ms;
    const double from = std::max(lo, a - half * Resolution), to = std::min(hi, b + half * Resolution);
    for (double s = std::ceil(from / Resolution - Slack) * Resolution; s <= to + Slack; s += Resolution) {
        xs.push_back(s);
        ms.push_back((up.pvAt(s) + down.pvAt(s)) / 2);
    }
    const std::vector<double> msmAll = smoothed(ms, half);
    std::vector<QPointF> meanPts;
    std::vector<double> msm;
    {
        std::vector<double> x2, m2;
        for (size_t i = 0; i < xs.size(); ++i)
            if (xs[i] >= a - Slack && xs[i] <= b + Slack) {
                meanPts.emplace_back(xs[i], msmAll[i]);
                msm.push_back(msmAll[i]);
                x2.push_back(xs[i]);
                m2.push_back(ms[i]);
            }
        xs = x2;
        ms = m2;
    }
    f.mean = meanPts;
    // The largest deviation of a noisy curve lies some three of its scatter beyond the truth.
    const double eMean = eBoth / 2 + 3 * leftOver(ms, msm, half);
    if (meanPts.size() >= 3) {
        const MinimaxLine line = minimaxLine(meanPts);
        f.lineSlope = line.slope;
        f.lineOffset = line.offset;
        give(f, F::IndependentLinearity, line.deviation, eMean);
        const QPointF &p0 = meanPts.front(), &p1 = meanPts.back();
        const double slope = (p1.y() - p0.y()) / (p1.x() - p0.x());
        double worst = 0;
        for (const QPointF &p : meanPts)
            worst = std::max(worst, std::fabs(p.y() - (p0.y() + slope * (p.x() - p0.x()))));
        // Each end point may be off by the mean's error, and moves the line by as much.
        give(f, F::TerminalLinearity, worst, 2 * eMean);

        // Least squares through the mean: gain, zero and span error over the ramp's own ends.
        const double n = double(xs.size());
        const double mx = std::accumulate(xs.begin(), xs.end(), 0.0) / n;
        const double my = std::accumulate(ms.begin(), ms.end(), 0.0) / n;
        double sxx = 0, sxy = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            sxx += (xs[i] - mx) * (xs[i] - mx);
            sxy += (xs[i] - mx) * (ms[i] - my);
        }
        const double gain = sxy / sxx;
        // A straight line through all of it leans by what the means of either half may be
        // off by, across the span between them.
        const int readings = int(std::lround((up.perPercent + down.perPercent) * (b - a) / 2));
        const double eLine = rounding + noiseOf(readings);
        const double uGain = 2 * eLine / (b - a);
        give(f, F::Gain, gain, uGain);
        const double A = std::min(upLeg.low, downLeg.low), B = std::max(upLeg.high, downLeg.high);
        const double atA = my + gain * (A - mx);
        give(f, F::ZeroError, atA - A, eLine + std::fabs(A - mx) * uGain);
        give(f, F::SpanError, (gain - 1) * (B - A), (B - A) * uGain);
    }
    else
        missing(f, {F::IndependentLinearity, F::TerminalLinearity, F::Gain, F::ZeroError, F::SpanError},
                NoSignature::DidNotMove);

    // The lag a ramp adds: twice the rate times Td + tau, from a step after the ramp or given.
    if (!f.value[F::DeadBandHysteresis]) {
        missing(f, {F::DeadBandHysteresisCorrected}, f.why[F::DeadBandHysteresis]);
        return;
    }
    double lag = 0, lagError = 0;
    NoSignature why = NoSignature::None;
    if (options.lagSeconds) {
        lag = *options.lagSeconds;
        lagError = options.lagError;
        f.lagSource = QStringLiteral("given");
    }
    else {
        why = lagFromStep(g, analyseSteps(samples, count, info), std::max(upLeg.last, downLeg.last), seconds, &lag,
                          &lagError);
        if (why == NoSignature::None)
            f.lagSource = QStringLiteral("step after the ramp");
    }
    if (why != NoSignature::None) {
        missing(f, {F::DeadBandHysteresisCorrected}, why);
        return;
    }
    f.lagSeconds = lag;
    f.lagError = lagError;
    const double corrected = std::max(0.0, *f.value[F::DeadBandHysteresis] - 2 * f.rate * lag);
    // SP moves at the sample ticks and holds between them: what PV lags behind a staircase
    // differs from its lag behind a ramp by up to half a sample either leg.
    give(f, F::DeadBandHysteresisCorrected, corrected,
         std::hypot(*f.uncertainty[F::DeadBandHysteresis], 2 * f.rate * lagError) + f.rate * seconds);
}

// --- the small steps ---

struct Plateau {
    double sp = 0;
    int32_t first = 0, last = 0; // used readings
    double pv = 0;               // PV at rest at its end: the mean over its last second
    double error = 0;            // how far that may lie from where PV came to rest
    bool atRest = false;         // PV at rest there, as the step figures judge it
};

std::vector<Plateau> plateausOf(const PvReadings &g, const NoiseBand &noise)
{
    std::vector<Plateau> out;
    int32_t first = -1, prev = -1, used = 0;
    auto close = [&] {
        if (first < 0 || used < MinHoldSamples)
            return;
        Plateau p;
        p.sp = g.s[first].SP;
        p.first = first;
        p.last = prev;
        const Rest rest = pvRest(g, prev + 1, first, 0, noise, NoFigure::NotSettled);
        p.atRest = rest.why == NoFigure::None;
        if (p.atRest) {
            p.pv = rest.mean;
            p.error = rest.error;
        }
        else {
            double sum = 0;
            int readings = 0;
            for (int32_t j = prev; j >= first && readings < MeanSamples; --j)
                if (g.used(j)) {
                    sum += g.pv(j);
                    ++readings;
                }
            p.pv = sum / std::max(readings, 1);
            p.error = noise.meanError(readings);
        }
        out.push_back(p);
    };
    for (int32_t j = 0; j < g.n; ++j) {
        if (!g.used(j))
            continue;
        const bool same = prev >= 0 && !g.breakWithin(prev, j) && std::fabs(double(g.s[j].SP) - g.s[prev].SP) <= Slack;
        if (!same) {
            close();
            first = j;
            used = 0;
        }
        ++used;
        prev = j;
    }
    close();
    return out;
}

// One small step: from plateau `from` to the next.
struct SmallStep {
    size_t from = 0; // index of its plateau before; the one after is from + 1
    int dir = 0;
    double size = 0;
};

double roundedSize(double s) { return std::round(s / Resolution) * Resolution; }

void stepFigures(F &f, const PvReadings &g, const NoiseBand &noise)
{
    const std::vector<Plateau> ps = plateausOf(g, noise);
    // Chains of small steps from one plateau to the next.
    std::vector<std::vector<SmallStep>> chains;
    for (size_t i = 0; i + 1 < ps.size(); ++i) {
        const double by = ps[i + 1].sp - ps[i].sp;
        const bool small = std::fabs(by) > Slack && std::fabs(by) <= MaxSmallStep + Slack
            && ps[i + 1].first - ps[i].last <= steps::MaxSpread + 1 && !g.breakWithin(ps[i].last, ps[i + 1].first);
        if (!small)
            continue;
        const SmallStep s{i, by > 0 ? 1 : -1, roundedSize(std::fabs(by))};
        if (chains.empty() || chains.back().back().from + 1 != i)
            chains.emplace_back();
        chains.back().push_back(s);
    }
    if (chains.empty()) {
        missing(f, StepFigureSet, NoSignature::NoStaircase);
        return;
    }
    const double thr = noise.threshold;
    const double e1 = noise.meanError(MeanSamples);
    // What noise alone may move the mean of a hold's last second by; a change of the readings
    // by a step of resolution is a move whatever the rounding.
    const double jitter = 3 * 1.2 * noise.band / std::sqrt(3.0 * MeanSamples);

    // Runs of steps one way; each run after the first in its chain begins at a reversal.
    struct Run {
        const std::vector<SmallStep> *chain = nullptr;
        size_t begin = 0, end = 0; // steps [begin, end)
        bool afterReversal = false;
    };
    std::vector<Run> runs;
    for (const auto &c : chains)
        for (size_t i = 0; i < c.size();) {
            size_t e = i;
            while (e < c.size() && c[e].dir == c[i].dir)
                ++e;
            runs.push_back({&c, i, e, i > 0});
            i = e;
        }

    // Steps counted for the resolution, by size: taken and resolved.
    std::vector<std::pair<double, std::pair<int, int>>> bySize;
    auto tally = [&](double size, bool resolved) {
        auto it = std::find_if(bySize.begin(), bySize.end(), [&](const auto &e) { return std::fabs(e.first - size) < Slack; });
        if (it == bySize.end()) {
            bySize.push_back({size, {0, 0}});
            it = bySize.end() - 1;
        }
        ++it->second.first;
        it->second.second += resolved ? 1 : 0;
    };

    bool anyReversal = false;
    bool hidden = false; // a run that PV's noise band was wider than
    for (const Run &r : runs) {
        const std::vector<SmallStep> &c = *r.chain;
        const size_t rest = c[r.begin].from; // the plateau before the run
        const int dir = c[r.begin].dir;
        const double size = c[r.begin].size;
        auto moved = [&](size_t k) { return dir * (ps[c[k].from + 1].pv - ps[rest].pv); };
        size_t k = r.begin;
        while (k < r.end && moved(k) < thr - Slack)
            ++k;
        if (k == r.end && thr >= double(r.end - r.begin) * size - Slack)
            hidden = true;
        if (r.afterReversal) {
            anyReversal = true;
            F::Reversal rev;
            rev.sample = ps[c[r.begin].from + 1].first;
            rev.step = size;
            rev.stepsBefore = int(k - r.begin);
            rev.steps = int(r.end - r.begin);
            if (k == r.end) {
                rev.tooNoisy = thr >= double(r.end - r.begin) * size - Slack;
                f.reversals.push_back(rev);
            }
            else if (!ps[rest].atRest || !ps[c[k].from + 1].atRest) {
                // Read where PV still moved, the dead band would count its lag.
                rev.moving = true;
                f.reversals.push_back(rev);
            }
            else {
                // PV moves with the set point once free: how much of the last step's travel it
                // made tells where in the step it broke free. Its gain over the steps after.
                const double travelled = double(k - r.begin + 1) * size;
                const double m = moved(k);
                double gain = 1, gainError = 0;
                if (r.end - k >= 3) {
                    const double later = dir * (ps[c[r.end - 1].from + 1].pv - ps[c[k].from + 1].pv);
                    const double span = double(r.end - 1 - k) * size;
                    gain = later / span;
                    gainError = 2 * e1 / span;
                }
                if (!(gain > 0.5 && gain < 1.5)) {
                    gain = 1;
                    gainError = 0.5;
                }
                double db = travelled - m / gain;
                db = std::clamp(db, std::max(0.0, travelled - size - thr), travelled);
                rev.deadBand = db;
                const double eMeans = ps[rest].error + ps[c[k].from + 1].error;
                rev.error = std::min(eMeans / gain + m * gainError / (gain * gain), size + thr);
                f.reversals.push_back(rev);
            }
        }
        // The run for the plot: PV at the end of each hold against its set point, a gap
        // between runs.
        std::vector<QPointF> &line = dir > 0 ? f.up : f.down;
        if (!line.empty())
            line.emplace_back(qQNaN(), qQNaN());
        line.emplace_back(ps[rest].sp, ps[rest].pv);
        for (size_t j = r.begin; j < r.end; ++j)
            line.emplace_back(ps[c[j].from + 1].sp, ps[c[j].from + 1].pv);
        // Once PV follows, every later step of the run counts for the resolution.
        for (size_t j = k + 1; j < r.end; ++j) {
            const double step = dir * (ps[c[j].from + 1].pv - ps[c[j].from].pv);
            tally(c[j].size, step >= MovedShare * c[j].size - Slack && step > Slack);
        }
    }
    f.stepSizes.clear();
    for (const auto &e : bySize)
        f.stepSizes.push_back(e.first);
    std::sort(f.stepSizes.begin(), f.stepSizes.end());

    if (!anyReversal)
        missing(f, {F::DeadBandMean, F::DeadBandMin, F::DeadBandMax}, NoSignature::NoReversal);
    else {
        const F::Reversal *lo = nullptr, *hi = nullptr;
        double sum = 0, sumError = 0;
        int given = 0;
        bool never = false, noisy = false, moving = false;
        for (const F::Reversal &r : f.reversals) {
            if (!r.deadBand) {
                never = true;
                noisy = noisy || r.tooNoisy;
                moving = moving || r.moving;
                continue;
            }
            if (!lo || *r.deadBand < *lo->deadBand)
                lo = &r;
            if (!hi || *r.deadBand > *hi->deadBand)
                hi = &r;
            sum += *r.deadBand;
            sumError += *r.error;
            ++given;
        }
        if (lo)
            give(f, F::DeadBandMin, *lo->deadBand, *lo->error);
        const NoSignature why = moving ? NoSignature::MovingAtHold : noisy ? NoSignature::TooNoisy : NoSignature::NeverMoved;
        if (!lo)
            missing(f, {F::DeadBandMin}, why);
        if (never)
            missing(f, {F::DeadBandMean, F::DeadBandMax}, why);
        else {
            give(f, F::DeadBandMean, sum / given, sumError / given);
            give(f, F::DeadBandMax, *hi->deadBand, *hi->error);
        }
    }

    // The resolution: the smallest step size that moved PV its way on nearly every step. A
    // size whose steps PV's noise may hide is not judged.
    std::sort(bySize.begin(), bySize.end());
    double failedBelow = Resolution;
    NoSignature why = NoSignature::NotResolved;
    for (const auto &[size, counts] : bySize) {
        if (counts.first < 3)
            continue;
        if (2 * jitter > MovedShare * size + Slack) {
            why = NoSignature::TooNoisy;
            continue;
        }
        if (counts.second >= ResolvedShare * counts.first - Slack) {
            f.value[F::Resolution] = size;
            // It may lie anywhere down to the largest size that failed, or the set point's own.
            f.uncertainty[F::Resolution] = std::max(0.0, size - failedBelow);
            f.why[F::Resolution] = NoSignature::None;
            return;
        }
        failedBelow = size;
    }
    // No step counted: PV never followed, or its noise hid every move.
    if (bySize.empty())
        why = hidden ? NoSignature::TooNoisy : NoSignature::NeverMoved;
    missing(f, {F::Resolution}, why);
}

bool stepTestRecording(const RecordInfo *info)
{
    if (!info)
        return false;
    for (const auto &[key, value] : info->settings)
        if (key == u"set_points")
            return true;
    return info->origin == u"step test";
}

QString procedureOf(const RecordInfo *info)
{
    if (!info)
        return {};
    for (const auto &[key, value] : info->settings)
        if (key == u"procedure")
            return value;
    return {};
}

} // namespace

std::vector<double> monotoneFit(const std::vector<double> &values, bool increasing)
{
    // Blocks of pooled values: their sum and count; a new value that breaks the order merges
    // with the blocks before it until it does not.
    struct Block {
        double sum;
        int count;
        double mean() const { return sum / count; }
    };
    std::vector<Block> blocks;
    blocks.reserve(values.size());
    const double sign = increasing ? 1 : -1;
    for (double v : values) {
        blocks.push_back({v, 1});
        while (blocks.size() > 1 && sign * blocks[blocks.size() - 2].mean() > sign * blocks.back().mean()) {
            const Block last = blocks.back();
            blocks.pop_back();
            blocks.back().sum += last.sum;
            blocks.back().count += last.count;
        }
    }
    std::vector<double> out;
    out.reserve(values.size());
    for (const Block &b : blocks)
        out.insert(out.end(), size_t(b.count), b.mean());
    return out;
}

MinimaxLine minimaxLine(const std::vector<QPointF> &pts)
{
    MinimaxLine best;
    if (pts.size() < 2) {
        if (!pts.empty())
            best.offset = pts.front().y();
        return best;
    }
    // The upper and lower hulls; the best line is parallel to an edge of one of them.
    auto cross = [](const QPointF &o, const QPointF &a, const QPointF &b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    std::vector<QPointF> upper, lower;
    for (const QPointF &p : pts) {
        while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), p) <= 0)
            lower.pop_back();
        lower.push_back(p);
        while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), p) >= 0)
            upper.pop_back();
        upper.push_back(p);
    }
    auto width = [&](double slope, double *mid) {
        double top = -HUGE_VAL, bottom = HUGE_VAL;
        for (const QPointF &p : upper)
            top = std::max(top, p.y() - slope * p.x());
        for (const QPointF &p : lower)
            bottom = std::min(bottom, p.y() - slope * p.x());
        *mid = (top + bottom) / 2;
        return top - bottom;
    };
    best.deviation = HUGE_VAL;
    for (const std::vector<QPointF> *hull : {&upper, &lower})
        for (size_t i = 0; i + 1 < hull->size(); ++i) {
            const QPointF &a = (*hull)[i], &b = (*hull)[i + 1];
            if (b.x() == a.x())
                continue;
            const double slope = (b.y() - a.y()) / (b.x() - a.x());
            double mid = 0;
            const double w = width(slope, &mid);
            if (w / 2 < best.deviation) {
                best.deviation = w / 2;
                best.slope = slope;
                best.offset = mid;
            }
        }
    if (best.deviation == HUGE_VAL)
        best.deviation = 0;
    return best;
}

SignatureFigures analyseSignature(const RecSample *samples, int32_t count, const RecordInfo *info,
                                  const SignatureOptions &options)
{
    SignatureFigures f;
    const PvReadings g(samples, count, info);
    const NoiseBand noise = noiseBandOf(g.noise);
    f.noise = g.noise;
    f.procedure = procedureOf(info);
    if (info) {
        f.settings = info->settings;
        if (info->samplePeriodSeconds > 0)
            f.samplePeriodSeconds = info->samplePeriodSeconds;
    }
    const bool saysSteps = f.procedure.contains(QStringLiteral("steps"));
    const bool saysRamp = f.procedure.contains(QStringLiteral("ramp"));

    // A ramp: the first leg one way followed by one the other way over the same span.
    const std::vector<Leg> legs = saysSteps ? std::vector<Leg>{} : legsOf(g);
    for (size_t i = 0; i + 1 < legs.size(); ++i) {
        const Leg &l = legs[i], &n = legs[i + 1];
        const double overlap = std::min(l.high, n.high) - std::max(l.low, n.low);
        if (l.dir == n.dir || n.first - l.last > MaxRampPause || overlap < MinLegSpan - Slack)
            continue;
        f.kind = F::Kind::Ramp;
        rampFigures(f, g, noise, l.dir > 0 ? l : n, l.dir > 0 ? n : l, options, samples, count, info);
        return f;
    }
    if (!legs.empty() || saysRamp) {
        f.kind = F::Kind::Ramp;
        missing(f, RampFigures, legs.empty() ? NoSignature::NoRamp : NoSignature::OneLeg);
        return f;
    }
    // Small steps: taken as such when the file says so, or, not being a step test's, when
    // some reversal is followed by two steps or more.
    if (stepTestRecording(info) && !saysSteps)
        return f;
    SignatureFigures s = f;
    stepFigures(s, g, noise);
    const bool found = std::any_of(s.reversals.begin(), s.reversals.end(), [](const F::Reversal &r) { return r.steps >= 2; });
    if (!saysSteps && (s.reversals.empty() || !found))
        return f;
    s.kind = F::Kind::Steps;
    return s;
}

bool isSignatureRecording(const Recording &r)
{
    if (procedureOf(&r.info).startsWith(QStringLiteral("signature")))
        return true;
    return analyseSignature(r.data(), r.count(), &r.info).kind != F::Kind::None;
}

bool SignatureFigures::applies(Figure k) const
{
    if (kind == Kind::Ramp)
        return k <= SpanError;
    if (kind == Kind::Steps)
        return k >= DeadBandMean;
    return false;
}

QStringList SignatureFigures::notes() const
{
    QStringList out;
    for (int k = 0; k < FigureCount; ++k) {
        const QString text = noSignatureText(why[size_t(k)]);
        if (applies(Figure(k)) && !text.isEmpty() && !out.contains(text))
            out << text;
    }
    return out;
}

QString noSignatureText(NoSignature why)
{
    switch (why) {
    case NoSignature::None:
        return {};
    case NoSignature::NoRamp:
        return QStringLiteral("No ramp in the recording");
    case NoSignature::OneLeg:
        return QStringLiteral("The ramp has no way back over the same span");
    case NoSignature::DidNotMove:
        return QStringLiteral("PV did not follow SP beyond its noise");
    case NoSignature::TooNoisy:
        return QStringLiteral("PV too noisy to read it");
    case NoSignature::NoLag:
        return QStringLiteral("No step after the ramp to read the lag from, and none given");
    case NoSignature::LagUnread:
        return QStringLiteral("The step after the ramp gave no dead time and T86 to judge its lag by");
    case NoSignature::NotFirstOrder:
        return QStringLiteral("The step after the ramp is no first-order lag, which the correction assumes");
    case NoSignature::NoStaircase:
        return QStringLiteral("No small steps in the recording");
    case NoSignature::NoReversal:
        return QStringLiteral("The small steps never reverse");
    case NoSignature::NeverMoved:
        return QStringLiteral("PV did not leave its noise band within the steps after a reversal");
    case NoSignature::NotResolved:
        return QStringLiteral("No step size moved PV its way on nearly every step");
    case NoSignature::SensorReadings:
        return QStringLiteral("Sensor readings where PV was to be read");
    case NoSignature::MovingAtHold:
        return QStringLiteral("PV still moving at the end of a hold");
    }
    return {};
}

namespace {

struct FigureText {
    const char *key;
    const char *name;
    const char *unit;
    int decimals;
};

const FigureText Texts[F::FigureCount] = {
    {"dead_band_hysteresis_percent", "Dead band + hysteresis", "%", 2},
    {"dead_band_hysteresis_corrected_percent", "Dead band + hysteresis, lag corrected", "%", 2},
    {"independent_linearity_percent", "Independent linearity", "%", 2},
    {"terminal_linearity_percent", "Terminal linearity", "%", 2},
    {"gain", "Gain", "", 3},
    {"zero_error_percent", "Zero error", "%", 2},
    {"span_error_percent", "Span error", "%", 2},
    {"dead_band_mean_percent", "Dead band, mean", "%", 2},
    {"dead_band_min_percent", "Dead band, smallest", "%", 2},
    {"dead_band_max_percent", "Dead band, largest", "%", 2},
    {"resolution_percent", "Resolution", "%", 1},
};

QString fixed(double v, int decimals)
{
    QString s = QString::number(v, 'f', decimals);
    if (s.startsWith(u'-') && s.count(u'0') == s.size() - 2)
        s.remove(0, 1);
    return s;
}

} // namespace

const char *signatureKey(F::Figure k) { return Texts[k].key; }
QString signatureName(F::Figure k) { return QString::fromUtf8(Texts[k].name); }
QString signatureUnit(F::Figure k) { return QString::fromLatin1(Texts[k].unit); }
int signatureDecimals(F::Figure k) { return Texts[k].decimals; }

QString signatureCell(const SignatureFigures &f, F::Figure k)
{
    const std::optional<double> &v = f.value[size_t(k)];
    return v ? fixed(*v, signatureDecimals(k)) : noFigure();
}

QString signatureTip(const SignatureFigures &f, F::Figure k)
{
    if (!f.value[size_t(k)])
        return noSignatureText(f.why[size_t(k)]);
    const std::optional<double> &u = f.uncertainty[size_t(k)];
    const QString unit = signatureUnit(k);
    return QStringLiteral("\u00b1 %1%2 from PV's noise and resolution")
        .arg(fixed(u.value_or(0), signatureDecimals(k) + 1), unit.isEmpty() ? QString() : u' ' + unit);
}

QStringList signatureMethod(const SignatureFigures &f)
{
    QStringList out;
    QStringList settings;
    for (const auto &[key, value] : f.settings)
        if (key != u"procedure")
            settings << QStringLiteral("%1=%2").arg(key, value);
    const QString what = f.kind == F::Kind::Ramp ? QStringLiteral("ramp") : f.kind == F::Kind::Steps ? QStringLiteral("small steps") : QStringLiteral("none found");
    out << QStringLiteral("Procedure: %1%2")
               .arg(f.procedure.isEmpty() ? QStringLiteral("not recorded; found from SP: %1").arg(what) : f.procedure,
                    settings.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(settings.join(QStringLiteral(", "))));
    out << QStringLiteral("Sample period %1 s, PV resolution %2 %, noise band %3 %")
               .arg(fixed(f.samplePeriodSeconds, 2), fixed(f.pvResolution, 1), fixed(f.noise, 2));
    if (f.kind == F::Kind::Ramp) {
        QString lag = QStringLiteral("none");
        if (f.lagSeconds)
            lag = QStringLiteral("2 \u00d7 %1 %/s \u00d7 (Td + \u03c4 = %2 \u00b1 %3 s, %4)")
                      .arg(fixed(f.rate, 3), fixed(*f.lagSeconds, 2), fixed(f.lagError.value_or(0), 2), f.lagSource);
        else if (f.why[F::DeadBandHysteresisCorrected] != NoSignature::None)
            lag = QStringLiteral("none: %1").arg(noSignatureText(f.why[F::DeadBandHysteresisCorrected]).toLower());
        out << QStringLiteral("Ramp at %1 %/s; figures read from %2 % to %3 %; lag correction: %4")
                   .arg(fixed(f.rate, 3), fixed(f.rangeLow, 1), fixed(f.rangeHigh, 1), lag);
    }
    if (f.kind == F::Kind::Steps) {
        QStringList sizes;
        for (double s : f.stepSizes)
            sizes << fixed(s, 1);
        out << QStringLiteral("Small steps of %1 %; %2 reversal(s); resolution judged on %3 % of the steps")
                   .arg(sizes.isEmpty() ? noFigure() : sizes.join(QStringLiteral(", ")))
                   .arg(f.reversals.size())
                   .arg(int(std::lround(ResolvedShare * 100)));
    }
    out << QStringLiteral("Analysis version %1").arg(f.analysis);
    return out;
}

} // namespace trellmar
