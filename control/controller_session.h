#pragma once
// The one owner of the controller for a window or a command: the link, polling, the recording,
// remote control, the parameter and service exchanges and the procedures. It wires the replies
// to them, fixes the order in which a lost or returning controller reaches them, keeps what the
// unit had as found, and runs one activity at a time. A window or a command holds one and
// builds nothing of its own.

#include "control/parameter_exchange.h"
#include "control/poller.h"
#include "control/procedure_engine.h"
#include "control/recorder.h"
#include "control/remote_control.h"
#include "control/service_exchange.h"
#include "control/signature_test.h"
#include "control/step_test.h"
#include "core/clock.h"
#include "link/link_session.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

namespace trellmar {

class ControllerSession : public QObject {
    Q_OBJECT
public:
    ControllerSession(Clock &clock, Transport &transport, PortTable ports, QObject *parent = nullptr);

    Clock &clock;
    // Each stands on those above it.
    LinkSession link;
    Poller poller;
    Recorder recorder;
    RemoteControl remote;
    ParameterExchange parameters;
    ServiceExchange service;
    ProcedureEngine procedure;
    StepTest stepTest;
    SignatureTest signature;

    // What the session does with the controller. Activities exclude one another: a second is
    // refused while one is on, whatever a window's buttons allow.
    enum class Activity { Idle, Scan, Monitor, RemoteControl, Calibration, Setup };
    Activity activity() const { return m_activity; }

    // Looks for the controller (see LinkSession::Connect).
    void connectToController() { link.Connect(); }
    bool isConnected() const { return link.LinkFlags.Connected; }
    // The unit talked to, as its last identity reply gave it.
    const Identity &unit() const { return link.identity(); }
    // The line is up: a command sent now reaches the unit.
    bool lineUp() const { return link.cm.isOpen() && !link.isDown() && !link.isSearching(); }
    // What is said when values of unit `from` would go to the unit connected now; empty when
    // they are the same unit. `what` names them ("these values were read from").
    QString otherUnit(const Identity &from, const QString &what) const;

    // Scan and Monitor poll; stopPolling() ends either. False when another activity is on.
    bool startScan();
    bool startMonitor();
    void stopPolling();

    // Remote control on (bumpless) and off; see RemoteControl. Refused, with the reason, while
    // another activity is on.
    RemoteControl::Outcome startRemoteControl(const std::function<bool()> &cancelled = {});
    RemoteControl::Outcome stopRemoteControl();

    // Calibrate mode (input zero and span, output trim) and the serial-number set-up. Calibrate
    // mode reads the unit's block first, so what a calibration changes can be shown, and polls
    // while it is on, so the reading being set is a live one.
    bool enterCalibration();
    bool enterSetup();
    // Back to idle from calibration or set-up.
    void leaveService();

    // Exchanges, each in the activity it belongs to and only to the unit it was meant for:
    // nothing is sent otherwise, and `refused` says why when another unit is connected now.
    ParameterExchange::Read readParameters();
    // `readFrom`: the unit whose block the set was made from.
    ParameterExchange::Written writeParameters(const ParameterSet &set, ParameterExchange::Kind kind,
                                               const Identity &readFrom);
    // Calibrate mode and set-up belong to the unit they were entered on.
    ServiceExchange::Outcome calibrateInput(int index);
    ServiceExchange::Outcome writeSerialNumber(const QString &text);
    // The output trim, in calibrate mode. A step is sent only on a live line to the unit the
    // mode was entered on, else refused; "%Q+" that cannot go now goes when that unit returns.
    void startOutputTrim();
    ServiceExchange::Outcome trimStep(bool feedback, int value);
    ServiceExchange::Outcome storeOutputPoint(bool feedback, int point, int value);
    void endOutputTrim();
    // The unit calibrate mode or set-up was entered on.
    const Identity &activityUnit() const { return m_activityUnit; }
    // In calibrate mode: the unit's block as read last (on entering, and after each calibration
    // the controller confirmed), and as the session first found it.
    const std::optional<ParameterSet> &calibrationBlock() const { return m_calibrationBlock; }
    std::optional<ParameterSet> calibrationAsFound() const { return asFound(m_activityUnit.SerialNo); }
    // In calibrate mode: reads the block again; then writes the block with the calibration as
    // found (Upload's command, read back). Refused for another unit.
    ParameterExchange::Read readCalibrationBlock();
    ParameterExchange::Written restoreCalibration(const ParameterSet &set);

