/*
 * Builds the parts that work the controller and routes the link's signals to them in a fixed
 * order. A single activity value gates the exchanges: begin() grants an activity from Idle or when
 * it is already on, and each service call checks both the activity and that the unit connected now
 * is the one the activity was entered on. Parameter reads are remembered per serial, the first as
 * found and the latest as the last read, so a write can note the block it replaced.
 * runUnderRemoteControl and shutdown drive whole sequences, waiting on the clock between steps.
 */
#include "control/controller_session.h"

namespace trellmar {

// Members are initialised in their declaration order in the header, and each takes references to
// ones declared before it, so moving a member there can hand a part one that is not yet built.
ControllerSession::ControllerSession(Clock &c, Transport &transport, PortTable ports, QObject *parent)
    : QObject(parent), clock(c), link(c, transport, std::move(ports), this), poller(link, c, this),
      recorder(link, poller, c, this), remote(link, c, poller, this), parameters(link, this), service(link, this),
      procedure(link, c, remote, poller, this), stepTest(procedure),
      signature(procedure)
{
    // The only connections to the link's own signals: every part is reached from here, in an
    // order written down below, never by a connection of its own that could run late.
    connect(&link, &LinkSession::lost, this, &ControllerSession::onLinkLost);
    connect(&link, &LinkSession::back, this, &ControllerSession::onLinkBack);
    connect(&link, &LinkSession::replyReceived, this, &ControllerSession::onReply);
    connect(&link, &LinkSession::connected, this, [this](int port, const Identity &identity) {
        noteUnit(identity);
        Q_EMIT connected(port, identity);
    });
    connect(&link, &LinkSession::notFound, this, &ControllerSession::notFound);
    connect(&parameters, &ParameterExchange::parametersRead, this, [this](const ParameterExchange::Read &r) {
        // Only the first block read from each serial is kept as found; the last read is replaced
        // on every read, of whichever unit.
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
    const bool remoteEnded = remote.linkLost(m_unit.SerialNo);
    procedure.stop(ProcedureEngine::End::LinkLost);
    recorder.linkLost();
    // The activity goes back to Idle only when remote control was on; a lost scan or calibration
    // keeps its activity.
    if (remoteEnded)
        setActivity(Activity::Idle);
    Q_EMIT lost(remoteEnded);
}

void ControllerSession::onLinkBack(int port, const Identity &identity)
{
    // What is owed to a returning unit goes first, before any poll, and only to that unit:
    // another unit behind the same adapter is not sent a "%C1" it did not need.
    AckResult ack;
    const bool handed = remote.handBack(identity.SerialNo, ack);
    // A trim end owed to this unit goes only while the link is not busy; otherwise it stays owed
    // for the unit's next return.
    if (m_trimEndOwed.contains(identity.SerialNo) && !link.busy()) {
        service.endOutputTrim();
        m_trimEndOwed.removeAll(identity.SerialNo);
    }
    // Devices kept through the outage are let go once nothing is owed to a unit behind them.
    if (!remote.handBackOwed())
        link.cm.releaseKeptLocks();
    poller.linkBack();
    noteUnit(identity);
    // Either the unit got its hand-back now, or another unit answered while some are still owed
    // one.
    if (handed)
        Q_EMIT handedBack(ack, identity);
    else if (remote.handBackOwed())
        Q_EMIT handBackStillOwed(remote.owedTo(), identity);
    Q_EMIT back(port, identity);
}

void ControllerSession::noteUnit(const Identity &identity)
{
    const Identity before = std::exchange(m_unit, identity);
    // No signal for the first unit seen (empty serial before), nor when the same identity answers
    // again.
    if (!before.SerialNo.isEmpty() && !(before == identity))
        Q_EMIT unitChanged(before, identity);
}

QString ControllerSession::otherUnit(const Identity &from, const QString &what) const
{
    const Identity &now = unit();
    // Both serial and model must match for the values to count as the same unit's.
    if (from.SerialNo == now.SerialNo && from.ModelNo == now.ModelNo)
        return QString();
    return QStringLiteral("%1 unit %2, but the controller connected now is unit %3. Nothing was sent to it.")
        .arg(what, from.SerialNo, now.SerialNo);
}

ServiceExchange::Outcome ControllerSession::refusedFor(const QString &what) const
{
    ServiceExchange::Outcome o;
    o.refused = otherUnit(m_activityUnit, what);
    return o;
}

void ControllerSession::onReply(const Reply &reply)
{
    poller.take(reply);
    Q_EMIT replyReceived(reply);
}

void ControllerSession::setActivity(Activity a)
{
    // Setting the same activity again sends no signal.
    if (m_activity == a)
        return;
    m_activity = a;
    Q_EMIT activityChanged(a);
}

bool ControllerSession::begin(Activity a)
{
    // Asking for the activity already on succeeds, so startScan while scanning starts the poller
    // again.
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
    // Unlike begin(), this is refused even when remote control is already on.
    if (m_activity != Activity::Idle) {
        RemoteControl::Outcome refused;
        refused.refused = QStringLiteral("another activity is on.");
        return refused;
    }
    setActivity(Activity::RemoteControl);
    const RemoteControl::Outcome on = remote.switchOn(cancelled, unit().SerialNo);
    // When switchOn did not leave remote control on (refused, cancelled or not confirmed), the
    // session goes back to Idle.
    if (!remote.isOn())
        setActivity(Activity::Idle);
    return on;
}

RemoteControl::Outcome ControllerSession::stopRemoteControl()
{
    // Returns an empty outcome when remote control is neither the activity nor on; otherwise it is
    // switched off and the activity goes back to Idle.
    if (m_activity != Activity::RemoteControl && !remote.isOn())
        return {};
    const RemoteControl::Outcome off = remote.switchOff();
    setActivity(Activity::Idle);
    return off;
}

bool ControllerSession::enterCalibration()
{
    if (m_activity != Activity::Idle)
        return false;
    // Read while idle: what each calibration changes is shown against this block.
    m_calibrationBlock.reset();
    // With the line down, calibrate mode is still entered, but with no block to compare against.
    if (lineUp()) {
        const ParameterExchange::Read r = parameters.read();
        if (r.ok())
            m_calibrationBlock = r.set;
    }
    if (!begin(Activity::Calibration))
        return false;
    // Later calibration and trim calls are refused for any other unit than this one.
    m_activityUnit = unit();
    poller.start(Poller::Mode::Scan);
    return true;
}

ParameterExchange::Read ControllerSession::readCalibrationBlock()
{
    // Returns an empty read when not in calibrate mode, the line is down, or another serial
    // answers now.
    if (m_activity != Activity::Calibration || !lineUp() || unit().SerialNo != m_activityUnit.SerialNo)
        return {};
    const ParameterExchange::Read r = parameters.read();
    if (r.ok())
        m_calibrationBlock = r.set;
    return r;
}

ParameterExchange::Written ControllerSession::restoreCalibration(const ParameterSet &set)
{
    if (m_activity != Activity::Calibration)
        return {};
    if (const QString why = otherUnit(m_activityUnit, QStringLiteral("Calibrate mode was entered on")); !why.isEmpty()) {
        ParameterExchange::Written refused;
        refused.kind = ParameterExchange::Kind::Upload;
        refused.wanted = set;
        refused.unit = unit();
        refused.refused = why;
        return refused;
    }
    // Copied before the write, since the write's read-back replaces the last read through the
    // parametersRead signal.
    const std::optional<ParameterExchange::Read> before = m_lastRead;
    ParameterExchange::Written w = parameters.write(set, ParameterExchange::Kind::Upload);
    if (w.sent && before && before->ok() && before->unit.SerialNo == w.unit.SerialNo)
        m_beforeWrite.insert(w.unit.SerialNo, before->set);
    // The block shown in calibrate mode follows the read-back when the write was read back without
    // error.
    if (w.readBack && w.readBack->ok())
        m_calibrationBlock = w.readBack->set;
    return w;
}

bool ControllerSession::enterSetup()
{
    if (!begin(Activity::Setup))
        return false;
    m_activityUnit = unit();
    return true;
}

void ControllerSession::leaveService()
{
    if (m_activity == Activity::Calibration)
        poller.stop();
    if (m_activity == Activity::Calibration || m_activity == Activity::Setup)
        setActivity(Activity::Idle);
    // Leaving clears the block even when no service activity was on.
    m_calibrationBlock.reset();
}

ParameterExchange::Read ControllerSession::readParameters()
{
    // Refused with an empty read while any activity is on.
    if (m_activity != Activity::Idle)
        return {};
    return parameters.read();
}

ParameterExchange::Written ControllerSession::writeParameters(const ParameterSet &set, ParameterExchange::Kind kind,
                                                              const Identity &readFrom)
{
    if (m_activity != Activity::Idle)
        return {};
    if (const QString why = otherUnit(readFrom, QStringLiteral("These values were made from the block of")); !why.isEmpty()) {
        ParameterExchange::Written refused;
        refused.kind = kind;
        refused.wanted = set;
        refused.unit = unit();
        refused.refused = why;
        return refused;
    }
    // Taken before the write: its read-back replaces the last read.
    const std::optional<ParameterExchange::Read> before = m_lastRead;
    ParameterExchange::Written w = parameters.write(set, kind);
    // The previous block is noted only when the write went out and the last read was of the same
    // serial and model; each serial keeps one entry, replaced on every write.
    if (w.sent && before && before->ok() && before->unit.SerialNo == w.unit.SerialNo &&
        before->unit.ModelNo == w.unit.ModelNo)
        m_beforeWrite.insert(w.unit.SerialNo, before->set);
    return w;
}

std::optional<ParameterSet> ControllerSession::beforeLastWrite(const QString &serial) const
{
    const auto it = m_beforeWrite.constFind(serial);
    if (it == m_beforeWrite.constEnd())
        return std::nullopt;
    return *it;
}

ServiceExchange::Outcome ControllerSession::calibrateInput(int index)
{
    if (m_activity != Activity::Calibration)
        return {};
    if (const ServiceExchange::Outcome r = refusedFor(QStringLiteral("Calibrate mode was entered on")); !r.refused.isEmpty())
        return r;
    const ServiceExchange::Outcome o = service.calibrateInput(index);
    // The value it stored, for the next question and the outcome.
    if (o.sent && o.ack.ok && !o.ack.fail)
        readCalibrationBlock();
    return o;
}

ServiceExchange::Outcome ControllerSession::writeSerialNumber(const QString &text)
{
    if (m_activity != Activity::Setup)
        return {};
    if (const ServiceExchange::Outcome r = refusedFor(QStringLiteral("Setup was entered on")); !r.refused.isEmpty())
        return r;
    return service.writeSerialNumber(text);
}

void ControllerSession::startOutputTrim()
{
    // A new trim on this unit replaces any end still owed to it from an earlier one.
    m_trimEndOwed.removeAll(m_activityUnit.SerialNo);
    service.startOutputTrim();
}

ServiceExchange::Outcome ControllerSession::trimStep(bool feedback, int value)
{
    if (m_activity != Activity::Calibration)
        return {};
    if (const ServiceExchange::Outcome r = refusedFor(QStringLiteral("The output calibration was opened on")); !r.refused.isEmpty())
        return r;
    ServiceExchange::Outcome o;
    // lineUp() is checked first, so nothing is sent while the line is down.
    o.sent = lineUp() && service.trimStep(feedback, value);
    if (!o.sent)
        o.refused = QStringLiteral("The controller is not connected: the step was not sent, and the output stays "
                                   "where it was last set.");
    return o;
}

ServiceExchange::Outcome ControllerSession::storeOutputPoint(bool feedback, int point, int value)
{
    if (m_activity != Activity::Calibration)
        return {};
    if (const ServiceExchange::Outcome r = refusedFor(QStringLiteral("The output calibration was opened on")); !r.refused.isEmpty())
        return r;
    if (!lineUp()) {
        ServiceExchange::Outcome o;
        o.refused = QStringLiteral("The controller is not connected: nothing was stored.");
        return o;
    }
    const ServiceExchange::Outcome o = service.storeOutputPoint(feedback, point, value);
    // Only a stored point with `feedback` false makes the block be read again.
    if (o.sent && o.ack.ok && !o.ack.fail && !feedback)
        readCalibrationBlock();
    return o;
}

// "%Q+" is sent now only on a live line to the unit the mode was entered on while the link is
// idle; otherwise that serial is added once to the owed list, and onLinkBack sends it when that
// unit answers again.
void ControllerSession::endOutputTrim()
{
    // A unit left in output calibration drives its output from the trim, not from its input.
    if (lineUp() && m_unit.SerialNo == m_activityUnit.SerialNo && !link.busy())
        service.endOutputTrim();
    else if (!m_trimEndOwed.contains(m_activityUnit.SerialNo))
        m_trimEndOwed.append(m_activityUnit.SerialNo);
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
    // The connection dies with `watch` when the call returns, so the lambda never outlives the
    // local flag it sets.
    QObject watch;
    connect(this, &ControllerSession::lost, &watch, [&lostMeanwhile] { lostMeanwhile = true; });
    const auto waitForReturn = [&] {
        QObject guard;
        bool gaveUp = false;
        // The timer is tied to `guard`, so it cannot fire into `gaveUp` after the wait has
        // returned.
        clock.callAfter(returnWaitMs, &guard, [&gaveUp] { gaveUp = true; });
        const QString owed = unit().SerialNo;
        // Waits until the unit owed a hand-back no longer is, the wait time passes, or
        // `interrupted` holds.
        clock.waitUntil([&] { return !remote.owes(owed) || gaveUp || interrupted(); });
        // The wait is looked through to its end: a controller back since the last probe (or at
        // the moment of a quit) is found now and handed back.
        if (remote.owes(owed) && link.isDown())
            link.lookNow();
        run.handedBack = !remote.owes(owed);
        // Interrupted when the caller asked to stop, otherwise LinkLost, whether or not the
        // hand-back went.
        run.result = interrupted() ? RemoteRun::Result::Interrupted : RemoteRun::Result::LinkLost;
        return run;
    };

    run.on = startRemoteControl(interrupted);
    // An interrupt during switch-on outranks any refusal or loss.
    if (interrupted()) {
        run.result = RemoteRun::Result::Interrupted;
        return run;
    }
    if (!run.on.refused.isEmpty()) {
        run.result = RemoteRun::Result::Refused;
        return run;
    }
    // A loss during switch-on goes to the wait for the unit's return instead of a switch-off that
    // could not arrive.
    if (lostMeanwhile)
        return waitForReturn();
    // Not sent or not acknowledged: control is handed back at once and no procedure starts.
    if (!run.on.sent || !run.on.ack.ok) {
        run.off = stopRemoteControl();
        run.result = RemoteRun::Result::NotConfirmed;
        return run;
    }
    // The stream runs before the procedure starts, so the procedure never drives an unstreamed
    // controller.
    remote.startStream();
    run.started = start();
    if (!run.started) {
        run.off = stopRemoteControl();
        run.result = RemoteRun::Result::NotStarted;
        return run;
    }
    clock.waitUntil([&] { return !procedure.running() || interrupted() || lostMeanwhile; });
    if (interrupted()) {
        // Returns without switching off: per RemoteRun, the caller ends the session, and
        // shutdown() hands control back.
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
    // The procedure stops before remote control is quit, so nothing is driven without remote
    // control on.
    procedure.stop(ProcedureEngine::End::Closing);
    // Hand control back before going: the controller is never left in remote mode.
    remote.quit();
    poller.stop();
    recorder.stop();
    setActivity(Activity::Idle);

    Ending ending;
    const auto keep = [&](const Recording &r, const QString &kind) {
        QString why;
        // recovery::keep returns an empty name on failure and the reason in `why`; both outcomes
        // are reported, never dropped.
        const QString file = recovery::keep(r, kind, clock.wallTime(), &why);
        if (file.isEmpty())
            ending.notKept << QStringLiteral("%1 (%2)").arg(why, kind);
        else
            ending.kept << file;
    };
    if (recorder.unsaved()) {
        keep(recorder.recording(), QStringLiteral("REC"));
        // Discarded once handed to recovery, so the recording is no longer unsaved afterwards.
        recorder.discard();
    }
    if (procedure.unsaved()) {
        // Named by what made it: the procedure its trailer names, or the step test.
        const auto &settings = procedure.recording().info.settings;
        // A settings entry "procedure" whose value starts with "signature" names the file
        // signature; anything else is kept as a step test.
        const bool signature = std::any_of(settings.begin(), settings.end(), [](const auto &kv) {
            return kv.first == u"procedure" && kv.second.startsWith(QStringLiteral("signature"));
        });
        keep(procedure.recording(), signature ? QStringLiteral("signature") : QStringLiteral("step-test"));
        procedure.discard();
    }
    return ending;
}

} // namespace trellmar
