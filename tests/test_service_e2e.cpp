// Calibrate mode, input and output calibration and serial-number setup, clicked through the
// main window against the simulated controller.
#include "ui/frm_cal_out.h"
#include "params/calibration_values.h"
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
    // Each reply is delivered this many virtual milliseconds after the command that triggered it.
    // This keeps replies asynchronous, as a real port would.
    static constexpr int TurnaroundMs = 3;

    // The controller plugs itself into the line under the device name. The fixture can then
    // connect to it when started with that name.
    ScriptedController(VirtualClock &clock, MemoryTransport &line, QString device)
        : m_clock(clock), m_line(line), m_device(std::move(device))
    {
        m_line.plug(m_device, this);
    }
    // The line is closed only when it is open on this peer, so a session already closed elsewhere
    // is not disturbed.
    ~ScriptedController() override
    {
        // The window outlives this controller: let go of the line first.
        if (m_line.isOpenOn(this))
            m_line.close();
        m_line.unplug(m_device);
    }

    const QString &device() const { return m_device; }
    // Keys are whole command lines without their carriage return, and values are sent as they
    // stand, so they must carry their own "\r". A line with no entry gets no reply.
    QHash<QByteArray, QByteArray> replies;
    // Every complete line received is recorded in order, whether or not it was answered.
    QList<QByteArray> heard;

    // Hands the bytes back in one piece after the turnaround, as one write on a port would.
    void send(const QByteArray &bytes)
    {
        // The lambda captures a copy of the bytes. Booking the call on m_context ties it to this
        // object's lifetime.
        m_clock.callAfter(TurnaroundMs, &m_context, [this, bytes] { m_line.deliver(this, bytes); });
    }

    // Input is buffered because a command may arrive in pieces. Each carriage return closes one
    // line: "?\r*SNB001\r" yields "?" and "*SNB001", and any trailing fragment waits for more
    // bytes.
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

// The scripted controller gives this reply to "?" so that the window accepts the connection.
const QByteArray IdentityReply = "@V213EH401200A107\r";

// The message boxes, without the questions asked before a write.
QList<QByteArray> messageTexts(const ScriptedDialogs &d)
{
    QList<QByteArray> out;
    for (const Shown &s : d.messages)
        if (s.icon != MsgIcon::Question)
            out << s.text.toUtf8();
    return out;
}

// Tests use this with 2 to skip the "?" and "?P" that every calibrate-mode run starts with. mid
// returns an empty list when skip passes the end.
QList<QByteArray> after(QList<QByteArray> all, int skip) { return all.mid(skip); }

// Drives the output-calibration window once it is open; whatever happens, the window is
// closed afterwards so a failed check cannot leave the test waiting in its exec().
std::function<void(frmCalOut &)> thenClose(const frmMain &owner, std::function<void(frmCalOut &)> drive)
{
    // owner is captured by reference, so it must outlive the returned function. QCOMPARE and
    // QVERIFY return from this lambda on failure, so the scope guard still runs. The QPointer
    // keeps it from touching a window that has already been destroyed.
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
    void restoreAsFound();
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

// Checks that entering and leaving calibrate mode only enables and disables controls and reads
// data, without sending any calibration command.
void TestServiceE2E::calibrateModeSwitchesStatesAndSendsNothing()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    QList<QWidget *> others{w.cmdParameters, w.cmdMonitor, w.cmdRemoteControl, w.cmdSetup};

    // Off: the calibration buttons cannot be clicked.
    QVERIFY(!w.FrameCalib->isEnabled());
    // The click on a disabled button must do nothing. The later command list proves no "#F" went
    // out.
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

    // Calibrate mode read the block once and polled while it was on; it stopped with it.
    QCOMPARE(f.sim.commandsBesidesPolls(), (QList<QByteArray>{"?", "?P"}));
    // Polls are counted after leaving calibrate mode. An unchanged count 500 ms later shows
    // polling stopped.
    const qsizetype polls = f.commands().size();
    f.run(500);
    QCOMPARE(f.commands().size(), polls);
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestServiceE2E::inputCalibration_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("yes"); // the answer to the question before it is written
    // Each row gives the button index, the command expected from it, the block word it overwrites,
    // the simulated input it reads, whether the simulator refuses, and the answer to the
    // confirmation.
    QTest::newRow("Level Span") << 5 << QByteArray("#F") << int(sim::block::LVSpan) << int(sim::Input::Level) << false << true;
    QTest::newRow("SP Zero") << 0 << QByteArray("#A") << int(sim::block::SPZero) << int(sim::Input::SetPoint) << false << true;
    QTest::newRow("Pressure Span refused") << 7 << QByteArray("#H") << int(sim::block::PRSpan) << int(sim::Input::Pressure)
                                           << true << true;
    QTest::newRow("SP Zero declined") << 0 << QByteArray("#A") << int(sim::block::SPZero) << int(sim::Input::SetPoint)
                                      << false << false;
}