    // The parameters of a unit as the session first read them since the program started, and
    // the block read last (of whichever unit).
    std::optional<ParameterSet> asFound(const QString &serial) const;
    const std::optional<ParameterExchange::Read> &lastRead() const { return m_lastRead; }
    // A unit's block as read last before the last write to it: what Restore Previous writes back.
    std::optional<ParameterSet> beforeLastWrite(const QString &serial) const;

    // What remote control needs from a command: switch on, start a procedure, wait for it to
    // end, hand back; after a loss, wait for the controller's return to hand it back.
    struct RemoteRun {
        enum class Result {
            Finished,     // the procedure ended and control was handed back (see `off`)
            Refused,      // remote control was not started: `on.refused` says why
            NotConfirmed, // "%R1" was refused or not confirmed; control was handed back
            NotStarted,   // remote control came on but the procedure did not start
            Interrupted,  // `interrupted` held (also while waiting for a lost controller); the caller ends the session
            LinkLost,     // the link was lost; `handedBack` says whether the unit got "%C1" since
        };
        Result result = Result::Finished;
        RemoteControl::Outcome on, off;
        bool started = false; // the procedure started
        bool handedBack = false;
    };
    RemoteRun runUnderRemoteControl(const std::function<bool()> &start, const std::function<bool()> &interrupted,
                                    double returnWaitMs);

    // The ending for a window and a command alike: a procedure stops (and saves), control is
    // handed back, polling stops, and whatever recording no file holds goes to the recovery
    // folder. Says what was kept where, and what could not be kept and why.
    struct Ending {
        QStringList kept;
        QStringList notKept;
    };
    Ending shutdown();

Q_SIGNALS:
    void connected(int port, const trellmar::Identity &identity);
    void notFound(const QList<trellmar::PortProblem> &problems);
    // The link is gone. Remote control, the procedure and polling are already safe when this
    // is told; `remoteEnded` says remote control was on.
    void lost(bool remoteEnded);
    // The controller answers again; a hand-back it was owed has gone first.
    void back(int port, const trellmar::Identity &identity);
    // A unit lost under remote control came back and was sent "%C1".
    void handedBack(const trellmar::AckResult &ack, const trellmar::Identity &unit);
    // A unit answered that is owed nothing, while the units in `owed` still are: they stay in
    // remote control until they answer again.
    void handBackStillOwed(const QStringList &owed, const trellmar::Identity &answering);
    // Another unit answers than before (the adapter was moved): what was read of the other
    // is not this one's.
    void unitChanged(const trellmar::Identity &before, const trellmar::Identity &now);
    // Every complete reply, once the readings have taken it in.
    void replyReceived(const trellmar::Reply &reply);
    void activityChanged(trellmar::ControllerSession::Activity activity);

private:
    void onLinkLost();
    void onLinkBack(int port, const Identity &identity);
    void noteUnit(const Identity &identity);
    ServiceExchange::Outcome refusedFor(const QString &what) const;
    void onReply(const Reply &reply);
    bool begin(Activity a);
    void setActivity(Activity a);

    Activity m_activity = Activity::Idle;
    Identity m_unit;         // the unit answering now, as the session last knew it
    Identity m_activityUnit; // the unit calibrate mode or set-up was entered on
    QStringList m_trimEndOwed; // units whose output trim could not be ended when asked
    QHash<QString, ParameterSet> m_asFound;
    QHash<QString, ParameterSet> m_beforeWrite;
    std::optional<ParameterExchange::Read> m_lastRead;
    std::optional<ParameterSet> m_calibrationBlock;
};

} // namespace trellmar
