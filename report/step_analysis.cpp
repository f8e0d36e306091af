#include "report/step_analysis.h"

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

const double Root3 = std::sqrt(3.0);

// A straight line fitted to readings, by least squares.
struct Trend {
    int count = 0;
    double centre = 0; // mean sample index
    double mean = 0;   // mean reading
    double slope = 0;  // per sample
    double rms = 0;    // scatter about the line, with two degrees of freedom spent on it
    double slopeError = 0; // the slope's standard error
    double spread = 0;     // root of the sum of squares of the indices about their mean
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
    if (vxx > 0) {
        t.spread = std::sqrt(vxx);
        t.slopeError = t.rms / t.spread;
    }
    return t;
}

// As objects, not functions, so that every use is compiled for them.
constexpr auto pvOf = [](const RecSample &r) { return double(r.PV); };
constexpr auto spOf = [](const RecSample &r) { return double(r.SP); };

double median(std::vector<double> &v)
{
    if (v.empty())
        return 0;
    auto mid = v.begin() + ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

std::vector<uint8_t> sensorSamples(int32_t n, const RecordInfo *info)
{
    std::vector<uint8_t> out(size_t(std::max(n, 0)), 0);
    if (info)
        for (const auto *indices : {&info->sensorSamples, &info->unreadSamples})
            for (int32_t i : *indices)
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

// A parabola fitted to readings by least squares, about the mean sample index.
struct Parabola {
    int count = 0;
    double centre = 0, c0 = 0, c1 = 0, c2 = 0;
    double rms = 0; // scatter about it, with three degrees of freedom spent on it
    double at(double i) const
    {
        const double x = i - centre;
        return c0 + x * (c1 + x * c2);
    }
};

template <typename Value>
Parabola parabolaOf(const std::vector<uint8_t> &out, int32_t from, int32_t to, Value value)
{
    Parabola p;
    double sx = 0;
    for (int32_t j = from; j < to; ++j)
        if (!out[size_t(j)]) {
            ++p.count;
            sx += j;
        }
    if (p.count < 4)
        return p;
    p.centre = sx / p.count;
    double s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
    for (int32_t j = from; j < to; ++j)
        if (!out[size_t(j)]) {
            const double x = j - p.centre, y = value(j);
            s2 += x * x;
            s3 += x * x * x;
            s4 += x * x * x * x;
            t0 += y;
            t1 += x * y;
            t2 += x * x * y;
        }
    // The normal equations, with the sum of x nil about the centre, by Cramer's rule.
    const double n = p.count;
    const double det = n * (s2 * s4 - s3 * s3) - s2 * s2 * s2;
    if (!(std::fabs(det) > 0))
        return p;
    p.c0 = (t0 * (s2 * s4 - s3 * s3) + s2 * (t1 * s3 - s2 * t2)) / det;
    p.c1 = (n * (t1 * s4 - s3 * t2) + t0 * s2 * s3 - s2 * s2 * t1) / det;
    p.c2 = (n * (s2 * t2 - t1 * s3) - t0 * s2 * s2) / det;
    double rss = 0;
    for (int32_t j = from; j < to; ++j)
        if (!out[size_t(j)]) {
            const double r = value(j) - p.at(j);
            rss += r * r;
        }
    p.rms = p.count > 3 ? std::sqrt(rss / (p.count - 3)) : 0;
    return p;
}

} // namespace

// --- reading PV ---

PvReadings::PvReadings(const RecSample *samples, int32_t count, const RecordInfo *info)
    : s(samples), n(samples ? std::max(count, 0) : 0), out(sensorSamples(n, info))
{
    if (info)
        for (const RecordGap &g : info->gaps)
            breaks.push_back(g.before);
    std::sort(breaks.begin(), breaks.end());
    noise = pvNoise(s, n, out, info);
    resolution = pvResolution(s, n, out);
    const double threshold = noiseThreshold(noise);
    const double pvSpike = std::max(MinSpike, 2 * threshold);
    std::vector<uint8_t> spikes(out.size(), 0);
    for (int32_t i = 2; i + 2 < n; ++i) {
        if (out[size_t(i)] || (!breaks.empty() && breakWithin(i - 2, i + 2)))
            continue;
        spikes[size_t(i)] = spike(s, out, i, threshold, pvSpike, pvOf) || spike(s, out, i, HoldBand, HoldBand, spOf);
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = out[i] || spikes[i];
}

int32_t PvReadings::previous(int32_t i) const
{
    for (int32_t j = i - 1; j >= 0; --j)
        if (!out[size_t(j)])
            return j;
    return -1;
}

int32_t PvReadings::next(int32_t i, int32_t end) const
{
    for (int32_t j = i + 1; j < end; ++j)
        if (!out[size_t(j)])
            return j;
    return end;
}

bool PvReadings::breakWithin(int32_t lo, int32_t hi) const
{
    auto it = std::upper_bound(breaks.begin(), breaks.end(), lo);
    return it != breaks.end() && *it <= hi;
}

int32_t PvReadings::firstBreakAfter(int32_t from, int32_t none) const
{
    auto it = std::upper_bound(breaks.begin(), breaks.end(), from);
    return it == breaks.end() ? none : *it;
}

double pvResolution(const RecSample *s, int32_t n, const std::vector<uint8_t> &out)
{
    // A reading stored as text in tenths lies on them as closely as a float holds it.
    auto offGrid = [&](double step) {
        int64_t used = 0, off = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (out[size_t(i)])
                continue;
            const double k = std::fabs(double(s[i].PV)) / step;
            ++used;
            off += std::fabs(k - double(int64_t(k + 0.5))) > 0.01;
        }
        return used >= MeanSamples && 10 * off >= used;
    };
    if (!s || n <= 0 || !offGrid(Resolution))
        return Resolution;
    return offGrid(Resolution / 10) ? FinestResolution : Resolution / 10;
}

NoiseBand noiseBandOf(double band, double resolution)
{
    NoiseBand nb;
    nb.band = band;
    nb.threshold = noiseThreshold(band);
    nb.resolution = resolution;
    // Noise finer than a step of resolution does not show at rest, where all rounds alike; a
    // band read from a few seconds may fall a fifth short.
    nb.readingError = std::max(1.2 * band + resolution / 2, resolution);
    return nb;
}

double NoiseBand::meanError(int count) const
{
    if (count <= 0)
        return readingError;
    // Readings that noise does not spread over more than one step all round alike: their
    // mean is as far off as each of them. A spread of half-width w has an RMS of w / sqrt(3).
    const double rounding = std::max(0.0, resolution / 2 - band);
    // The band, from a few seconds, may fall a fifth short.
    const double rms = band > 0 ? std::sqrt(1.44 * band * band / 3 + resolution * resolution / 12) : 0;
    return rounding + 3 * rms / std::sqrt(double(count));
}

double pvNoiseNear(const PvReadings &r, std::initializer_list<int32_t> secondEnds, double fallback)
{
    // The scatter of each second about a parabola through it, which takes out PV's trend and
    // the bend of an approach; a second that bends more than a parabola follows (a corner)
    // scatters far more than the others, and is left out.
    double scatter[8];
    int dof[8];
    int seconds = 0;
    for (int32_t to : secondEnds) {
        const int32_t from = to - MeanSamples;
        if (seconds == 8 || from < 0 || to > r.n || r.breakWithin(from, to - 1))
            continue;
        const Parabola p = parabolaOf(r.out, from, to, [&](int32_t j) { return r.pv(j); });
        if (p.count < MeanSamples - 2)
            continue;
        scatter[seconds] = p.rms;
        dof[seconds++] = p.count - 3;
    }
    if (seconds == 0)
        return fallback;
    // Against the middle second, or the quieter of two, but never against less than the record's
    // own noise: a second of seven degrees of freedom may read quiet by chance, and would then
    // throw out the honest scatter of the other as a corner.
    double sorted[8];
    for (int k = 0; k < seconds; ++k) {
        int m = k;
        for (; m > 0 && sorted[m - 1] > scatter[k]; --m)
            sorted[m] = sorted[m - 1];
        sorted[m] = scatter[k];
    }
    const double typical = std::max(sorted[(seconds - 1) / 2], fallback / Root3);
    double rss = 0, n = 0;
    for (int k = 0; k < seconds; ++k)
        if (scatter[k] <= 3 * typical + r.resolution / 2 + Slack) {
            rss += scatter[k] * scatter[k] * dof[k];
            n += dof[k];
        }
    return Root3 * std::sqrt(rss / n);
}

Rest pvRest(const PvReadings &r, int32_t to, int32_t back, int32_t horizon, const NoiseBand &noise, NoFigure moving)
{
    Rest rest;
    to = std::clamp<int32_t>(to, 0, r.n);
    const int32_t from = std::max<int32_t>(0, to - MeanSamples);
    const Trend last = trendOf(r.s, r.out, from, to, pvOf);
    if (last.count < MeanSamples / 2) {
        rest.why = NoFigure::SensorReadings;
        return rest;
    }
    const double band = noise.threshold;
    rest.mean = last.mean;
    rest.alike = true;
    for (int32_t j = from; j < to && rest.alike; ++j)
        rest.alike = r.out[size_t(j)] || std::fabs(r.pv(j) - last.mean) <= Slack;
    auto inside = [&](int32_t j) { return r.out[size_t(j)] || std::fabs(r.pv(j) - rest.mean) <= band + Slack; };
    for (int32_t j = from; j < to; ++j)
        if (!inside(j)) {
            rest.why = moving;
            return rest;
        }
    int32_t first = from;
    while (first > std::max<int32_t>(back, 0) && inside(first - 1) && !r.breakWithin(first - 1, first))
        --first;
    rest.since = first;
    const int32_t length = to - first;

    // How fast PV still goes at the end. Readings that have not changed for more than a second
    // are a quantised tail: PV may still creep there, by no more than a step of resolution in
    // that time, whatever the steps before them make a line lean. Noise may keep them alike
    // while PV moves by more: then their trend, no surer than the noise allows, tells.
    int32_t flat = to;
    const int32_t lastReading = r.previous(to);
    while (lastReading >= 0 && flat > first
           && (r.out[size_t(flat - 1)] || std::fabs(r.pv(flat - 1) - r.pv(lastReading)) <= Slack))
        --flat;
    // A flat run three times as long as any of the three runs of readings before it shows PV
    // has stopped, not crept: what it may still creep is carried on for only as long as it held.
    // Readings that scatter about PV, going back and forth, may stay alike for a while by
    // chance: only a staircase of readings one way, into the flat run, stops.
    int32_t before = 0, runs = 0;
    double way = 0; // the way the readings went into the flat run
    bool wavers = false; // the readings went back and forth
    bool staircase = noise.band < noise.resolution / 4;
    const int32_t earliest = std::max<int32_t>(back, 0);
    for (int32_t j = flat - 1, run = 0, next = lastReading; j >= earliest && runs < 3; --j) {
        if (r.out[size_t(j)])
            continue;
        ++run;
        const int32_t k = r.previous(j);
        if (k < earliest || std::fabs(r.pv(k) - r.pv(j)) > Slack) {
            before = std::max(before, run);
            run = 0;
            ++runs;
        }
        // Each change of the readings before the flat run, the same way.
        if (next >= 0 && std::fabs(r.pv(next) - r.pv(j)) > Slack) {
            const double step = r.pv(next) - r.pv(j);
            if (way * step < 0) {
                staircase = false;
                wavers = true;
            }
            way = step;
        }
        next = j;
    }
    const bool stopped = to - flat > MeanSamples && runs > 0 && to - flat >= 3 * before && staircase;
    // The most PV's speed may be, by its trend over the last half second, the last second, the
    // last half of the stretch and all of it: the shortest follows a quick tail closest, the
    // longest the noise best, and a tail that slows down leans more over a longer time, never
    // less. Over readings that did not change, a step of resolution in the time they held, or
    // what their noise leaves open, whichever is more.
    // Carried on for the horizon, or as long as PV has been near its mean, that leaves what a
    // first-order tail has left: its speed times its time constant; a ramp has more than the
    // threshold left. PV has stopped when even the most its readings allow leaves it no more
    // than the threshold to go; what is left goes into the mean's error.
    // A quick response's own time may be well under a second: PV-infinity's horizon is at
    // least half of one.
    const int32_t ahead = horizon > 0 ? std::max(horizon, MeanSamples / 2) : std::max(length, MeanSamples);
    // Noisy readings may stay alike for a while by chance, while PV moves: their trend is
    // then no surer than the noise and rounding that scatter them allow.
    // Readings that went back and forth show noise that rounds them, though the band read
    // near the step may be nil where the readings at rest all rounded alike.
    const double rounds = wavers ? 1.0 : std::min(1.0, 2 * noise.band / noise.resolution);
    const double scatter = std::sqrt(1.44 * noise.band * noise.band / 3
                                     + noise.resolution * noise.resolution / 12 * rounds);
    // Where PV ended, its speed carried on decides whether a creeping tail is taken as final,
    // and every figure hangs on that: three standard errors there, not two, and a few readings
    // that lie closer to their line by chance than their noise lets them are no surer than it.
    const double sigmas = horizon > 0 ? 3 : 2, floor = horizon > 0 ? scatter : 0;
    const Trend alike = trendOf(r.s, r.out, flat, to, pvOf);
    const double creep = alike.spread > 0 ? std::max(noise.resolution / (to - flat), sigmas * scatter / alike.spread)
                                          : HUGE_VAL;
    double speed = HUGE_VAL, left = HUGE_VAL; // percent a sample; percent
    double secondSpeed = HUGE_VAL;            // over the last second
    rest.speed = HUGE_VAL;
    const int32_t windows[4] = {MeanSamples / 2, MeanSamples, std::max<int32_t>(MeanSamples, length / 2), length};
    for (int32_t w : windows) {
        w = std::min(w, length);
        const Trend t = trendOf(r.s, r.out, to - w, to, pvOf);
        if (t.count < 4)
            continue;
        const double most = std::fabs(t.slope) + sigmas * std::max(t.slopeError, floor / t.spread);
        // A tail that slows down moved no faster over its last second than over any longer
        // stretch that ends with it.
        if (w >= std::min<int32_t>(MeanSamples, length))
            secondSpeed = std::min(secondSpeed, to - flat >= w ? creep : most);
        if (to - flat >= w) {
            speed = std::min(speed, creep);
            rest.speed = std::min(rest.speed, creep);
            left = std::min(left, creep * (stopped ? std::min(ahead, to - flat) : ahead));
        }
        else {
            speed = std::min(speed, most);
            rest.speed = std::min(rest.speed, most);
            left = std::min(left, most * ahead);
        }
    }
    if (rest.speed == HUGE_VAL)
        rest.speed = speed;
    if (left > band + Slack) {
        rest.why = moving;
        return rest;
    }
    // The mean's own error, from the band read near the step or from the scatter of the
    // readings over the whole stretch near the mean, whichever is more: read from a few seconds,
    // the band may fall short by more than its allowance. The stretch, of more readings, tells
    // where PV lies better than one second does: the mean is at least as far off as it lies
    // from the line through the stretch, with that line's own error.
    double meanError = noise.meanError(last.count);
    const Trend stretch = trendOf(r.s, r.out, first, to, pvOf);
    if (stretch.count > MeanSamples && stretch.spread > 0) {
        meanError = std::max(meanError, 3 * stretch.rms / std::sqrt(double(last.count)));
        const double sigma = std::max(stretch.rms, scatter);
        const double x = last.centre - stretch.centre;
        const double ofLine = sigma * std::sqrt(1.0 / stretch.count + x * x / (stretch.spread * stretch.spread));
        meanError = std::max(meanError, std::fabs(last.mean - stretch.at(last.centre)) + 3 * ofLine);
    }
    // The mean lies half a second before the end, and PV may go on by what is left: before a
    // step, for about the second in which the step's figures are read from it.
    rest.error = meanError + (horizon > 0 ? left : speed * MeanSamples) + speed * MeanSamples / 2;
    // A tail that swings about where it comes to rest may turn where its trend is nil: it is
    // as far from rest as half its swing over the last two seconds (or the horizon), beyond
    // what noise and rounding make of a reading.
    {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int32_t j = std::max(first, to - std::max(ahead, 2 * MeanSamples)); j < to; ++j)
            if (!r.out[size_t(j)]) {
                lo = std::min(lo, r.pv(j));
                hi = std::max(hi, r.pv(j));
            }
        const double swing = meanError + (hi - lo) / 2 - noise.readingError;
        if (horizon > 0 && swing <= rest.error)
            rest.lastSecond = left + secondSpeed * MeanSamples;
        rest.error = std::max(rest.error, swing);
    }
    return rest;
}