// Calibrate mode reads the block and polls; a calibration asks first, with the live reading and
// the value it replaces, and says after what it stored.
void TestServiceE2E::inputCalibration()
{
    QFETCH(int, index);
    QFETCH(QByteArray, command);
    QFETCH(int, word);
    QFETCH(int, input);
    QFETCH(bool, refuse);
    QFETCH(bool, yes);

    MainFixture f;
    QVERIFY(f.start());
    // With physics stopped, the raw input cannot drift between the question and the write, so the
    // stored value can be compared exactly.
    f.sim.setPhysicsRunning(false);
    f.sim.setFail(refuse);
    const int before = f.sim.model().word(word);
    const int raw = f.sim.model().rawInput(sim::Input(input));
    // If the raw input equalled the stored word, a successful write would be indistinguishable
    // from no write.
    QVERIFY(raw != before);

    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    f.run(500); // the readings come in
    QVERIFY(f.commands().contains("?C") && f.commands().contains("?A"));
    // Answers and expected messages are queued before the click, because the scripted dialogs
    // consume them while the click is handled.
    f.dialogs.questionAnswers.enqueue(yes);
    const QString name = QString::fromLatin1(inputCalibrationField(index).key);
    const QString stored = QString::fromUtf8("Calibration successful\n\n%1: %2 \u2192 %3").arg(name).arg(before).arg(raw);
    if (yes)
        f.dialogs.expect(refuse ? QStringLiteral("Calibration failed") : stored);
    const double clickedAt = f.clock.nowMs();
    QTest::mouseClick(f.w->cmdCalib[index], Qt::LeftButton);

    const QString asked = f.dialogs.messages.value(0).text;
    QCOMPARE(f.dialogs.messages.value(0).icon, MsgIcon::Question);
    QVERIFY2(asked.startsWith(inputCalibrationName(index) + " on unit A107: the input as it is now becomes "), qPrintable(asked));
    if (input == int(sim::Input::Pressure)) {
        QVERIFY2(asked.contains(QString::fromUtf8("Pressure is not read on this screen.\n%1: %2 \u2192 the input's raw value")
                                    .arg(name).arg(before)), qPrintable(asked));
    } else {
        // The reading as the box shows it, and where it puts the stored value.
        const QRegularExpression about(QString::fromUtf8("reads ([0-9.]+) % now.\n%1: %2 \u2192 about (\\d+)").arg(name).arg(before));
        const QRegularExpressionMatch m = about.match(asked);
        QVERIFY2(m.hasMatch(), qPrintable(asked));
        const ParameterSet &block = *f.session->calibrationBlock();
        // The two fields of a calibrated pair differ only in the lowest bit: index 5 gives zero
        // field 4 (5 & ~1) and span field 5 (5 | 1).
        const int zero = fieldValue(block, inputCalibrationField(index & ~1));
        const int span = fieldValue(block, inputCalibrationField(index | 1));
        // The rounded estimate in the question may miss the raw value by one thousandth of the
        // zero-span distance plus one. For zero 1000 and span 20000 that is 19 + 1 = 20 counts.
        QVERIFY2(std::abs(m.captured(2).toInt() - raw) <= std::abs(span - zero) / 1000 + 1, qPrintable(asked));
    }
    if (!yes) {
        QCOMPARE(f.sim.commandsBesidesPolls(), (QList<QByteArray>{"?", "?P"}));
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.sim.model().word(word), before);
        return;
    }
    // An early answer does not cut the wait short; a calibration taken is read back.
    QCOMPARE(f.clock.nowMs() - clickedAt, double(wait::Acknowledge + (refuse ? 0 : wait::Request)));
    QCOMPARE(f.sim.commandsBesidesPolls(),
             refuse ? (QList<QByteArray>{"?", "?P", command}) : (QList<QByteArray>{"?", "?P", command, "?P"}));
    QCOMPARE(f.dialogs.messages.size(), 2);
    const Shown &shown = f.dialogs.messages[1];
    QCOMPARE(shown.title, QStringLiteral("Settings"));
    if (refuse) {
        QCOMPARE(shown.icon, MsgIcon::Exclamation);
        QCOMPARE(f.sim.model().word(word), before);
    } else {
        QCOMPARE(shown.icon, MsgIcon::Information);
        QCOMPARE(f.sim.model().word(word), raw);
    }
    QCOMPARE(f.w->cmdCalibrate->text(), QStringLiteral("Exit Calibrate"));
}

