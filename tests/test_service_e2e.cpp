// Calibrate mode, input and output calibration and serial-number setup, clicked through the
// main window against the simulated controller.
#include "service/frm_cal_out.h"
#include "support/main_fixture.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace trellmar;
using namespace trellmar::test;

namespace {

// A controller that answers from a script: each command line maps to the replies it gets.
// Needed where the simulator would never answer "OK" and "FAIL" to one command.
class ScriptedController : public QObject {
public:
    QHash<QByteArray, QByteArray> replies;
    QList<QByteArray> received;

    ~ScriptedController() override
    {
        delete m_notifier;
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    bool start()
    {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            return false;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        path = QString::fromLocal8Bit(name);
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readCommands(); });
        return true;
    }

    QString path;

    void send(const QByteArray &bytes) { (void)!::write(m_master, bytes.constData(), bytes.size()); }

private:
    void readCommands()
    {
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            return;
        m_input.append(buf, n);
        int cr;
        while ((cr = m_input.indexOf('\r')) >= 0) {
            const QByteArray line = m_input.left(cr);
            m_input.remove(0, cr + 1);
            received << line;
            const QByteArray reply = replies.value(line);
            if (!reply.isEmpty())
                QTimer::singleShot(3, this, [this, reply] { send(reply); });
        }
    }

    int m_master = -1;
    int m_slave = -1; // kept open so the master never reads EIO while the port is closed
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_input;
};

const QByteArray Identity = "@V213EH401200A107\r";

QList<QByteArray> messageTexts(const ScriptedDialogs &d)
{
    QList<QByteArray> out;
    for (const Shown &s : d.messages)
        out << s.text.toLatin1();
    return out;
}

QList<QByteArray> after(QList<QByteArray> all, int skip) { return all.mid(skip); }

// Runs `drive` on the output-calibration window as soon as it is open; whatever happens,
// the window is closed afterwards so a failed check cannot leave the test waiting.
void whenCalOutOpens(frmMain &w, std::function<void(frmCalOut &)> drive)
{
    QTimer::singleShot(0, &w, [&w, drive] {
        QPointer<frmCalOut> win = w.findChild<frmCalOut *>();
        auto closer = qScopeGuard([&] { if (win) win->close(); });
        QVERIFY(win);
        QVERIFY(win->isModal());
        drive(*win);
    });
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
    void silentControllerGivesNoMessage();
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

    f.pump(150);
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
    QTest::mouseClick(f.w->cmdCalib[index], Qt::LeftButton);

    QCOMPARE(f.m.TxCommand, command + '\r');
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

    ScriptedController controller;
    QVERIFY(controller.start());
    controller.replies["?"] = Identity;
    controller.replies[command] = "OK\r";
    MainFixture f;
    QVERIFY(f.start({controller.path}));
    QCOMPARE(f.w->cm.portNumber(), 1);
    // "FAIL" follows once "OK" has been taken in: sent together, the two would arrive as
    // one reply.
    QTimer follow;
    follow.setInterval(2);
    bool failSent = false;
    connect(&follow, &QTimer::timeout, &follow, [&] {
        if (f.m.AckOK && !failSent) {
            controller.send("FAIL\r");
            failSent = true;
        }
    });
    follow.start();

    if (what == u"sn") {
        f.dialogs.inputAnswers.enqueue(QStringLiteral("1862"));
        QTest::mouseClick(f.w->cmdSetup, Qt::LeftButton);
        QTest::mouseClick(f.w->cmdSetupSend, Qt::LeftButton);
    } else {
        QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
        if (what == u"calib") {
            QTest::mouseClick(f.w->cmdCalib[2], Qt::LeftButton);
        } else {
            whenCalOutOpens(*f.w, [](frmCalOut &win) { QTest::mouseClick(win.cmdSetOut[1], Qt::LeftButton); });
            QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
        }
    }
    QVERIFY(controller.received.contains(command));
    QVERIFY(failSent);
    QCOMPARE(messageTexts(f.dialogs), expected);
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
    QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Exclamation);
}