namespace {

// A level passed, as a sample position, and how much PV bends there: the most the straight
// line between two readings may stray from PV between them.
struct Passage {
    NoFigure why = NoFigure::None;
    double at = 0;             // from the start
    double early = 0, late = 0; // the readings either side put it no earlier and no later
    double bend = 0;           // percent
    double speed = HUGE_VAL;   // along the straight line between those readings, percent a sample
};

// Where between readings p and j the displacement dp..dj passes `level`, as a sample position.
double between(int32_t p, int32_t j, double dp, double dj, double level)
{
    const double share = dj != dp ? std::clamp((level - dp) / (dj - dp), 0.0, 1.0) : 1.0;
    return p + share * (j - p);
}

// How far PV between readings p and q may lie off the straight line between them: half the
// change of its slope about them, less what the readings' errors commonly make of it. A
// corner between two readings lies that far off; a smooth curve an eighth.
template <typename Value>
double bendAt(const PvReadings &g, int32_t p, int32_t q, int32_t a, int32_t e, double err, Value value)
{
    double sum = 0;
    int n = 0;
    const int32_t before = g.previous(p), after = g.next(q, e);
    if (before >= 0 && before >= a - MeanSamples && p - before <= 2 && q - p <= 2) {
        sum += std::fabs(value(before) - 2 * value(p) + value(q));
        ++n;
    }
    if (after < e && after - q <= 2 && q - p <= 2) {
        sum += std::fabs(value(p) - 2 * value(q) + value(after));
        ++n;
    }
    return n ? std::max(0.0, sum / n - 2 * err) / 2 : 0.0;
}

// How far reading j stands out beyond both readings either side of it.
double standsOut(const PvReadings &g, int32_t j, int32_t a, int32_t e)
{
    const int32_t p = g.previous(j), q = g.next(j, e);
    if (p < a || q >= e)
        return 0;
    const double v = g.pv(j), lp = g.pv(p), lq = g.pv(q);
    return std::max({0.0, std::min(v - lp, v - lq), std::min(lp - v, lq - v)});
}

// When PV came `level` away from PV0 towards SP1, between the readings either side. Noise
// makes the first reading past the level come early and the last one short of it late, until
// PV is clear of it: the time is the middle. With `confirmed`, a reading past the level
// counts only with the next one past it too, and one short of it only with the one before
// short too: noise with tails (a normal spread has no end) may put a single reading far out,
// but hardly two in a row; passing over it only widens a bound.
Passage passage(const PvReadings &g, int32_t a, int32_t e, double pv0, double dir, double level, double err,
                double band, double way, bool confirmed = false)
{
    Passage c;
    auto d = [&](int32_t j) { return dir * (g.pv(j) - pv0); };
    auto past = [&](int32_t j) {
        if (d(j) < level - Slack)
            return false;
        if (!confirmed)
            return true;
        const int32_t k = g.next(j, e);
        return k >= e || d(k) >= level - Slack;
    };
    auto short_ = [&](int32_t j) {
        if (d(j) >= level - Slack)
            return false;
        if (!confirmed)
            return true;
        const int32_t k = g.previous(j);
        return k < a || d(k) < level - Slack;
    };
    // Clear of the level: twice the reading error past it, or, where PV never got that far,
    // where PV ended, as far as its noise reaches beyond.
    int32_t first = -1, clearAt = e;
    for (const double clear : {level + 2 * err, std::max(level, std::min(level + 2 * err, way + band))}) {
        for (int32_t j = a; j < e; ++j) {
            if (g.out[size_t(j)])
                continue;
            if (first < 0 && past(j))
                first = j;
            if (first >= 0 && d(j) >= clear - Slack) {
                clearAt = j;
                break;
            }
        }
        if (first < 0 || clearAt < e)
            break;
    }
    if (first < 0) {
        c.why = NoFigure::NotReached;
        return c;
    }
    if (clearAt == e) {
        c.why = NoFigure::TooSlow; // never clear of its noise
        return c;
    }
    // The last reading short of the level before `clearAt` (confirmed, it may lie before `first`).
    int32_t last = -1;
    for (int32_t j = clearAt - 1; j >= a && last < 0; --j)
        if (!g.out[size_t(j)] && short_(j))
            last = j;
    const int32_t p = g.previous(first);
    int32_t q = last + 1;
    while (last >= 0 && q < clearAt && g.out[size_t(q)])
        ++q;
    // Two readings or more left out next to a crossing: PV passed somewhere in them.
    if (p < 0 || first - p > 2 || (last >= 0 && q - last > 2)) {
        c.why = NoFigure::SensorReadings;
        return c;
    }
    const double early = between(p, first, d(p), d(first), level);
    const double late = last >= 0 ? between(last, q, d(last), d(q), level) : early;
    c.at = std::max(0.0, (early + late) / 2 - a);
    c.early = std::max(0.0, early - a);
    c.late = std::max(0.0, late - a);
    c.bend = bendAt(g, p, first, a, e, err, d);
    c.speed = first > p ? std::fabs(d(first) - d(p)) / (first - p) : HUGE_VAL;
    return c;
}

// A level passed slowly: the straight line through the readings of up to a second around
// `near` (a sample position), as long as they lie on it within their error. Two standard
// errors of where the line passes the level, with the level's own error, are what noise may
// move the crossing by; readings that noise does not spread round alike, which a line through
// few steps of resolution does not average out; and PV bends, by as much as a parabola
// through the same readings passes the level elsewhere.
template <typename Value>
Crossing fittedOver(const PvReadings &g, int32_t a, int32_t e, double near, int32_t half, double level,
                    double levelError, const NoiseBand &noise, Value value)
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
    // Readings that noise does not spread round alike: a line needs them to climb two steps
    // of resolution, or it leans on where one step fell.
    if (noise.band < noise.resolution / 2 && slope * (to - 1 - from) < 2 * noise.resolution)
        return c;
    double rss = 0;
    for (int32_t j = from; j < to; ++j)
        if (!g.out[size_t(j)]) {
            const double r = value(j) - (cy + slope * (j - cx));
            rss += r * r;
        }
    const double rms = std::sqrt(rss / (n - 2));
    if (rms > 1.5 * noise.readingError + Slack)
        return c; // not a straight passage
    // Nor where a parabola follows the readings closer than their scatter allows.
    const Parabola p = parabolaOf(g.out, from, to, value);
    if (p.count == n && n > 4 && p.rms < 0.8 * rms)
        return c;
    const double at = cx + (level - cy) / slope;
    if (at < from || at > to - 1)
        return c;
    // No reading is better than its noise band and its rounding. A slope its noise leaves
    // open by more than a quarter times nothing; the least it may be times what is left.
    const double floor = noise.readingError / Root3;
    const double slopeError = std::max(rms, floor) / std::sqrt(sxx);
    if (slope < 4 * slopeError)
        return c;
    const double ofLine = std::max(rms, floor) * std::sqrt(1.0 / n + (at - cx) * (at - cx) / sxx);
    const double steps = std::max(1.0, slope * (to - 1 - from) / noise.resolution);
    const double rounding = std::max(0.0, noise.resolution / 2 - noise.band) / steps;
    double bent = 0;
    if (p.count == n && p.c2 != 0) {
        // Where the parabola passes the level nearest to the line's crossing.
        const double qa = p.c2, qb = p.c1, qc = p.c0 - level;
        const double disc = qb * qb - 4 * qa * qc;
        bent = to - from; // no crossing of its own: as open as the stretch is long
        if (disc >= 0) {
            const double q = -(qb + std::copysign(std::sqrt(disc), qb)) / 2;
            const double x = at - p.centre;
            if (q != 0)
                bent = std::min(std::fabs(q / qa - x), std::fabs(qc / q - x));
        }
    }
    c.why = NoFigure::None;
    c.at = at - a;
    c.uncertain = (2 * ofLine + levelError + rounding) / (slope - 2 * slopeError) + bent;
    return c;
}

