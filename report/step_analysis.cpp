#include "report/step_analysis.h"

#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trellmar {

using namespace steps;

namespace {

// Values come in tenths of a percent held as floats: 39.6 lies a hair more than 0.4 below
// 40. Every limit gives way by far less than a tenth.
constexpr double Slack = 1e-4;

double seconds(double samples) { return samples * SampleSeconds; }

// A straight line fitted to readings, by least squares.
struct Trend {
    int count = 0;
    double centre = 0; // mean sample index
    double mean = 0;   // mean reading
    double slope = 0;  // per sample
    double rms = 0;    // scatter about the line, with two degrees of freedom spent on it
    double at(double i) const { return mean + slope * (i - centre); }
};

// In one pass: x from `from` and y from the first reading keep the sums small.
template <typename Value>
Trend trendOf(const RecSample *s, const std::vector<uint8_t> &out, int32_t from, int32_t to, Value value)
{
    Trend t;
    double y0 = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (int32_t j = from; j < to; ++j) {
        if (out[size_t(j)])
            continue;
        if (t.count == 0)
            y0 = value(s[j]);
        const double x = j - from, y = value(s[j]) - y0;
        ++t.count;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
    if (t.count == 0)
        return t;
    const double n = t.count;
    const double vxx = sxx - sx * sx / n, vxy = sxy - sx * sy / n, vyy = syy - sy * sy / n;
    t.centre = from + sx / n;
    t.mean = y0 + sy / n;
    t.slope = vxx > 0 ? vxy / vxx : 0;
    if (t.count > 2)
        t.rms = std::sqrt(std::max(0.0, vyy - t.slope * vxy) / (n - 2));
    return t;
}

double pvOf(const RecSample &r) { return r.PV; }
double spOf(const RecSample &r) { return r.SP; }

double median(std::vector<double> &v)
{
    if (v.empty())
        return 0;
    auto mid = v.begin() + ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Breaks in the link: sample `before` was not taken a sample after the one ahead of it.
struct Breaks {
    std::vector<int32_t> before; // ascending

    explicit Breaks(const RecordInfo *info)
    {
        if (info)
            for (const RecordGap &g : info->gaps)
                before.push_back(g.before);
        std::sort(before.begin(), before.end());
    }
    // A break between two samples of lo..hi: one with lo < before <= hi.
    bool within(int32_t lo, int32_t hi) const
    {
        auto it = std::upper_bound(before.begin(), before.end(), lo);
        return it != before.end() && *it <= hi;
    }
    // The first break after sample `from`, or `none`.
    int32_t firstAfter(int32_t from, int32_t none) const
    {
        auto it = std::upper_bound(before.begin(), before.end(), from);
        return it == before.end() ? none : *it;
    }
};

std::vector<uint8_t> sensorSamples(int32_t n, const RecordInfo *info)
{
    std::vector<uint8_t> out(size_t(std::max(n, 0)), 0);
    if (info)
        for (int32_t i : info->sensorSamples)
            if (i >= 0 && i < n)
                out[size_t(i)] = 1;
    return out;
}

// A reading that leaves a calm neighbourhood for one sample and comes straight back: the two
// readings either side lie on a line within `calm`, and this one lies more than `size` off it.
template <typename Value>
bool spike(const RecSample *s, const std::vector<uint8_t> &out, int32_t i, double calm, double size, Value value)
{
    // Most readings are no spike: they are near the one before.
    if (std::fabs(value(s[i]) - value(s[i - 1])) <= size + Slack)
        return false;
    double x[4], y[4];
    int k = 0;
    for (int32_t j : {i - 2, i - 1, i + 1, i + 2}) {
        if (out[size_t(j)])
            return false;
        x[k] = j - i;
        y[k++] = value(s[j]);
    }
    const double mean = (y[0] + y[1] + y[2] + y[3]) / 4;
    const double slope = (x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + x[3] * y[3]) / 10; // sum of x^2 is 10
    for (int m = 0; m < 4; ++m)
        if (std::fabs(y[m] - (mean + slope * x[m])) > calm + Slack)
            return false;
    // And it leaves both neighbours the same way: an edge is no spike.
    const double v = value(s[i]), up = v - value(s[i - 1]), down = v - value(s[i + 1]);
    return std::fabs(v - mean) > size + Slack && up * down > 0
        && std::min(std::fabs(up), std::fabs(down)) > size + Slack;
}

// What every step of one recording is measured with.
struct Signal {
    const RecSample *s = nullptr;
    int32_t n = 0;
    std::vector<uint8_t> out; // left out of every figure
    Breaks breaks;
    double noise = 0;
    double threshold = MinThreshold;

    Signal(const RecSample *samples, int32_t count, const RecordInfo *info)
        : s(samples), n(samples ? std::max(count, 0) : 0), out(sensorSamples(n, info)), breaks(info)
    {
        noise = pvNoise(s, n, out, info);
        threshold = noiseThreshold(noise);
        const double pvSpike = std::max(MinSpike, 2 * threshold);
        std::vector<uint8_t> spikes(out.size(), 0);
        for (int32_t i = 2; i + 2 < n; ++i) {
            if (out[size_t(i)] || (!breaks.before.empty() && breaks.within(i - 2, i + 2)))
                continue;
            spikes[size_t(i)] = spike(s, out, i, threshold, pvSpike, pvOf)
                || spike(s, out, i, HoldBand, HoldBand, spOf);
        }
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = out[i] || spikes[i];
    }

    // The last sample before `i` that is not left out, or -1.
    int32_t previous(int32_t i) const
    {
        for (int32_t j = i - 1; j >= 0; --j)
            if (!out[size_t(j)])
                return j;
        return -1;
    }
};

// SP stays within the band of `sp1` for the whole hold from `reached` on.
bool holds(const Signal &g, int32_t reached, float sp1)
{
    const int32_t last = reached + HoldSamples - 1;
    if (last >= g.n || g.breaks.within(reached, last))
        return false;
    int readings = 0;
    for (int32_t j = reached; j <= last; ++j) {
        if (g.out[size_t(j)])
            continue;
        if (std::fabs(double(g.s[j].SP) - sp1) > HoldBand + Slack)
            return false;
        ++readings;
    }
    return readings >= HoldSamples / 2;
}

struct Found {
    StepSpan span;
    bool leftOut = false;
};

std::vector<StepSpan> spansOf(const Signal &g)
{
    std::vector<int32_t> u; // the samples the finder reads
    u.reserve(size_t(g.n));
    for (int32_t i = 0; i < g.n; ++i)
        if (!g.out[size_t(i)])
            u.push_back(i);
    std::vector<Found> found;
    const RecSample *s = g.s;
    size_t k = 0; // u[k]: the last sample at the old SP
    while (k + 1 < u.size()) {
        const int32_t i = u[k];
        // A step leaves an SP at rest (the tail of a longer ramp is no step) and starts
        // moving at the next sample.
        const bool atRest = k == 0 || g.breaks.within(u[k - 1], i)
            || std::fabs(double(s[i].SP) - s[u[k - 1]].SP) <= HoldBand + Slack;
        const bool moves = std::fabs(double(s[u[k + 1]].SP) - s[i].SP) > HoldBand + Slack;
        int32_t reached = -1;
        if (atRest && moves) {
            for (size_t m = 1; m <= size_t(MaxSpread) && k + m < u.size(); ++m) {
                const int32_t r = u[k + m];
                const float sp1 = s[r].SP;
                if (std::fabs(double(sp1) - s[i].SP) >= MinChange - Slack && holds(g, r, sp1)) {
                    reached = r;
                    break;
                }
            }
        }
        if (reached < 0) {
            ++k;
            continue;
        }
        const int32_t start = u[k + 1];
        // A break in the second before the step, or while SP moved: what PV did across it is
        // not known.
        found.push_back({{start, reached, g.n, s[i].SP, s[reached].SP}, g.breaks.within(start - MeanSamples, reached)});
        // SP holds still until the end of the hold, so no step starts before it.
        const int32_t holdEnd = reached + HoldSamples - 1;
        while (k + 1 < u.size() && u[k + 1] <= holdEnd)
            ++k;
    }
    std::vector<StepSpan> out;
    for (size_t j = 0; j < found.size(); ++j) {
        StepSpan span = found[j].span;
        // Until the next step, a break in the link, or SP leaving its new value otherwise.
        const int32_t next = j + 1 < found.size() ? found[j + 1].span.start : g.n;
        span.end = std::min(next, g.breaks.firstAfter(span.reached, g.n));
        for (int32_t i = span.reached + HoldSamples; i < span.end; ++i)
            if (!g.out[size_t(i)] && std::fabs(double(s[i].SP) - span.SP1) > HoldBand + Slack) {
                span.end = i;
                break;
            }
        if (!found[j].leftOut)
            out.push_back(span);
    }
    return out;
}

// PV over the second before `to`: at rest (or stopped) when its readings lie within its
// noise band of their mean, and the trend of the readings at the end that do, carried on for
// as long again, stays within it too. `back` is how far back those readings may go: a PV
// creeping on shows in its trend over the seconds it has crept. The band is three noise
// bands, as every threshold, but without noise as narrow as a step of resolution.
struct Rest {
    NoFigure why = NoFigure::None;
    double mean = 0;
};

Rest restBefore(const Signal &g, int32_t to, int32_t back, NoFigure moving)
{
    Rest r;
    const int32_t from = to - MeanSamples;
    const Trend last = trendOf(g.s, g.out, from, to, pvOf);
    if (last.count < MeanSamples / 2) {
        r.why = NoFigure::SensorReadings;
        return r;
    }
    const double band = std::max(NoiseFactor * g.noise, Resolution);
    r.mean = last.mean;
    auto inside = [&](int32_t j) {
        return g.out[size_t(j)] || std::fabs(double(g.s[j].PV) - r.mean) <= band + Slack;
    };
    for (int32_t j = from; j < to; ++j)
        if (!inside(j)) {
            r.why = moving;
            return r;
        }
    int32_t first = from;
    while (first > back && inside(first - 1))
        --first;
    const Trend trend = first == from ? last : trendOf(g.s, g.out, first, to, pvOf);
    if (std::fabs(trend.at(to - 1 + (to - first)) - r.mean) > band + Slack)
        r.why = moving;
    return r;
}

// A level passed, in samples from the step's start, or why it was not.
struct Crossing {
    NoFigure why = NoFigure::None;
    double at = 0;
    double uncertain = 0; // samples that noise and resolution may move it by
};

// Where between readings p and j the displacement dp..dj passes `level`, as a sample position.
double between(int32_t p, int32_t j, double dp, double dj, double level)
{
    const double share = dj != dp ? std::clamp((level - dp) / (dj - dp), 0.0, 1.0) : 1.0;
    return p + share * (j - p);
}

// When PV came `level` away from PV0 towards SP1, between the readings either side. Noise
// makes the first reading past the level come early and the last one short of it late, until
// PV is clear of it: the time is the middle.
Crossing crossing(const Signal &g, int32_t a, int32_t e, double pv0, double dir, double level, double err,
                  double way = HUGE_VAL)
{
    Crossing c;
    auto d = [&](int32_t j) { return dir * (double(g.s[j].PV) - pv0); };
    // Clear of the level: twice the noise past it, or where PV ended, as far as its noise
    // reaches beyond.
    const double clear = std::max(level, std::min(level + 2 * err, way + g.noise));
    int32_t first = -1, past = e;
    for (int32_t j = a; j < e; ++j) {
        if (g.out[size_t(j)])
            continue;
        if (first < 0 && d(j) >= level - Slack)
            first = j;
        if (first >= 0 && d(j) >= clear - Slack) {
            past = j;
            break;
        }
    }
    if (first < 0) {
        c.why = NoFigure::NotReached;
        return c;
    }
    if (past == e) {
        c.why = NoFigure::TooSlow; // never clear of its noise
        return c;
    }
    int32_t last = past; // the last reading short of the level before `past`
    for (int32_t j = past - 1; j >= first; --j)
        if (!g.out[size_t(j)] && d(j) < level - Slack) {
            last = j;
            break;
        }
    const int32_t p = g.previous(first);
    int32_t q = last + 1;
    while (q < past && g.out[size_t(q)])
        ++q;
    // Two readings or more left out next to a crossing: PV passed somewhere in them.
    if (p < 0 || first - p > 2 || (last < past && q - last > 2)) {
        c.why = NoFigure::SensorReadings;
        return c;
    }
    const double early = between(p, first, d(p), d(first), level);
    const double late = last < past ? between(last, q, d(last), d(q), level) : early;
    c.at = std::max(0.0, (early + late) / 2 - a);
    return c;
}

// A level passed slowly: the straight line through the readings of up to a second around
// `near` (a sample position), as long as they lie on it within their error. The line's own
// uncertainty is what noise and resolution may move the crossing by.
template <typename Value>
Crossing fittedOver(const Signal &g, int32_t a, int32_t e, double near, int32_t half, double level, double err,
                    Value value)
{
    Crossing c{NoFigure::TooSlow, 0, 0};
    const int32_t from = std::max<int32_t>(a, int32_t(std::lround(near)) - half);
    const int32_t to = std::min<int32_t>(e, int32_t(std::lround(near)) + half + 1);
    int n = 0;
    double sx = 0, sy = 0;
    for (int32_t j = from; j < to; ++j)
        if (!g.out[size_t(j)]) {
            ++n;
            sx += j;
            sy += value(j);
        }
    if (n < 2 * half - 1)
        return c;
    const double cx = sx / n, cy = sy / n;
    double sxx = 0, sxy = 0;
    for (int32_t j = from; j < to; ++j)
        if (!g.out[size_t(j)]) {
            sxx += (j - cx) * (j - cx);
            sxy += (j - cx) * (value(j) - cy);
        }
    const double slope = sxy / sxx;
    if (!(slope > 0))
        return c;
    double rss = 0;
    for (int32_t j = from; j < to; ++j)
        if (!g.out[size_t(j)]) {
            const double r = value(j) - (cy + slope * (j - cx));
            rss += r * r;
        }
    const double rms = std::sqrt(rss / (n - 2));
    if (rms > 1.5 * err + Slack)
        return c; // not a straight passage
    const double at = cx + (level - cy) / slope;
    if (at < from || at > to - 1)
        return c;
    // Two standard errors of the crossing, from the line and from the level, which comes from
    // the means of two seconds of readings at rest; no reading is better than its noise band.
    const double floor = (g.noise + Resolution / 2) / std::sqrt(3.0);
    const double ofLine = std::max(rms, floor) / std::sqrt(double(n));
    const double ofLevel = floor * std::sqrt(2.0 / MeanSamples);
    c.why = NoFigure::None;
    c.at = at - a;
    c.uncertain = 2 * std::hypot(ofLine, ofLevel) / slope;
    return c;
}

// Of the stretches up to a second long that are straight enough, the one that times it best.
template <typename Value>
Crossing fitted(const Signal &g, int32_t a, int32_t e, double near, double level, double err, Value value)
{
    Crossing best{NoFigure::TooSlow, 0, 0};
    for (int32_t half = MeanSamples / 2; half >= 2; --half) {
        const Crossing c = fittedOver(g, a, e, near, half, level, err, value);
        if (c.why == NoFigure::None && (best.why != NoFigure::None || c.uncertain < best.uncertain))
            best = c;
    }
    return best;
}

// The crossing of `level`, with how far noise and resolution may move it: half the time PV
// took from a reading error short of the level to one past it, or, passed slowly, the
// uncertainty of the straight line through the readings around it.
Crossing timedCrossing(const Signal &g, int32_t a, int32_t e, double pv0, double dir, double level, double err,
                       double way)
{
    Crossing c = crossing(g, a, e, pv0, dir, level, err, way);
    if (c.why != NoFigure::None)
        return c;
    const Crossing below = crossing(g, a, e, pv0, dir, level - err, err, way);
    const Crossing above = crossing(g, a, e, pv0, dir, std::min(level + err, way), err, way);
    if (above.why == NoFigure::SensorReadings || below.why == NoFigure::SensorReadings)
        return {NoFigure::SensorReadings, 0};
    if (above.why != NoFigure::None || below.why != NoFigure::None)
        return {NoFigure::TooSlow, 0};
    c.uncertain = std::max(0.0, above.at - below.at) / 2;
    if (c.uncertain > TimeError) {
        const Crossing line =
            fitted(g, a, e, a + c.at, level, err, [&](int32_t j) { return dir * (double(g.s[j].PV) - pv0); });
        if (line.why == NoFigure::None && line.uncertain < c.uncertain)
            return line;
    }
    return c;
}

// When PV came into the band of `band` around `final` for good, in samples from the start.
// The last reading outside comes late with noise, the first inside after PV was last outside
// by twice its noise comes early: the time is the middle.
Crossing settledAt(const Signal &g, int32_t a, int32_t e, double final, double band, double err)
{
    Crossing c;
    auto d = [&](int32_t j) { return std::fabs(double(g.s[j].PV) - final); };
    auto lastOutside = [&](double b) {
        for (int32_t j = e - 1; j >= a; --j)
            if (!g.out[size_t(j)] && d(j) > b + Slack)
                return j;
        return int32_t(-1);
    };
    auto nextReading = [&](int32_t j) {
        do
            ++j;
        while (j < e && g.out[size_t(j)]);
        return j;
    };
    const int32_t late = lastOutside(band);
    if (late < 0)
        return c; // inside from the first sample
    const int32_t far = lastOutside(band + 2 * err);
    int32_t in = far < 0 ? a : nextReading(far);
    while (in < e && (g.out[size_t(in)] || d(in) > band + Slack))
        ++in;
    const int32_t afterLate = nextReading(late);
    if (afterLate >= e || in >= e) {
        c.why = NoFigure::NotReached;
        return c;
    }
    const int32_t beforeIn = g.previous(in);
    if (afterLate - late > 2 || (beforeIn >= a && in - beforeIn > 2)) {
        c.why = NoFigure::SensorReadings;
        return c;
    }
    const double lateAt = between(late, afterLate, -d(late), -d(afterLate), -band);
    const double earlyAt = beforeIn >= a ? between(beforeIn, in, -d(beforeIn), -d(in), -band) : in;
    c.at = std::max(0.0, (earlyAt + lateAt) / 2 - a);
    return c;
}

StepFigures figuresOf(const Signal &g, const StepSpan &span)
{
    using F = StepFigures;
    StepFigures f;
    f.span = span;
    f.dSP = double(span.SP1) - double(span.SP0);
    f.noise = g.noise;
    f.threshold = g.threshold;
    const int32_t a = std::clamp<int32_t>(span.start, 0, g.n);
    const int32_t e = std::clamp<int32_t>(span.end, a, g.n);
    auto missing = [&f](std::initializer_list<int> figures, NoFigure why) {
        for (int k : figures)
            if (f.why[size_t(k)] == NoFigure::None)
                f.why[size_t(k)] = why;
    };
    const std::initializer_list<int> times = {F::DeadTime, F::T63, F::T86, F::Overshoot, F::Settling};
    const std::initializer_list<int> fromPV0 = {F::DeadTime, F::T63, F::T86, F::Overshoot};
    const std::initializer_list<int> toPVinf = {F::T63, F::T86, F::Overshoot, F::Settling};
    if (e - a < MeanSamples || f.dSP == 0) {
        missing({F::DeadTime, F::T63, F::T86, F::Overshoot, F::Settling, F::Gain, F::Error}, NoFigure::NotReached);
        return f;
    }
    const double dir = f.dSP > 0 ? 1 : -1;
    const double size = std::fabs(f.dSP);
    const double thr = g.threshold;
    // What a reading may be off by: its noise and half a step of resolution, and never less
    // than MinReadingError: noise finer than a step does not show at rest, where all rounds alike.
    const double err = std::max(g.noise + Resolution / 2, MinReadingError);

    // PV0: PV at rest over the second before the step.
    NoFigure why0 = NoFigure::NoSecondBefore;
    if (a >= MeanSamples && !g.breaks.within(a - MeanSamples, a)) {
        const Rest r = restBefore(g, a, a - MeanSamples, NoFigure::MovingBefore);
        why0 = r.why;
        if (why0 == NoFigure::None)
            f.PV0 = r.mean;
    }
    // PV-infinity: PV stopped by the end of the step.
    const Rest r = restBefore(g, e, a, NoFigure::NotSettled);
    const NoFigure whyInf = r.why;
    if (whyInf == NoFigure::None)
        f.PVinf = r.mean;
    f.settled = f.PVinf.has_value();

    if (f.PVinf)
        f.error = double(span.SP1) - *f.PVinf;
    else
        missing({F::Error}, whyInf);
    if (f.PV0 && f.PVinf)
        f.gain = (*f.PVinf - *f.PV0) / f.dSP;
    else
        missing({F::Gain}, f.PV0 ? whyInf : why0);

    // The step came while SP was being read as a sensor fault: when is not known.
    if (g.previous(a) < a - 1) {
        missing(times, NoFigure::SensorReadings);
        return f;
    }

    // Where PV went: the wrong way, or not out of its noise.
    double travel = 0;
    if (!f.PV0)
        missing(fromPV0, why0);
    else if (f.PVinf) {
        travel = *f.PVinf - *f.PV0;
        if (dir * travel <= -thr + Slack)
            missing(times, NoFigure::WrongWay);
        else if (std::fabs(travel) < thr - Slack)
            missing(times, NoFigure::DidNotMove);
    }
    else {
        double towards = 0, away = 0;
        for (int32_t j = a; j < e; ++j)
            if (!g.out[size_t(j)]) {
                const double d = dir * (double(g.s[j].PV) - *f.PV0);
                towards = std::max(towards, d);
                away = std::min(away, d);
            }
        if (towards < thr - Slack && away <= -thr + Slack)
            missing(times, NoFigure::WrongWay);
        else if (towards < thr - Slack)
            missing({F::DeadTime}, NoFigure::DidNotMove);
    }
    if (!f.PVinf)
        missing(toPVinf, whyInf);

    // Dead time: when PV first moved by the threshold, less the time a first-order response
    // through that moment and through 63.2 % of the way (twice the threshold in a step that
    // ends before) takes to move by the threshold. The threshold then adds no time, however
    // large against the step the noise makes it.
    if (f.why[F::DeadTime] == NoFigure::None) {
        const bool known = f.PVinf.has_value();
        const double way = known ? std::fabs(travel) : size; // not settled: the way SP went
        const double inf = known ? way : HUGE_VAL;
        const double level = std::max(MoveShare * size, thr);
        double level2 = T63Share * way;
        Crossing c2 = timedCrossing(g, a, e, *f.PV0, dir, level2, err, inf);
        if (!known && c2.why == NoFigure::NotReached && 2 * level < level2) {
            level2 = 2 * level;
            c2 = timedCrossing(g, a, e, *f.PV0, dir, level2, err, inf);
        }
        const Crossing c1 = timedCrossing(g, a, e, *f.PV0, dir, level, err, inf);
        if (level > way * MaxMoveShare)
            missing({F::DeadTime}, NoFigure::TooSmall);
        else if (c1.why != NoFigure::None)
            missing({F::DeadTime}, c1.why);
        else if (c2.why != NoFigure::None)
            missing({F::DeadTime}, c2.why);
        else {
            const double k1 = -std::log(1 - level / way), k2 = -std::log(1 - level2 / way);
            const double back = k1 / (k2 - k1);
            if (c1.uncertain * (1 + back) + c2.uncertain * back > TimeError + Slack)
                missing({F::DeadTime}, NoFigure::TooSlow);
            else
                f.deadTime = seconds(std::max(0.0, c1.at - (c2.at - c1.at) * back));
        }
    }
    if (!f.PVinf)
        return f;

    // T63, T86: PV's first arrival at 63.2 % and 86.5 % of the way from PV0 to PV-infinity.
    const double way = std::fabs(travel);
    for (auto [figure, share] : {std::pair{F::T63, T63Share}, std::pair{F::T86, T86Share}}) {
        if (f.why[size_t(figure)] != NoFigure::None)
            continue;
        const Crossing c = timedCrossing(g, a, e, *f.PV0, dir, share * way, err, way);
        if (c.why != NoFigure::None)
            missing({figure}, c.why);
        else if (c.uncertain > TimeError + Slack)
            missing({figure}, NoFigure::TooSlow);
        else
            (figure == F::T63 ? f.t63 : f.t86) = seconds(c.at);
    }

    // Overshoot: how far PV went past PV-infinity, counted once beyond its noise band. The
    // peak between readings comes from a parabola through the highest and its neighbours;
    // the highest reading carries up to a noise band of noise, the peak itself none.
    if (f.why[F::Overshoot] == NoFigure::None) {
        auto d = [&](int32_t j) { return dir * (double(g.s[j].PV) - *f.PVinf); };
        int32_t top = -1;
        double peak = 0;
        for (int32_t j = a; j < e; ++j)
            if (!g.out[size_t(j)] && d(j) > peak) {
                peak = d(j);
                top = j;
            }
        if (peak <= thr - err + Slack)
            f.overshoot = 0.0;
        else if (peak <= thr + err + Slack)
            missing({F::Overshoot}, NoFigure::TooNoisy); // whether it left the band is not known
        else {
            double vertex = peak;
            if (top > a && top + 1 < e && !g.out[size_t(top - 1)] && !g.out[size_t(top + 1)]) {
                const double y0 = d(top - 1), y2 = d(top + 1), curve = y0 - 2 * peak + y2;
                if (curve < 0)
                    vertex = peak - (y0 - y2) * (y0 - y2) / (8 * curve);
            }
            const double estimate = vertex - g.noise / 2;
            const double uncertain = (vertex - peak) / 2 + g.noise + Resolution / 2;
            if (100 * uncertain / way > OvershootError + Slack)
                missing({F::Overshoot}, NoFigure::TooNoisy);
            else
                f.overshoot = 100 * estimate / way;
        }
    }

    // Settling: into the band around PV-infinity for good. A band read off by a reading's
    // error either way moves it by no more than half a sample, or PV's approach is straight
    // enough to time it through its readings.
    if (f.why[F::Settling] == NoFigure::None) {
        const double band = std::max(SettleShare * size, thr);
        const Crossing c = settledAt(g, a, e, *f.PVinf, band, err);
        const Crossing wide = settledAt(g, a, e, *f.PVinf, band + err, err);
        const Crossing narrow = settledAt(g, a, e, *f.PVinf, band - err, err);
        double at = c.at;
        double uncertain = wide.why == NoFigure::None && narrow.why == NoFigure::None
            ? (narrow.at - wide.at) / 2
            : TimeError + 1;
        if (c.why == NoFigure::None && uncertain > TimeError) {
            const double final = *f.PVinf;
            const Crossing line = fitted(g, a, e, a + c.at, -band, err,
                                         [&](int32_t j) { return -std::fabs(double(g.s[j].PV) - final); });
            if (line.why == NoFigure::None && line.uncertain < uncertain) {
                at = line.at;
                uncertain = line.uncertain;
            }
        }
        if (c.why != NoFigure::None)
            missing({F::Settling}, c.why);
        else if (uncertain > TimeError + Slack)
            missing({F::Settling}, NoFigure::TooSlow);
        else
            f.settling = seconds(at);
    }
    return f;
}

} // namespace

double noiseThreshold(double noise) { return std::max(NoiseFactor * noise, MinThreshold); }

double pvNoise(const RecSample *s, int32_t n, const std::vector<uint8_t> &out, const RecordInfo *info)
{
    if (!s || n < MeanSamples || out.size() < size_t(n))
        return 0;
    const Breaks breaks(info);
    // Every whole second with all its readings and no break: the scatter about its trend and
    // the trend itself.
    std::vector<double> scatter, change;
    scatter.reserve(size_t(n / MeanSamples));
    change.reserve(size_t(n / MeanSamples));
    for (int32_t from = 0; from + MeanSamples <= n; from += MeanSamples) {
        const int32_t to = from + MeanSamples;
        if (breaks.within(from, to - 1))
            continue;
        const Trend t = trendOf(s, out, from, to, pvOf);
        if (t.count < MeanSamples)
            continue;
        scatter.push_back(t.rms);
        // How far the trend carries PV by a second after the end of its second.
        change.push_back(std::fabs(t.slope) * (to - 1 + MeanSamples - t.centre));
    }
    if (scatter.empty())
        return 0;
    // A uniform scatter of half-width w has an RMS of w / sqrt(3).
    const double root3 = std::sqrt(3.0);
    std::vector<double> all = scatter;
    const double first = root3 * median(all);
    // At rest: the trend stays inside the threshold that this first guess gives.
    const double threshold = noiseThreshold(first);
    std::vector<double> atRest;
    for (size_t k = 0; k < scatter.size(); ++k)
        if (change[k] <= threshold)
            atRest.push_back(scatter[k]);
    return atRest.empty() ? first : root3 * median(atRest);
}

std::vector<uint8_t> leftOutSamples(const RecSample *samples, int32_t count, const RecordInfo *info)
{
    return Signal(samples, count, info).out;
}

std::optional<int32_t> StepFigures::t86Sample() const
{
    if (!t86)
        return std::nullopt;
    return span.start + int32_t(std::lround(*t86 / SampleSeconds));
}

std::vector<StepSpan> findSteps(const RecSample *samples, int32_t count, const RecordInfo *info)
{
    return spansOf(Signal(samples, count, info));
}

StepFigures stepFigures(const RecSample *samples, int32_t count, const StepSpan &span, const RecordInfo *info)
{
    return figuresOf(Signal(samples, count, info), span);
}

std::vector<StepFigures> analyseSteps(const RecSample *samples, int32_t count, const RecordInfo *info)
{
    const Signal g(samples, count, info);
    std::vector<StepFigures> out;
    for (const StepSpan &span : spansOf(g))
        out.push_back(figuresOf(g, span));
    return out;
}

QString noFigureText(NoFigure why)
{
    switch (why) {
    case NoFigure::None:
        return QString();
    case NoFigure::NoSecondBefore:
        return QStringLiteral("No second of PV recorded before the step");
    case NoFigure::MovingBefore:
        return QStringLiteral("PV still moving before the step");
    case NoFigure::NotSettled:
        return QStringLiteral("PV not settled by the end of the step");
    case NoFigure::WrongWay:
        return QStringLiteral("PV moved the wrong way");
    case NoFigure::DidNotMove:
        return QStringLiteral("PV did not move beyond its noise");
    case NoFigure::TooSlow:
        return QStringLiteral("PV passed too slowly for its noise to time it");
    case NoFigure::SensorReadings:
        return QStringLiteral("Sensor readings where PV was to be read");
    case NoFigure::NotReached:
        return QStringLiteral("PV did not get that far");
    case NoFigure::TooNoisy:
        return QStringLiteral("PV too noisy against this step to read it");
    case NoFigure::TooSmall:
        return QStringLiteral("PV moved too little against its noise to time its start");
    }
    return QString();
}

QStringList StepFigures::notes() const
{
    QStringList out;
    for (NoFigure w : why) {
        const QString text = noFigureText(w);
        if (!text.isEmpty() && !out.contains(text))
            out << text;
    }
    return out;
}

// --- text ---

QString noFigure() { return QStringLiteral("\u2014"); }

namespace {

QString fixed(double v, int decimals)
{
    QString s = QString::number(v, 'f', decimals);
    // No "-0.0": a figure that rounds to zero has no sign.
    if (s.startsWith(u'-') && s.count(u'0') == s.size() - 2)
        s.remove(0, 1);
    return s;
}

QString figure(const std::optional<double> &v, int decimals, const QString &none)
{
    return v ? fixed(*v, decimals) : none;
}

QStringList cells(const StepFigures &f, const QString &none)
{
    return {fixed(f.startSeconds(), 1), fixed(f.span.SP0, 1), fixed(f.span.SP1, 1), fixed(f.dSP, 1),
            figure(f.deadTime, 1, none), figure(f.t63, 1, none), figure(f.t86, 1, none),
            figure(f.overshoot, 1, none), figure(f.settling, 1, none), figure(f.gain, 2, none),
            figure(f.error, 1, none)};
}

// The columns of the figures that can be missing, from Td on.
constexpr int FirstFigureColumn = 4;

const char *const CsvColumns[StepColumns + 1] = {
    "start_s", "sp0_percent", "sp1_percent", "dsp_percent", "dead_time_s",   "t63_s",
    "t86_s",   "overshoot_percent", "settling_s", "gain",   "error_percent", "note"};

void appendCsvSide(QByteArray &line, const std::vector<StepFigures> &steps, size_t row)
{
    QStringList c = row < steps.size() ? cells(steps[row], QString()) : QStringList();
    if (row < steps.size())
        c << steps[row].notes().join(QStringLiteral("; "));
    for (int i = 0; i <= StepColumns; ++i) {
        line += ',';
        if (i < c.size())
            line += c[i].toUtf8();
    }
}

} // namespace

QStringList stepHeaders()
{
    // Name over unit: narrow columns, so both recordings' figures fit side by side.
    return {QStringLiteral("Start\ns"),     QStringLiteral("SP0\n%"),      QStringLiteral("SP1\n%"),
            QStringLiteral("\u0394SP\n%"),  QStringLiteral("Td\ns"),       QStringLiteral("T63\ns"),
            QStringLiteral("T86\ns"),       QStringLiteral("Overshoot\n%"), QStringLiteral("Settling\ns"),
            QStringLiteral("Gain\n"),       QStringLiteral("Error\n%")};
}

QStringList stepCells(const StepFigures &f) { return cells(f, noFigure()); }

QStringList stepTips(const StepFigures &f)
{
    QStringList tips(StepColumns);
    const QStringList c = stepCells(f);
    for (int k = 0; k < StepFigures::FigureCount; ++k)
        if (c[FirstFigureColumn + k] == noFigure())
            tips[FirstFigureColumn + k] = noFigureText(f.why[size_t(k)]);
    return tips;
}

QByteArray stepTableCsv(const std::vector<StepFigures> &steps, const std::vector<StepFigures> *comparison,
                        QByteArrayView eol)
{
    QByteArray out("step");
    for (const char *c : CsvColumns)
        out += QByteArray(",") + c;
    if (comparison)
        for (const char *c : CsvColumns)
            out += QByteArray(",cmp_") + c;
    out += eol;
    const size_t rows = std::max(steps.size(), comparison ? comparison->size() : size_t(0));
    for (size_t row = 0; row < rows; ++row) {
        out += QByteArray::number(qulonglong(row + 1));
        appendCsvSide(out, steps, row);
        if (comparison)
            appendCsvSide(out, *comparison, row);
        out += eol;
    }
    return out;
}

QByteArray recordingCsv(const RecSample *samples, int32_t count, QByteArrayView eol)
{
    QByteArray out("time_s,sp_percent,pv_percent");
    out += eol;
    out.reserve(out.size() + qsizetype(std::max(count, 0)) * (20 + eol.size()));
    char buf[64];
    auto value = [&](float v) {
        // The record file's own number form: shortest round trip, fixed notation.
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        std::string_view t(buf, size_t(res.ptr - buf));
        out.append(t == "-0" ? std::string_view("0") : t);
    };
    for (int32_t i = 0; i < count; ++i) {
        // Tenths of a second counted whole: no rounding drift over a long recording.
        out += QByteArray::number(i / 10);
        out += '.';
        out += char('0' + i % 10);
        out += ',';
        value(samples[i].SP);
        out += ',';
        value(samples[i].PV);
        out += eol;
    }
    return out;
}

} // namespace trellmar
