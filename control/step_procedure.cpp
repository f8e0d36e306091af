#include "control/step_procedure.h"

#include "core/numbers.h"
#include "report/record_file.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

namespace trellmar {

StepProcedure::StepProcedure(const ModMain &mod, Clock &c, RemoteControl &r, Poller &p, QObject *parent)
    : QObject(parent), m(mod), clock(c), remote(r), poller(p), tmrPhase(c, this), tmrSample(c, this)
{
    tmrPhase.setObjectName(QStringLiteral("tmrPhase"));
    tmrSample.setObjectName(QStringLiteral("tmrSample"));
    tmrSample.setInterval(SampleMs);
    // Ten samples a second and hold times to the millisecond, not to the system's timer slack.
    tmrPhase.setPrecise(true);
    tmrSample.setPrecise(true);
    connect(&tmrPhase, &Timer::timeout, this, &StepProcedure::tmrPhase_Timer);
    connect(&tmrSample, &Timer::timeout, this, &StepProcedure::tmrSample_Timer);
    // The test ends with remote control, first of all.
    connect(&remote, &RemoteControl::endedByLoss, this, [this] { stop(End::LinkLost); });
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

bool StepProcedure::start(const StepTestPlan &plan, const QString &file, const QString &origin)
{
    if (m_running || !remote.streaming() || plan.setPoints.empty())
        return false;
    m_plan = plan;
    m_file = file;
    m_phases = stepTestPhases(m_plan, remote.setPoint.RemoteSP);
    m_samples.clear();
    m_unsaved = false;
    m_saveError.clear();
    m_info = RecordInfo{};
    m_info.model = m.ModelNo;
    m_info.serial = m.SerialNo;
    m_info.firmware = m.VersionNo;
    m_info.samplePeriodSeconds = SampleMs / 1000.0;
    m_info.origin = origin;
    QStringList setPoints;
    for (int16_t sp : m_plan.setPoints)
        setPoints << format0_0(sp / 10.0);
    m_info.settings = {{QStringLiteral("set_points"), setPoints.join(u',')},
                       {QStringLiteral("hold_s"), QString::number(m_plan.holdSeconds)}};
    m_phase = -1;
    m_running = true;
    remote.setLocked(true);
    remote.setReadingsNeeded(RemoteControl::Need::StepTest, true);
    Q_EMIT runningChanged(true);
    nextPhase();
    return true;
}

void StepProcedure::nextPhase()
{
    ++m_phase;
    if (m_phase >= int(m_phases.size())) {
        stop(End::Completed);
        return;
    }
    const StepTestPhase &p = m_phases[size_t(m_phase)];
    remote.driveSetPoint(p.setPoint);
    m_phaseStartMs = clock.nowMs();
    m_sinceCommand = 0;
    m_held = -1;
    if (p.approach) {
        // Getting there is timed, and nothing is recorded on the way.
        tmrPhase.start(m_plan.holdSeconds * 1000);
    } else if (!tmrSample.isActive()) {
        // The recording begins with the first hold of the test proper.
        tmrSample.start(SampleMs);
        tmrSample_Timer();
    }
    Q_EMIT progressed();
}

void StepProcedure::tmrPhase_Timer()
{
    tmrPhase.stop();
    nextPhase();
}

void StepProcedure::tmrSample_Timer()
{
    if (!m_running || m_phase < 0 || m_phase >= int(m_phases.size()))
        return;
    // A set point is held from the first reading that shows it, for the whole hold time, so
    // every step of the recording holds its set point that long however late the reading came.
    if (m_held >= m_plan.holdSeconds * 1000 / SampleMs) {
        nextPhase();
        if (!m_running)
            return;
    }
    // The reading the controller gave last: between two replies it is held, never made up.
    const LiveValues &live = poller.Live;
    if (m_samples.size() < size_t(ModMain::RecCapacity)) {
        if (m_samples.empty())
            m_info.start = QDateTime::currentDateTime();
        if (live.SPRaw < 0 || live.PVRaw < 0)
            m_info.sensorSamples.push_back(int32_t(m_samples.size()));
        m_samples.push_back({live.SPValue, live.PVValue});
    }
    const int16_t target = m_phases[size_t(m_phase)].setPoint;
    ++m_sinceCommand;
    const bool shown = live.SPRaw >= 0 && std::abs(double(live.SPValue) * 10.0 - target) < 0.5;
    if (m_held < 0 && (shown || m_sinceCommand > HoldGraceSamples))
        m_held = 0;
    if (m_held >= 0)
        ++m_held;
    Q_EMIT progressed();
}

double StepProcedure::leftMs() const
{
    if (!m_running || m_phase < 0 || m_phase >= int(m_phases.size()))
        return 0;
    const double holdMs = m_plan.holdSeconds * 1000.0;
    const StepTestPhase &p = m_phases[size_t(m_phase)];
    const double inPhase = p.approach ? holdMs - (clock.nowMs() - m_phaseStartMs)
                                      : holdMs - std::max(m_held, 0) * double(SampleMs);
    return inPhase + holdMs * double(int(m_phases.size()) - m_phase - 1);
}

void StepProcedure::stop(End how)
{
    if (!m_running)
        return;
    const bool saved = halt();
    Q_EMIT ended(how, saved);
}

bool StepProcedure::halt()
{
    tmrPhase.stop();
    tmrSample.stop();
    m_running = false;
    remote.setReadingsNeeded(RemoteControl::Need::StepTest, false);
    remote.setLocked(false);
    Q_EMIT runningChanged(false);
    // Every end saves to the run's file at once; an empty recording replaces nothing.
    bool saved = false;
    if (!m_samples.empty()) {
        m_unsaved = true;
        saved = save(m_file, &m_saveError);
    }
    return saved;
}

bool StepProcedure::save(const QString &file, QString *why)
{
    if (m_samples.empty())
        return false;
    if (!writeFileAtomically(file, recordFileText(m_samples.data(), int32_t(m_samples.size()), &m_info), why))
        return false;
    m_file = file;
    m_unsaved = false;
    return true;
}

std::vector<StepFigures> StepProcedure::figures() const
{
    return analyseSteps(m_samples.data(), int32_t(m_samples.size()), &m_info);
}

} // namespace trellmar