// Restore as Found lists what it puts back, asks, writes the whole block and reads it back; with
// the calibration as found it writes nothing.
void TestServiceE2E::restoreAsFound()
{
    MainFixture f;
    QVERIFY(f.start());
    f.sim.setPhysicsRunning(false);
    // Only the writable part of the block is compared. Words past sim::block::Writable are not
    // expected to be restored.
    const QByteArray found = f.sim.model().parameterBlock().left(sim::block::Writable);
    const int spZero = f.sim.model().word(sim::block::SPZero);
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    QVERIFY(f.w->cmdRestoreFound->isEnabled());
    f.run(300);

    // With nothing changed since the first read, Restore as Found re-reads the block ("?P"), finds
    // it matches, and writes nothing.
    f.dialogs.expect("The calibration is as it was found; nothing was written.");
    QTest::mouseClick(f.w->cmdRestoreFound, Qt::LeftButton);
    QCOMPARE(f.sim.commandsBesidesPolls(), (QList<QByteArray>{"?", "?P", "?P"}));

    f.dialogs.questionAnswers.enqueue(true);
    f.dialogs.expect(QString::fromUtf8("Calibration successful\n\nSPZero: %1 \u2192 %2")
                         .arg(spZero)
                         .arg(f.sim.model().rawInput(sim::Input::SetPoint)));
    QTest::mouseClick(f.w->cmdCalib[0], Qt::LeftButton);
    const int calibrated = f.sim.model().word(sim::block::SPZero);
    QVERIFY(calibrated != spZero);

    f.dialogs.questionAnswers.enqueue(true);
    f.dialogs.expect("The calibration as found was written, and read back it holds every value.");
    // The received list is cleared so that the check below sees only what this restore sends.
    f.sim.clearReceived();
    QTest::mouseClick(f.w->cmdRestoreFound, Qt::LeftButton);
    // The question is the second-to-last box, because the result box queued just before it comes
    // last.
    const QString asked = f.dialogs.messages[f.dialogs.messages.size() - 2].text;
    QCOMPARE(asked, QString::fromUtf8("Restore as Found writes the calibration unit A107 had when it was first read:\n\n"
                                      "SPZero: %1 \u2192 %2\n\nWrite it?")
                        .arg(calibrated)
                        .arg(spZero));
    const QList<QByteArray> sent = f.sim.commandsBesidesPolls();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0], QByteArray("?P"));
    // Only the prefix of the block write is checked, because the full payload holds every writable
    // word.
    QVERIFY(sent[1].startsWith("*P2"));
    QCOMPARE(sent[2], QByteArray("?P"));
    // The read-back block must match the original byte for byte, which undoes the SPZero
    // calibration.
    QCOMPARE(f.sim.model().parameterBlock().left(sim::block::Writable), found);
}

