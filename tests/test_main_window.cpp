// The main window end to end against the simulated controller, plus the geometry of the
// cylinder view and the chart from tables.
#include "support/main_fixture.h"
#include "view/cylinder_view.h"
#include "view/trend_chart.h"


using namespace trellmar;
using namespace trellmar::test;

namespace {

// Collects, in the order the controller heard them, the commands starting with '?' other than the
// bare identity query "?". What is left is the window's own polls, such as "?C".
QList<QByteArray> polls(const SimController &s)
{
    QList<QByteArray> out;
    for (const auto &r : s.received())
        if (r.command.startsWith('?') && r.command != "?")
            out << r.command;
    return out;
}

} // namespace

// Runs the main window against the simulated controller on a virtual clock, so waits and timer
// intervals are exact and repeatable; also checks the cylinder and chart maths on fixed inputs.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startState();
    void discoveryPicksFirstAnsweringDevice();
    void discoveryWithNothingAnswering();
    void secondControllerNeverOpened();
    void scanAlternatesAndStops();
    void monitorPollsOnlyLiveValues();
    void panelFollowsTheController();
    void sentinelsShowWords();
    void lampsFlashWithTraffic();
    void survivesFaultyReplies_data();
    void survivesFaultyReplies();
    void vanishedDeviceKeepsLastReadings();
    void cylinderGeometry_data();
    void cylinderGeometry();
    void chartTracesFollowTrend();
};

// Checks the window right after a successful discovery: labels filled from the model's identity,
// and no polling until a mode is chosen.
void TestMainWindow::startState()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    QCOMPARE(w.lblConnect->text(), QStringLiteral("Connected"));
    QCOMPARE(w.lblUSB->text(), QStringLiteral("USB Port: 1"));
    QCOMPARE(w.lblModel->text(), QStringLiteral("Model No. ") + QString::fromLatin1(f.sim.model().modelNumber()));
    QCOMPARE(w.lblSerial->text(), QStringLiteral("Serial No. ") + QString::fromLatin1(f.sim.model().serialNumber()));
    QCOMPARE(w.lblVersion->text(), QStringLiteral("Version ") + QString::fromLatin1(f.sim.model().firmware()));
    // Ready: everything enabled but the calibration panel; setup hidden; nothing polled.
    QVERIFY(w.cmdRun->isEnabled() && w.FrameControlPanel->isEnabled() && w.FrameConnect->isEnabled());
    QVERIFY(!w.FrameCalib->isEnabled());
    QVERIFY(w.FrameSetup->isHidden());
    QVERIFY(!w.tmrScan->isActive() && !w.tmrRScan->isActive());
    QVERIFY(w.tmrDisp->isActive() && w.tmrRecLabel->isActive());
    f.run(300);
    // 300 ms of idle time adds nothing: the only command heard is the identity query sent during
    // start.
    QCOMPARE(f.commands(), QList<QByteArray>{"?"});
    QCOMPARE(w.txtSP->text(), QStringLiteral("---"));
    QCOMPARE(w.txtLV->text(), QStringLiteral("---"));
    QCOMPARE(w.shpRx->fill(), QColor(192, 192, 192));
    // Every trend slot from 101 to 200 must still hold a set point of 0 after start.
    for (int i = 101; i <= 200; ++i)
        QCOMPARE(w.Trend.TrendBuffer[i].SP, int16_t(0));
}

// The port list puts a missing device and one that never answers ahead of the answering one. The
// window settles on port 3, and the silent device hears one identity query and no retry.
void TestMainWindow::discoveryPicksFirstAnsweringDevice()
{
    MainFixture f;
    SimController silent(f.clock, f.line, QStringLiteral("silent"));
    silent.setSilent(true);
    QVERIFY(f.start({QStringLiteral("missing"), silent.device()}));
    QCOMPARE(f.w->lblUSB->text(), QStringLiteral("USB Port: 3"));
    QCOMPARE(silent.commands(), QList<QByteArray>{"?"});
    QVERIFY(f.w->cm.isOpen());
    QCOMPARE(f.w->cm.portNumber(), 3);
}

