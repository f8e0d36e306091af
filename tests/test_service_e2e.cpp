// Calibrate mode, input and output calibration and serial-number setup, clicked through the
// main window against the simulated controller.
#include "ui/frm_cal_out.h"
#include "support/main_fixture.h"
#include "support/when_shown.h"

#include <QPointer>
#include <QScopeGuard>

using namespace trellmar;
using namespace trellmar::test;

namespace {

// A controller that answers from a script: each command line maps to the reply it gets.
// Needed where the simulator would never answer "OK" and "FAIL" to one command.
class ScriptedController final : public MemoryPeer {
public:
    static constexpr int TurnaroundMs = 3;

    ScriptedController(VirtualClock &clock, MemoryTransport &line, QString device)
        : m_clock(clock), m_line(line), m_device(std::move(device))
    {
        m_line.plug(m_device, this);
    }
    ~ScriptedController() override
    {
        // The window outlives this controller: let go of the line first.
        if (m_line.isOpenOn(this))
            m_line.close();
        m_line.unplug(m_device);
    }

    const QString &device() const { return m_device; }
    QHash<QByteArray, QByteArray> replies;
    QList<QByteArray> heard;

    // Hands the bytes back in one piece after the turnaround, as one write on a port would.
    void send(const QByteArray &bytes)
    {
        m_clock.callAfter(TurnaroundMs, &m_context, [this, bytes] { m_line.deliver(this, bytes); });
    }

    void received(QByteArrayView bytes) override
    {
        m_input.append(bytes);
        qsizetype cr;
        while ((cr = m_input.indexOf('\r')) >= 0) {
            const QByteArray line = m_input.left(cr);
            m_input.remove(0, cr + 1);
            heard << line;
            const QByteArray reply = replies.value(line);
            if (!reply.isEmpty())
                send(reply);
        }
    }

private:
    VirtualClock &m_clock;
    MemoryTransport &m_line;
    QString m_device;
    QObject m_context; // calls still booked when this controller goes are dropped
    QByteArray m_input;
};

const QByteArray IdentityReply = "@V213EH401200A107\r";

QList<QByteArray> messageTexts(const ScriptedDialogs &d)
{
    QList<QByteArray> out;
    for (const Shown &s : d.messages)
        out << s.text.toLatin1();
    return out;
}

QList<QByteArray> after(QList<QByteArray> all, int skip) { return all.mid(skip); }

// Drives the output-calibration window once it is open; whatever happens, the window is
// closed afterwards so a failed check cannot leave the test waiting in its exec().
std::function<void(frmCalOut &)> thenClose(const frmMain &owner, std::function<void(frmCalOut &)> drive)
{
    return [&owner, drive](frmCalOut &win) {
        QPointer<frmCalOut> open(&win);
        auto closer = qScopeGuard([&] { if (open) open->close(); });
        QCOMPARE(win.parentWidget(), &owner);
        QVERIFY(win.isModal());
        drive(win);
    };
}

} // namespace

class TestServiceE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void calibrateModeSwitchesStatesAndSendsNothing();
    void inputCalibration_data();
    void inputCalibration();
    void okAndFailInOneWait_data();
    void okAndFailInOneWait();
    void silentControllerSaysItDidNotConfirm();
    void outputCalibrationStepsAndSave();
    void outputCalibrationLimits();
    void outputCalibrationClosing_data();
    void outputCalibrationClosing();
    void outputCalibrationNotOpenedDuringAnotherWait();
    void serialNumberWritten();
    void accessCodeRefused_data();
    void accessCodeRefused();
    void invalidSerialNumber_data();
    void invalidSerialNumber();
};

