/*
 * Joins the simulated controller's line to the in-memory transport and the virtual clock. Bytes
 * written to the device go into the ControllerLine, and each command it parses is emitted as a
 * signal. A single booked clock callback, tracked by m_wakeAt, hands the reply bytes that are due
 * to the transport and then books the next one. hangUp() and plugIn() decide whether the device
 * exists on the transport at all.
 */
#include "support/sim_controller.h"

namespace trellmar::test {

SimController::SimController(VirtualClock &clock, MemoryTransport &line, QString device)
    : m_clock(clock), m_transport(line), m_device(std::move(device))
{
    // Plugged in from the start, so the device is on the transport as soon as the fixture exists.
    plugIn();
}

QList<QByteArray> SimController::commands() const
{
    QList<QByteArray> out;
    for (const auto &r : m_line.received())
        out << r.command;
    return out;
}

void SimController::restAt(int tenths, double stiction, double hysteresis)
{
    setPhysicsRunning(true);
    model().setStiction(stiction);
    model().setHysteresis(hysteresis);
    model().setSetPoint(tenths);
    model().setPosition(tenths);
}

QList<QByteArray> SimController::commandsBesidesPolls() const
{
    QList<QByteArray> out = commands();
    out.removeIf([](const QByteArray &c) { return c == "?C" || c == "?A"; });
    return out;
}

void SimController::hangUp()
{
    if (!m_plugged)
        return;
    m_plugged = false;
    // Resetting the booking to infinity makes any delivery already booked return without acting,
    // and lets the next schedule() book afresh.
    m_wakeAt = std::numeric_limits<double>::infinity();
    m_transport.unplug(m_device);
}

void SimController::plugIn()
{
    m_line.model(m_clock.nowMs()); // physics up to now before the line starts over
    const bool physics = m_line.physicsRunning();
    // The physics switch is read before the restart and set again after it, so whatever restart()
    // does, physics keeps the state it had.
    m_line.restart(m_clock.nowMs());
    m_line.setPhysicsRunning(physics, m_clock.nowMs());
    m_plugged = true;
    m_transport.plug(m_device, this);
}

void SimController::hang(double ms)
{
    m_line.hang(m_clock.nowMs(), ms);
    schedule();
}

void SimController::received(QByteArrayView bytes)
{
    if (!m_plugged)
        return;
    const QList<QByteArray> lines = m_line.input(bytes, m_clock.nowMs());
    for (const QByteArray &command : lines)
        Q_EMIT commandReceived(command);
    schedule();
}

void SimController::schedule()
{
    const double now = m_clock.nowMs();
    // Once every reply has gone out and a hang-up is pending, the device is pulled 50 ms later and
    // no delivery is booked.
    if (m_line.drained() && m_line.hangUpPending()) {
        m_clock.callAfter(HangUpLingerMs, this, [this] { hangUp(); });
        return;
    }
    const std::optional<double> next = m_line.nextDueMs(now);
    // Books only a time earlier than the one already booked. For example, with a delivery booked
    // at 10 ms and a reply now due at 5 ms, both callbacks fire; the one at 10 ms finds m_wakeAt
    // changed and does nothing.
    if (!next || *next >= m_wakeAt)
        return;
    m_wakeAt = *next;
    m_clock.callAfter(*next - now, this, [this, at = *next] {
        if (at != m_wakeAt)
            return; // a later booking replaced this one
        m_wakeAt = std::numeric_limits<double>::infinity();
        deliver();
    });
}

void SimController::deliver()
{
    if (!m_plugged)
        return;
    // Once a hang is over, what queued during it is read.
    if (m_line.inputPending() && !m_line.hung(m_clock.nowMs())) {
        for (const QByteArray &command : m_line.input({}, m_clock.nowMs()))
            Q_EMIT commandReceived(command);
    }
    const QByteArray due = m_line.takeDue(m_clock.nowMs());
    m_transport.deliver(this, due);
    schedule();
}

QList<std::pair<qint64, QByteArray>> SimController::setPointChanges() const
{
    QList<std::pair<qint64, QByteArray>> out;
    QByteArray last;
    for (const auto &r : received())
        if (r.command.startsWith("%RS") && r.command != last) {
            out.append({r.msSinceStart, r.command.mid(3)});
            last = r.command;
        }
    return out;
}

QList<QByteArray> commandsFrom(const QList<QByteArray> &commands, const QByteArray &prefix)
{
    for (qsizetype i = 0; i < commands.size(); ++i)
        if (commands[i].startsWith(prefix))
            return commands.mid(i);
    return {};
}

int countOf(const QList<QByteArray> &commands, const QByteArray &prefix)
{
    return int(std::count_if(commands.begin(), commands.end(), [&](const QByteArray &c) { return c.startsWith(prefix); }));
}

} // namespace trellmar::test
