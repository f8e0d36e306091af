#include "control/remote_control.h"

#include "link/commands.h"

namespace trellmar {

RemoteControl::RemoteControl(ModMain &mod, LinkSession &s, Clock &c, const RemoteSetPoint &r, QObject *parent)
    : QObject(parent), tmrRScan(c, this), tmrRPoll(c, this), m(mod), session(s), remote(r)
{
    tmrRScan.setObjectName(QStringLiteral("tmrRScan"));
    tmrRScan.setInterval(StreamMs);
    tmrRPoll.setObjectName(QStringLiteral("tmrRPoll"));
    tmrRPoll.setInterval(PollDelayMs);
    connect(&tmrRScan, &Timer::timeout, this, &RemoteControl::tmrRScan_Timer);
    connect(&tmrRPoll, &Timer::timeout, this, &RemoteControl::tmrRPoll_Timer);
    // Connected here, before any window: a loss reaches remote control first.
    connect(&session, &LinkSession::lost, this, &RemoteControl::onLinkLost);
    connect(&session, &LinkSession::back, this, &RemoteControl::onLinkBack);
}

AckResult RemoteControl::exchange(const QByteArray &command, bool &sent)
{
    m.TxCommand = command;
    AckResult r;
    sent = session.acknowledgedExchange(m.TxCommand, wait::Acknowledge, r);
    return r;
}

RemoteControl::Outcome RemoteControl::switchOn(const std::function<bool()> &cancelled)
{
    if (m_state != State::Off)
        return {};
    m_state = State::Switching;
    m_handBackOwed = false;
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
    return {sent, r};
}

void RemoteControl::startStream()
{
    if (m_state != State::On || tmrRScan.isActive())
        return;
    m_sinceLiveness = 0;
    session.watchSilence();
    tmrRScan.start();
}

void RemoteControl::stopStream()
{
    tmrRScan.stop();
    tmrRPoll.stop();
}

RemoteControl::Outcome RemoteControl::switchOff()
{
    // Stop the stream first, so no set-point message can be taken for the answer.
    stopStream();
    bool sent = false;
    const AckResult r = exchange(cmd::localControl(), sent);
    m_state = State::Off;
    return {sent, r};
}

void RemoteControl::quit()
{
    if (!isOn())
        return;
    stopStream();
    bool sent = false;
    exchange(cmd::localControl(), sent);
    m_state = State::Off;
}

void RemoteControl::setReadValues(bool on)
{
    m_readValues = on;
}

void RemoteControl::setLocked(bool on)
{
    if (m_locked == on)
        return;
    m_locked = on;
    Q_EMIT lockedChanged(on);
}

void RemoteControl::tmrRScan_Timer()
{
    session.send(cmd::remoteSetPoint(remote.RemoteSPText.toLatin1()));
    Q_EMIT sent();
    if (m_readValues || ++m_sinceLiveness >= LivenessEvery) {
        m_sinceLiveness = 0;
        tmrRPoll.start(PollDelayMs);
    }
}

void RemoteControl::tmrRPoll_Timer()
{
    tmrRPoll.stop();
    // Half way between two set-point messages, as a poll of Monitor mode; a controller silent
    // for too long is declared lost here, which ends remote control.
    if (tmrRScan.isActive() && session.poll(cmd::liveValues()))
        Q_EMIT sent();
}

void RemoteControl::onLinkLost()
{
    if (!isOn())
        return;
    stopStream();
    m_state = State::Off;
    // An unplugged adapter or a hang leaves the controller in remote mode, holding the last
    // set point: it is owed a "%C1" once it answers again.
    m_handBackOwed = true;
    Q_EMIT endedByLoss();
}

void RemoteControl::onLinkBack()
{
    if (!m_handBackOwed)
        return;
    bool sent = false;
    const AckResult r = exchange(cmd::localControl(), sent);
    if (!sent || session.isDown())
        return; // the line was not free, or went again: still owed
    m_handBackOwed = false;
    Q_EMIT handedBack(r);
}

} // namespace trellmar
