#include "core/live_sample.h"

#include "core/numbers.h"

#include <QStringList>
#include <algorithm>

namespace trellmar {

SampleEffects takeLiveSample(TrendState &tr, ModMain &m, float sp, float pv, bool invalid)
{
    const int last = std::clamp<int>(tr.TrendLength, 0, int(tr.TrendBuffer.size()) - 1);
    std::copy(tr.TrendBuffer.begin() + 1, tr.TrendBuffer.begin() + last + 1, tr.TrendBuffer.begin());
    tr.TrendBuffer[last] = {toInt16(sp), toInt16(pv)};

    SampleEffects fx;
    if (tr.TrendPaused)
        return fx;
    fx.plot = true;
    if (!tr.Recording)
        return fx;
    if (m.RecCount >= ModMain::RecCapacity) {
        ++m.RecDropped;
        fx.dropped = true;
        return fx;
    }
    m.RecBuffer[m.RecCount] = {sp, pv};
    ++m.RecCount;
    if (invalid) {
        ++m.RecInvalid;
        m.RecInfo.sensorSamples.push_back(m.RecCount - 1);
    }
    fx.recorded = true;
    return fx;
}

SampleEffects takeLiveSample(TrendState &trend, ModMain &m, const LiveValues &live)
{
    // A reading below zero is a sentinel (OPEN, OVR, UNR) or no reading at all: it reads 0.
    const bool invalid = live.SPRaw < 0 || live.PVRaw < 0;
    return takeLiveSample(trend, m, live.SPValue, live.PVValue, invalid);
}

QString recordCountText(const ModMain &m)
{
    QString text = format00000(m.RecCount);
    if (m.RecCount >= ModMain::RecCapacity)
        text += QStringLiteral(" full");
    if (m.RecInvalid > 0)
        text += QStringLiteral(" \u26a0%1").arg(m.RecInvalid);
    return text;
}

QString recordCountTip(const ModMain &m)
{
    QStringList lines;
    if (m.RecCount >= ModMain::RecCapacity)
        lines << QStringLiteral("The recording is full (%1 samples): %2 later samples were not recorded.")
                     .arg(ModMain::RecCapacity)
                     .arg(m.RecDropped);
    if (m.RecInvalid > 0)
        lines << QStringLiteral("%1 samples were sensor readings (OPEN, OVR or UNR), recorded as 0.")
                     .arg(m.RecInvalid);
    return lines.join(u'\n');
}

} // namespace trellmar
