#include "control/recorder.h"

#include "core/settings_keys.h"
#include "report/record_file.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace trellmar {

namespace {
QString fileSafe(QString s)
{
    s = s.trimmed();
    for (QChar &c : s)
        if (!c.isLetterOrNumber())
            c = u'_';
    return s.isEmpty() ? QStringLiteral("unit") : s;
}
} // namespace

Recorder::Recorder(LinkSession &s, Poller &p, Clock &c, QObject *parent)
    : QObject(parent), session(s), poller(p), clock(c)
{
    poller.recordInto(&m_recording);
    connect(&poller, &Poller::sampled, this, &Recorder::onSampled);
}

void Recorder::start(const QString &origin, const QList<std::pair<QString, QString>> &settings)
{
    RecordInfo info;
    const Identity &unit = session.identity();
    info.model = unit.ModelNo;
    info.serial = unit.SerialNo;
    info.firmware = unit.VersionNo;
    info.origin = origin;
    info.settings = settings;
    m_recording.restart(std::move(info));
    poller.Trend.Recording = true;
    m_unsaved = false;
    m_gapPending = false;
}

void Recorder::stop()
{
    if (!running())
        return;
    poller.Trend.Recording = false;
    m_unsaved = !m_recording.empty();
}

bool Recorder::save(const QString &file, QString *why)
{
    if (!writeRecordFile(file, m_recording, why))
        return false;
    m_recording.file = file;
    m_unsaved = false;
    return true;
}

void Recorder::linkLost()
{
    if (running())
        m_gapPending = true;
}

void Recorder::onSampled(const SampleEffects &fx)
{
    if (!fx.recorded)
        return;
    const double now = clock.nowMs();
    const int32_t count = m_recording.count();
    if (count == 1)
        m_recording.info.start = clock.wallTime();
    // Samples on both sides of an outage are not neighbours in time: say how long it was.
    if (m_gapPending && count > 1) {
        const double seconds =
            std::round((now - m_lastRecordedMs) / 100.0) / 10.0 - m_recording.info.samplePeriodSeconds;
        if (seconds > 0)
            m_recording.info.gaps.push_back({count - 1, seconds});
    }
    m_gapPending = false;
    m_lastRecordedMs = now;
}

namespace recovery {

QString folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("recovered"));
}

QString keep(const Recording &recording, const QString &kind, const QDateTime &at, QString *why)
{
    const QDir dir(folder());
    QDir().mkpath(dir.path());
    const QString file = dir.filePath(QStringLiteral("%1-%2-%3.txt")
                                          .arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                               fileSafe(recording.info.serial), kind));
    if (!writeRecordFile(file, recording, why))
        return QString();
    QSettings store;
    store.setValue(QLatin1String(settings::RecoveredFiles),
                   store.value(QLatin1String(settings::RecoveredFiles)).toStringList() << file);
    store.sync();
    return file;
}

QStringList takeAnnouncements()
{
    QSettings store;
    const QStringList kept = store.value(QLatin1String(settings::RecoveredFiles)).toStringList();
    store.remove(QLatin1String(settings::RecoveredFiles));
    return kept;
}

} // namespace recovery

} // namespace trellmar