// Built by hand rather than through the fixture, so that no answering controller is on the line at
// all.
void TestMainWindow::discoveryWithNothingAnswering()
{
    VirtualClock clock;
    MemoryTransport line;
    SimController silent(clock, line, QStringLiteral("silent"));
    silent.setSilent(true);
    ScriptedDialogs d;
    ControllerSession wSession(clock, line, PortTable::fromDevices({silent.device()}));
    frmMain w(wSession, d);
    const double before = clock.nowMs();
    // Form_Load blocks on the virtual clock. With one port that opens but never replies, it must
    // take exactly one full identity wait.
    w.Form_Load();
    // One identity wait, at its longest, for the one port that opens.
    QCOMPARE(clock.nowMs() - before, double(wait::Identity));
    QCOMPARE(w.lblUSB->text(), QStringLiteral("USB Port: Not Found"));
    QCOMPARE(w.lblConnect->text(), QStringLiteral("Searching\u2026")); // and it goes on looking
    QVERIFY(!w.cmdRun->isEnabled());
    QVERIFY(!w.FrameControlPanel->isEnabled());
    // Pause and Record stay usable without a controller; everything that needs one stays disabled.
    QVERIFY(w.cmdPause->isEnabled() && w.cmdRecord->isEnabled());
    QVERIFY(!w.cmdUp->isEnabled()); // no remote control: no manual set point
    QVERIFY(!w.cm.isOpen());
    QVERIFY(d.messages.isEmpty());

    // An empty port table: no port to open means Form_Load returns without advancing the clock at
    // all.
    ControllerSession noneSession(clock, line, PortTable::fromDevices({}));
    frmMain none(noneSession, d);
    const double start = clock.nowMs();
    none.Form_Load();
    QCOMPARE(clock.nowMs(), start); // no port, no wait
    QCOMPARE(none.lblUSB->text(), QStringLiteral("USB Port: Not Found"));
    QVERIFY(d.messages.isEmpty());
}

// Two controllers answer, and discovery stops at the first. The second must not receive even the
// identity query.
void TestMainWindow::secondControllerNeverOpened()
{
    MainFixture f;
    SimController second(f.clock, f.line, QStringLiteral("second"));
    f.startOn({f.sim.device(), second.device()});
    QCOMPARE(f.w->lblUSB->text(), QStringLiteral("USB Port: 1"));
    QCOMPARE(f.commands(), QList<QByteArray>{"?"});
    QVERIFY(second.received().isEmpty());
}

void TestMainWindow::scanAlternatesAndStops()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.clearReceived();
    w.cmdRun->click();
    QCOMPARE(w.cmdRun->text(), QStringLiteral("Stop"));
    QVERIFY(!w.FrameControlPanel->isEnabled());
    // 1050 ms of Scan must yield exactly 10 polls, counted by polls() after the run is stopped.
    f.run(1050);
    w.cmdRun->click();
    QCOMPARE(w.cmdRun->text(), QStringLiteral("Scan"));
    QVERIFY(w.FrameControlPanel->isEnabled());
    // The polls themselves are the session's (tested there); the window shows what they bring.
    QCOMPARE(polls(f.sim).size(), 10);
    QCOMPARE(w.activity(), Activity::Idle);
    QVERIFY(w.txtLV->text() != QStringLiteral("---"));
    QCOMPARE(w.txtSP->text(), w.Live.SPText);
}

void TestMainWindow::monitorPollsOnlyLiveValues()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.clearReceived();
    w.cmdMonitor->click();
    QCOMPARE(w.cmdMonitor->text(), QStringLiteral("Exit Monitor"));
    for (QWidget *c : {static_cast<QWidget *>(w.cmdCalibrate), static_cast<QWidget *>(w.cmdParameters),
                       static_cast<QWidget *>(w.cmdRemoteControl), static_cast<QWidget *>(w.cmdSetup),
                       static_cast<QWidget *>(w.FrameConnect), static_cast<QWidget *>(w.cmdRun)})
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(w.cmdMonitor->isEnabled() && w.cmdReport->isEnabled());
    // 650 ms of Monitor gives six polls, all "?C". The level is never asked for, so its box keeps
    // "---".
    f.run(650);
    w.cmdMonitor->click();
    QCOMPARE(w.cmdMonitor->text(), QStringLiteral("Monitor"));
    for (QWidget *c : {static_cast<QWidget *>(w.cmdCalibrate), static_cast<QWidget *>(w.cmdParameters),
                       static_cast<QWidget *>(w.cmdRemoteControl), static_cast<QWidget *>(w.cmdSetup),
                       static_cast<QWidget *>(w.FrameConnect)})
        QVERIFY(c->isEnabled());
    QCOMPARE(polls(f.sim), QList<QByteArray>(6, "?C"));
    QCOMPARE(w.txtLV->text(), QStringLiteral("---")); // no level read in Monitor mode
}

