#include "link/link_session.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace trellmar {

LinkSession::LinkSession(Clock &c, Transport &transport, PortTable ports, QObject *parent)
    : QObject(parent), clock(c), cm(transport, std::move(ports), this), tmrWait(c, this),
      tmrReconnect(c, this)
{
    cm.setObjectName(QStringLiteral("cm"));
    tmrWait.setObjectName(QStringLiteral("tmrWait"));
    tmrWait.setInterval(50);
    tmrWait.setPrecise(true);
    tmrReconnect.setObjectName(QStringLiteral("tmrReconnect"));
    tmrReconnect.setInterval(ReconnectMs);
    connect(&tmrWait, &Timer::timeout, this, &LinkSession::tmrWait_Timer);
    connect(&tmrReconnect, &Timer::timeout, this, &LinkSession::tmrReconnect_Timer);
    connect(&cm, &SerialPort::comm, this, &LinkSession::cm_OnComm);
    connect(&cm, &SerialPort::lost, this, [this] {
        if (LinkFlags.Connected)
            onLinkLost();
    });
}

void LinkSession::setParameterDecoder(ParameterDecoder decoder)
{
    // The reply path only learns accepted or not; the reason is kept here for the request.
    m_decodeParameters = [this, decode = std::move(decoder)](QByteArrayView line) {
        QString why;
        if (decode(line, &why))
            return true;
        m_parameterRefusal = why.isEmpty() ? QStringLiteral("the reply was not a valid parameter block") : why;
        return false;
    };
}

void LinkSession::setParameterDecoder(std::function<bool(QByteArrayView)> decoder)
{
    setParameterDecoder([decode = std::move(decoder)](QByteArrayView line, QString *) { return decode(line); });
}

void LinkSession::Connect()
{
    QList<PortProblem> problems;
    LinkFlags.Connected = false;
    // A command asks each port as it opens it: the first pass's open and close are time it
    // has not got. The window keeps both passes.
    const bool onePass = m_repliesEndWaits;
    for (int n = 1; n <= 255 && !LinkFlags.Connected; ++n) {
        cm.setPortNumber(n);
        cm.open();
        LinkFlags.PortFound[n] = cm.isOpen();
        if (!cm.isOpen()) {
            if (!cm.openRefusal().isEmpty())
                problems.append({cm.deviceName(), cm.openRefusal(),
                                 cm.refusalIsHold() ? PortProblem::InUse : PortProblem::NotLockable});
            else if (cm.lastError() == QSerialPort::PermissionError)
                problems.append({cm.deviceName(), QString::fromLocal8Bit(std::strerror(EACCES)), PortProblem::NoAccess});
        }
        if (onePass && cm.isOpen()) {
            RxBuffer.clear();
            cm.write(cmd::identity());
            identityWait();
            if (LinkFlags.Connected)
                break;
        }
        cm.close();
    }

    for (int n = 1; n <= 255 && !LinkFlags.Connected && !onePass; ++n) {
        if (!LinkFlags.PortFound[n])
            continue;
        cm.setPortNumber(n);
        cm.open();
        // What an earlier port left half said must not spoil this port's identity.
        RxBuffer.clear();
        cm.write(cmd::identity());
        identityWait();
        if (!LinkFlags.Connected)
            cm.close();
    }

    if (LinkFlags.Connected) {
        Q_EMIT connected(cm.portNumber(), identity());
        return;
    }
    // A controller is often plugged in or switched on after the program has started.
    m_searching = true;
    tmrReconnect.start();
    Q_EMIT notFound(problems);
}

void LinkSession::identityWait()
{
    timedWait(wait::Identity, [this] { return LinkFlags.Connected; });
}

void LinkSession::tmrWait_Timer()
{
    WaitDone = true;
    tmrWait.stop();
}

void LinkSession::timedWait(int ms, const std::function<bool()> &endsEarly)
{
    if (ms != wait::Tick)
        tmrWait.setInterval(ms);
    WaitDone = false;
    tmrWait.start();
    if (endsEarly)
        clock.waitUntil([&] { return WaitDone || endsEarly(); });
    else
        clock.waitUntil([this] { return WaitDone; });
    tmrWait.stop();
    tmrWait.setInterval(wait::Tick);
}

bool LinkSession::acknowledgedExchange(QByteArrayView command, int ms, AckResult &result, int settleMs)
{
    Exclusive guard(*this);
    if (!guard.acquired)
        return false;
    LinkFlags.AckOK = false;
    LinkFlags.AckFail = false;
    const double sentMs = clock.nowMs();
    cm.write(command);
    if (!m_repliesEndWaits) {
        timedWait(ms);
    } else {
        timedWait(ms, [this] { return LinkFlags.AckOK || LinkFlags.AckFail || m_down; });
        const double left = settleMs - (clock.nowMs() - sentMs);
        if (left > 0 && !m_down)
            timedWait(int(std::ceil(left)), [this] { return m_down; });
    }
    result = {LinkFlags.AckOK, LinkFlags.AckFail};
    return true;
}

