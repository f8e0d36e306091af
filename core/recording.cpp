#include "core/recording.h"

#include "core/numbers.h"

#include <QStringList>

namespace trellmar {

void Recording::restart(RecordInfo fresh)
{
    samples.clear();
    samples.reserve(size_t(Capacity));
    info = std::move(fresh);
    file.clear();
    dropped = 0;
}

bool Recording::append(float sp, float pv, bool sensor)
{
    if (full()) {
        ++dropped;
        return false;
    }
    if (sensor)
        info.sensorSamples.push_back(count());
    samples.push_back({sp, pv});
    return true;
}

bool Recording::append(const LiveValues &live)
{
    // A reading below zero is a sentinel (OPEN, OVR, UNR) or no reading at all: it reads 0.
    return append(live.SPValue, live.PVValue, live.SPRaw < 0 || live.PVRaw < 0);
}

QString recordCountText(const Recording &r)
{
    QString text = format00000(r.count());
    if (r.full())
        text += QStringLiteral(" full");
    if (r.sensorCount() > 0)
        text += QStringLiteral(" \u26a0%1").arg(r.sensorCount());
    return text;
}

QString recordCountTip(const Recording &r)
{
    QStringList lines;
    if (r.full())
        lines << QStringLiteral("The recording is full (%1 samples): %2 later samples were not recorded.")
                     .arg(Recording::Capacity)
                     .arg(r.dropped);
    if (r.sensorCount() > 0)
        lines << QStringLiteral("%1 samples were sensor readings (OPEN, OVR or UNR), recorded as 0.")
                     .arg(r.sensorCount());
    return lines.join(u'\n');
}

} // namespace trellmar