void TestServiceE2E::silentControllerGivesNoMessage()
{
    MainFixture f;
    QVERIFY(f.start());
    f.sim.setSilent(true);

    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    QTest::mouseClick(f.w->cmdCalib[1], Qt::LeftButton);
    whenCalOutOpens(*f.w, [](frmCalOut &win) { QTest::mouseClick(win.cmdSetOut[0], Qt::LeftButton); });
    QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    f.dialogs.inputAnswers.enqueue(QStringLiteral("1862"));
    QTest::mouseClick(f.w->cmdSetup, Qt::LeftButton);
    QTest::mouseClick(f.w->cmdSetupSend, Qt::LeftButton);

    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "#B", "%Q-", "%Q0E40C", "%Q+", "*SNB001"}));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestServiceE2E::outputCalibrationStepsAndSave()
{
    MainFixture f;
    QVERIFY(f.start());
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);

    whenCalOutOpens(*f.w, [&f](frmCalOut &win) {
        QCOMPARE(win.windowTitle(), QStringLiteral("Calibrate Output"));
        QCOMPARE(win.txtValue->text(), QStringLiteral("3300"));
        QVERIFY(win.optCoarse->isChecked());
        f.pump(30);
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
        f.pump(50);
        QCOMPARE(f.sim.model().outputTrim(), 3393);

        QTest::mouseClick(win.cmdSetOut[3], Qt::LeftButton);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Calibration successful"));
        QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Settings"));
        QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
        QTest::mouseClick(win.cmdExit, Qt::LeftButton);
    });
    QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
    f.pump(50);

    QCOMPARE(f.m.CalFeedback, 0);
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

    whenCalOutOpens(*f.w, [&f](frmCalOut &win) {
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
        QTest::mouseClick(win.cmdSetOut[4], Qt::LeftButton);
        QTest::mouseClick(win.cmdExit, Qt::LeftButton);
    });
    QTest::mouseClick(f.w->cmdCalibOut[0], Qt::LeftButton);
    f.pump(50);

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

    whenCalOutOpens(*f.w, [&f, how](frmCalOut &win) {
        QCOMPARE(win.windowTitle(), QStringLiteral("Calibrate Feedback"));
        QTest::mouseClick(win.cmdSetOut[2], Qt::LeftButton);
        QCOMPARE(f.dialogs.messages.size(), 1);
        if (how == u"exit")
            QTest::mouseClick(win.cmdExit, Qt::LeftButton);
        else if (how == u"closebox")
            win.close(); // what the window manager's close box does
        else
            QTest::keyClick(&win, Qt::Key_Escape);
        QVERIFY(!win.isVisible());
    });
    QTest::mouseClick(f.w->cmdCalibOut[1], Qt::LeftButton);
    f.pump(50);

    QCOMPARE(f.m.CalFeedback, 1);
    QCOMPARE(after(f.commands(), 1), (QList<QByteArray>{"%Q-", "%U2E40C", "%Q+"}));
    QCOMPARE(f.sim.model().feedbackPoint(2), 3300);
    QVERIFY(!f.sim.model().outputCalibrating());
}

void TestServiceE2E::outputCalibrationNotOpenedDuringAnotherWait()
{
    MainFixture f;
    QVERIFY(f.start());
    QTest::mouseClick(f.w->cmdCalibrate, Qt::LeftButton);
    bool opened = false;
    // Clicked while "#A" waits for its answer: a window opened there would have every save
    // refused until it closed. Should it open anyway, close it so the test ends.
    QTimer::singleShot(60, f.w.get(), [&] {
        QTimer::singleShot(300, f.w.get(), [&] {
            if (auto *win = f.w->findChild<frmCalOut *>()) {
                opened = true;
                win->close();
            }
        });
        f.w->cmdCalibOut[0]->click();
    });
    QTest::mouseClick(f.w->cmdCalib[0], Qt::LeftButton);
    f.pump(400);

    QVERIFY(!opened);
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
    QTest::mouseClick(w.cmdSetupSend, Qt::LeftButton);
    QCOMPARE(f.m.TxCommand, QByteArray("*SNC 31\r"));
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
    f.pump(300);
    QCOMPARE(w.lblSerial->text(), identity);
    QCOMPARE(f.m.SerialNo, QStringLiteral("A107"));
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
    f.pump(50);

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
    QTest::mouseClick(f.w->cmdSetupSend, Qt::LeftButton);
    f.pump(50);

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
