#include "control/recorder.h"

#include "report/record_file.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace trellmar {

namespace {
constexpr char AnnouncedKey[] = "recovered/files";

QString fileSafe(QString s)
{
    s = s.trimmed();
    for (QChar &c : s)
        if (!c.isLetterOrNumber())
            c = u'_';
    return s.isEmpty() ? QStringLiteral("unit") : s;
}
} // namespace

Recorder::Recorder(ModMain &mod, LinkSession &session, Poller &p, Clock &c, QObject *parent)
    : QObject(parent), m(mod), poller(p), clock(c)
{
    connect(&poller, &Poller::sampled, this, &Recorder::onSampled);
    connect(&session, &LinkSession::lost, this, [this] {
        if (running())
            m_gapPending = true;
    });
}

void Recorder::start(const QString &origin, const QList<std::pair<QString, QString>> &settings)
{
    poller.Trend.Recording = true;
    m.RecCount = 0;
    m.RecInvalid = 0;
    m.RecDropped = 0;
    m.RecInfo = RecordInfo{};
    m.RecInfo.model = m.ModelNo;
    m.RecInfo.serial = m.SerialNo;
    m.RecInfo.firmware = m.VersionNo;
    m.RecInfo.origin = origin;
    m.RecInfo.settings = settings;
    m_unsaved = false;
    m_gapPending = false;
}

void Recorder::stop()
{
    if (!running())
        return;
    poller.Trend.Recording = false;
    m_unsaved = m.RecCount > 0;
}

bool Recorder::save(const QString &file, QString *why)
{
    if (!SaveRecording(m, file, why))
        return false;
    m_unsaved = false;
    return true;
}

void Recorder::onSampled(const SampleEffects &fx)
{
    if (!fx.recorded)
        return;
    const double now = clock.nowMs();
    if (m.RecCount == 1)
        m.RecInfo.start = QDateTime::currentDateTime();
    // Samples on both sides of an outage are not neighbours in time: say how long it was.
    if (m_gapPending && m.RecCount > 1) {
        const double seconds = std::round((now - m_lastRecordedMs) / 100.0) / 10.0 - m.RecInfo.samplePeriodSeconds;
        if (seconds > 0)
            m.RecInfo.gaps.push_back({m.RecCount - 1, seconds});
    }
    m_gapPending = false;
    m_lastRecordedMs = now;
}

namespace recovery {

QString folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("recovered"));
}

QString keep(const RecSample *samples, int32_t count, const RecordInfo &info, const QString &kind, QString *why)
{
    const QDir dir(folder());
    QDir().mkpath(dir.path());
    const QString file = dir.filePath(QStringLiteral("%1-%2-%3.txt")
                                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                               fileSafe(info.serial), kind));
    if (!writeFileAtomically(file, recordFileText(samples, count, &info), why))
        return QString();
    QSettings settings;
    settings.setValue(QLatin1String(AnnouncedKey), settings.value(QLatin1String(AnnouncedKey)).toStringList() << file);
    settings.sync();
    return file;
}

QStringList takeAnnouncements()
{
    QSettings settings;
    const QStringList kept = settings.value(QLatin1String(AnnouncedKey)).toStringList();
    settings.remove(QLatin1String(AnnouncedKey));
    return kept;
}

} // namespace recovery

} // namespace trellmar