void TestServiceE2E::okAndFailInOneWait_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Each row gives the command that gets "OK" and then "FAIL", and the two message texts
    // expected in that order.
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
    // The scripted device must be the one the window picked. Otherwise the replies would come from
    // the simulator.
    QCOMPARE(f.w->cm.portNumber(), 1);
    // "FAIL" follows once "OK" has been taken in: sent together, the two would arrive as
    // one reply.
    bool failSent = false;
    // "FAIL" is sent from the first reply seen after the acknowledgement flag is set, so it
    // arrives as a separate reply within the same wait. failSent keeps it to one.
    QObject::connect(&f.w->link, &LinkSession::replyReceived, f.w.get(), [&](const Reply &) {
        if (f.w->LinkFlags.AckOK && !failSent) {
            controller.send("FAIL\r");
            failSent = true;
        }
    });
    for (const QByteArray &text : expected)
        f.dialogs.expect(QString::fromLatin1(text));

    // The serial-number path asks no confirmation question, so only the calibration paths queue a
    // yes.
    if (what != u"sn")
        f.dialogs.questionAnswers.enqueue(true);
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
    // On the calibration paths, box 0 is the confirmation question, so the first result box is at
    // index 1.
    const int first = what == u"sn" ? 0 : 1;
    QCOMPARE(f.dialogs.messages[first].icon, MsgIcon::Information);
    QCOMPARE(f.dialogs.messages[first + 1].icon, MsgIcon::Exclamation);
}

