#pragma once
// trellmar-cli's environment over the in-memory line to the simulated controller in virtual
// time, the actuator at rest at 40 %: what a command prints goes to `out` and `err`.

#include "cli/cli_runner.h"
#include "support/sim_controller.h"

namespace trellmar::test {

struct CliFixture {
    VirtualClock clock;
    MemoryTransport line;
    SimController sim{clock, line};
    QByteArray out, err;
    CliEnvironment env{clock, line};

    CliFixture()
    {
        sim.setPhysicsRunning(true);
        sim.model().setSetPoint(400);
        sim.model().setPosition(400);
        env.systemPorts = [] { return PortTable::fromDevices({QStringLiteral("sim")}); };
        env.out = [this](QByteArrayView b) { out += b.toByteArray(); };
        env.err = [this](QByteArrayView b) { err += b.toByteArray(); };
    }
};

} // namespace trellmar::test
