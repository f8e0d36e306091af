#pragma once
// The simulated controller at the far end of the in-memory line, in virtual time: it hears
// every command when it is written and hands each reply character back one character time
// (1.04 ms) after the one before, with the same turnaround and fault switches as the
// pseudo-terminal device.

#include "core/clock.h"
#include "link/memory_transport.h"
#include "sim/controller_line.h"

#include <QObject>
#include <limits>

namespace trellmar::test {

class SimController final : public QObject, public MemoryPeer {
    Q_OBJECT
public:
    static constexpr int HangUpLingerMs = 50;

    SimController(VirtualClock &clock, MemoryTransport &line, QString device = QStringLiteral("sim"));

    const QString &device() const { return m_device; }

    // The model, brought up to the present first while physics runs.
    sim::ControllerModel &model() { return m_line.model(m_clock.nowMs()); }
    void setPhysicsRunning(bool on) { m_line.setPhysicsRunning(on, m_clock.nowMs()); }

    sim::ControllerLine &faults() { return m_line; }
    void setSilent(bool on) { m_line.setSilent(on); }
    void setLateMs(int ms) { m_line.setLateMs(ms); }
    void setFail(bool on) { m_line.setFail(on); }
    void setSplit(bool on) { m_line.setSplit(on); }
    void setStray(bool on) { m_line.setStray(on); }
    void setDoubleReply(bool on) { m_line.setDoubleReply(on); }
    void setCorrupt(bool on) { m_line.setCorrupt(on); }

    // Every command heard, with its virtual time since the line (re)started.
    const QList<sim::ControllerLine::Received> &received() const { return m_line.received(); }
    QList<QByteArray> commands() const;
    // The actuator moving, at rest at `tenths` with its set point there, with a dead band and
    // hysteresis of its own (percent).
    void restAt(int tenths, double stiction = 0, double hysteresis = 0);
    // Without the polls ("?C", "?A") that calibrate mode and scanning send on their own.
    QList<QByteArray> commandsBesidesPolls() const;
    void clearReceived() { m_line.clearReceived(); }
    // Each new remote set point it was sent ("0450"), with when, in its line time.
    QList<std::pair<qint64, QByteArray>> setPointChanges() const;

    // Pulls the cable: the device is gone and an open port on it fails.
    void hangUp();
    // Plugs it back in; the controller keeps its state.
    void plugIn();
    // Hangs for `ms`: nothing is read or answered meanwhile, then what queued is read.
    void hang(double ms);
    bool pluggedIn() const { return m_plugged; }

    void received(QByteArrayView bytes) override;

Q_SIGNALS:
    void commandReceived(const QByteArray &command);

private:
    void schedule();
    void deliver();

    VirtualClock &m_clock;
    MemoryTransport &m_transport;
    QString m_device;
    sim::ControllerLine m_line;
    double m_wakeAt = std::numeric_limits<double>::infinity();
    bool m_plugged = false;
};

// The commands from the first one starting with `prefix` on; empty when none does.
QList<QByteArray> commandsFrom(const QList<QByteArray> &commands, const QByteArray &prefix);
// How many of the commands start with `prefix`.
int countOf(const QList<QByteArray> &commands, const QByteArray &prefix);

} // namespace trellmar::test