void TestServiceE2E::silentControllerSaysItDidNotConfirm()
{
    MainFixture f;
    QVERIFY(f.start());
    // In silent mode the simulator answers nothing. Each write must end in the "did not confirm"
    // text once its wait runs out.
    f.sim.setSilent(true);
    const QString calibration = QStringLiteral(
        "The controller did not confirm the calibration. It may or may not have taken it; calibrate the point "
        "again to be sure.");
    const QString serial = QStringLiteral(
        "The controller did not confirm the new serial number. It may or may not have taken it; the Serial No. "
        "it reports shows the next time the program connects.");
    f.dialogs.expect(calibration).expect(calibration).expect(serial);
    // There are two confirmations, for the input and output calibrations. The serial number asks
    // none.
    f.dialogs.questionAnswers << true << true;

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

    // "%Q-" opens output calibration and "%Q+" closes it. "%Q0E40C" stores point 0 at 3300, and no
    // "?P" read-back follows any of the unconfirmed writes.
    QCOMPARE(f.sim.commandsBesidesPolls(), (QList<QByteArray>{"?", "?P", "#B", "%Q-", "%Q0E40C", "%Q+", "*SNB001"}));
    QCOMPARE(messageTexts(f.dialogs), (QList<QByteArray>{calibration.toUtf8(), calibration.toUtf8(), serial.toUtf8()}));
    // Each calibration was asked about; the block it would show could not be read.
    QCOMPARE(f.dialogs.messages.size(), 5);
    QVERIFY(f.dialogs.messages[0].text.contains("SPSpan: the value stored now could not be read."));
    const QString titles[] = {QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("Edit SN")};
    // The boxes alternate question and failure for the two calibrations, and the serial number
    // adds a failure with no question, so the failures sit at 1, 3 and 4.
    const int boxes[] = {1, 3, 4};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.dialogs.messages[boxes[i]].title, titles[i]);
        QCOMPARE(f.dialogs.messages[boxes[i]].icon, MsgIcon::Exclamation);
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
        // Running 30 ms lets the window's opening "%Q-" reach the simulator before the checks.
        f.run(30);
        QVERIFY(f.sim.model().outputCalibrating());

        QTest::mouseClick(win.cmdUp, Qt::LeftButton); // 3400
        QCOMPARE(win.txtValue->text(), QStringLiteral("3400"));
        win.optMinute->click();
        QVERIFY(!win.optCoarse->isChecked());
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(win.cmdUp, Qt::LeftButton); // 3401..3403
        win.optFine->click();
        // The trace is 3300 coarse up to 3400, minute up three times to 3403, then fine down to
        // 3393. 3393 is 0x0D41.
        QTest::mouseClick(win.cmdDown, Qt::LeftButton); // 3393
        QCOMPARE(win.txtValue->text(), QStringLiteral("3393"));
        QCOMPARE(win.OutHex, QStringLiteral("0D41"));
        f.run(50);
        QCOMPARE(f.sim.model().outputTrim(), 3393);

        // The value and the current it gives by the unit's calibration as read.
        const int at4 = f.sim.model().outputPoint(0), at20 = f.sim.model().outputPoint(4);
        QCOMPARE(win.lblMilliamps->text(),
                 QString::fromUtf8("\u2248 %1 mA").arg(4 + 16.0 * (3393 - at4) / (at20 - at4), 0, 'f', 2));
        const int old = f.sim.model().outputPoint(3);
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect(QString::fromUtf8("Calibration successful\n\nCout75: %1 \u2192 3393").arg(old));
        const double before = f.clock.nowMs();
        QTest::mouseClick(win.cmdSetOut[3], Qt::LeftButton);
        QCOMPARE(f.clock.nowMs() - before, double(wait::Acknowledge + wait::Request));
        QCOMPARE(f.dialogs.messages.size(), 2);
        QCOMPARE(f.dialogs.messages[0].text,
                 QString::fromUtf8("Store the output as it is now, 3393, as the 75% = 16mA point of unit A107?\n\n"
                                   "Cout75: %1 \u2192 3393").arg(old));
        QCOMPARE(f.dialogs.messages[1].title, QStringLiteral("Settings"));
        QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Information);
        QTest::mouseClick(win.cmdExit, Qt::LeftButton);
        QVERIFY(!win.isVisible());
    }));
    QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
    QCOMPARE(hook.opened, 1);
    f.run(50);

    QCOMPARE(after(f.sim.commandsBesidesPolls(), 2),
             (QList<QByteArray>{"%Q-", "%QS480D", "%QS490D", "%QS4A0D", "%QS4B0D", "%QS410D", "%Q3410D", "?P", "%Q+"}));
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
        // The value is set directly to reach the limits without a long run of clicks.
        win.OutValue = 1050;
        QTest::mouseClick(win.cmdDown, Qt::LeftButton);
        QCOMPARE(win.OutValue, int16_t(1000));
        // A step already at the limit still sends the clamped value again, hence the repeated
        // "%QSE803" and "%QS204E" below.
        QTest::mouseClick(win.cmdDown, Qt::LeftButton); // held, sent again
        win.OutValue = 19950;
        QTest::mouseClick(win.cmdUp, Qt::LeftButton);
        QCOMPARE(win.txtValue->text(), QStringLiteral("20000"));
        QTest::mouseClick(win.cmdUp, Qt::LeftButton);
        // A number typed into the box is never what gets stored, so the box takes none.
        QVERIFY(win.txtValue->isReadOnly());
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect(QString::fromUtf8("Calibration successful\n\nCoutSpan: %1 \u2192 20000").arg(f.sim.model().outputPoint(4)));
        QTest::mouseClick(win.cmdSetOut[4], Qt::LeftButton);
        QTest::mouseClick(win.cmdExit, Qt::LeftButton);
    }));
    QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
    QCOMPARE(hook.opened, 1);
    f.run(50);

    QCOMPARE(after(f.sim.commandsBesidesPolls(), 2), (QList<QByteArray>{"%Q-", "%QSE803", "%QSE803", "%QS204E", "%QS204E",
                                                                       "%Q4204E", "?P", "%Q+"}));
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
        // The second output button opens the feedback window, whose commands use the "%U" prefix.
        QCOMPARE(win.windowTitle(), QStringLiteral("Calibrate Feedback"));
        QCOMPARE(win.lblMilliamps->text(), QString()); // the feedback's scale is not in the block
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect(QStringLiteral("Calibration successful"));
        QTest::mouseClick(win.cmdSetOut[2], Qt::LeftButton);
        QCOMPARE(f.dialogs.messages.size(), 2);
        QVERIFY(f.dialogs.messages[0].text.endsWith("The controller does not report its feedback points, so the one "
                                                    "stored now cannot be shown."));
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

    // Whichever way the window closes, "%Q+" is sent. No "?P" follows the feedback save, because
    // the block holds no feedback points.
    QCOMPARE(after(f.sim.commandsBesidesPolls(), 2), (QList<QByteArray>{"%Q-", "%U2E40C", "%Q+"}));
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
    // The click is booked 60 ms into the "#A" acknowledge wait. The check on clickedAt proves it
    // really fired inside that wait.
    f.clock.callAfter(60, f.w.get(), [&] {
        clickedAt = f.clock.nowMs();
        f.w->cmdCalibOut[0]->click();
    });
    f.dialogs.questionAnswers.enqueue(true);
    const QString spZero = QString::number(f.sim.model().word(sim::block::SPZero));
    const QString raw = QString::number(f.sim.model().rawInput(sim::Input::SetPoint));
    f.dialogs.expect(QString::fromUtf8("Calibration successful\n\nSPZero: %1 \u2192 %2").arg(spZero, raw));
    f.sim.setPhysicsRunning(false);
    QTest::mouseClick(f.w->cmdCalib[0], Qt::LeftButton);
    QCOMPARE(clickedAt - before, 60.0);
    f.run(400);

    // The window must not open during the wait. The hook counts any opening and closes the window
    // if one appears.
    QCOMPARE(hook.opened, 0);
    QCOMPARE(f.sim.commandsBesidesPolls(), (QList<QByteArray>{"?", "?P", "#A", "?P"}));
    QCOMPARE(f.dialogs.messages.size(), 2);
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
    // Exactly one prompt appears, so the code is asked once per click on Setup.
    QCOMPARE(f.dialogs.prompts, QList<QString>{QStringLiteral("Enter Password")});
    QVERIFY(w.FrameSetup->isVisibleTo(&w));
    QVERIFY(!w.FrameConnect->isEnabled());
    QVERIFY(!w.FrameControlPanel->isEnabled());
    QVERIFY(w.cmdSetupSend->isEnabled());

    w.txtSetup->setText(QStringLiteral("C 31"));
    f.dialogs.expect(QStringLiteral("Serial Number Modified"));
    const double before = f.clock.nowMs();
    QTest::mouseClick(w.cmdSetupSend, Qt::LeftButton);
    // A serial-number write waits only for the acknowledgement, because no read-back follows it.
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
    // Closing the panel does not re-read the identity. The label and the session keep the serial
    // number read at connection until the next connect.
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
    // An empty optional stands for a cancelled input dialog.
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
    // Only the connection's "?" was sent, so a refused code sends nothing to the controller.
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
    // The virtual clock has not moved, so no wait was started for the invalid number.
    QCOMPARE(f.clock.nowMs(), before); // refused before anything is sent or awaited
    f.run(50);

    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Invalid Serial Number"));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Edit SN"));
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
    QCOMPARE(f.commands(), QList<QByteArray>{"?"});
    QVERIFY(f.w->FrameSetup->isVisibleTo(f.w.get()));
    // The controller's serial number is unchanged, and the panel stays open for a corrected entry.
    QCOMPARE(f.sim.model().serialNumber(), QByteArray("A107"));
}

// QTEST_MAIN creates the application object that the widgets need.
QTEST_MAIN(TestServiceE2E)
#include "test_service_e2e.moc"