void TestServiceE2E::calibrateModeSwitchesStatesAndSendsNothing()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    QList<QWidget *> others{w.cmdParameters, w.cmdMonitor, w.cmdRemoteControl, w.cmdSetup};

    // Off: the calibration buttons cannot be clicked.
    QVERIFY(!w.FrameCalib->isEnabled());
    QTest::mouseClick(w.cmdCalib[5], Qt::LeftButton);
    QVERIFY(!w.cmdCalib[5]->isEnabled());

    QTest::mouseClick(w.cmdCalibrate, Qt::LeftButton);
    QCOMPARE(w.cmdCalibrate->text(), QStringLiteral("Exit Calibrate"));
    QVERIFY(w.FrameCalib->isEnabled());
    for (QPushButton *b : w.cmdCalib)
        QVERIFY(b->isEnabled());
    for (QPushButton *b : w.cmdCalibOut)
        QVERIFY(b->isEnabled());
    QVERIFY(!w.FrameConnect->isEnabled());
    for (QWidget *b : others)
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(w.cmdCalibrate->isEnabled());
    QVERIFY(w.cmdReport->isEnabled());

    QTest::mouseClick(w.cmdCalibrate, Qt::LeftButton);
    QCOMPARE(w.cmdCalibrate->text(), QStringLiteral("Calibrate"));
    QVERIFY(!w.FrameCalib->isEnabled());
    QVERIFY(w.FrameConnect->isEnabled());
    for (QWidget *b : others)
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));

    f.run(150);
    QCOMPARE(f.commands(), QList<QByteArray>{"?"});
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestServiceE2E::inputCalibration_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("refuse");
    QTest::newRow("Level Span") << 5 << QByteArray("#F") << int(sim::block::LVSpan) << int(sim::Input::Level) << false;
    QTest::newRow("SP Zero") << 0 << QByteArray("#A") << int(sim::block::SPZero) << int(sim::Input::SetPoint) << false;
    QTest::newRow("Pressure Span refused") << 7 << QByteArray("#H") << int(sim::block::PRSpan) << int(sim::Input::Pressure) << true;
}

void TestServiceE2E::inputCalibration()
{
    QFETCH(int, index);
    QFETCH(QByteArray, command);
    QFETCH(int, word);
    QFETCH(int, input);
    QFETCH(bool, refuse);

    MainFixture f;
    QVERIFY(f.start());
    f.sim.setPhysicsRunning(false);
    f.sim.setFail(refuse);
    const int before = f.sim.model().word(word);
    const int raw = f.sim.model().rawInput(sim::Input(input));
    QVERIFY(raw != before);

    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    f.dialogs.expect(refuse ? QStringLiteral("Calibration failed") : QStringLiteral("Calibration successful"));
    const double clickedAt = f.clock.nowMs();
    QTest::mouseClick(f.w->cmdCalib[index], Qt::LeftButton);

    QCOMPARE(f.clock.nowMs() - clickedAt, double(wait::Acknowledge)); // an early answer does not cut it short
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", command}));
    QCOMPARE(f.dialogs.messages.size(), 1);
    const Shown &shown = f.dialogs.messages.first();
    QCOMPARE(shown.title, QStringLiteral("Settings"));
    if (refuse) {
        QCOMPARE(shown.text, QStringLiteral("Calibration failed"));
        QCOMPARE(shown.icon, MsgIcon::Exclamation);
        QCOMPARE(f.sim.model().word(word), before);
    } else {
        QCOMPARE(shown.text, QStringLiteral("Calibration successful"));
        QCOMPARE(shown.icon, MsgIcon::Information);
        QCOMPARE(f.sim.model().word(word), raw);
    }
    QCOMPARE(f.w->cmdCalibrate->text(), QStringLiteral("Exit Calibrate"));
}

void TestServiceE2E::okAndFailInOneWait_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("input calibration") << "calib" << QByteArray("#C")
                                       << QList<QByteArray>{"Calibration successful", "Calibration failed"};
    QTest::newRow("serial number") << "sn" << QByteArray("*SNB001")
                                   << QList<QByteArray>{"Serial Number Modified", "Modification Failed"};
    QTest::newRow("output point") << "point" << QByteArray("%Q1E40C")
                                  << QList<QByteArray>{"Calibration successful", "Calibration failed"};
}

void TestServiceE2E::okAndFailInOneWait()
{
    QFETCH(QString, what);
    QFETCH(QByteArray, command);
    QFETCH(QList<QByteArray>, expected);

    MainFixture f;
    ScriptedController controller(f.clock, f.line, QStringLiteral("scripted"));
    controller.replies["?"] = IdentityReply;
    controller.replies[command] = "OK\r";
    QVERIFY(f.start({controller.device()}));
    QCOMPARE(f.w->cm.portNumber(), 1);
    // "FAIL" follows once "OK" has been taken in: sent together, the two would arrive as
    // one reply.
    bool failSent = false;
    QObject::connect(&f.w->link, &LinkSession::replyReceived, f.w.get(), [&](const Reply &) {
        if (f.w->LinkFlags.AckOK && !failSent) {
            controller.send("FAIL\r");
            failSent = true;
        }
    });
    for (const QByteArray &text : expected)
        f.dialogs.expect(QString::fromLatin1(text));

    if (what == u"sn") {
        f.dialogs.inputAnswers.enqueue(QStringLiteral("1862"));
        QTest::mouseClick(f.w->cmdSetup, Qt::LeftButton);
        QTest::mouseClick(f.w->cmdSetupSend, Qt::LeftButton);
    } else {
        QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
        if (what == u"calib") {
            QTest::mouseClick(f.w->cmdCalib[2], Qt::LeftButton);
        } else {
            WhenShown<frmCalOut> hook(
                thenClose(*f.w, [](frmCalOut &win) { QTest::mouseClick(win.cmdSetOut[1], Qt::LeftButton); }));
            QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
            QCOMPARE(hook.opened, 1);
        }
    }
    QVERIFY(controller.heard.contains(command));
    QVERIFY(failSent);
    QCOMPARE(messageTexts(f.dialogs), expected);
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
    QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Exclamation);
}

