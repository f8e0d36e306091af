/*
 * A Recording keeps its samples and the index lists in its info in step. Each marked append
 * records its index before pushing the sample, a full recording only counts what it drops, and the
 * text helpers turn the span into the REC counter and its tip.
 */
#include "core/recording.h"

#include "core/numbers.h"

#include <QStringList>

#include <cmath>

namespace trellmar {

void Recording::restart(RecordInfo fresh)
{
    samples.clear();
    // Reserving the full capacity up front keeps later appends from reallocating.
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
    // count() before the push is the new sample's index, so the list stays ascending.
    if (sensor)
        info.sensorSamples.push_back(count());
    samples.push_back({sp, pv});
    return true;
}

bool Recording::appendHole()
{
    if (full()) {
        ++dropped;
        return false;
    }
    info.unreadSamples.push_back(count());
    samples.push_back({0, 0});
    return true;
}

double Recording::seconds() const
{
    // For example, 600 samples at 0.1 s plus one 2.5 s gap span 62.5 s.
    double s = count() * info.samplePeriodSeconds;
    for (const RecordGap &g : info.gaps)
        s += g.seconds;
    return s;
}

bool Recording::append(const LiveValues &live)
{
    // A reading below zero is a sentinel (OPEN, OVR, UNR) or no reading at all: it reads 0.
    return append(live.SPValue, live.PVValue, live.SPRaw < 0 || live.PVRaw < 0);
}

QString recordTimeText(const Recording &r)
{
    // The recording's own time: the clock a technician holds a run against.
    const qint64 tenths = qint64(std::llround(r.seconds() * 10));
    // 62.5 s gives 625 tenths and "01:02.5"; minutes are not capped at two digits, so a full
    // 75001-sample recording at 0.1 s reads "125:00.1".
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString recordCountText(const Recording &r)
{
    QString text = recordTimeText(r);
    if (r.full())
        text += QStringLiteral(" full");
    // One warning count covers both kinds: 3 sensor samples and 2 holes show a warning sign with
    // 5.
    if (r.sensorCount() + r.holeCount() > 0)
        text += QStringLiteral(" \u26a0%1").arg(r.sensorCount() + r.holeCount());
    return text;
}

QString recordCountTip(const Recording &r)
{
    QStringList lines;
    if (r.holeCount() > 0)
        lines << QStringLiteral("%1 readings could not be read: they are holes in the recording, not values.")
                     .arg(r.holeCount());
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