void TestMainWindow::panelFollowsTheController()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    // Physics is stopped so that the set values stay put while the window polls them.
    f.sim.setPhysicsRunning(false);
    sim::ControllerModel &c = f.sim.model();
    c.setSetPoint(375);
    c.setPosition(500);
    c.setLevel(500);
    w.cmdRun->click();
    f.run(700);
    w.cmdRun->click();
    f.run(300);
    QCOMPARE(w.txtSP->text(), QStringLiteral("37.5"));
    QCOMPARE(w.txtPV->text(), QStringLiteral("50.0"));
    QCOMPARE(w.txtER->text(), format0_0(c.errorReading() / 10.0));
    QCOMPARE(w.txtLV->text(), QStringLiteral("50.0"));
    // 37.5 % rounds to 38: (100-38) * 4335 / 100 + 240.
    QCOMPARE(w.imgSP->y(), int(std::lround(2927.7 / 15)));
    // Piston top is PistonTop + (100 - PV) * PistonSpan / 100 = 480 + 50 * 40.8 = 2520.
    QCOMPARE(w.shpPiston->top(), 2520.0);
    // The oil height is LV * OilSpan / 100 = 50 * 18.15 = 907.5. Its top is 3000 + 1815 - 907.5 =
    // 3907.5, so the oil rises from a fixed bottom.
    QCOMPARE(w.shpLevel->height(), 907.5);
    QCOMPARE(w.shpLevel->top(), 3907.5);
    // The lamp colours must match whatever the model's valve and relay states happen to be, not a
    // fixed answer.
    QCOMPARE(w.shpUp->fill(), c.upValve() ? QColor(255, 0, 0) : QColor(0, 0, 0));
    QCOMPARE(w.shpDn->fill(), c.downValve() ? QColor(255, 0, 0) : QColor(0, 0, 0));
    QCOMPARE(w.shpRelay->fill(), c.relay() ? QColor(0, 255, 0) : QColor(0, 0, 0));
    // Trend slot 100 takes the rounded values: SP 37.5 is stored as 38, and PV as 50.
    QCOMPARE(w.Trend.TrendBuffer[100].SP, int16_t(38));
    QCOMPARE(w.Trend.TrendBuffer[100].PV, int16_t(50));
}

void TestMainWindow::sentinelsShowWords()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.setPhysicsRunning(false);
    // Each input is put in a fault state. The boxes must show a word for it, not a number.
    f.sim.model().setInputState(sim::Input::SetPoint, sim::InputState::Open);
    f.sim.model().setInputState(sim::Input::Position, sim::InputState::Over);
    f.sim.model().setInputState(sim::Input::Level, sim::InputState::Under);
    w.cmdRun->click();
    f.run(600);
    w.cmdRun->click();
    f.run(300);
    QCOMPARE(w.txtSP->text(), QStringLiteral("OPEN"));
    QCOMPARE(w.txtPV->text(), QStringLiteral("OVR"));
    QCOMPARE(w.txtLV->text(), QStringLiteral("UNR"));
    // An open set-point input leaves SPValue at 0. The marker is then placed as for 0 %: 4575 /
    // 15.
    QCOMPARE(w.Live.SPValue, 0.0f);
    QCOMPARE(w.imgSP->y(), int(std::lround(4575.0 / 15))); // the marker sits at 0 %
}