void TestServiceE2E::silentControllerSaysItDidNotConfirm()
{
    MainFixture f;
    QVERIFY(f.start());
    f.sim.setSilent(true);
    const QString calibration = QStringLiteral(
        "The controller did not confirm the calibration. It may or may not have taken it; calibrate the point "
        "again to be sure.");
    const QString serial = QStringLiteral(
        "The controller did not confirm the new serial number. It may or may not have taken it; the Serial No. "
        "it reports shows the next time the program connects.");
    f.dialogs.expect(calibration).expect(calibration).expect(serial);

    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    QTest::mouseClick(f.w->cmdCalib[1], Qt::LeftButton);
    {
        WhenShown<frmCalOut> hook(
            thenClose(*f.w, [](frmCalOut &win) { QTest::mouseClick(win.cmdSetOut[0], Qt::LeftButton); }));
        QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
        QCOMPARE(hook.opened, 1);
    }
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    f.dialogs.inputAnswers.enqueue(QStringLiteral("1862"));
    QTest::mouseClick(f.w->cmdSetup, Qt::LeftButton);
    QTest::mouseClick(f.w->cmdSetupSend, Qt::LeftButton);

    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "#B", "%Q-", "%Q0E40C", "%Q+", "*SNB001"}));
    QCOMPARE(messageTexts(f.dialogs), (QList<QByteArray>{calibration.toUtf8(), calibration.toUtf8(), serial.toUtf8()}));
    const QString titles[] = {QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("Edit SN")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.dialogs.messages[i].title, titles[i]);
        QCOMPARE(f.dialogs.messages[i].icon, MsgIcon::Exclamation);
    }
}

void TestServiceE2E::outputCalibrationStepsAndSave()
{
    MainFixture f;
    QVERIFY(f.start());
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);

    WhenShown<frmCalOut> hook(thenClose(*f.w, [&f](frmCalOut &win) {
        QCOMPARE(win.windowTitle(), QStringLiteral("Calibrate Output"));
        QCOMPARE(win.txtValue->text(), QStringLiteral("3300"));
        QVERIFY(win.optCoarse->isChecked());
        f.run(30);
        QVERIFY(f.sim.model().outputCalibrating());

        QTest::mouseClick(win.cmdUp, Qt::LeftButton); // 3400
        QCOMPARE(win.txtValue->text(), QStringLiteral("3400"));
        win.optMinute->click();
        QVERIFY(!win.optCoarse->isChecked());
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(win.cmdUp, Qt::LeftButton); // 3401..3403
        win.optFine->click();
        QTest::mouseClick(win.cmdDown, Qt::LeftButton); // 3393
        QCOMPARE(win.txtValue->text(), QStringLiteral("3393"));
        QCOMPARE(win.OutHex, QStringLiteral("0D41"));
        f.run(50);
        QCOMPARE(f.sim.model().outputTrim(), 3393);

        f.dialogs.expect(QStringLiteral("Calibration successful"));
        const double before = f.clock.nowMs();
        QTest::mouseClick(win.cmdSetOut[3], Qt::LeftButton);
        QCOMPARE(f.clock.nowMs() - before, double(wait::Acknowledge));
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Calibration successful"));
        QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Settings"));
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
        QTest::mouseClick(win.cmdExit, Qt::LeftButton);
        QVERIFY(!win.isVisible());
    }));
    QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
    QCOMPARE(hook.opened, 1);
    f.run(50);

    QCOMPARE(after(f.commands(), 1),
             (QList<QByteArray>{"%Q-", "%QS480D", "%QS490D", "%QS4A0D", "%QS4B0D", "%QS410D", "%Q3410D", "%Q+"}));
    QCOMPARE(f.sim.model().outputPoint(3), 3393);
    QVERIFY(!f.sim.model().outputCalibrating());
    QVERIFY(!f.w->findChild<frmCalOut *>()); // gone once closed
}