// Of the stretches up to a second long that are straight enough, the one that times it best.
template <typename Value>
Crossing fitted(const PvReadings &g, int32_t a, int32_t e, double near, double level, double levelError,
                const NoiseBand &noise, Value value)
{
    Crossing best{NoFigure::TooSlow, 0, HUGE_VAL};
    for (int32_t half = MeanSamples / 2; half >= 2; --half) {
        const Crossing c = fittedOver(g, a, e, near, half, level, levelError, noise, value);
        if (c.why == NoFigure::None && c.uncertain < best.uncertain)
            best = c;
    }
    return best;
}

// How long PV's bend between the readings about a passage may move it by.
double bendTime(const Passage &p)
{
    if (!(p.bend > 0))
        return 0;
    return p.speed > 0 ? p.bend / p.speed : HUGE_VAL;
}

// PV at a sample, read from the readings around it: its value, and how far it may be off.
struct Smooth {
    double value = 0;
    double error = HUGE_VAL;
    double edgeError = HUGE_VAL; // of the parabola up to half its window off the sample
    double slope = 0, curve = 0; // of the parabola, per sample from the sample read
    int32_t half = 0;           // of the window it was read over: none for the reading itself
    // The farthest the parabola lies from `level` over samples `from`..`to` from the sample.
    double farthest(double level, double from, double to) const
    {
        auto at = [&](double x) { return std::fabs(value + x * (slope + x * curve) - level); };
        double most = std::max(at(from), at(to));
        if (curve != 0) {
            const double vertex = -slope / (2 * curve);
            if (vertex > from && vertex < to)
                most = std::max(most, at(vertex));
        }
        return most;
    }
};

