#pragma once
// The controller session and the simulated controller on the in-memory line, in virtual time,
// with no widget: what drives the controller, tested on its own.

#include "control/controller_session.h"
#include "core/clock.h"
#include "link/memory_transport.h"
#include "support/sim_controller.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace trellmar::test {

// Settings the program keeps between runs go to a test location and start empty in every test.
struct TestSettings {
    TestSettings()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
    }
};

struct SessionFixture {
    TestSettings settings;
    VirtualClock clock;
    MemoryTransport line;
    SimController sim{clock, line};
    std::unique_ptr<ControllerSession> session;

    // Looks for the controller behind these devices; true when it was found.
    bool start(const QStringList &devicesBefore = {})
    {
        QStringList devices = devicesBefore;
        devices << sim.device();
        session = std::make_unique<ControllerSession>(clock, line, PortTable::fromDevices(devices));
        session->connectToController();
        return session->isConnected();
    }
    ControllerSession &s() { return *session; }

    // Runs the clock: replies arrive, timers tick.
    void run(double ms) { clock.advance(ms); }
    // Runs the clock until cond() holds, at most maxMs; true when it held.
    bool runUntil(const std::function<bool()> &cond, double maxMs = 10000) { return clock.runUntil(cond, maxMs); }

    QList<QByteArray> commands() const { return sim.commands(); }
};

} // namespace trellmar::test