void TestMainWindow::lampsFlashWithTraffic()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    // Each lamp is lit for one 50 ms lamp tick after its traffic: sample it every millisecond.
    int txLit = 0, rxLit = 0;
    // A 1 ms timer on the same virtual clock samples both lamps on every tick, so the counts
    // measure lit time in milliseconds.
    Timer probe(f.clock);
    QObject::connect(&probe, &Timer::timeout, [&] {
        txLit += w.shpTx->fill() == QColor(255, 255, 0);
        rxLit += w.shpRx->fill() == QColor(0, 255, 0);
    });
    f.run(100); // the identity reply's flash is over
    probe.start(1);
    w.cmdMonitor->click();
    f.run(1000);
    w.cmdMonitor->click();
    // The extra 200 ms lets the last flash end, so both lamps are back to idle grey.
    f.run(200);
    probe.stop();
    // Ten polls and ten replies, each lamp lit 50 ms for each.
    QCOMPARE(txLit, 10 * 50);
    QCOMPARE(rxLit, 10 * 50);
    QCOMPARE(w.shpTx->fill(), QColor(192, 192, 192));
    QCOMPARE(w.shpRx->fill(), QColor(192, 192, 192));
}

void TestMainWindow::survivesFaultyReplies_data()
{
    // Each row names one simulator fault. survivesFaultyReplies switches it on before monitoring
    // starts.
    QTest::addColumn<QString>("fault");
    QTest::newRow("late") << "late";
    QTest::newRow("split") << "split";
    QTest::newRow("stray") << "stray";
    QTest::newRow("double") << "double";
    QTest::newRow("corrupt") << "corrupt";
}

void TestMainWindow::survivesFaultyReplies()
{
    QFETCH(QString, fault);
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.setPhysicsRunning(false);
    f.sim.model().setSetPoint(600);
    f.sim.model().setPosition(400);
    if (fault == u"late")
        f.sim.setLateMs(60);
    else if (fault == u"split")
        f.sim.setSplit(true);
    else if (fault == u"stray")
        f.sim.setStray(true);
    else if (fault == u"double")
        f.sim.setDoubleReply(true);
    else
        f.sim.setCorrupt(true);
    w.cmdMonitor->click();
    f.run(800);
    // After 800 ms under the fault, the poll timer is still running: no fault stops Monitor mode.
    QVERIFY(w.tmrScan->isActive());
    w.cmdMonitor->click();
    f.run(300);
    if (fault == u"stray") {
        QCOMPARE(w.txtSP->text(), QStringLiteral("---")); // every reply begins with noise
    } else if (fault == u"corrupt") {
        // The comma after PV goes missing: SP is read, PV keeps its old text.
        QCOMPARE(w.txtSP->text(), QStringLiteral("60.0"));
        QCOMPARE(w.txtPV->text(), QStringLiteral("---"));
    } else {
        QCOMPARE(w.txtSP->text(), QStringLiteral("60.0"));
        QCOMPARE(w.txtPV->text(), QStringLiteral("40.0"));
    }
    // The link's pending input must stay under 200 after the run. Noise, split or doubled replies
    // must not pile up unread.
    QVERIFY(f.session->link.pending().size() < 200);
}

void TestMainWindow::vanishedDeviceKeepsLastReadings()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.setPhysicsRunning(false);
    f.sim.model().setSetPoint(250);
    w.cmdMonitor->click();
    f.run(500);
    f.sim.hangUp();
    // 600 ms after the hang-up is enough for the loss to be seen and the port closed.
    f.run(600);
    QVERIFY(!w.cm.isOpen());
    QCOMPARE(w.lblConnect->text(), QStringLiteral("Connection Lost"));
    QCOMPARE(w.txtSP->text(), QStringLiteral("25.0"));
    // Kept, and shown as not current.
    QCOMPARE(w.txtSP->palette().color(QPalette::Text), QColor(128, 128, 128));
    QVERIFY(!w.cmdMonitor->isEnabled()); // nothing to monitor until it is back
}