// PV smoothed over the samples of one step: at a sample, a parabola through the readings of
// 2 to 64 samples either side (within the step), with what noise, rounding and a corner may
// make it be off by. Of the windows the parabola still follows, the one that leaves the least.
// Sums over the step's readings, gathered once, give every window's in a few steps; each
// sample is read once.
class Smoother {
public:
    Smoother(const PvReadings &g, int32_t a, int32_t e, const NoiseBand &noise)
        : g_(g), a_(a), e_(e), noise_(noise), memo_(size_t(std::max(e - a, 0)))
    {
        // The noise may be anywhere from the band read near the step to half a step of
        // resolution, which a band read at rest may hide: less noise leaves more of the rounding,
        // more noise scatters more. A band read from a few seconds may fall a fifth short.
        const double res = noise.resolution, lo = noise.band, hi = std::max(noise.band, res / 2);
        noises_ = {lo, (lo + hi) / 2, hi};
        for (int k = 0; k < 3; ++k) {
            const double b = noises_[k];
            scatter_[k] = std::sqrt(1.44 * b * b / 3 + res * res / 12 * std::min(1.0, 2 * b / res));
        }
    }
    const Smooth &at(int32_t j) const
    {
        Memo &m = memo_[size_t(j - a_)];
        if (!m.done) {
            m.s = read(j);
            m.done = true;
        }
        return m.s;
    }

private:
    struct Memo {
        Smooth s;
        bool done = false;
    };
    // Sums over the readings before a sample: of 1, u, u^2, u^3, u^4, y, uy, u^2y and y^2, with
    // u the sample from the step's start and y the reading from the first.
    struct Sums {
        double n = 0, u1 = 0, u2 = 0, u3 = 0, u4 = 0, y = 0, uy = 0, u2y = 0, yy = 0;
    };
    void gather() const
    {
        sums_.resize(size_t(e_ - a_ + 1));
        base_ = a_ < e_ ? g_.pv(a_) : 0;
        Sums run;
        for (int32_t i = a_; i < e_; ++i) {
            sums_[size_t(i - a_)] = run;
            if (g_.out[size_t(i)])
                continue;
            const double u = i - a_, u2 = u * u, y = g_.pv(i) - base_;
            run.n += 1;
            run.u1 += u;
            run.u2 += u2;
            run.u3 += u2 * u;
            run.u4 += u2 * u2;
            run.y += y;
            run.uy += u * y;
            run.u2y += u2 * y;
            run.yy += y * y;
        }
        sums_[size_t(e_ - a_)] = run;
    }
    Smooth read(int32_t j) const
    {
        if (sums_.empty())
            gather();
        static constexpr int32_t Halves[] = {2, 4, 8, 16, 32, MaxReach};
        const double res = noise_.resolution;
        // The reading itself, as a start. Under noise one reading may lie far out (noise with
        // tails): standing out beyond both readings either side by more than a reading error,
        // where no window follows it, it may be off by that much more.
        Smooth best;
        if (!g_.out[size_t(j)]) {
            double error = noise_.readingError;
            const double out = noise_.band > 0 ? standsOut(g_, j, a_, e_) : 0;
            if (out > error)
                error += out;
            best = {g_.pv(j), error, error};
        }
        const double c = j - a_; // x = u - c
        for (int32_t h : Halves) {
            const int32_t from = std::max(a_, j - h), to = std::min(e_, j + h + 1);
            const Sums &l = sums_[size_t(from - a_)], &r = sums_[size_t(to - a_)];
            const double n = r.n - l.n;
            if (n < std::max(5, h + 1))
                continue; // too many readings left out, or the step's end too near
            // Moments about the sample read.
            const double u1 = r.u1 - l.u1, u2 = r.u2 - l.u2, u3 = r.u3 - l.u3, u4 = r.u4 - l.u4;
            const double y = r.y - l.y, uy = r.uy - l.uy, u2y = r.u2y - l.u2y;
            const double s1 = u1 - c * n, s2 = u2 - 2 * c * u1 + c * c * n;
            const double s3 = u3 - 3 * c * u2 + 3 * c * c * u1 - c * c * c * n;
            const double s4 = u4 - 4 * c * u3 + 6 * c * c * u2 - 4 * c * c * c * u1 + c * c * c * c * n;
            const double t0 = y, t1 = uy - c * y, t2 = u2y - 2 * c * uy + c * c * y;
            const double a00 = s2 * s4 - s3 * s3, a01 = s2 * s3 - s1 * s4, a02 = s1 * s3 - s2 * s2;
            const double a11 = n * s4 - s2 * s2, a12 = s1 * s2 - n * s3, a22 = n * s2 - s1 * s1;
            const double det = n * a00 + s1 * a01 + s2 * a02;
            if (!(det > 0))
                continue;
            const double c0 = (a00 * t0 + a01 * t1 + a02 * t2) / det;
            const double c1 = (a01 * t0 + a11 * t1 + a12 * t2) / det;
            const double c2 = (a02 * t0 + a12 * t1 + a22 * t2) / det;
            const double rss = (r.yy - l.yy) - c0 * t0 - c1 * t1 - c2 * t2;
            const double rms = std::sqrt(std::max(0.0, rss) / (n - 3));
            // A window over which PV bends more than a parabola follows scatters more than noise
            // and rounding make (of which its few readings may show up to half again, or more);
            // a longer one will not do either, once its readings are enough to tell.
            if (rms > (1 + 2.5 / std::sqrt(n - 3)) * scatter_[2] + Slack) {
                if (n >= 15)
                    break;
                continue;
            }
            // How far noise moves the parabola at x, at the sample, and half the window off.
            const double hh = h;
            auto spreadAt = [&](double x) {
                const double v = a00 + x * (2 * a01 + x * (2 * a02 + a11 + x * (2 * a12 + x * a22)));
                return std::sqrt(std::max(0.0, v) / det);
            };
            // Rounding that noise does not spread: at most half a step less the noise. Readings
            // of one value round alike, which the parabola passes on as it is; climbing through
            // steps, they round now up, now down, which its weights (summing to up to 1.5 at the
            // sample, 2 half the window off) may add up, shared out over the steps climbed.
            const double climb = std::fabs(c1) * 2 * hh / res;
            const double share = (1 + std::min(1.0, climb) / 2) / std::max(1.0, climb) / 1.5;
            // PV may turn a corner in the window (where it starts, or stops at a limit), which a
            // parabola rounds off by up to a tenth of the change of slope times the half-width at
            // the sample (less than twice that half the window off).
            const double corner = 0.1 * (std::fabs(c1) + 2 * std::fabs(c2) * hh) * hh;
            auto errorWith = [&](double spread, double weights, double corners) {
                double most = 0;
                for (int k = 0; k < 3; ++k)
                    most = std::max(most, weights * std::max(0.0, res / 2 - noises_[k]) * share
                                              + 3 * std::max(rms, scatter_[k]) * spread);
                return most + corners * corner;
            };
            double error = errorWith(spreadAt(0), 1.5, 1);
            double edgeError = errorWith(std::max(spreadAt(-hh / 2), spreadAt(hh / 2)), 2, 2);
            // Nine readings or more all alike: were PV outside their step of resolution, noise
            // would not have kept every one of them inside it. PV lies within half a step.
            if (n >= 9 && rms < res * 1e-3 && std::fabs(c1) * hh + std::fabs(c2) * hh * hh < res * 1e-3) {
                error = std::min(error, res / 2);
                edgeError = std::min(edgeError, res / 2);
            }
            if (error < best.error)
                best = {base_ + c0, error, edgeError, c1, c2, h};
        }
        return best;
    }

    const PvReadings &g_;
    int32_t a_, e_;
    const NoiseBand &noise_;
    mutable std::vector<Memo> memo_;
    mutable std::vector<Sums> sums_;
    mutable double base_ = 0;
    std::array<double, 3> noises_{}, scatter_{}; // the noise band, as it may be, and the scatter it makes
};

// Where the smoothed PV puts the first passage of `level`, sought between sample positions
// `lo` and `hi` as a passage through the readings bracketed it: no earlier than after the
// last sample where it lies surely short of the level, and no later than the first where it
// lies surely past it, by its error and `levelError`. PV rises through the level once there.
void smoothedPassage(const Smoother &sm, int32_t a, int32_t e, double pv0, double dir, double level,
                     double levelError, double &lo, double &hi)
{
    const int32_t from = std::max<int32_t>(a, int32_t(std::floor(lo)));
    int32_t to = hi < e - 1 ? int32_t(std::ceil(hi)) : e - 1;
    if (to - from < 2)
        return;
    auto past = [&](int32_t j) {
        const Smooth &s = sm.at(j);
        return dir * (s.value - pv0) - s.error >= level + levelError;
    };
    auto short_ = [&](int32_t j) {
        const Smooth &s = sm.at(j);
        return dir * (s.value - pv0) + s.error < level - levelError;
    };
    // The first sample surely past: searched by halves, as PV rises through the stretch. At
    // the step's very end the readings lie on one side only: a whole window before it may do.
    bool found = past(to);
    if (!found && to == e - 1 && to - MaxReach > from) {
        to -= MaxReach;
        found = past(to);
    }
    int32_t upper = to;
    if (found) {
        int32_t l = from, r = to; // r surely past, l not
        if (past(l))
            r = l;
        while (r - l > 1) {
            const int32_t m = (l + r) / 2;
            (past(m) ? r : l) = m;
        }
        upper = r;
        hi = std::min(hi, double(r));
    }
    // The last sample surely short before it.
    if (short_(from)) {
        int32_t l = from, r = upper; // l surely short, r not
        if (short_(r))
            l = r;
        while (r - l > 1) {
            const int32_t m = (l + r) / 2;
            (short_(m) ? l : r) = m;
        }
        lo = std::max(lo, std::min(double(l), hi));
    }
}

// Where the smoothed PV puts its entry into `band` around `final` for good, sought back from
// the end of the step: after the last sample where it lies not surely inside the band, and no
// earlier than after the last where it lies surely outside, by its error and `finalError`.
void smoothedEntry(const Smoother &sm, const PvReadings &g, int32_t a, int32_t e, double final, double band,
                   double finalError, double lastSecond, const NoiseBand &noise, double &lo, double &hi)
{
    auto at = [&](int32_t j) -> const Smooth & { return sm.at(j); };
    auto notInside = [&](const Smooth &s, double from, double to) {
        return s.farthest(final, from, to) + s.error + finalError > band;
    };
    // Back from the end: each reading smoothed stands for the samples back to half its window,
    // which its parabola follows; where that is not surely inside, sample by sample. Over the
    // last second PV lies within PV-infinity's error of its mean, read there, and within what
    // its trend over that second and what is left to go allow of where it comes to rest.
    int32_t last = 2 * finalError <= band || lastSecond <= band + Slack ? e - MeanSamples - 1 : e - 1;
    // After where the readings put PV surely inside for good, it is.
    if (hi < last)
        last = std::max(a, int32_t(std::ceil(hi)));
    // A reading surely inside needs no more.
    auto readInside = [&](int32_t j) {
        return !g.out[size_t(j)] && std::fabs(g.pv(j) - final) + noise.readingError + finalError <= band;
    };
    int32_t outside = -1;
    for (int32_t j = last; j >= a && outside < 0;) {
        if (readInside(j)) {
            --j;
            continue;
        }
        // Read half a window on, its parabola stands for the samples back to here: as far on
        // as the window that reads it reaches.
        int32_t centre = std::max(a, j - MaxReach / 2);
        const Smooth *s = &at(centre);
        while (j - centre > s->half / 2) {
            centre = std::max(centre + 1, j - s->half / 2);
            s = &at(centre);
        }
        const int32_t reach = s->half / 2;
        if (s->farthest(final, -reach, j - centre) + s->edgeError + finalError <= band) {
            j = centre - reach - 1;
            continue;
        }
        // Or read here, for the samples back to half its window.
        const Smooth &here = at(j);
        const int32_t back = here.half / 2;
        if (back > 0 && here.farthest(final, -back, 0) + here.edgeError + finalError <= band) {
            j -= back + 1;
            continue;
        }
        if (notInside(here, 0, 0))
            outside = j;
        --j;
    }
    if (outside < 0) {
        hi = std::min(hi, 0.0 + a);
        return;
    }
    hi = std::min(hi, outside + 1.0);
    // And no earlier than after the last sample surely outside.
    constexpr int32_t Stride = 4;
    for (int32_t j = outside; j >= a && j + Stride > lo; j -= Stride) {
        auto surelyOut = [&](int32_t k) {
            const Smooth &s = at(k);
            return std::fabs(s.value - final) - s.error - finalError > band;
        };
        if (surelyOut(j)) {
            int32_t k = std::min(outside, j + Stride - 1);
            while (k > j && !surelyOut(k))
                --k;
            lo = std::max(lo, std::min(double(k), hi));
            return;
        }
    }
}

