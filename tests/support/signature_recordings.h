#pragma once
// Recordings of a valve signature with a known truth, as the procedures would record them: SP
// in tenths at 10 samples a second, PV from an actuator with a dead band, hysteresis, a bend,
// gain and zero, a lag, noise, and readings in tenths. Shared by the signature's tests and
// its benchmark.

#include "core/recording.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace trellmar::test {

struct SignatureActuator {
    double deadBand = 0;       // percent: after a reversal, what SP must come back before PV moves
    double hysteresis = 0;     // percent: the lag either way, once built up
    double buildUp = 2;        // percent of travel over which the hysteresis builds up (e-folding)
    double bend = 0;           // percent: a bow of this height over the ramp's span
    double bendLow = 20, bendHigh = 80;
    double gain = 1, zero = 0; // PV = zero + gain * SP, before the bend
    double deadTime = 0, tau = 0; // seconds: a first-order lag with dead time
    double rateLimit = 0;      // percent a second at most, 0 for none
    double step = 0;           // percent: moves only in steps of this (stick-slip), 0 for none
    double noise = 0;          // half-width of uniform noise, percent
    unsigned seed = 1;

    // PV readings for the set points, one a sample.
    std::vector<float> follow(const std::vector<double> &sp) const
    {
        std::vector<float> out;
        out.reserve(sp.size());
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uniform(-noise, noise);
        double drive = sp.empty() ? 0 : sp.front(), lagged = 0, filtered = 0;
        double offset = 0, held = 0;
        bool first = true;
        const int delay = int(std::lround(deadTime / 0.1));
        std::vector<double> line;
        for (size_t i = 0; i < sp.size(); ++i) {
            const double s = sp[i];
            double moved = 0;
            if (s > drive + deadBand / 2)
                moved = s - deadBand / 2 - drive;
            else if (s < drive - deadBand / 2)
                moved = s + deadBand / 2 - drive;
            drive += moved;
            if (moved != 0) {
                const double full = -(moved > 0 ? 1 : -1) * hysteresis / 2;
                offset = full + (offset - full) * std::exp(-std::fabs(moved) / buildUp);
            }
            double x = drive + offset;
            if (step > 0) {
                if (first || std::fabs(x - held) >= step)
                    held = first ? x : held + std::trunc((x - held) / step) * step;
                x = held;
            }
            double y = zero + gain * x;
            if (bend != 0 && x > bendLow && x < bendHigh)
                y += bend * std::sin(M_PI * (x - bendLow) / (bendHigh - bendLow));
            if (rateLimit > 0 && !line.empty())
                y = std::clamp(y, line.back() - rateLimit * 0.1, line.back() + rateLimit * 0.1);
            line.push_back(y);
            lagged = line[i >= size_t(delay) ? i - size_t(delay) : 0];
            // A set point held from its sample to the next (as the controller holds it), PV
            // read at each sample before the new one has acted: T63 = Td + tau exactly.
            if (first || tau <= 0)
                filtered = lagged;
            const double reading = std::round((filtered + (noise > 0 ? uniform(rng) : 0)) * 10) / 10;
            if (tau > 0)
                filtered += (lagged - filtered) * (1 - std::exp(-0.1 / tau));
            first = false;
            out.push_back(float(std::clamp(reading, 0.0, 100.0)));
        }
        return out;
    }
};

// Set points of a ramp from `from` to `to` and back at `rate` percent a second, in tenths as
// the procedure moves them, after `restSeconds` at `from`; then, when `lagStep` is not 0, a
// rest and a step of that size held 15 s, as the procedure takes it.
inline std::vector<double> rampSetPoints(double from, double to, double rate, double restSeconds = 5,
                                         double lagStep = 0, bool back = true)
{
    std::vector<double> sp;
    const int a = int(std::lround(from * 10)), b = int(std::lround(to * 10));
    for (int i = 0; i < int(restSeconds * 10); ++i)
        sp.push_back(a / 10.0);
    auto leg = [&](int p, int q) {
        const int span = std::abs(q - p);
        for (int k = 0;; ++k) {
            const int moved = std::min(span, int(std::floor(rate * 10.0 * k * 0.1 + 1e-9)));
            sp.push_back((p + (q >= p ? moved : -moved)) / 10.0);
            if (moved >= span)
                break;
        }
    };
    leg(a, b);
    if (back)
        leg(b, a);
    if (lagStep != 0) {
        for (int i = 0; i < int(restSeconds * 10); ++i)
            sp.push_back(a / 10.0);
        for (int i = 0; i < 150; ++i)
            sp.push_back((a + int(std::lround(lagStep * 10))) / 10.0);
    }
    return sp;
}

// Set points of small steps: from `at`, `count` steps of `step` one way, each held `hold`
// seconds, then `count` back, `cycles` times, after one hold at `at`.
inline std::vector<double> smallStepSetPoints(double at, double step, int count, double hold, int cycles = 1)
{
    std::vector<double> sp;
    const int a = int(std::lround(at * 10)), s = int(std::lround(step * 10));
    const int n = int(std::lround(hold * 10));
    auto holdAt = [&](int t) { sp.insert(sp.end(), size_t(n), t / 10.0); };
    holdAt(a);
    for (int c = 0; c < cycles; ++c) {
        for (int k = 1; k <= count; ++k)
            holdAt(a + k * s);
        for (int k = count - 1; k >= 0; --k)
            holdAt(a + k * s);
    }
    return sp;
}

inline std::vector<RecSample> signatureRecording(const std::vector<double> &sp, const SignatureActuator &actuator)
{
    const std::vector<float> pv = actuator.follow(sp);
    std::vector<RecSample> out(sp.size());
    for (size_t i = 0; i < sp.size(); ++i)
        out[i] = {float(sp[i]), pv[i]};
    return out;
}

} // namespace trellmar::test
