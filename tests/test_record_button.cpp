// Commissioning Record… in the main window, over the in-memory line in virtual time: the
// dialog remembers who and where, the parameters as the program first read them are the ones
// as found, the PDF and its copies are written, and a unit that is not connected is refused.
#include "core/settings_keys.h"
#include "params/parameter_block.h"
#include "print/record_writer.h"
#include "support/files.h"
#include "support/main_fixture.h"
#include "support/when_shown.h"
#include "ui/frm_record.h"

#include <QProcess>
#include <QSignalSpy>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace trellmar;
using namespace trellmar::test;

// Checks the Commissioning Record button of the main window against the simulated controller, each
// test on a fresh MainFixture in virtual time. A WhenShown hook, set up before the click, receives
// the frmRecord dialog and either fills it and writes or cancels it. The scripted dialogs answer
// the save prompt from saveAnswers and check each message box against the text given to expect
// beforehand. The record's as-found values are whatever the session first read, and its as-left
// values are what the unit holds when the button is pressed.
class TestRecordButton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordFromTheWindow();
    void refusedWhileScanning();
    void offersTheStepTestAndTheSignature();
};

void TestRecordButton::recordFromTheWindow()
{
    MainFixture f;
    QVERIFY(f.start());
    QTemporaryDir dir;
    // The program reads the unit (as found), then a setting is changed.
    const ParameterExchange::Read found = f.session->readParameters();
    QVERIFY(found.ok());
    ParameterSet changed = found.set;
    // The change makes as-found and as-left differ, so the PDF row must read CHANGED; a found 20,
    // for instance, is left at 27.
    changed.PulseDelay = int16_t(found.set.PulseDelay + 7);
    QVERIFY(f.session->writeParameters(changed, ParameterExchange::Kind::Modify, found.unit).verified());

    const QString pdf = dir.filePath(QStringLiteral("FV-101.pdf"));
    const QString folder = dir.filePath(QStringLiteral("FV-101.files"));
    int shown = 0;
    // The hook must exist before the click, since the dialog runs inside it; shown counts how
    // often the dialog opened.
    auto hook = std::make_unique<WhenShown<frmRecord>>([&](frmRecord &d) {
        ++shown;
        // Nothing remembered yet; the program's own first reading stands for as found.
        QVERIFY(d.txtTag->text().isEmpty());
        QVERIFY(!d.txtAsFound->isEnabled());
        d.txtTag->setText(QStringLiteral("FV-101"));
        d.txtSite->setText(QStringLiteral("North plant"));
        d.txtTechnician->setText(QStringLiteral("A. Tech"));
        d.cmdWrite->click();
    });
    // Queued before the click so the save prompt answers with this path; the expected message
    // names the PDF and the folder of the two copied files.
    f.dialogs.saveAnswers.enqueue(pdf);
    f.dialogs.expect(QStringLiteral("NO VERDICT: Nothing was measured for this record: no figure could be judged.\n\n"
                                    "The record is in %1; copies of the 2 files it was made from are in %2.")
                         .arg(pdf, folder));
    auto *button = f.w->findChild<QPushButton *>(QStringLiteral("cmdCommissioning"));
    QVERIFY(button && button->isEnabled());
    button->click();
    QCOMPARE(shown, 1);
    // Ends the first hook, so the dialog opened after the restart is handled only by again.
    hook.reset();
    QVERIFY(QFile::exists(pdf));
    QVERIFY(readBytes(QDir(folder).filePath(QStringLiteral("A107-as-found.txt")))
                .contains(QStringLiteral("'PulseDelay': '%1'").arg(found.set.PulseDelay).toLatin1()));
    QVERIFY(readBytes(QDir(folder).filePath(QStringLiteral("A107-as-left.txt")))
                .contains(QStringLiteral("'PulseDelay': '%1'").arg(changed.PulseDelay).toLatin1()));
    QCOMPARE(QSettings().value(QLatin1String(settings::RecordTechnician)).toString(), QStringLiteral("A. Tech"));
    // The text check of the PDF runs only where pdftotext is installed; otherwise the test relies
    // on the file and copy checks above.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // The whitespace runs in the pattern absorb the column spacing that -layout produces.
        QVERIFY2(QRegularExpression(QStringLiteral("Pulse Delay\\s+%1\\s+%2\\s+CHANGED")
                                        .arg(found.set.PulseDelay)
                                        .arg(changed.PulseDelay))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Technician: A. Tech")));
    }

    // A new start of the program offers who and where again.
    QVERIFY(f.startOn({f.sim.device()}));
    WhenShown<frmRecord> again([](frmRecord &d) {
        QCOMPARE(d.txtTag->text(), QStringLiteral("FV-101"));
        QCOMPARE(d.txtSite->text(), QStringLiteral("North plant"));
        d.cmdCancel->click();
    });
    f.w->findChild<QPushButton *>(QStringLiteral("cmdCommissioning"))->click();
    QCOMPARE(again.opened, 1);
}

void TestRecordButton::refusedWhileScanning()
{
    MainFixture f;
    QVERIFY(f.start());
    // Run starts a scan, and run(500) lets it go on; clearing the received list leaves only what
    // the button itself might send.
    f.w->cmdRun->click();
    f.run(500);
    f.sim.clearReceived();
    f.dialogs.expect(QStringLiteral("Stop Scan, Monitor, Remote Control, Calibrate or Setup first: the record reads "
                                    "the parameters with nothing else going on."));
    f.w->findChild<QPushButton *>(QStringLiteral("cmdCommissioning"))->click();
    // The refusal must come before any parameter read goes out.
    QVERIFY(!f.commands().contains("?P"));
}

// A step test, then a signature on the same unit: the record offers both files, not only the
// last run's.
void TestRecordButton::offersTheStepTestAndTheSignature()
{
    MainFixture f;
    // With physics running the piston actually moves, so the step test and the ramp can finish.
    f.sim.setPhysicsRunning(true);
    QVERIFY(f.start());
    QTemporaryDir dir;
    const QString step = dir.filePath(QStringLiteral("step.txt"));
    const QString ramp = dir.filePath(QStringLiteral("ramp.txt"));
    // Both procedures run under remote control with the set-point stream going.
    QVERIFY(f.session->startRemoteControl().ack.ok);
    f.session->remote.startStream();
    QSignalSpy ended(&f.session->procedure, &ProcedureEngine::ended);
    QVERIFY(f.session->stepTest.start(StepTestPlan{{300, 400}, 3}, step));
    // Waits in virtual time for the step test to end, before the ramp starts on the same unit.
    QVERIFY(f.runUntil([&] { return ended.count() == 1; }, 30000));
    QVERIFY(f.session->signature.startRamp(SignatureRampPlan{300, 500, 5.0}, ramp));
    QVERIFY(f.runUntil([&] { return ended.count() == 2; }, 120000));
    // The second argument of each ended signal must be true for both runs.
    QVERIFY(ended.at(0).at(1).toBool() && ended.at(1).at(1).toBool());
    f.session->stopRemoteControl();

    QString offeredStep, offeredSignature;
    WhenShown<frmRecord> hook([&](frmRecord &d) {
        offeredStep = d.txtStepTest->text();
        offeredSignature = d.txtSignature->text();
        d.cmdCancel->click();
    });
    f.w->findChild<QPushButton *>(QStringLiteral("cmdCommissioning"))->click();
    QCOMPARE(hook.opened, 1);
    QCOMPARE(offeredStep, step);
    QCOMPARE(offeredSignature, ramp);
}

QTEST_MAIN(TestRecordButton)
#include "test_record_button.moc"
