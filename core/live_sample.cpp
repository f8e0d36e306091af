/*
 * Each reading, unread reading or break shifts one sample into the trend buffer. Unless the chart
 * is paused, it then asks for a redraw and, while recording, appends to the given Recording, and
 * SampleEffects reports which of these happened.
 */
#include "core/live_sample.h"

#include "core/numbers.h"

#include <algorithm>

namespace trellmar {

namespace {

void shiftIn(TrendState &tr, const TrendSample &s)
{
    // Only slots 0..last move: with TrendLength 100 in the 201-slot buffer, slots 1..100 shift
    // down one, slot 0 is lost, the new sample lands in slot 100, and higher slots stay untouched.
    const int last = std::clamp<int>(tr.TrendLength, 0, int(tr.TrendBuffer.size()) - 1);
    std::copy(tr.TrendBuffer.begin() + 1, tr.TrendBuffer.begin() + last + 1, tr.TrendBuffer.begin());
    tr.TrendBuffer[last] = s;
}

} // namespace

void breakTrend(TrendState &trend)
{
    shiftIn(trend, TrendSample{});
}

SampleEffects takeHole(TrendState &tr, Recording *recording)
{
    shiftIn(tr, TrendSample{});
    SampleEffects fx;
    if (tr.TrendPaused)
        return fx;
    fx.plot = true;
    if (!tr.Recording || !recording)
        return fx;
    fx.recorded = recording->appendHole();
    fx.dropped = !fx.recorded;
    return fx;
}

SampleEffects takeLiveSample(TrendState &tr, Recording *recording, float sp, float pv, bool sensor)
{
    // The trend takes the sample even while TrendPaused; only the redraw and the append are
    // skipped then.
    shiftIn(tr, {toInt16(sp), toInt16(pv), true, true});

    SampleEffects fx;
    if (tr.TrendPaused)
        return fx;
    fx.plot = true;
    if (!tr.Recording || !recording)
        return fx;
    fx.recorded = recording->append(sp, pv, sensor);
    fx.dropped = !fx.recorded;
    return fx;
}

SampleEffects takeLiveSample(TrendState &trend, Recording *recording, const LiveValues &live)
{
    const SampleEffects fx =
        takeLiveSample(trend, recording, live.SPValue, live.PVValue, live.SPRaw < 0 || live.PVRaw < 0);
    // A sensor reading is a word, not 0 %: the chart draws nothing for it.
    TrendSample &newest = trend.TrendBuffer[size_t(std::clamp<int>(trend.TrendLength, 0, int(trend.TrendBuffer.size()) - 1))];
    // The shift marked both values read; a negative raw value, such as SPRaw -1, clears its flag
    // so the chart skips it.
    newest.spRead = live.SPRaw >= 0;
    newest.pvRead = live.PVRaw >= 0;
    return fx;
}

} // namespace trellmar
