#include "core/live_sample.h"

#include "core/numbers.h"

#include <algorithm>

namespace trellmar {

SampleEffects takeLiveSample(TrendState &tr, ModMain &m, float sp, float pv)
{
    const int last = std::clamp<int>(tr.TrendLength, 0, int(tr.TrendBuffer.size()) - 1);
    std::copy(tr.TrendBuffer.begin() + 1, tr.TrendBuffer.begin() + last + 1, tr.TrendBuffer.begin());
    tr.TrendBuffer[last] = {toInt16(sp), toInt16(pv)};

    SampleEffects fx;
    if (tr.TrendPaused)
        return fx;
    fx.plot = true;
    if (tr.Recording && m.RecCount < ModMain::RecCapacity) {
        m.RecBuffer[m.RecCount] = {sp, pv};
        ++m.RecCount;
        fx.recorded = true;
    }
    return fx;
}

} // namespace trellmar