// When PV came within `band` of `final` for good, in samples from the start. The last
// reading outside comes late with noise, the first inside after PV was last outside by twice
// its reading error comes early: the time is the middle.
Passage entry(const PvReadings &g, int32_t a, int32_t e, double final, double band, double err,
              bool confirmed = false)
{
    Passage c;
    auto d = [&](int32_t j) { return -std::fabs(g.pv(j) - final); };
    // With `confirmed`, a reading outside that stands out beyond both readings either side by
    // more than a reading error counts only with the one before it outside too.
    auto lastOutside = [&](double b) {
        for (int32_t j = e - 1; j >= a; --j)
            if (!g.out[size_t(j)] && d(j) < -b - Slack) {
                if (!confirmed)
                    return j;
                const int32_t k = g.previous(j);
                if (k < a || d(k) < -b - Slack || standsOut(g, j, a, e) <= err + Slack)
                    return j;
            }
        return int32_t(-1);
    };
    const int32_t late = lastOutside(band);
    if (late < 0)
        return c; // inside from the first sample
    const int32_t far = lastOutside(band + 2 * err);
    int32_t in = far < 0 ? a : g.next(far, e);
    while (in < e && (g.out[size_t(in)] || d(in) < -band - Slack))
        ++in;
    const int32_t afterLate = g.next(late, e);
    if (afterLate >= e || in >= e) {
        c.why = NoFigure::NotReached;
        return c;
    }
    const int32_t beforeIn = g.previous(in);
    if (afterLate - late > 2 || (beforeIn >= a && in - beforeIn > 2)) {
        c.why = NoFigure::SensorReadings;
        return c;
    }
    const double lateAt = between(late, afterLate, d(late), d(afterLate), -band);
    const double earlyAt = beforeIn >= a ? between(beforeIn, in, d(beforeIn), d(in), -band) : in;
    c.at = std::max(0.0, (earlyAt + lateAt) / 2 - a);
    c.early = std::max(0.0, std::min(earlyAt, lateAt) - a);
    c.late = std::max(0.0, std::max(earlyAt, lateAt) - a);
    c.bend = bendAt(g, late, afterLate, a, e, err, d);
    c.speed = std::fabs(d(afterLate) - d(late)) / (afterLate - late);
    return c;
}

} // namespace

namespace {

Crossing crossingOf(const Smoother &sm, const PvReadings &g, int32_t a, int32_t e, double pv0, double dir,
                    double level, double levelError, const NoiseBand &noise, double way, double shared = 0)
{
    const double err = noise.readingError;
    const Passage c = passage(g, a, e, pv0, dir, level, err, noise.band, way);
    if (c.why != NoFigure::None)
        return {c.why, 0, 0};
    // A reading's error and the level's own may lean the same way: they add, but for what
    // noise hidden at rest and PV's place in its step of resolution there share, where PV
    // passes slowly enough for rounding to time it: faster, how PV bends between two readings
    // outweighs it. PV passed the level after the last reading that far short of it, and
    // before the first one that far past it.
    const double off = err + levelError - (c.speed <= noise.resolution + Slack ? shared : 0);
    const bool tails = noise.band > 0;
    const Passage below = passage(g, a, e, pv0, dir, level - off, err, noise.band, way, tails);
    const Passage above = passage(g, a, e, pv0, dir, level + off, err, noise.band, way, tails);
    if (above.why == NoFigure::SensorReadings || below.why == NoFigure::SensorReadings)
        return {NoFigure::SensorReadings, 0, 0};
    auto d = [&](int32_t j) { return dir * (g.pv(j) - pv0); };
    // Between two readings PV may bend off the straight line through them.
    double early = below.why == NoFigure::None ? std::max(double(a), a + below.late - bendTime(below)) : double(a);
    double late = above.why == NoFigure::None ? a + above.early + bendTime(above) : HUGE_VAL;
    // Where that leaves more than a sample open, PV smoothed over the readings around it may
    // narrow it: noise averages out, and rounding where PV climbs through steps of resolution.
    if (late - early > 1) {
        double sLo = early, sHi = late;
        smoothedPassage(sm, a, e, pv0, dir, level, levelError, sLo, sHi);
        late = std::min(late, sHi);
        early = std::max(early, sLo);
    }
    Crossing best{NoFigure::TooSlow, c.at, HUGE_VAL};
    if (late != HUGE_VAL)
        best = {NoFigure::None, std::max(0.0, (early + late) / 2 - a), (late - early) / 2};
    if (best.uncertain > 0.25) {
        const Crossing line = fitted(g, a, e, a + c.at, level, levelError, noise, d);
        if (line.why == NoFigure::None && line.uncertain < best.uncertain)
            best = line;
    }
    return best;
}

Crossing entryOf(const Smoother &sm, const PvReadings &g, int32_t a, int32_t e, double final, double band,
                 double finalError, double lastSecond, const NoiseBand &noise, double shared = 0)
{
    const double err = noise.readingError;
    const Passage c = entry(g, a, e, final, band, err);
    if (c.why != NoFigure::None)
        return {c.why, 0, 0};
    // A band off by a reading's error and by the final value's, which may lean the same way,
    // but for what they share where PV passes slowly.
    const double off = err + finalError - (c.speed <= noise.resolution + Slack ? shared : 0);
    const double wide = band + off, narrow = std::max(band - off, noise.resolution / 10);
    // A single reading far out, as noise with tails makes, does not hold back when PV came in.
    const Passage early = entry(g, a, e, final, wide, err, noise.band > 0);
    const Passage late = entry(g, a, e, final, narrow, err);
    if (early.why == NoFigure::SensorReadings || late.why == NoFigure::SensorReadings)
        return {NoFigure::SensorReadings, 0, 0};
    // PV came into the band for good after the last reading outside it by a reading's error,
    // and by the last reading outside it less that error. Where those errors leave no band,
    // readings alike at the final value show PV inside only where they are clean: under noise
    // they may stay alike by chance while PV still creeps in.
    // Between two readings PV may bend off the straight line through them.
    const bool shows = band - off > Slack || noise.band < noise.resolution / 4;
    double lo = early.why == NoFigure::None ? std::max(double(a), a + early.early - bendTime(early)) : double(a);
    double hi = late.why == NoFigure::None && shows ? a + late.late + bendTime(late) : HUGE_VAL;
    // Where that leaves more than a sample open, PV smoothed over the readings around it may
    // narrow it.
    if (hi - lo > 1) {
        double sLo = lo, sHi = hi;
        smoothedEntry(sm, g, a, e, final, band, finalError, lastSecond, noise, sLo, sHi);
        hi = std::min(hi, sHi);
        lo = std::max(lo, sLo);
    }
    Crossing best{NoFigure::TooSlow, c.at, HUGE_VAL};
    if (hi != HUGE_VAL)
        best = {NoFigure::None, std::max(0.0, (lo + hi) / 2 - a), (hi - lo) / 2};
    // A line times a slow approach, not PV swinging in and out of the band: not where PV went
    // past its final value, beyond what a reading and that value may be off by.
    const int32_t first = g.next(a - 1, e);
    const double side = first < e && g.pv(first) < final ? -1 : 1;
    bool swings = false;
    for (int32_t j = first; j < e && !swings; ++j)
        swings = !g.out[size_t(j)] && side * (g.pv(j) - final) < -off - Slack;
    if (!swings && best.uncertain > 1 && early.why == NoFigure::None && late.why == NoFigure::None
        && c.at - early.late <= MeanSamples / 2 && late.late - c.at <= MeanSamples / 2) {
        const Crossing line = fitted(g, a, e, a + c.at, -band, finalError, noise,
                                     [&](int32_t j) { return -std::fabs(g.pv(j) - final); });
        if (line.why == NoFigure::None && line.uncertain < best.uncertain)
            best = line;
    }
    return best;
}

} // namespace

Crossing levelCrossing(const PvReadings &g, int32_t a, int32_t e, double pv0, double dir, double level,
                       double levelError, const NoiseBand &noise, double way)
{
    a = std::clamp<int32_t>(a, 0, g.n);
    e = std::clamp<int32_t>(e, a, g.n);
    return crossingOf(Smoother(g, a, e, noise), g, a, e, pv0, dir, level, levelError, noise, way);
}