void TestServiceE2E::outputCalibrationLimits()
{
    MainFixture f;
    QVERIFY(f.start());
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);

    WhenShown<frmCalOut> hook(thenClose(*f.w, [&f](frmCalOut &win) {
        win.OutValue = 1050;
        QTest::mouseClick(win.cmdDown, Qt::LeftButton);
        QCOMPARE(win.OutValue, int16_t(1000));
        QTest::mouseClick(win.cmdDown, Qt::LeftButton); // held, sent again
        win.OutValue = 19950;
        QTest::mouseClick(win.cmdUp, Qt::LeftButton);
        QCOMPARE(win.txtValue->text(), QStringLiteral("20000"));
        QTest::mouseClick(win.cmdUp, Qt::LeftButton);
        // A number typed into the box is never what gets stored, so the box takes none.
        QVERIFY(win.txtValue->isReadOnly());
        f.dialogs.expect(QStringLiteral("Calibration successful"));
        QTest::mouseClick(win.cmdSetOut[4], Qt::LeftButton);
        QTest::mouseClick(win.cmdExit, Qt::LeftButton);
    }));
    QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
    QCOMPARE(hook.opened, 1);
    f.run(50);

    QCOMPARE(after(f.commands(), 1), (QList<QByteArray>{"%Q-", "%QSE803", "%QSE803", "%QS204E", "%QS204E",
                                                       "%Q4204E", "%Q+"}));
    QCOMPARE(f.sim.model().outputPoint(4), 20000);
}

void TestServiceE2E::outputCalibrationClosing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit") << "exit";
    QTest::newRow("close box") << "closebox";
    QTest::newRow("Escape") << "escape";
}

void TestServiceE2E::outputCalibrationClosing()
{
    QFETCH(QString, how);
    MainFixture f;
    QVERIFY(f.start());
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);

    WhenShown<frmCalOut> hook(thenClose(*f.w, [&f, how](frmCalOut &win) {
        QCOMPARE(win.windowTitle(), QStringLiteral("Calibrate Feedback"));
        f.dialogs.expect(QStringLiteral("Calibration successful"));
        QTest::mouseClick(win.cmdSetOut[2], Qt::LeftButton);
        QCOMPARE(f.dialogs.messages.size(), 1);
        if (how == u"exit")
            QTest::mouseClick(win.cmdExit, Qt::LeftButton);
        else if (how == u"closebox")
            win.close(); // what the window manager's close box does
        else
            QTest::keyClick(&win, Qt::Key_Escape);
        QVERIFY(!win.isVisible());
    }));
    QTest::mouseClick(f.w->cmdCalibOut[1], Qt::LeftButton);
    QCOMPARE(hook.opened, 1);
    f.run(50);

    QCOMPARE(after(f.commands(), 1), (QList<QByteArray>{"%Q-", "%U2E40C", "%Q+"}));
    QCOMPARE(f.sim.model().feedbackPoint(2), 3300);
    QVERIFY(!f.sim.model().outputCalibrating());
}

void TestServiceE2E::outputCalibrationNotOpenedDuringAnotherWait()
{
    MainFixture f;
    QVERIFY(f.start());
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    // Clicked while "#A" waits for its answer: a window opened there would have every save
    // refused until it closed. Should it open anyway, close it so the test ends.
    WhenShown<frmCalOut> hook([](frmCalOut &win) { win.close(); });
    const double before = f.clock.nowMs();
    double clickedAt = -1;
    f.clock.callAfter(60, f.w.get(), [&] {
        clickedAt = f.clock.nowMs();
        f.w->cmdCalibOut[0]->click();
    });
    f.dialogs.expect(QStringLiteral("Calibration successful"));
    QTest::mouseClick(f.w->cmdCalib[0], Qt::LeftButton);
    QCOMPARE(clickedAt - before, 60.0);
    f.run(400);

    QCOMPARE(hook.opened, 0);
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "#A"}));
    QCOMPARE(f.dialogs.messages.size(), 1);
}

