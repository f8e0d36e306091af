#include "control/procedure_engine.h"

#include "control/recorder.h"
#include "report/record_file.h"

#include <cmath>

namespace trellmar {

ProcedureEngine::ProcedureEngine(LinkSession &l, Clock &c, RemoteControl &r, Poller &p, QObject *parent)
    : QObject(parent), link(l), clock(c), remote(r), poller(p), tmrPhase(c, this), tmrSample(c, this)
{
    tmrPhase.setObjectName(QStringLiteral("tmrPhase"));
    tmrSample.setObjectName(QStringLiteral("tmrSample"));
    tmrSample.setInterval(SampleMs);
    // Ten samples a second and hold times to the millisecond, not to the system's timer slack.
    tmrPhase.setPrecise(true);
    tmrSample.setPrecise(true);
    connect(&tmrPhase, &Timer::timeout, this, &ProcedureEngine::tmrPhase_Timer);
    connect(&tmrSample, &Timer::timeout, this, &ProcedureEngine::tmrSample_Timer);
    connect(&remote, &RemoteControl::ending, this, [this](bool quitting) {
        if (quitting || !m_running) {
            stop(End::Closing);
            return;
        }
        // Exit Control: the run stops now, and is told once the controller has control back.
        const bool saved = halt();
        connect(&remote, &RemoteControl::switchedOff, this, [this, saved] { Q_EMIT ended(End::RemoteEnded, saved); },
                Qt::SingleShotConnection);
    });
}

bool ProcedureEngine::start(const Programme &programme, const QString &file, const QString &origin,
                            const QList<std::pair<QString, QString>> &settings)
{
    if (m_running || !remote.streaming() || programme.empty() || !remote.lock(this))
        return false;
    m_programme = programme;
    m_file = file;
    m_unsaved = false;
    m_saveError.clear();
    RecordInfo info;
    const Identity &unit = link.identity();
    info.model = unit.ModelNo;
    info.serial = unit.SerialNo;
    info.firmware = unit.VersionNo;
    info.simulated = link.simulated();
    info.samplePeriodSeconds = SampleMs / 1000.0;
    info.origin = origin;
    info.settings = settings;
    m_recording.restart(std::move(info));
    m_segment = -1;
    m_unreadSeen = poller.unreadReadings();
    m_running = true;
    remote.setReadingsNeeded(RemoteControl::Need::Procedure, true);
    Q_EMIT runningChanged(true);
    nextSegment();
    return true;
}

void ProcedureEngine::nextSegment()
{
    ++m_segment;
    if (m_segment >= int(m_programme.size())) {
        stop(End::Completed);
        return;
    }
    const Segment &s = m_programme[size_t(m_segment)];
    m_rampFrom = remote.setPoint();
    m_rampDone = false;
    if (s.kind == Segment::Kind::Hold)
        remote.driveSetPoint(this, s.setPoint);
    m_segmentStartMs = clock.nowMs();
    m_sinceCommand = 0;
    m_held = -1;
    if (!s.recorded) {
        // Getting there is timed, and nothing is recorded on the way.
        tmrPhase.start(s.holdMs);
    } else if (!tmrSample.isActive()) {
        // The recording begins with the first segment of the run proper.
        tmrSample.start(SampleMs);
        tmrSample_Timer();
    }
    Q_EMIT progressed();
}

void ProcedureEngine::tmrPhase_Timer()
{
    tmrPhase.stop();
    nextSegment();
}

void ProcedureEngine::tmrSample_Timer()
{
    if (!m_running || m_segment < 0 || m_segment >= int(m_programme.size()))
        return;
    const bool holdDone = m_programme[size_t(m_segment)].kind == Segment::Kind::Hold
        && m_held >= m_programme[size_t(m_segment)].holdMs / SampleMs;
    if (holdDone || m_rampDone) {
        nextSegment();
        if (!m_running)
            return;
    }
    const Segment &s = m_programme[size_t(m_segment)];
    if (s.kind == Segment::Kind::Ramp) {
        // In whole tenths, the set point's resolution: at 0.5 %/s one step every 200 ms.
        const int span = std::abs(s.setPoint - m_rampFrom);
        const int moved = std::min(span, int(std::floor(s.ratePerSecond * 10.0 * m_sinceCommand * SampleMs / 1000.0 + 1e-9)));
        remote.driveSetPoint(this, int16_t(m_rampFrom + (s.setPoint >= m_rampFrom ? moved : -moved)));
        m_rampDone = moved >= span;
    }
    // The reading the controller gave last; where one that was due did not come or could not be
    // read since the last sample, a marked hole rather than the old reading again.
    const LiveValues &live = poller.Live;
    if (m_recording.empty())
        m_recording.info.start = clock.wallTime();
    const int unread = poller.unreadReadings();
    if (unread != m_unreadSeen)
        m_recording.appendHole();
    else
        m_recording.append(live);
    m_unreadSeen = unread;
    ++m_sinceCommand;
    if (s.kind == Segment::Kind::Hold) {
        // A set point is held from the first reading that shows it, for the whole hold time, so
        // every step of the recording holds its set point that long however late the reading came.
        const bool shown = live.SPRaw >= 0 && std::abs(double(live.SPValue) * 10.0 - s.setPoint) < 0.5;
        if (m_held < 0 && (shown || m_sinceCommand > HoldGraceSamples))
            m_held = 0;
        if (m_held >= 0)
            ++m_held;
    }
    Q_EMIT progressed();
}

double ProcedureEngine::segmentLeftMs(size_t i) const
{
    const Segment &s = m_programme[i];
    if (s.kind == Segment::Kind::Hold)
        return s.holdMs;
    const int from = int(i) == m_segment ? m_rampFrom : i > 0 ? m_programme[i - 1].setPoint : m_rampFrom;
    return s.ratePerSecond > 0 ? std::abs(s.setPoint - from) / (s.ratePerSecond * 10.0) * 1000.0 : 0;
}

double ProcedureEngine::leftMs() const
{
    if (!m_running || m_segment < 0 || m_segment >= int(m_programme.size()))
        return 0;
    const Segment &s = m_programme[size_t(m_segment)];
    double left = 0;
    if (!s.recorded)
        left = s.holdMs - (clock.nowMs() - m_segmentStartMs);
    else if (s.kind == Segment::Kind::Hold)
        left = s.holdMs - std::max(m_held, 0) * double(SampleMs);
    else
        left = segmentLeftMs(size_t(m_segment)) - m_sinceCommand * double(SampleMs);
    for (size_t i = size_t(m_segment) + 1; i < m_programme.size(); ++i)
        left += segmentLeftMs(i);
    return std::max(left, 0.0);
}

void ProcedureEngine::stop(End how)
{
    if (!m_running)
        return;
    const bool saved = halt();
    Q_EMIT ended(how, saved);
}

bool ProcedureEngine::halt()
{
    tmrPhase.stop();
    tmrSample.stop();
    m_running = false;
    remote.setReadingsNeeded(RemoteControl::Need::Procedure, false);
    remote.unlock(this);
    Q_EMIT runningChanged(false);
    // Every end saves to the run's file at once; an empty recording replaces nothing.
    bool saved = false;
    if (!m_recording.empty()) {
        m_unsaved = true;
        saved = save(m_file, &m_saveError);
    }
    return saved;
}

bool ProcedureEngine::save(const QString &file, QString *why)
{
    if (m_recording.empty())
        return false;
    if (!writeRecordFile(file, m_recording, why))
        return false;
    recovery::rememberRecordFolder(file);
    m_recording.file = file;
    m_file = file;
    m_unsaved = false;
    return true;
}

} // namespace trellmar
