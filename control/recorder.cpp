/*
 * Keeps the recording the poller appends to while Trend.Recording is set, along with its identity,
 * start time and gaps, and whether it is saved. start() restarts the recording and raises that
 * flag. Each recorded sample then reaches onSampled(), which turns the missed counts and the
 * link-loss flag gathered since the previous sample into a gap. The recovery functions write a
 * recording to the first folder that takes it, and keep a settings list of those files that
 * takeAnnouncements() hands out once.
 */
#include "control/recorder.h"

#include "core/settings_keys.h"
#include "report/record_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace trellmar {

namespace {
// Trims the name, then turns every character that is not a letter or digit into an underscore, so
// " AB-12 " gives "AB_12"; a name left blank gives "unit".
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
    // Missing samples count toward the next gap only while recording and while the trend is not
    // paused.
    connect(&poller, &Poller::missed, this, [this](int samples) {
        if (running() && !poller.Trend.TrendPaused)
            m_missed += samples;
    });
}

void Recorder::start(const QString &origin, const QList<std::pair<QString, QString>> &settings)
{
    RecordInfo info;
    const Identity &unit = session.identity();
    info.model = unit.ModelNo;
    info.serial = unit.SerialNo;
    info.firmware = unit.VersionNo;
    info.simulated = session.simulated();
    info.origin = origin;
    info.settings = settings;
    m_recording.restart(std::move(info));
    poller.Trend.Recording = true;
    m_startedMs = clock.nowMs();
    m_unsaved = false;
    m_gapPending = false;
    m_missed = 0;
}

void Recorder::stop()
{
    if (!running())
        return;
    poller.Trend.Recording = false;
    // Stopping an empty recording leaves nothing unsaved.
    m_unsaved = !m_recording.empty();
}

bool Recorder::save(const QString &file, QString *why)
{
    if (!writeRecordFile(file, m_recording, why))
        return false;
    recovery::rememberRecordFolder(file);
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
    // A count of 1 means the sample just appended was the first, so the start is the wall time of
    // that first sample, not of start().
    if (count == 1)
        m_recording.info.start = clock.wallTime();
    // Samples on both sides of an outage or a stall are not neighbours in time: say how long
    // the hole was, in whole tenths of a second.
    if (count > 1) {
        const int periodTenths = int(std::lround(m_recording.info.samplePeriodSeconds * 10));
        // With a 0.1 s period, periodTenths is 1. After a loss, with the last sample at 1000 ms
        // and now at 3500 ms, the gap is 25 - 1 = 24 tenths, recorded as 2.4 s before sample
        // count-1. Three missed samples give 3 tenths, or 0.3 s.
        const int tenths = m_gapPending ? int(std::lround((now - m_lastRecordedMs) / 100.0)) - periodTenths
                                        : m_missed * periodTenths;
        if (tenths > 0)
            m_recording.info.gaps.push_back({count - 1, tenths / 10.0});
    }
    // Both are cleared on every recorded sample, the first included, so a loss before the first
    // sample opens no gap.
    m_gapPending = false;
    m_missed = 0;
    m_lastRecordedMs = now;
}

namespace recovery {

QString folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("recovered"));
}

QString keep(const Recording &recording, const QString &kind, const QDateTime &at, QString *why)
{
    const QString name = QStringLiteral("%1-%2-%3.txt")
                             .arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss")), fileSafe(recording.info.serial), kind);
    QStringList places{folder()};
    // The folder record files were last saved to is tried second, and the temporary folder last.
    const QString last = QSettings().value(QLatin1String(settings::RecordFolder)).toString();
    if (!last.isEmpty())
        places << last;
    places << QDir::tempPath();
    QString file;
    QStringList reasons;
    for (const QString &place : places) {
        QDir().mkpath(place);
        const QString candidate = QDir(place).filePath(name);
        QString reason;
        if (writeRecordFile(candidate, recording, &reason)) {
            file = candidate;
            break;
        }
        // Each folder that fails adds its reason, so an empty result says why every place refused.
        reasons << QStringLiteral("%1: %2").arg(place, reason);
    }
    if (file.isEmpty()) {
        if (why)
            *why = reasons.join(QStringLiteral("; "));
        return QString();
    }
    QSettings store;
    // The path joins the list the next start announces; the sync writes it out at once, since this
    // runs as the program ends.
    store.setValue(QLatin1String(settings::RecoveredFiles),
                   store.value(QLatin1String(settings::RecoveredFiles)).toStringList() << file);
    store.sync();
    return file;
}

void rememberRecordFolder(const QString &file)
{
    QSettings().setValue(QLatin1String(settings::RecordFolder), QFileInfo(file).absolutePath());
}

QStringList takeAnnouncements()
{
    QSettings store;
    const QStringList kept = store.value(QLatin1String(settings::RecoveredFiles)).toStringList();
    // Removing the list means each kept file is announced only once.
    store.remove(QLatin1String(settings::RecoveredFiles));
    return kept;
}

} // namespace recovery

} // namespace trellmar
