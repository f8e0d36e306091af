#pragma once
// End-to-end fixture: the main window and the simulated controller on the in-memory line,
// in virtual time. Nothing happens between the test's steps: the test runs the clock.

#include "app/frm_main.h"
#include "core/clock.h"
#include "link/memory_transport.h"
#include "support/scripted_dialogs.h"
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

struct MainFixture {
    TestSettings settings;
    VirtualClock clock;
    MemoryTransport line;
    ModMain m;
    ScriptedDialogs dialogs;
    SimController sim{clock, line};
    std::unique_ptr<frmMain> w;

    // Loads the main window with these devices ahead of the controller; true when it connected.
    bool start(const QStringList &devicesBefore = {})
    {
        QStringList devices = devicesBefore;
        devices << sim.device();
        w = std::make_unique<frmMain>(m, dialogs, clock, line, PortTable::fromDevices(devices));
        w->Form_Load();
        return w->LinkFlags.Connected;
    }

    // Runs the clock: replies arrive, timers tick.
    void run(double ms) { clock.advance(ms); }
    // Runs the clock until cond() holds, at most maxMs; true when it held.
    bool runUntil(const std::function<bool()> &cond, double maxMs = 10000) { return clock.runUntil(cond, maxMs); }

    QList<QByteArray> commands() const { return sim.commands(); }
};

} // namespace trellmar::test
