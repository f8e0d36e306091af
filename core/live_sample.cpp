#include "core/live_sample.h"

#include "core/numbers.h"

#include <algorithm>

namespace trellmar {

SampleEffects takeLiveSample(TrendState &tr, Recording *recording, float sp, float pv, bool sensor)
{
    const int last = std::clamp<int>(tr.TrendLength, 0, int(tr.TrendBuffer.size()) - 1);
    std::copy(tr.TrendBuffer.begin() + 1, tr.TrendBuffer.begin() + last + 1, tr.TrendBuffer.begin());
    tr.TrendBuffer[last] = {toInt16(sp), toInt16(pv)};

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
    return takeLiveSample(trend, recording, live.SPValue, live.PVValue, live.SPRaw < 0 || live.PVRaw < 0);
}

} // namespace trellmar