Crossing bandEntry(const PvReadings &g, int32_t a, int32_t e, double final, double band, double finalError,
                   const NoiseBand &noise)
{
    a = std::clamp<int32_t>(a, 0, g.n);
    e = std::clamp<int32_t>(e, a, g.n);
    return entryOf(Smoother(g, a, e, noise), g, a, e, final, band, finalError, HUGE_VAL, noise);
}

namespace {

// SP stays within the band of `sp1` for the whole hold from `reached` on.
bool holds(const PvReadings &g, int32_t reached, float sp1)
{
    const int32_t last = reached + HoldSamples - 1;
    if (last >= g.n || g.breakWithin(reached, last))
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

std::vector<StepSpan> spansOf(const PvReadings &g)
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
        const bool atRest = k == 0 || g.breakWithin(u[k - 1], i)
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
        found.push_back({{start, reached, g.n, s[i].SP, s[reached].SP}, g.breakWithin(start - MeanSamples, reached)});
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
        span.end = std::min(next, g.firstBreakAfter(span.reached, g.n));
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

template <typename Figures>
auto &slot(Figures &f, int k)
{
    switch (k) {
    case StepFigures::DeadTime:
        return f.deadTime;
    case StepFigures::T63:
        return f.t63;
    case StepFigures::T86:
        return f.t86;
    case StepFigures::Overshoot:
        return f.overshoot;
    case StepFigures::Settling:
        return f.settling;
    case StepFigures::Gain:
        return f.gain;
    default:
        return f.error;
    }
}

// The most a time's uncertainty may be for it to be given, `loose` times that of a large step.
double timeBound(double t, double loose) { return loose * std::max(TimeBoundShare * t, TimeBoundFloor); }
double settlingBound(double t, double loose) { return loose * std::max(SettlingBoundShare * t, SettlingBoundFloor); }

// Where the step before ended with PV stopped, and the horizon its tail was judged over.
struct SettledBefore {
    int32_t end = -1;
    int32_t horizon = 0;
};

StepFigures figuresOf(const PvReadings &g, const StepSpan &span, SettledBefore &before)
{
    using F = StepFigures;
    const SettledBefore settledBefore = std::exchange(before, SettledBefore{});
    StepFigures f;
    f.span = span;
    f.dSP = double(span.SP1) - double(span.SP0);
    const int32_t a = std::clamp<int32_t>(span.start, 0, g.n);
    const int32_t e = std::clamp<int32_t>(span.end, a, g.n);
    auto missing = [&f](std::initializer_list<int> figures, NoFigure why) {
        for (int k : figures)
            if (f.why[size_t(k)] == NoFigure::None)
                f.why[size_t(k)] = why;
    };
    auto give = [&](int k, double value, double uncertain) {
        slot(f, k) = value;
        f.uncertainty[size_t(k)] = uncertain;
    };
    // A time, or "too slow" when noise and resolution leave it more open than its bound.
    auto giveTime = [&](int k, const Crossing &c, double bound) {
        const double t = seconds(c.at), u = seconds(c.uncertain);
        if (c.why != NoFigure::None)
            missing({k}, c.why);
        else if (u > bound + Slack) {
            missing({k}, NoFigure::TooSlow);
            f.openSpan[size_t(k)] = std::pair{std::max(0.0, t - u), t + u};
        }
        else
            give(k, t, u);
    };
    const std::initializer_list<int> times = {F::DeadTime, F::T63, F::T86, F::Overshoot, F::Settling};
    const std::initializer_list<int> fromPV0 = {F::DeadTime, F::T63, F::T86, F::Overshoot};
    const std::initializer_list<int> toPVinf = {F::T63, F::T86, F::Overshoot, F::Settling};
    if (e - a < MeanSamples || f.dSP == 0) {
        f.noise = g.noise;
        f.threshold = noiseThreshold(g.noise);
        missing({F::DeadTime, F::T63, F::T86, F::Overshoot, F::Settling, F::Gain, F::Error}, NoFigure::NotReached);
        return f;
    }
    // The noise where the step is: the three seconds before it and the end of the step, the last
    // two seconds where the step is long enough for them to lie past its start. One second, of
    // seven degrees of freedom, may read quiet by chance.
    const int32_t b1 = a - MeanSamples, b2 = a - 2 * MeanSamples;
    const double band = e - 2 * MeanSamples >= a + MeanSamples
        ? pvNoiseNear(g, {b2, b1, a, e - MeanSamples, e}, g.noise)
        : pvNoiseNear(g, {b2, b1, a, e}, g.noise);
    const NoiseBand noise = noiseBandOf(band, g.resolution);
    const Smoother smooth(g, a, e, noise);
    f.noise = noise.band;
    f.threshold = noise.threshold;
    const double dir = f.dSP > 0 ? 1 : -1;
    const double size = std::fabs(f.dSP);
    const double thr = noise.threshold;
    const double err = noise.readingError;
    // A step of few reading errors cannot be read as closely as a large one: its bounds widen.
    const double loose = std::clamp(FineSteps * err / size, 1.0, MostLoosening);

    // PV0: PV at rest over the second before the step.
    NoFigure why0 = NoFigure::NoSecondBefore;
    Rest rest0;
    if (a >= MeanSamples && !g.breakWithin(a - MeanSamples, a)) {
        rest0 = pvRest(g, a, a - RestBackSamples, 0, noise, NoFigure::MovingBefore);
        // The readings that showed the step before stopped, judged over its tail's horizon,
        // show PV at rest here too.
        if (rest0.why == NoFigure::MovingBefore && settledBefore.end == a)
            rest0 = pvRest(g, a, a - RestBackSamples, settledBefore.horizon, noise, NoFigure::MovingBefore);
        why0 = rest0.why;
        if (why0 == NoFigure::None)
            f.PV0 = rest0.mean;
    }
    // PV-infinity: PV stopped by the end of the step. What PV's speed at the end leaves it to
    // travel is carried on for at least as long as PV took to make 63.2 % of the way to where
    // it ended: a first-order response's time constant, with its dead time.
    int32_t horizon = 0;
    {
        const Trend end = trendOf(g.s, g.out, e - MeanSamples, e, pvOf);
        const int32_t before = g.previous(a);
        const double from = f.PV0 ? *f.PV0 : before >= 0 ? g.pv(before) : end.mean;
        const double to = std::fabs(end.mean - from);
        const Passage p = passage(g, a, e, from, end.mean >= from ? 1 : -1, T63Share * to, noise.readingError,
                                  noise.band, to);
        horizon = p.why == NoFigure::None ? int32_t(std::lround(p.at)) : e - a;
    }
    // When PV left its threshold: e when it never did, or when PV0 is not known.
    int32_t since = f.PV0 ? a : e;
    while (since < e && (g.out[size_t(since)] || std::fabs(g.pv(since) - *f.PV0) < thr))
        ++since;
    // A first-order tail has its time constant left to go, not its dead time: counted from
    // when PV left its threshold, the horizon follows a quick response that came late.
    const int32_t tail = since < a + horizon ? a + horizon - since : horizon;
    Rest restInf = pvRest(g, e, a, std::max<int32_t>(tail, 1), noise, NoFigure::NotSettled);
    // A step cut short may end where PV crept too slowly for its noise to show it. PV has
    // stopped when its speed at the end, the most its readings allow, would have made no
    // more than a tenth of its way in the time since it moved, or in twice the tail's horizon.
    // PV that has not moved by its threshold may yet be on its way: its trend over the whole
    // step, the most its readings allow, carries it no more than half the threshold in as long
    // again, and in no less than 10 s.
    if (restInf.why == NoFigure::None && f.PV0) {
        const double moved = std::fabs(restInf.mean - *f.PV0);
        bool moving = false;
        if (moved >= thr)
            moving = restInf.speed * std::min(e - since, 2 * std::max(tail, MeanSamples / 2))
                > StoppedShare * moved + Slack;
        else {
            const Trend whole = trendOf(g.s, g.out, a, e, pvOf);
            moving = (std::fabs(whole.slope) + 2 * whole.slopeError) * std::max(e - a, QuietSamples)
                > thr / 2 + Slack;
        }
        if (moving)
            restInf.why = NoFigure::NotSettled;
    }
    const NoFigure whyInf = restInf.why;
    if (whyInf == NoFigure::None) {
        f.PVinf = restInf.mean;
        before = {e, std::max<int32_t>(tail, 1)};
    }
    f.settled = f.PVinf.has_value();
    const double e0 = rest0.error, eInf = restInf.error;

    if (f.PVinf)
        give(F::Error, double(span.SP1) - *f.PVinf, eInf);
    else
        missing({F::Error}, whyInf);
    if (f.PV0 && f.PVinf)
        give(F::Gain, (*f.PVinf - *f.PV0) / f.dSP, (e0 + eInf) / size);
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
                const double d = dir * (g.pv(j) - *f.PV0);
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

    // T63, T86: PV's first arrival at 63.2 % and 86.5 % of the way from PV0 to PV-infinity.
    const double way = f.PVinf ? std::fabs(travel) : size; // not settled: the way SP went
    Crossing c63{NoFigure::NotReached, 0, 0}, c86 = c63;
    if (f.PV0 && f.PVinf) {
        auto cross = [&](double share) {
            return crossingOf(smooth, g, a, e, *f.PV0, dir, share * way, (1 - share) * e0 + share * eInf, noise, way,
                              rest0.alike && restInf.alike ? noise.hidden() : 0);
        };
        if (f.why[F::T63] == NoFigure::None)
            c63 = cross(T63Share);
        if (f.why[F::T86] == NoFigure::None)
            c86 = cross(T86Share);
    }

    // Dead time: when PV first moved by the threshold, less the time a first-order response
    // through that moment and through 63.2 % of the way (twice the threshold in a step that
    // ends before) takes to move by the threshold. The threshold then adds no time, however
    // large against the step the noise makes it. That holds when PV went on as a first-order
    // response does, making the way from 63.2 % to 86.5 % in as long as it took to 63.2 %.
    // Otherwise PV started between that and where a parabola through the threshold and twice
    // the threshold starts: so it does for any response that starts no slower than a
    // second-order one.
    if (f.why[F::DeadTime] == NoFigure::None) {
        const double level = std::max(MoveShare * size, thr);
        // The start as a first-order response or a slower one, from PV0 and the way to go, the
        // readings' errors counted; PV0's and PV-infinity's errors count by moving them.
        struct Start {
            NoFigure why = NoFigure::None;
            double lo = 0, hi = 0;           // where PV started, as far as its shape leaves it open
            double loError = 0, hiError = 0; // what the readings' errors add to either
            double rise = 0;                 // from the first-order start to 63.2 %
        };
        // The parabolic bound through two levels, as multiples of the threshold.
        struct Levels {
            double low = 1, high = 2;
        };
        // With `timed`, each level's crossing carries what the readings' errors may move it
        // by; without, only where it lies.
        auto startOf = [&](double pv0, double w, bool firstOrder, bool timed, Levels through = {}) {
            Start st;
            const double to = f.PVinf ? w : HUGE_VAL;
            auto cross = [&](double l) {
                if (timed)
                    return crossingOf(smooth, g, a, e, pv0, dir, l, 0, noise, to);
                const Passage p = passage(g, a, e, pv0, dir, l, noise.readingError, noise.band, to);
                return Crossing{p.why, p.at, 0};
            };
            const Crossing c1 = cross(level);
            double level3 = T63Share * w;
            Crossing c3 = cross(level3);
            if (!f.PVinf && c3.why == NoFigure::NotReached && 2 * level < level3) {
                level3 = 2 * level;
                c3 = cross(level3);
            }
            st.why = c1.why != NoFigure::None ? c1.why : c3.why;
            if (st.why != NoFigure::None)
                return st;
            auto k = [w](double l) { return -std::log(1 - l / w); };
            const double back3 = k(level) / (k(level3) - k(level));
            // The readings' errors at different levels are their own: they add in quadrature.
            st.lo = st.hi = c1.at - (c3.at - c1.at) * back3;
            st.loError = st.hiError = std::hypot(c1.uncertain * (1 + back3), c3.uncertain * back3);
            st.rise = f.PVinf ? c3.at - st.hi : 0;
            if (firstOrder)
                return st;
            st.lo = 0;
            st.loError = 0;
            if (through.high * level < w) {
                const Crossing cl = through.low == 1 ? c1 : cross(through.low * level);
                const Crossing ch = cross(through.high * level);
                if (cl.why == NoFigure::None && ch.why == NoFigure::None) {
                    const double r = 1 / (std::sqrt(through.high / through.low) - 1);
                    st.lo = cl.at - (ch.at - cl.at) * r;
                    st.loError = std::hypot(cl.uncertain * (1 + r), ch.uncertain * r);
                }
            }
            return st;
        };
        Start central = startOf(*f.PV0, way, true, true);
        bool firstOrder = false;
        if (central.why == NoFigure::None && c63.why == NoFigure::None && c86.why == NoFigure::None
            && central.rise > 0) {
            const double share = (c86.at - c63.at) / central.rise;
            const double doubt =
                (c86.uncertain + c63.uncertain + share * (c63.uncertain + central.hiError)) / central.rise;
            firstOrder = share - doubt >= FirstOrderShape;
        }
        if (!firstOrder && central.why == NoFigure::None)
            central = startOf(*f.PV0, way, false, true);
        if (level > way * MaxMoveShare)
            missing({F::DeadTime}, NoFigure::TooSmall);
        else if (central.why != NoFigure::None)
            missing({F::DeadTime}, central.why);
        else {
            // PV0 and PV-infinity as far off as they may be, either way: how far that moves it,
            // against a start read alike, so that noise both readings share is no shift.
            struct Span {
                NoFigure why = NoFigure::None;
                double lo = 0, hi = 0;
            };
            auto spanOf = [&](const Start &timedStart, Levels through) {
                double loShift = 0, hiShift = 0, latest = 0;
                const Start base = startOf(*f.PV0, way, firstOrder, false, through);
                Span sp{base.why};
                const double dInfs[2] = {f.PVinf ? -eInf : 0.0, eInf};
                for (double d0 : {-e0, e0})
                    for (int m = 0; m < (f.PVinf ? 2 : 1); ++m) {
                        const double pv0 = *f.PV0 + d0;
                        const double w = f.PVinf ? std::fabs(*f.PVinf + dInfs[m] - pv0) : size;
                        const Start st = startOf(pv0, w, firstOrder, false, through);
                        if (st.why != NoFigure::None)
                            sp.why = st.why;
                        loShift = std::max(loShift, base.lo - st.lo);
                        hiShift = std::max(hiShift, st.hi - base.hi);
                        // Noise where PV leaves its rest may pass the level of PV0 moved away
                        // from it early: that start counts with its own readings' errors too.
                        if (dir * d0 > 0 && st.why == NoFigure::None) {
                            const Start timed = startOf(pv0, w, firstOrder, true, through);
                            if (timed.why == NoFigure::None)
                                latest = std::max(latest, timed.hi + timed.hiError);
                        }
                    }
                sp.lo = std::max(0.0, timedStart.lo - (timedStart.loError + loShift));
                sp.hi = std::max({sp.lo, timedStart.hi + (timedStart.hiError + hiShift), latest});
                return sp;
            };
            Span sp = spanOf(central, {});
            // A parabola through higher levels of a start no slower than a second-order one
            // starts earlier still, so it bounds the start too, while it stays within the
            // first 63.2 % of the way; it times PV where it moves faster and scales the
            // readings' errors back less. The latest of these bounds holds.
            if (!firstOrder && sp.why == NoFigure::None)
                for (const Levels through : {Levels{1, 4}, Levels{2, 8}, Levels{4, 16}}) {
                    if (through.high * level > T63Share * way)
                        break;
                    const Start higher = startOf(*f.PV0, way, false, true, through);
                    if (higher.why != NoFigure::None)
                        continue;
                    const Span h = spanOf(higher, through);
                    if (h.why == NoFigure::None && h.lo > sp.lo)
                        sp = h;
                }
            const Crossing td{NoFigure::None, (sp.lo + sp.hi) / 2, (sp.hi - sp.lo) / 2};
            if (sp.why != NoFigure::None)
                missing({F::DeadTime}, sp.why == NoFigure::NotReached ? NoFigure::TooSmall : sp.why);
            else {
                const double rise = f.PVinf ? seconds(central.hi + central.rise) : 0.0;
                giveTime(F::DeadTime, td, std::max(timeBound(seconds(td.at), loose), loose * DeadTimeBoundShare * rise));
            }
        }
    }
    if (!f.PVinf)
        return f;
    giveTime(F::T63, c63, timeBound(seconds(c63.at), loose));
    giveTime(F::T86, c86, timeBound(seconds(c86.at), loose));

    // Overshoot: how far PV went past PV-infinity, counted once beyond its threshold. The
    // peak between readings comes from a parabola through the highest and its neighbours;
    // the highest reading carries up to a noise band of noise, the peak itself none.
    if (f.why[F::Overshoot] == NoFigure::None) {
        auto d = [&](int32_t j) { return dir * (g.pv(j) - *f.PVinf); };
        int32_t top = -1;
        double peak = 0;
        for (int32_t j = a; j < e; ++j)
            if (!g.out[size_t(j)] && d(j) > peak) {
                peak = d(j);
                top = j;
            }
        // Where PV was past PV-infinity around its peak: for an oscillation half its period,
        // timed where PV moves fastest, so that rounding and noise move it least.
        auto backAt = [&](int32_t from, int32_t step) {
            int32_t last = from;
            for (int32_t j = from + step; j >= a && j < e; j += step) {
                if (g.out[size_t(j)])
                    continue;
                if (d(j) <= 0)
                    return between(last, j, d(last), d(j), 0.0);
                last = j;
            }
            return step < 0 ? double(a) : HUGE_VAL;
        };
        // Near the threshold, PV smoothed over the readings about its peak may tell more than
        // the highest reading: how far PV surely went, and the most it may have gone.
        double most = peak + err, least = -HUGE_VAL;
        // PV-infinity's own error moves the threshold with it.
        const double unsure = thr + err + eInf + Slack;
        if (peak > thr - err + Slack && peak <= unsure) {
            most = 0;
            for (int32_t j = a; j < e; ++j) {
                if (g.out[size_t(j)] || d(j) + err <= thr)
                    continue;
                const Smooth &sj = smooth.at(j);
                const double at = dir * (sj.value - *f.PVinf);
                most = std::max(most, std::min(d(j) + err, at + sj.error));
                least = std::max(least, at - sj.error);
            }
        }
        if (peak <= thr - err + Slack || most <= thr + Slack)
            give(F::Overshoot, 0.0, 0.0); // never out of the threshold: none, to its definition
        else if (peak <= unsure && least - eInf <= thr + Slack) {
            // Whether it left the threshold is not known: none, or as far as PV may have gone;
            // the figure is the middle of that span.
            const double pm = 50 * (most + eInf) / way;
            if (pm > loose * OvershootBound + Slack)
                missing({F::Overshoot}, NoFigure::TooNoisy);
            else
                give(F::Overshoot, pm, pm);
        }
        else if (backAt(top, 1) - backAt(top, -1) < PeakSamples / 2.0)
            missing({F::Overshoot}, NoFigure::TooFast);
        else {
            double vertex = peak;
            if (top > a && top + 1 < e && !g.out[size_t(top - 1)] && !g.out[size_t(top + 1)]) {
                const double y0 = d(top - 1), y2 = d(top + 1), curve = y0 - 2 * peak + y2;
                if (curve < 0)
                    vertex = peak - (y0 - y2) * (y0 - y2) / (8 * curve);
            }
            const double estimate = vertex - noise.band / 2;
            const double uncertain = (vertex - peak) / 2 + noise.band + noise.resolution / 2 + eInf;
            const double percent = 100 * estimate / way;
            const double pm = 100 * uncertain / way + percent * (e0 + eInf) / way;
            if (pm > loose * std::max(OvershootBound, OvershootBoundShare * percent) + Slack)
                missing({F::Overshoot}, NoFigure::TooNoisy);
            else
                give(F::Overshoot, percent, pm);
        }
    }

    // Settling: into the band around PV-infinity for good. An oscillation too fast for the
    // samples may leave the band between them.
    if (f.why[F::Overshoot] == NoFigure::TooFast)
        missing({F::Settling}, NoFigure::TooFast);
    if (f.why[F::Settling] == NoFigure::None) {
        const Crossing c =
            entryOf(smooth, g, a, e, *f.PVinf, std::max(SettleShare * size, thr), eInf, restInf.lastSecond, noise,
                    restInf.alike ? noise.hidden() : 0);
        giveTime(F::Settling, c, settlingBound(seconds(c.at), loose));
    }
    return f;
}

} // namespace

double noiseThreshold(double noise) { return std::max(NoiseFactor * noise, MinThreshold); }

double pvNoise(const RecSample *s, int32_t n, const std::vector<uint8_t> &out, const RecordInfo *info)
{
    if (!s || n < MeanSamples || out.size() < size_t(n))
        return 0;
    std::vector<int32_t> breaks;
    if (info)
        for (const RecordGap &g : info->gaps)
            breaks.push_back(g.before);
    std::sort(breaks.begin(), breaks.end());
    auto breakWithin = [&](int32_t lo, int32_t hi) {
        auto it = std::upper_bound(breaks.begin(), breaks.end(), lo);
        return it != breaks.end() && *it <= hi;
    };
    // Every whole second with all its readings and no break: the scatter about its trend and
    // the trend itself.
    std::vector<double> scatter, change;
    scatter.reserve(size_t(n / MeanSamples));
    change.reserve(size_t(n / MeanSamples));
    for (int32_t from = 0; from + MeanSamples <= n; from += MeanSamples) {
        const int32_t to = from + MeanSamples;
        if (!breaks.empty() && breakWithin(from, to - 1))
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
    std::vector<double> all = scatter;
    const double first = Root3 * median(all);
    // At rest: the trend stays inside the threshold that this first guess gives.
    const double threshold = noiseThreshold(first);
    std::vector<double> atRest;
    for (size_t k = 0; k < scatter.size(); ++k)
        if (change[k] <= threshold)
            atRest.push_back(scatter[k]);
    return atRest.empty() ? first : Root3 * median(atRest);
}

std::vector<uint8_t> leftOutSamples(const RecSample *samples, int32_t count, const RecordInfo *info)
{
    return PvReadings(samples, count, info).out;
}

std::optional<double> StepFigures::value(Figure k) const { return slot(*this, k); }

std::optional<int32_t> StepFigures::t86Sample() const
{
    if (!t86)
        return std::nullopt;
    return span.start + int32_t(std::lround(*t86 / SampleSeconds));
}

std::vector<StepSpan> findSteps(const RecSample *samples, int32_t count, const RecordInfo *info)
{
    return spansOf(PvReadings(samples, count, info));
}

StepFigures stepFigures(const RecSample *samples, int32_t count, const StepSpan &span, const RecordInfo *info)
{
    SettledBefore alone;
    return figuresOf(PvReadings(samples, count, info), span, alone);
}

std::vector<StepFigures> analyseSteps(const RecSample *samples, int32_t count, const RecordInfo *info)
{
    const PvReadings g(samples, count, info);
    std::vector<StepFigures> out;
    SettledBefore before;
    for (const StepSpan &span : spansOf(g))
        out.push_back(figuresOf(g, span, before));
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
    case NoFigure::TooFast:
        return QStringLiteral("PV oscillated too fast for 10 samples a second to show its peak");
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

// After both sides' columns of old, so that those keep their places.
const char *const CsvErrColumns[StepFigures::FigureCount + 1] = {
    "dead_time_err_s",   "t63_err_s", "t86_err_s",         "overshoot_err_percent",
    "settling_err_s",    "gain_err",  "error_err_percent", "analysis"};

// Decimals of a figure's uncertainty, and its unit in a tool tip.
constexpr int ErrDecimals[StepFigures::FigureCount] = {2, 2, 2, 1, 2, 3, 2};
const char *const ErrUnits[StepFigures::FigureCount] = {" s", " s", " s", " %", " s", "", " %"};

constexpr int FigureDecimals[StepFigures::FigureCount] = {1, 1, 1, 1, 1, 2, 1};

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

void appendCsvErrors(QByteArray &line, const std::vector<StepFigures> &steps, size_t row)
{
    for (int k = 0; k < StepFigures::FigureCount; ++k) {
        line += ',';
        if (row < steps.size())
            line += figure(steps[row].uncertainty[size_t(k)], ErrDecimals[k], QString()).toUtf8();
    }
    line += ',';
    if (row < steps.size())
        line += QByteArray::number(steps[row].analysis);
}

} // namespace

const char *figureColumn(StepFigures::Figure k) { return CsvColumns[FirstFigureColumn + k]; }
int figureDecimals(StepFigures::Figure k) { return FigureDecimals[k]; }
const char *uncertaintyColumn(StepFigures::Figure k) { return CsvErrColumns[k]; }
int uncertaintyDecimals(StepFigures::Figure k) { return ErrDecimals[k]; }

QStringList stepHeaders()
{
    // Name over unit: narrow columns, so both recordings' figures fit side by side.
    return {QStringLiteral("Start\ns"),     QStringLiteral("SP0\n%"),      QStringLiteral("SP1\n%"),
            QStringLiteral("\u0394SP\n%"),  QStringLiteral("Td\ns"),       QStringLiteral("T63\ns"),
            QStringLiteral("T86\ns"),       QStringLiteral("Overshoot\n%"), QStringLiteral("Settling\ns"),
            QStringLiteral("Gain\n"),       QStringLiteral("Error\n%")};
}

QStringList stepCells(const StepFigures &f) { return cells(f, noFigure()); }

std::optional<std::pair<double, double>> shownSpan(const StepFigures &f, StepFigures::Figure k)
{
    const auto &open = f.openSpan[size_t(k)];
    if (!open)
        return std::nullopt;
    const double scale = std::pow(10.0, FigureDecimals[k]);
    return std::pair{std::floor(open->first * scale + Slack) / scale, std::ceil(open->second * scale - Slack) / scale};
}

QStringList stepTips(const StepFigures &f)
{
    QStringList tips(StepColumns);
    const QStringList c = stepCells(f);
    for (int k = 0; k < StepFigures::FigureCount; ++k) {
        QString &tip = tips[FirstFigureColumn + k];
        const std::optional<double> &pm = f.uncertainty[size_t(k)];
        if (c[FirstFigureColumn + k] == noFigure()) {
            tip = noFigureText(f.why[size_t(k)]);
            if (const auto open = shownSpan(f, StepFigures::Figure(k)))
                tip += QStringLiteral(": somewhere from %1 s to %2 s")
                           .arg(fixed(open->first, FigureDecimals[k]), fixed(open->second, FigureDecimals[k]));
        }
        else if (k == StepFigures::Overshoot && pm && *pm == 0)
            tip = QStringLiteral("PV stayed within its threshold (%1 %) of PV\u221e").arg(fixed(f.threshold, 2));
        else if (pm)
            tip = QStringLiteral("\u00b1 %1%2 from PV's noise and resolution")
                      .arg(fixed(*pm, ErrDecimals[k]), QLatin1String(ErrUnits[k]));
    }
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
    for (const char *c : CsvErrColumns)
        out += QByteArray(",") + c;
    if (comparison)
        for (const char *c : CsvErrColumns)
            out += QByteArray(",cmp_") + c;
    out += eol;
    const size_t rows = std::max(steps.size(), comparison ? comparison->size() : size_t(0));
    for (size_t row = 0; row < rows; ++row) {
        out += QByteArray::number(qulonglong(row + 1));
        appendCsvSide(out, steps, row);
        if (comparison)
            appendCsvSide(out, *comparison, row);
        appendCsvErrors(out, steps, row);
        if (comparison)
            appendCsvErrors(out, *comparison, row);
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
