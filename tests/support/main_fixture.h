#pragma once
// End-to-end fixture: the main window and the simulated controller on the in-memory line,
// in virtual time. Nothing happens between the test's steps: the test runs the clock.

#include "app/frm_main.h"
#include "support/scripted_dialogs.h"
#include "support/session_fixture.h"

#include <memory>

namespace trellmar::test {

struct MainFixture {
    TestSettings settings;
    VirtualClock clock;
    MemoryTransport line;
    ScriptedDialogs dialogs;
    SimController sim{clock, line};
    std::unique_ptr<ControllerSession> session;
    std::unique_ptr<frmMain> w;

    // Loads the main window with these devices ahead of the controller; true when it connected.
    bool start(const QStringList &devicesBefore = {})
    {
        QStringList devices = devicesBefore;
        devices << sim.device();
        return startOn(devices);
    }
    // Loads the main window on exactly these devices.
    bool startOn(const QStringList &devices)
    {
        w.reset();
        session = std::make_unique<ControllerSession>(clock, line, PortTable::fromDevices(devices));
        w = std::make_unique<frmMain>(*session, dialogs);
        w->Form_Load();
        return w->LinkFlags.Connected;
    }

    // Runs the clock: replies arrive, timers tick.
    void run(double ms) { clock.advance(ms); }
    // Runs the clock until cond() holds, at most maxMs; true when it held.
    bool runUntil(const std::function<bool()> &cond, double maxMs = 10000) { return clock.runUntil(cond, maxMs); }

    QList<QByteArray> commands() const { return sim.commands(); }
    // What REC recorded.
    const Recording &rec() const { return session->recorder.recording(); }
};

} // namespace trellmar::test