ParameterRequest LinkSession::requestParameters()
{
    Exclusive request(*this);
    if (!request.acquired)
        return {};
    m_parameterRefusal.reset();
    cm.write(cmd::parameterRequest());
    LinkFlags.ParamsReceived = false;
    if (m_repliesEndWaits)
        timedWait(wait::Request, [this] { return LinkFlags.ParamsReceived || m_parameterRefusal || m_down; });
    else
        timedWait(wait::Request);
    if (LinkFlags.ParamsReceived)
        return {ParameterRequest::Outcome::Accepted, {}};
    if (m_parameterRefusal)
        return {ParameterRequest::Outcome::Refused, *m_parameterRefusal};
    return {};
}

bool LinkSession::requestLiveValues()
{
    Exclusive request(*this);
    if (!request.acquired)
        return false;
    m_liveSeen = false;
    cm.write(cmd::liveValues());
    if (m_repliesEndWaits)
        timedWait(wait::Request, [this] { return m_liveSeen || m_down; });
    else
        timedWait(wait::Request);
    return m_liveSeen;
}

void LinkSession::send(QByteArrayView command)
{
    cm.write(command);
}

bool LinkSession::poll(QByteArrayView command)
{
    if (m_down || m_searching || m_busy)
        return false; // nothing is written until the controller is back
    if (clock.nowMs() - m_lastReplyMs > SilenceLimitMs) {
        onLinkLost();
        return false;
    }
    cm.write(command);
    return true;
}

void LinkSession::watchSilence()
{
    m_lastReplyMs = clock.nowMs();
}

void LinkSession::cm_OnComm(SerialPort::Event event)
{
    if (event != SerialPort::Event::Receive)
        return;
    for (const QByteArray &line : takeReplies(RxBuffer, cm.readAll())) {
        takeLine(line);
        if (!cm.isOpen())
            return; // the line went while a reply was being taken in
    }
}


void LinkSession::takeLine(const QByteArray &line)
{
    const Reply reply = decodeReply(line);
    const bool garbled = reply.kind == Reply::Kind::Other
        || (reply.kind == Reply::Kind::Live && (!reply.live.SP || !reply.live.PV || !reply.live.ER))
        || (reply.kind == Reply::Kind::Level && !reply.level.LV);
    if (garbled)
        ++m_garbled;
    applyToLink(LinkFlags, reply, m_decodeParameters);
    if (reply.kind == Reply::Kind::Live)
        m_liveSeen = true;
    m_lastReplyMs = clock.nowMs();
    Q_EMIT replyReceived(reply);
}

void LinkSession::onLinkLost()
{
    if (m_down)
        return;
    m_down = true;
    // The port stays this program's while it waits: no other program may take the controller
    // it may still owe a hand-back.
    cm.closeKeepingLock();
    RxBuffer.clear(); // half a reply from before the loss would spoil the first one after it
    tmrReconnect.start();
    Q_EMIT lost();
}

bool LinkSession::probeForController(int n, bool keepLock)
{
    cm.setPortNumber(n);
    if (!cm.open())
        return false;
    LinkFlags.Connected = false;
    RxBuffer.clear();
    cm.write(cmd::identity());
    identityWait();
    if (LinkFlags.Connected)
        return true;
    keepLock ? cm.closeKeepingLock() : cm.close();
    return false;
}

void LinkSession::tmrReconnect_Timer()
{
    if (!m_down && !m_searching)
        return;
    const bool firstFind = m_searching;
    {
        // Never share the wait with an exchange in progress; try again at the next tick.
        Exclusive guard(*this);
        if (!guard.acquired)
            return;
        // An adapter plugged in since the last look has a device name of its own.
        cm.setTable(cm.table().refreshed());
        const int last = cm.portNumber();
        const int count = cm.table().isComNaming() ? 255 : int(cm.table().devices().size());
        bool found = last >= 1 && probeForController(last, !firstFind);
        for (int n = 1; !found && n <= count; ++n)
            if (n != last)
                found = probeForController(n, false);
        if (!found) {
            // After a loss it is still the controller of this run; only the link is down.
            LinkFlags.Connected = !firstFind;
            return;
        }
        m_down = false;
        m_searching = false;
        tmrReconnect.stop();
        RxBuffer.clear();
        m_lastReplyMs = clock.nowMs();
    }
    // Told with the line free, so what is owed to a returning controller goes first.
    if (firstFind)
        Q_EMIT connected(cm.portNumber(), identity());
    else
        Q_EMIT back(cm.portNumber(), identity());
}

} // namespace trellmar
