#pragma once
// End-to-end fixture: an in-process simulated controller on a pseudo-terminal and a main
// window that found it through the real serial port.

#include "app/frm_main.h"
#include "sim/simulator_device.h"
#include "support/scripted_dialogs.h"

#include <QTest>
#include <memory>

namespace trellmar::test {

struct MainFixture {
    ModMain m;
    ScriptedDialogs dialogs;
    sim::SimulatorDevice sim;
    std::unique_ptr<frmMain> w;

    // Starts the simulator and loads the main window on it; true when it connected.
    bool start(const QStringList &extraDevicesBefore = {})
    {
        if (!sim.start())
            return false;
        QStringList devices = extraDevicesBefore;
        devices << sim.devicePath();
        // Discovery allows the identity reply 50 ms. On a machine busy with other tests the
        // simulator, which shares this event loop, can miss that once: load the window again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            w.reset();
            m = ModMain{};
            sim.clearReceived();
            w = std::make_unique<frmMain>(m, dialogs, PortTable::fromDevices(devices));
            w->Form_Load();
            if (w->LinkFlags.Connected)
                return true;
        }
        return false;
    }

    // Lets the event loop run: replies arrive, timers tick.
    static void pump(int ms) { QTest::qWait(ms); }

    // The commands the simulator received, without times.
    QList<QByteArray> commands() const
    {
        QList<QByteArray> out;
        for (const auto &r : sim.received())
            out << r.command;
        return out;
    }
};

} // namespace trellmar::test
