#include "control/remote_control.h"

#include "core/numbers.h"
#include "link/commands.h"

#include <algorithm>

namespace trellmar {

RemoteControl::RemoteControl(LinkSession &s, Clock &c, Poller &p, QObject *parent)
    : QObject(parent), tmrRScan(c, this), tmrRPoll(c, this), session(s), clock(c), poller(p)
{
    tmrRScan.setObjectName(QStringLiteral("tmrRScan"));
    tmrRScan.setInterval(StreamMs);
    tmrRPoll.setObjectName(QStringLiteral("tmrRPoll"));
    tmrRPoll.setInterval(PollDelayMs);
    connect(&tmrRScan, &Timer::timeout, this, &RemoteControl::tmrRScan_Timer);
    connect(&tmrRPoll, &Timer::timeout, this, &RemoteControl::tmrRPoll_Timer);
}

AckResult RemoteControl::exchange(const QByteArray &command, bool &sent)
{
    AckResult r;
    sent = session.acknowledgedExchange(command, wait::Acknowledge, r);
    return r;
}

bool RemoteControl::setSetPoint(int16_t tenths)
{
    // Nothing takes the technician's set point but remote control: a value set while it is off
    // would show a set point that was never sent.
    if (locked() || m_state != State::On)
        return false;
    moveSetPoint(tenths);
    return true;
}

bool RemoteControl::driveSetPoint(const void *owner, int16_t tenths)
{
    if (!owner || owner != m_owner)
        return false;
    moveSetPoint(tenths);
    return true;
}

void RemoteControl::moveSetPoint(int16_t tenths)
{
    m_setPoint = std::clamp<int16_t>(tenths, 0, MaxSetPoint);
    Q_EMIT setPointChanged(m_setPoint);
}

bool RemoteControl::lock(const void *owner)
{
    if (!owner || (m_owner && m_owner != owner))
        return false;
    if (m_owner == owner)
        return true;
    m_owner = owner;
    Q_EMIT lockedChanged(true);
    return true;
}

void RemoteControl::unlock(const void *owner)
{
    if (!owner || owner != m_owner)
        return;
    m_owner = nullptr;
    Q_EMIT lockedChanged(false);
}

bool RemoteControl::takePresentSetPoint(QString &why)
{
    if (clock.nowMs() - poller.setPointReadMs() >= SetPointFreshMs) {
        if (!session.requestLiveValues() || clock.nowMs() - poller.setPointReadMs() >= SetPointFreshMs) {
            why = QStringLiteral("the controller did not report its present set point.");
            return false;
        }
    }
    if (poller.Live.SPRaw < 0) {
        why = QStringLiteral("the controller's set point reads %1.").arg(poller.Live.SPText);
        return false;
    }
    moveSetPoint(int16_t(std::clamp<int>(toInt16(double(poller.Live.SPValue) * 10.0), 0, MaxSetPoint)));
    return true;
}

RemoteControl::Outcome RemoteControl::switchOn(const std::function<bool()> &cancelled, const QString &serial)
{
    if (m_state != State::Off || session.busy())
        return {};
    Outcome refused;
    if (!takePresentSetPoint(refused.refused))
        return refused;
    m_state = State::Switching;
    m_owed.removeAll(serial);
    bool sent = false;
    exchange(cmd::remoteOff(), sent); // its answer is superseded by the next one
    if (m_state != State::Switching)
        return {}; // lost meanwhile: ended, and owed a hand-back
    if (!sent) {
        m_state = State::Off;
        return {};
    }
    if (cancelled && cancelled()) {
        // "%C0" may have been taken: whoever cancelled hands back.
        m_state = State::Unconfirmed;
        return {};
    }
    const AckResult r = exchange(cmd::remoteOn(), sent);
    if (m_state != State::Switching)
        return {};
    m_state = r.ok ? State::On : State::Unconfirmed;
    return {sent, r, {}};
}

void RemoteControl::startStream()
{
    if (m_state != State::On || tmrRScan.isActive())
        return;
    m_sinceLiveness = 0;
    session.watchSilence();
    poller.setLiveAccepted(readingValues());
    poller.setStreaming(true);
    tmrRScan.start();
}

void RemoteControl::stopStream()
{
    tmrRScan.stop();
    tmrRPoll.stop();
    poller.setLiveAccepted(true);
    poller.setStreaming(false);
}

RemoteControl::Outcome RemoteControl::switchOff()
{
    // Stop the stream first, so no set-point message can be taken for the answer, and nothing
    // streams while whatever drove the set point winds up.
    stopStream();
    Q_EMIT ending(false);
    bool sent = false;
    const AckResult r = exchange(cmd::localControl(), sent);
    m_state = State::Off;
    Q_EMIT switchedOff();
    return {sent, r, {}};
}

void RemoteControl::quit()
{
    if (!isOn())
        return;
    stopStream();
    Q_EMIT ending(true);
    bool sent = false;
    exchange(cmd::localControl(), sent);
    m_state = State::Off;
}

void RemoteControl::setReadValues(bool on)
{
    const bool was = readingValues();
    m_readValues = on;
    applyReadValues(was);
}

void RemoteControl::setReadingsNeeded(Need need, bool on)
{
    const bool was = readingValues();
    m_needs = on ? m_needs | int(need) : m_needs & ~int(need);
    applyReadValues(was);
}

void RemoteControl::applyReadValues(bool wasReading)
{
    if (streaming())
        poller.setLiveAccepted(readingValues());
    if (readingValues() != wasReading)
        Q_EMIT readingValuesChanged(readingValues());
}

void RemoteControl::tmrRScan_Timer()
{
    session.send(cmd::remoteSetPoint(m_setPoint));
    Q_EMIT sent();
    if (readingValues() || ++m_sinceLiveness >= LivenessEvery) {
        m_sinceLiveness = 0;
        tmrRPoll.start(PollDelayMs);
    }
}

void RemoteControl::tmrRPoll_Timer()
{
    tmrRPoll.stop();
    // Half way between two set-point messages, as a poll of Monitor mode; a controller silent
    // for too long is declared lost here, which ends remote control.
    if (tmrRScan.isActive() && session.poll(cmd::liveValues())) {
        if (readingValues())
            poller.livePolled();
        Q_EMIT sent();
    }
}

bool RemoteControl::linkLost(const QString &serial)
{
    if (!isOn())
        return false;
    stopStream();
    m_state = State::Off;
    // An unplugged adapter or a hang leaves the controller in remote mode, holding the last
    // set point: that unit is owed a "%C1" once it answers again, and no other is.
    if (!m_owed.contains(serial))
        m_owed.append(serial);
    return true;
}

bool RemoteControl::handBack(const QString &serial, AckResult &ack)
{
    if (!m_owed.contains(serial))
        return false;
    bool sent = false;
    ack = exchange(cmd::localControl(), sent);
    if (!sent || session.isDown())
        return false; // the line was not free, or went again: still owed
    m_owed.removeAll(serial);
    return true;
}

} // namespace trellmar
