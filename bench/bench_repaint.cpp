// What a poll cycle repaints in the main window, shown on the offscreen platform: each step
// of a Monitor poll cycle as the handlers run it, with the repaint that follows it. The
// window talks to the simulated controller over the in-memory line, on a virtual clock that
// only moves when told, so each step happens when the benchmark says.
#include "app/frm_main.h"
#include "kit/dialogs.h"
#include "link/memory_transport.h"
#include "sim/controller_line.h"

#include <QApplication>
#include "bench/bench_app.h"

#include <benchmark/benchmark.h>
#include <memory>

using namespace trellmar;

namespace {

// The controller, answering at once or when released: a benchmark step decides when a reply
// lands, as the line's 25 ms would.
class Peer final : public MemoryPeer {
public:
    explicit Peer(MemoryTransport &line) : m_transport(line) { line.plug(QStringLiteral("sim"), this); }
    void received(QByteArrayView bytes) override
    {
        m_line.input(bytes, m_now);
        m_pending += m_line.takeDue(m_now + 1000);
        if (!m_holding)
            release();
    }
    void hold(bool on) { m_holding = on; }
    void release()
    {
        m_transport.deliver(this, m_pending);
        m_pending.clear();
    }
    // The simulated controller moves on: the set point sweeps.
    void advance(double ms)
    {
        m_now += ms;
        m_line.model(m_now);
    }

private:
    MemoryTransport &m_transport;
    sim::ControllerLine m_line;
    QByteArray m_pending;
    double m_now = 0;
    bool m_holding = false;
};

// The answers no benchmark step should ask for.
class NoDialogs final : public Dialogs {
public:
    void message(QWidget *, const QString &, const QString &, MsgIcon) override {}
    bool question(QWidget *, const QString &, const QString &) override { return false; }
    std::optional<QString> inputBox(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    SaveChoice saveOrDiscard(QWidget *, const QString &, const QString &) override { return SaveChoice::Cancel; }
    std::optional<QString> openFileName(QWidget *) override { return {}; }
    std::optional<QString> saveFileName(QWidget *, const QString & = {}) override { return {}; }
};

struct Window {
    VirtualClock clock;
    MemoryTransport line;
    Peer peer{line};
    NoDialogs dialogs;
    std::unique_ptr<ControllerSession> session;
    std::unique_ptr<frmMain> w;

    Window()
    {
        ensureApplication();
        session = std::make_unique<ControllerSession>(clock, line, PortTable::fromDevices({QStringLiteral("sim")}));
        w = std::make_unique<frmMain>(*session, dialogs);
        w->Form_Load();
        w->show();
        w->cmdMonitor->click();
        repaint();
        peer.hold(true);
    }
    // Delivers what is waiting, a reply or an update request, and paints what it asked for.
    static void repaint() { VirtualClock::drainEvents(); }
    // One poll cycle, each lamp change painted on its own as on screen.
    void pollCycle()
    {
        peer.advance(100);
        w->tmrScan_Timer(); // transmit lamp on
        repaint();
        peer.release(); // the reply: receive lamp on, the chart redrawn
        repaint();
        w->tmrTx_Timer(); // transmit lamp off
        repaint();
        w->tmrRx_Timer(); // receive lamp off
        repaint();
    }
};

// Both lamps on and off again, as four separate repaints. Argument 1: the lamps as the
// program has them; 0: each lamp painted through its parents, the way the kit paints a
// shape that moves.
void BM_LampFlashes(benchmark::State &state)
{
    Window win;
    frmMain &w = *win.w;
    for (Shape *lamp : {w.shpTx, w.shpRx})
        lamp->setCachedBackdrop(state.range(0) != 0);
    const QColor grey(192, 192, 192), yellow(255, 255, 0), green(0, 255, 0);
    for (auto _ : state) {
        w.shpTx->setFill(yellow);
        Window::repaint();
        w.shpRx->setFill(green);
        Window::repaint();
        w.shpTx->setFill(grey);
        Window::repaint();
        w.shpRx->setFill(grey);
        Window::repaint();
    }
}
BENCHMARK(BM_LampFlashes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole Monitor poll cycle: poll, reply and chart, both lamps off; without the display tick.
void BM_PollCycle(benchmark::State &state)
{
    Window win;
    for (auto _ : state)
        win.pollCycle();
}
BENCHMARK(BM_PollCycle)->Unit(benchmark::kMicrosecond);

// The display tick after new readings: value boxes, marker, piston and valve lamps.
void BM_DisplayTick(benchmark::State &state)
{
    Window win;
    for (auto _ : state) {
        state.PauseTiming();
        win.pollCycle();
        win.pollCycle();
        state.ResumeTiming();
        win.w->tmrDisp_Timer();
        Window::repaint();
    }
}
BENCHMARK(BM_DisplayTick)->Unit(benchmark::kMicrosecond);

// The display tick with nothing new, as while connected and idle.
void BM_DisplayTickUnchanged(benchmark::State &state)
{
    Window win;
    win.pollCycle();
    win.w->tmrDisp_Timer();
    Window::repaint();
    for (auto _ : state) {
        win.w->tmrDisp_Timer();
        win.w->tmrRecLabel_Timer();
        Window::repaint();
    }
}
BENCHMARK(BM_DisplayTickUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
