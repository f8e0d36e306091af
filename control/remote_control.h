#pragma once
// Remote control of the actuator: the switch-on ("%C0", "%R1"), the set-point stream, the polls
// that keep the controller in sight, and the hand-back ("%C1") on Exit Control, on a quit, and
// when a controller lost under remote control comes back. The rules that keep the actuator from
// being driven unasked live here, in one place:
//   - a loss stops the stream and every poll and ends remote control (the session calls
//     linkLost() before anyone is told);
//   - a controller that returns after such a loss is handed back before anything else is said
//     to it (handBack(), called by the session first);
//   - while remote control streams, a "?C" goes out at least every LivenessEvery messages, so a
//     hung controller is seen within the link's silence limit, Read values on or off;
//   - while a procedure owns the set point, manual input is locked out, and only the owner
//     moves it.

#include "control/poller.h"
#include "core/clock.h"
#include "link/link_session.h"

#include <QObject>
#include <functional>

namespace trellmar {

class RemoteControl : public QObject {
    Q_OBJECT
public:
    // The present set point comes from the poller's readings.
    RemoteControl(LinkSession &session, Clock &clock, Poller &poller, QObject *parent = nullptr);

    static constexpr int StreamMs = 100;
    // A set point read this recently is the present one; an older one is asked for again.
    static constexpr double SetPointFreshMs = 2000;
    static constexpr int16_t MaxSetPoint = 1000;
    // The poll goes out this long after a set-point message, half way to the next.
    static constexpr int PollDelayMs = 50;
    // With Read values off, every this many set-point messages still carry a poll (500 ms).
    static constexpr int LivenessEvery = 5;

    enum class State {
        Off,
        Switching,   // "%C0" and "%R1" are being exchanged
        On,          // confirmed, streaming once startStream() has been called
        Unconfirmed, // "%R1" answered FAIL or nothing: nothing is streamed, Exit still hands back
    };
    State state() const { return m_state; }
    // Remote control is on in any form: the controller may be taking a remote set point.
    bool isOn() const { return m_state != State::Off; }
    bool streaming() const { return tmrRScan.isActive(); }

    // What came of a switch or hand-back exchange.
    struct Outcome {
        bool sent = false; // false: another exchange held the line, or the link was lost meanwhile
        AckResult ack;
        QString refused;   // why remote control was not started at all
    };

    // The set point the stream sends, in tenths of a percent (0..1000).
    int16_t setPoint() const { return m_setPoint; }
    // The technician's set point: refused (false) while remote control is not on or a procedure
    // owns it; held to 0..100 %.
    bool setSetPoint(int16_t tenths);

    // A procedure takes the set point: manual input is refused, and only `owner` moves it or
    // gives it back. False when another owner holds it.
    bool lock(const void *owner);
    void unlock(const void *owner);
    bool locked() const { return m_owner != nullptr; }
    // The owner's set point; false (nothing moves) for anyone but the owner.
    bool driveSetPoint(const void *owner, int16_t tenths);

    // Bumpless: the set point becomes the controller's present one (asked for when the last
    // reading is older than SetPointFreshMs), then "%C0" and "%R1". The stream does not start
    // here: the caller tells the technician, then calls startStream() while state() is On.
    // When `cancelled` holds after "%C0" (the program is ending), "%R1" is not sent and the
    // state stays Unconfirmed for quit() to hand back.
    // `serial` is the unit switched on: a hand-back it was owed is given by this switch's own.
    Outcome switchOn(const std::function<bool()> &cancelled = {}, const QString &serial = {});
    void startStream();
    // Stops the stream, then "%C1"; Off whatever the answer.
    Outcome switchOff();
    // The program ends: the same hand-back, with nothing to tell.
    void quit();

    // The link is gone: the stream and its polls stop and remote control ends, owing the unit
    // `serial` a hand-back. True when remote control was on.
    bool linkLost(const QString &serial);
    // Unit `serial` answers again: "%C1" goes to it now when it is owed one. False when it is
    // not owed one, or the line was not free (then it is still owed).
    bool handBack(const QString &serial, AckResult &ack);
    // Units whose remote control ended by a loss and that have not been handed back since.
    bool handBackOwed() const { return !m_owed.isEmpty(); }
    bool owes(const QString &serial) const { return m_owed.contains(serial); }
    const QStringList &owedTo() const { return m_owed; }

    // With Read values on, every set-point message is followed by a poll whose reading is
    // shown and recorded; off, only every LivenessEvery-th, for the silence watch.
    void setReadValues(bool on);
    bool readValues() const { return m_readValues; }
    // What needs the readings whatever the technician chose: a procedure, a recording.
    enum class Need { Procedure = 1, Recording = 2 };
    void setReadingsNeeded(Need need, bool on);
    bool readingsNeeded() const { return m_needs != 0; }
    // Read values as it acts: the technician's choice, or a need.
    bool readingValues() const { return m_readValues || m_needs != 0; }

    Timer tmrRScan; // the set-point stream
    Timer tmrRPoll; // the poll after a set-point message

Q_SIGNALS:
    // A command went out on the stream (the transmit lamp).
    void sent();
    // Remote control is ending by Exit Control (false) or a quit (true): the stream has
    // stopped; whatever drove the set point stops now, before the hand-back.
    void ending(bool quitting);
    // Exit Control has handed control back (or tried to): remote control is off.
    void switchedOff();
    void lockedChanged(bool locked);
    void setPointChanged(int16_t tenths);
    void readingValuesChanged(bool on);

public Q_SLOTS:
    void tmrRScan_Timer();
    void tmrRPoll_Timer();

private:
    void stopStream();
    void moveSetPoint(int16_t tenths);
    AckResult exchange(const QByteArray &command, bool &sent);
    void applyReadValues(bool wasReading);
    // The controller's present set point becomes the stream's; false (and why) when it cannot
    // be read.
    bool takePresentSetPoint(QString &why);

    LinkSession &session;
    Clock &clock;
    Poller &poller;
    State m_state = State::Off;
    int16_t m_setPoint = 0;
    const void *m_owner = nullptr;
    bool m_readValues = false;
    int m_needs = 0;
    QStringList m_owed; // serial numbers
    int m_sinceLiveness = 0;
};

} // namespace trellmar
