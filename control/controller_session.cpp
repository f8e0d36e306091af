#include "control/controller_session.h"

namespace trellmar {

ControllerSession::ControllerSession(Clock &c, Transport &transport, PortTable ports, QObject *parent)
    : QObject(parent), clock(c), link(c, transport, std::move(ports), this), poller(link, c, this),
      recorder(link, poller, c, this), remote(link, c, poller, this), parameters(link, this), service(link, this),
      procedure(link, c, remote, poller, this), stepTest(procedure)
{
    // The only connections to the link's own signals: every part is reached from here, in an
    // order written down below, never by a connection of its own that could run late.
    connect(&link, &LinkSession::lost, this, &ControllerSession::onLinkLost);
    connect(&link, &LinkSession::back, this, &ControllerSession::onLinkBack);
    connect(&link, &LinkSession::replyReceived, this, &ControllerSession::onReply);
    connect(&link, &LinkSession::connected, this, &ControllerSession::connected);
    connect(&link, &LinkSession::notFound, this, &ControllerSession::notFound);
    connect(&parameters, &ParameterExchange::parametersRead, this, [this](const ParameterExchange::Read &r) {
        if (!m_asFound.contains(r.unit.SerialNo))
            m_asFound.insert(r.unit.SerialNo, r.set);
        m_lastRead = r;
    });
}

void ControllerSession::onLinkLost()
{
    // A lost line must never leave the actuator driven: remote control ends first (its stream
    // and polls stop), then the procedure that drove it stops and saves, then the recording
    // marks the gap. Only then is anyone told, so no message box can open while anything still
    // streams.
    const bool remoteEnded = remote.linkLost();
    procedure.stop(ProcedureEngine::End::LinkLost);
    recorder.linkLost();
    if (remoteEnded)
        setActivity(Activity::Idle);
    Q_EMIT lost(remoteEnded);
}

void ControllerSession::onLinkBack(int port, const Identity &identity)
{
    // What is owed to a returning controller goes first, before any poll.
    AckResult ack;
    const bool handed = remote.handBack(ack);
    // Devices kept through the outage are let go once nothing is owed to a unit behind them.
    if (!remote.handBackOwed())
        link.cm.releaseKeptLocks();
    poller.linkBack();
    if (handed)
        Q_EMIT handedBack(ack);
    Q_EMIT back(port, identity);
}

void ControllerSession::onReply(const Reply &reply)
{
    poller.take(reply);
    Q_EMIT replyReceived(reply);
}

void ControllerSession::setActivity(Activity a)
{
    if (m_activity == a)
        return;
    m_activity = a;
    Q_EMIT activityChanged(a);
}

bool ControllerSession::begin(Activity a)
{
    if (m_activity != Activity::Idle && m_activity != a)
        return false;
    setActivity(a);
    return true;
}

bool ControllerSession::startScan()
{
    if (!begin(Activity::Scan))
        return false;
    poller.start(Poller::Mode::Scan);
    return true;
}

bool ControllerSession::startMonitor()
{
    if (!begin(Activity::Monitor))
        return false;
    poller.start(Poller::Mode::Monitor);
    return true;
}

void ControllerSession::stopPolling()
{
    poller.stop();
    if (m_activity == Activity::Scan || m_activity == Activity::Monitor)
        setActivity(Activity::Idle);
}

RemoteControl::Outcome ControllerSession::startRemoteControl(const std::function<bool()> &cancelled)
{
    if (m_activity != Activity::Idle) {
        RemoteControl::Outcome refused;
        refused.refused = QStringLiteral("another activity is on.");
        return refused;
    }
    setActivity(Activity::RemoteControl);
    const RemoteControl::Outcome on = remote.switchOn(cancelled);
    if (!remote.isOn())
        setActivity(Activity::Idle);
    return on;
}

RemoteControl::Outcome ControllerSession::stopRemoteControl()
{
    if (m_activity != Activity::RemoteControl && !remote.isOn())
        return {};
    const RemoteControl::Outcome off = remote.switchOff();
    setActivity(Activity::Idle);
    return off;
}

bool ControllerSession::enterCalibration()
{
    return begin(Activity::Calibration);
}

bool ControllerSession::enterSetup()
{
    return begin(Activity::Setup);
}

void ControllerSession::leaveService()
{
    if (m_activity == Activity::Calibration || m_activity == Activity::Setup)
        setActivity(Activity::Idle);
}

ParameterExchange::Read ControllerSession::readParameters()
{
    if (m_activity != Activity::Idle)
        return {};
    return parameters.read();
}

ParameterExchange::Written ControllerSession::writeParameters(const ParameterSet &set, ParameterExchange::Kind kind)
{
    if (m_activity != Activity::Idle)
        return {};
    return parameters.write(set, kind);
}

ServiceExchange::Outcome ControllerSession::calibrateInput(int index)
{
    if (m_activity != Activity::Calibration)
        return {};
    return service.calibrateInput(index);
}

ServiceExchange::Outcome ControllerSession::writeSerialNumber(const QString &text)
{
    if (m_activity != Activity::Setup)
        return {};
    return service.writeSerialNumber(text);
}

std::optional<ParameterSet> ControllerSession::asFound(const QString &serial) const
{
    const auto it = m_asFound.constFind(serial);
    if (it == m_asFound.constEnd())
        return std::nullopt;
    return *it;
}

ControllerSession::RemoteRun ControllerSession::runUnderRemoteControl(const std::function<bool()> &start,
                                                                      const std::function<bool()> &interrupted,
                                                                      double returnWaitMs)
{
    RemoteRun run;
    bool lostMeanwhile = false;
    QObject watch;
    connect(this, &ControllerSession::lost, &watch, [&lostMeanwhile] { lostMeanwhile = true; });
    const auto waitForReturn = [&] {
        QObject guard;
        bool gaveUp = false;
        clock.callAfter(returnWaitMs, &guard, [&gaveUp] { gaveUp = true; });
        clock.waitUntil([&] { return !remote.handBackOwed() || gaveUp || interrupted(); });
        // The wait is looked through to its end: a controller back since the last probe (or at
        // the moment of a quit) is found now and handed back.
        if (remote.handBackOwed() && link.isDown())
            link.lookNow();
        run.handedBack = !remote.handBackOwed();
        run.result = interrupted() ? RemoteRun::Result::Interrupted : RemoteRun::Result::LinkLost;
        return run;
    };

    run.on = startRemoteControl(interrupted);
    if (interrupted()) {
        run.result = RemoteRun::Result::Interrupted;
        return run;
    }
    if (!run.on.refused.isEmpty()) {
        run.result = RemoteRun::Result::Refused;
        return run;
    }
    if (lostMeanwhile)
        return waitForReturn();
    if (!run.on.sent || !run.on.ack.ok) {
        run.off = stopRemoteControl();
        run.result = RemoteRun::Result::NotConfirmed;
        return run;
    }
    remote.startStream();
    run.started = start();
    if (!run.started) {
        run.off = stopRemoteControl();
        run.result = RemoteRun::Result::NotStarted;
        return run;
    }
    clock.waitUntil([&] { return !procedure.running() || interrupted() || lostMeanwhile; });
    if (interrupted()) {
        run.result = RemoteRun::Result::Interrupted;
        return run;
    }
    if (lostMeanwhile)
        return waitForReturn();
    run.off = stopRemoteControl();
    run.result = RemoteRun::Result::Finished;
    return run;
}

ControllerSession::Ending ControllerSession::shutdown()
{
    procedure.stop(ProcedureEngine::End::Closing);
    // Hand control back before going: the controller is never left in remote mode.
    remote.quit();
    poller.stop();
    recorder.stop();
    setActivity(Activity::Idle);

    Ending ending;
    const auto keep = [&](const Recording &r, const QString &kind) {
        QString why;
        const QString file = recovery::keep(r, kind, clock.wallTime(), &why);
        if (file.isEmpty())
            ending.notKept << QStringLiteral("%1 (%2)").arg(why, kind);
        else
            ending.kept << file;
    };
    if (recorder.unsaved()) {
        keep(recorder.recording(), QStringLiteral("REC"));
        recorder.discard();
    }
    if (procedure.unsaved()) {
        keep(procedure.recording(), QStringLiteral("step-test"));
        procedure.discard();
    }
    return ending;
}

} // namespace trellmar