void TestServiceE2E::serialNumberWritten()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    const QString identity = w.lblSerial->text();
    QVERIFY(identity.contains(QStringLiteral("A107")));

    f.dialogs.inputAnswers.enqueue(QStringLiteral("1862"));
    QTest::mouseClick(w.cmdSetup, Qt::LeftButton);
    QCOMPARE(f.dialogs.prompts, QList<QString>{QStringLiteral("Enter Password")});
    QVERIFY(w.FrameSetup->isVisibleTo(&w));
    QVERIFY(!w.FrameConnect->isEnabled());
    QVERIFY(!w.FrameControlPanel->isEnabled());
    QVERIFY(w.cmdSetupSend->isEnabled());

    w.txtSetup->setText(QStringLiteral("C 31"));
    f.dialogs.expect(QStringLiteral("Serial Number Modified"));
    const double before = f.clock.nowMs();
    QTest::mouseClick(w.cmdSetupSend, Qt::LeftButton);
    QCOMPARE(f.clock.nowMs() - before, double(wait::Acknowledge));
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "*SNC 31"}));
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Serial Number Modified"));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Edit SN"));
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
    QCOMPARE(f.sim.model().serialNumber(), QByteArray("C 31"));
    QVERIFY(w.FrameSetup->isVisibleTo(&w)); // stays open for another write

    QTest::mouseClick(w.cmdCancelSetup, Qt::LeftButton);
    QVERIFY(!w.FrameSetup->isVisibleTo(&w));
    QVERIFY(w.FrameConnect->isEnabled());
    QVERIFY(w.FrameControlPanel->isEnabled());
    f.run(300);
    QCOMPARE(w.lblSerial->text(), identity);
    QCOMPARE(f.session->unit().SerialNo, QStringLiteral("A107"));
}

void TestServiceE2E::accessCodeRefused_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("blank before") << std::optional<QString>(QStringLiteral(" 1862"));
    QTest::newRow("blank after") << std::optional<QString>(QStringLiteral("1862 "));
    QTest::newRow("wrong") << std::optional<QString>(QStringLiteral("1234"));
    QTest::newRow("pre-filled") << std::optional<QString>(QStringLiteral("0"));
    QTest::newRow("cancelled") << std::optional<QString>();
}

void TestServiceE2E::accessCodeRefused()
{
    QFETCH(std::optional<QString>, answer);
    MainFixture f;
    QVERIFY(f.start());
    f.dialogs.inputAnswers.enqueue(answer);
    QTest::mouseClick(f.w->cmdSetup, Qt::LeftButton);
    f.run(50);

    QCOMPARE(f.dialogs.prompts.size(), 1);
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(!f.w->FrameSetup->isVisibleTo(f.w.get()));
    QVERIFY(f.w->FrameConnect->isEnabled());
    QVERIFY(f.w->FrameControlPanel->isEnabled());
    QCOMPARE(f.commands(), QList<QByteArray>{"?"});

    // A second try with the right code still opens the panel: nothing was counted.
    f.dialogs.inputAnswers.enqueue(QStringLiteral("1862"));
    QTest::mouseClick(f.w->cmdSetup, Qt::LeftButton);
    QVERIFY(f.w->FrameSetup->isVisibleTo(f.w.get()));
}

void TestServiceE2E::invalidSerialNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("three") << "B01";
    QTest::newRow("five") << "B0012";
    QTest::newRow("empty") << "";
    QTest::newRow("tab") << "AB\tC";
    QTest::newRow("outside ASCII") << QString::fromUtf8("B\u00b001");
}

void TestServiceE2E::invalidSerialNumber()
{
    QFETCH(QString, text);
    MainFixture f;
    QVERIFY(f.start());
    f.dialogs.inputAnswers.enqueue(QStringLiteral("1862"));
    QTest::mouseClick(f.w->cmdSetup, Qt::LeftButton);
    f.w->txtSetup->setText(text);
    f.dialogs.expect(QStringLiteral("Invalid Serial Number"));
    const double before = f.clock.nowMs();
    QTest::mouseClick(f.w->cmdSetupSend, Qt::LeftButton);
    QCOMPARE(f.clock.nowMs(), before); // refused before anything is sent or awaited
    f.run(50);

    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Invalid Serial Number"));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Edit SN"));
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
    QCOMPARE(f.commands(), QList<QByteArray>{"?"});
    QVERIFY(f.w->FrameSetup->isVisibleTo(f.w.get()));
    QCOMPARE(f.sim.model().serialNumber(), QByteArray("A107"));
}

QTEST_MAIN(TestServiceE2E)
#include "test_service_e2e.moc"