void TestMainWindow::cylinderGeometry_data()
{
    QTest::addColumn<float>("sp");
    QTest::addColumn<float>("pv");
    QTest::addColumn<float>("lv");
    QTest::addColumn<double>("marker");
    QTest::addColumn<double>("piston");
    QTest::addColumn<double>("levelHeight");
    QTest::addColumn<double>("levelTop");
    // Marker top is 240 + (100 - SP) * 43.35 and piston top is 480 + (100 - PV) * 40.8, both with
    // SP and PV first rounded. The rows show halves going to the even neighbour: 37.5 to 38 gives
    // 2927.7, and 36.5 to 36 gives 3014.4.
    QTest::newRow("top") << 100.0f << 100.0f << 100.0f << 240.0 << 480.0 << 1815.0 << 3000.0;
    QTest::newRow("bottom") << 0.0f << 0.0f << 0.0f << 4575.0 << 4560.0 << 0.0 << 4815.0;
    QTest::newRow("37.5 rounds to 38") << 37.5f << 50.0f << 50.0f << 2927.7 << 2520.0 << 907.5 << 3907.5;
    QTest::newRow("36.5 rounds to 36") << 36.5f << 36.5f << 120.0f << 3014.4 << 3091.2 << 2178.0 << 2637.0;
    // Values above 100 are not clamped: SP 110 puts the marker at 240 - 433.5 = -193.5, and PV 110
    // the piston at 72. LV 120 in the row above gives an oil height of 2178, more than its span.
    QTest::newRow("above the top") << 110.0f << 110.0f << 0.0f << -193.5 << 72.0 << 0.0 << 4815.0;
}

void TestMainWindow::cylinderGeometry()
{
    QFETCH(float, sp);
    QFETCH(float, pv);
    QFETCH(float, lv);
    // The spans derived from these arguments are checked first, so that a wrong placement below
    // points to placeCylinder rather than to measureCylinder.
    const CylinderGeometry g = measureCylinder(480, 4335, 480, 255, 1815);
    QCOMPARE(g.SPMarkerSpan, 4335);
    QCOMPARE(g.SPMarkerTop, 240);
    QCOMPARE(g.PistonSpan, 4080);
    QCOMPARE(g.PistonTop, 480);
    QCOMPARE(g.OilSpan, 1815);
    LiveValues v;
    v.SPValue = sp;
    v.PVValue = pv;
    v.LVValue = lv;
    // 3000 is the base from which the oil top is measured: oil top = 3000 + OilSpan - oil height.
    const CylinderPlacement at = placeCylinder(g, v, 3000);
    QTEST(at.markerTop, "marker");
    QTEST(at.pistonTop, "piston");
    QTEST(at.levelHeight, "levelHeight");
    QTEST(at.levelTop, "levelTop");
}

void TestMainWindow::chartTracesFollowTrend()
{
    VirtualClock clock;
    MemoryTransport line;
    ScriptedDialogs d;
    // An empty port table: the window loads without a controller, so only the two trend slots set
    // below feed the chart.
    ControllerSession wSession(clock, line, PortTable::fromDevices({}));
    frmMain w(wSession, d);
    w.Form_Load();
    QCOMPARE(chart::step(100), 100);
    QCOMPARE(chart::y(105), 500.0);
    // One sample of SP 50 / PV 20 after start: only the last segment rises.
    w.Trend.TrendBuffer[99] = {0, 0, true, true};
    w.Trend.TrendBuffer[100] = {50, 20, true, true};
    w.Plot();
    const QImage &img = w.pic->image();
    auto colourAt = [&](double x, double y) { return QColor(img.pixel(w.pic->toPixels(x, y).toPoint())); };
    // A colour anywhere in the 3x3 pixels around the point counts, so a line's rounding to whole
    // pixels cannot fail the check.
    auto anyNear = [&](double x, double y, const QColor &c) {
        const QPoint p = w.pic->toPixels(x, y).toPoint();
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (QColor(img.pixel(p + QPoint(dx, dy))) == c)
                    return true;
        return false;
    };
    QVERIFY(anyNear(10950, 8500, QColor(255, 255, 0)));  // SP rises from (10900,11000) to (11000,6000)
    QVERIFY(anyNear(10950, 10000, QColor(0, 255, 0)));   // PV to (11000,9000)
    QVERIFY(!anyNear(5000, 11000, QColor(0, 255, 0)));   // no history before the readings: nothing drawn
    QCOMPARE(colourAt(5500, 5500), QColor(0, 0, 0));     // inside a grid cell
    QVERIFY(anyNear(6000, 5500, QColor(64, 64, 64)));    // a vertical grid line
    // No yellow high above the segment: the SP line stops at y 6000 and goes no further.
    QVERIFY(!anyNear(10950, 3000, QColor(255, 255, 0)));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
