// Nothing recorded is thrown away without a question: the close box asks, a signal (which
// cannot ask) keeps the recording in the recovery folder and the next start says where, and a
// recording across an outage or with sensor readings says so in its file.
#include "ui/frm_history.h"
#include "ui/frm_step_response.h"
#include "report/record_file.h"
#include "core/settings_keys.h"
#include "support/files.h"
#include "support/main_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>

using namespace trellmar;
using namespace trellmar::test;

Q_DECLARE_METATYPE(trellmar::SaveChoice)

namespace {

const QString Question = QStringLiteral("Save the recording before closing?");

struct Fixture : MainFixture {
    QTemporaryDir dir;

    Fixture()
    {
        QDir(frmMain::recoveryFolder()).removeRecursively();
        sim.setPhysicsRunning(false);
        sim.model().setSetPoint(400);
        sim.model().setPosition(400);
    }
    ~Fixture() { QDir(frmMain::recoveryFolder()).removeRecursively(); }

    // Monitor mode with REC running for `ms`.
    bool recording(int ms)
    {
        if (!start())
            return false;
        w->cmdMonitor->click();
        w->cmdRecord->click();
        run(ms);
        return rec().count() > 0;
    }
    QStringList recovered() const
    {
        return QDir(frmMain::recoveryFolder()).entryList(QDir::Files, QDir::Name);
    }
};

} // namespace

class TestNothingLost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closeBoxAsksAboutARunningRecording_data();
    void closeBoxAsksAboutARunningRecording();
    void closeBoxAsksAboutAnUnsavedRecording();
    void closeBoxAsksAboutAStepTestsSamples();
    void signalKeepsWhatIsNotSaved_data();
    void signalKeepsWhatIsNotSaved();
    void signalDuringTheSaveDialog();
    void signalDuringAQuestion_data();
    void signalDuringAQuestion();
    void fullDataFolderKeepsItElsewhere();
    void nextStartSaysWhereItIs();
    void outageIsAGapInTheRecording();
    void sensorReadingsAreNamed();
    void linesLeftOutAreTold();
};

void TestNothingLost::closeBoxAsksAboutARunningRecording_data()
{
    QTest::addColumn<SaveChoice>("choice");
    QTest::newRow("save") << SaveChoice::Save;
    QTest::newRow("discard") << SaveChoice::Discard;
    QTest::newRow("cancel") << SaveChoice::Cancel;
}

void TestNothingLost::closeBoxAsksAboutARunningRecording()
{
    QFETCH(SaveChoice, choice);
    Fixture f;
    QVERIFY(f.recording(1000));
    f.w->show();
    const QString file = f.dir.filePath(QStringLiteral("rec.txt"));
    f.dialogs.saveChoices.enqueue(choice);
    if (choice == SaveChoice::Save)
        f.dialogs.saveAnswers.enqueue(file);
    const bool closed = f.w->close();
    QCOMPARE(f.dialogs.messages.value(0).text, Question);
    QCOMPARE(closed, choice != SaveChoice::Cancel);
    QCOMPARE(QFile::exists(file), choice == SaveChoice::Save);
    QVERIFY(f.recovered().isEmpty());
    if (choice == SaveChoice::Save) {
        std::vector<RecSample> saved;
        QVERIFY(readRecordFile(file, saved).ok());
        QCOMPARE(int32_t(saved.size()), f.rec().count());
    }
    if (choice == SaveChoice::Cancel) {
        // Nothing changed: the recording goes on.
        QVERIFY(f.w->isVisible());
        QVERIFY(f.w->Trend.Recording);
        const int32_t before = f.rec().count();
        f.run(500);
        QVERIFY(f.rec().count() > before);
    }
}

void TestNothingLost::closeBoxAsksAboutAnUnsavedRecording()
{
    Fixture f;
    QVERIFY(f.recording(1000));
    f.w->show();
    f.dialogs.saveAnswers.enqueue(std::nullopt); // STOP RC's dialog cancelled
    f.w->cmdRecord->click();
    // A save that cannot be made keeps the question open: a cancelled save dialog stays.
    f.dialogs.saveChoices.enqueue(SaveChoice::Save);
    f.dialogs.saveAnswers.enqueue(std::nullopt);
    QVERIFY(!f.w->close());
    QCOMPARE(f.dialogs.messages.last().text, Question);
    QVERIFY(f.w->isVisible());
    // Discarded: nothing asked again, nothing kept.
    f.dialogs.saveChoices.enqueue(SaveChoice::Discard);
    QVERIFY(f.w->close());
    QVERIFY(f.recovered().isEmpty());
}

void TestNothingLost::closeBoxAsksAboutAStepTestsSamples()
{
    Fixture f;
    f.sim.setPhysicsRunning(true);
    QVERIFY(f.start());
    f.w->show();
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    f.w->cmdRemoteControl->click();
    f.w->cmdStepTest->click();
    frmStepResponse &t = *f.w->stepTest;
    t.txtSetPoints->setText(QStringLiteral("40, 50"));
    t.txtHold->setText(QStringLiteral("5"));
    const QString nowhere = f.dir.filePath(QStringLiteral("gone/step.txt"));
    t.txtFile->setText(nowhere);
    t.cmdStart->click();
    f.run(1000);
    // Stopped, and its file cannot be written: the samples are kept, unsaved.
    f.dialogs.expect(QStringLiteral("The record file could not be written:\n%1\n%2")
                         .arg(nowhere, QString::fromLocal8Bit(std::strerror(ENOENT))));
    f.dialogs.saveAnswers.enqueue(std::nullopt);
    t.cmdStop->click();
    QVERIFY(t.unsaved());

    const QString kept = f.dir.filePath(QStringLiteral("kept.txt"));
    f.dialogs.saveChoices.enqueue(SaveChoice::Save);
    f.dialogs.saveAnswers.enqueue(kept);
    QVERIFY(f.w->close());
    QCOMPARE(f.dialogs.messages.last().text, Question);
    QCOMPARE(f.dialogs.messages.last().title, QStringLiteral("Step Test"));
    std::vector<RecSample> saved;
    QVERIFY(readRecordFile(kept, saved).ok());
    QCOMPARE(saved.size(), t.recording().samples.size());
    QCOMPARE(f.commands().last(), QByteArray("%C1")); // handed back on the way out
}

void TestNothingLost::signalKeepsWhatIsNotSaved_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("running"); // REC still running, or stopped with its dialog cancelled
    QTest::newRow("SIGTERM, running") << SIGTERM << true;
    QTest::newRow("SIGHUP, running") << SIGHUP << true;
    QTest::newRow("SIGINT, stopped unsaved") << SIGINT << false;
}

void TestNothingLost::signalKeepsWhatIsNotSaved()
{
    QFETCH(int, signal);
    QFETCH(bool, running);
    Fixture f;
    QVERIFY(f.start());
    f.w->show();
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    f.w->cmdRemoteControl->click();
    f.w->cmdRecord->click(); // Read values on for the recording
    f.run(1500);
    if (!running) {
        f.dialogs.saveAnswers.enqueue(std::nullopt);
        f.w->cmdRecord->click();
    }
    const int32_t count = f.rec().count();
    QVERIFY(count >= 14);
    bool keptBeforeHandBack = true;
    QObject::connect(&f.sim, &SimController::commandReceived, &f.sim, [&](const QByteArray &c) {
        if (c == "%C1")
            keptBeforeHandBack = !f.recovered().isEmpty();
    });

    f.w->quitOnSignal(signal);
    QVERIFY(!f.w->isVisible());
    QCOMPARE(f.commands().last(), QByteArray("%C1"));
    QVERIFY2(!keptBeforeHandBack, "control is handed back first");
    const QStringList files = f.recovered();
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].contains(QStringLiteral("-A107-REC")), qPrintable(files[0]));
    std::vector<RecSample> samples;
    RecordInfo info;
    QVERIFY(readRecordFile(QDir(frmMain::recoveryFolder()).filePath(files[0]), samples, &info).ok());
    QCOMPARE(int32_t(samples.size()), count);
    QCOMPARE(info.origin, QStringLiteral("REC"));
    QCOMPARE(info.serial, QStringLiteral("A107"));
    QVERIFY(f.dialogs.messages.size() == 1); // nothing was asked
}

void TestNothingLost::signalDuringTheSaveDialog()
{
    Fixture f;
    QVERIFY(f.recording(800));
    f.w->show();
    // SIGTERM while STOP RC's save dialog is open: the dialog goes, the recording is kept.
    f.dialogs.onSaveDialog = [&] { f.w->quitOnSignal(SIGTERM); };
    f.dialogs.saveAnswers.enqueue(std::nullopt);
    f.w->cmdRecord->click();
    QVERIFY(!f.w->isVisible());
    QCOMPARE(f.recovered().size(), 1);
}

void TestNothingLost::signalDuringAQuestion_data()
{
    QTest::addColumn<QString>("question");
    QTest::newRow("save before closing?") << "close";
    QTest::newRow("a message") << "message";
    QTest::newRow("the step test's: open in the report?") << "report";
}

// A signal while a question is open, whatever the question: the recording is kept, control is
// handed back, and the answer the closed question gives decides nothing.
void TestNothingLost::signalDuringAQuestion()
{
    QFETCH(QString, question);
    Fixture f;
    QVERIFY(f.start());
    f.w->show();
    f.sim.setPhysicsRunning(true);
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    f.w->cmdRemoteControl->click();
    f.w->cmdRecord->click();
    f.run(1000);
    bool fired = false;
    int saveCallsAtSignal = -1;
    bool keptAtSignal = false;
    f.dialogs.onMessage = [&](const Shown &shown) {
        const bool asked = question == u"close" ? shown.text == Question
            : question == u"message"            ? shown.icon != MsgIcon::Question
                                                : shown.text.contains(QStringLiteral("Open it in the report"));
        if (!asked || fired)
            return;
        fired = true;
        saveCallsAtSignal = f.dialogs.saveCalls;
        f.w->quitOnSignal(SIGTERM);
        // Kept by the signal itself, before the question could return: the program may end here.
        keptAtSignal = f.recovered().size() == 1 && !f.sim.model().remote();
    };
    if (question == u"close") {
        f.dialogs.saveChoices.enqueue(SaveChoice::Save); // the closed box's answer: not acted on
        f.w->close();
    } else if (question == u"message") {
        // STOP RC to a place that cannot take the file: the box that says so is open.
        f.dialogs.saveAnswers.enqueue(f.dir.path());
        f.dialogs.expect(QStringLiteral("The record file could not be written:\n%1\nit is a folder").arg(f.dir.path()));
        f.w->cmdRecord->click();
    } else {
        f.w->cmdStepTest->click();
        f.w->stepTest->txtSetPoints->setText(QStringLiteral("40, 50"));
        f.w->stepTest->txtHold->setText(QStringLiteral("2"));
        f.w->stepTest->txtFile->setText(f.dir.filePath(QStringLiteral("step.txt")));
        f.dialogs.questionAnswers.enqueue(true);
        f.w->stepTest->cmdStart->click();
        QVERIFY(f.runUntil([&] { return fired; }, 10000));
    }
    QVERIFY(fired);
    QVERIFY(keptAtSignal);
    QVERIFY(!f.w->isVisible());
    QCOMPARE(f.dialogs.saveCalls, saveCallsAtSignal); // no save dialog after the signal
    QVERIFY(!f.sim.model().remote());
    const QStringList kept = f.recovered();
    QCOMPARE(kept.size(), 1);
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(QDir(frmMain::recoveryFolder()).filePath(kept.first()), samples).ok());
    QCOMPARE(int(samples.size()), f.rec().count());
}

// The data folder cannot take the recording: it goes where record files were last saved, and
// failing that to the temporary folder; the next start says where.
void TestNothingLost::fullDataFolderKeepsItElsewhere()
{
    Fixture f;
    QTemporaryDir elsewhere, temp;
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    auto restore = qScopeGuard([&] { qputenv("TMPDIR", tmpBefore); });
    // Where record files were last saved, by a save of this run.
    QVERIFY(f.recording(500));
    f.dialogs.saveAnswers.enqueue(elsewhere.filePath(QStringLiteral("earlier.txt")));
    f.w->cmdRecord->click();
    f.w->cmdRecord->click();
    f.run(500);
    // A file where the recovery folder would be: it cannot be made.
    QDir(frmMain::recoveryFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(QFileInfo(frmMain::recoveryFolder()).absolutePath()));
    QVERIFY(writeBytes(frmMain::recoveryFolder(), "not a folder"));
    auto unblock = qScopeGuard([] { QFile::remove(frmMain::recoveryFolder()); });
    f.w->quitOnSignal(SIGTERM);
    const QStringList there = QDir(elsewhere.path()).entryList({QStringLiteral("*-A107-REC.txt")}, QDir::Files);
    QCOMPARE(there.size(), 1);
    const QStringList announced = recovery::takeAnnouncements();
    QCOMPARE(announced, QStringList{QDir(elsewhere.path()).filePath(there.first())});

    // The last folder gone too: the temporary folder takes it.
    Fixture g;
    QVERIFY(g.recording(500));
    QSettings().setValue(QLatin1String(settings::RecordFolder), elsewhere.filePath(QStringLiteral("gone/deeper")));
    QVERIFY(writeBytes(elsewhere.filePath(QStringLiteral("gone")), "a file, not a folder"));
    QVERIFY(writeBytes(frmMain::recoveryFolder(), "not a folder"));
    g.w->quitOnSignal(SIGTERM);
    QCOMPARE(QDir(temp.path()).entryList({QStringLiteral("*-A107-REC.txt")}, QDir::Files).size(), 1);
    QCOMPARE(recovery::takeAnnouncements().size(), 1);
}

void TestNothingLost::nextStartSaysWhereItIs()
{
    QString kept;
    {
        Fixture f;
        QVERIFY(f.recording(500));
        f.w->quitOnSignal(SIGTERM);
        QCOMPARE(f.recovered().size(), 1);
        kept = QDir(frmMain::recoveryFolder()).filePath(f.recovered().first());
        // The next start, in the same settings.
        ScriptedDialogs d2;
        ControllerSession againSession(f.clock, f.line, PortTable::fromDevices({}));
        frmMain again(againSession, d2);
        d2.expect(QStringLiteral("When Trellmar last ended, a recording had not been saved. It was kept in:\n%1\n\n"
                                 "Report opens it.")
                      .arg(kept));
        again.announceRecoveredRecordings();
        QCOMPARE(d2.messages.size(), 1);
        QCOMPARE(d2.messages[0].title, QStringLiteral("Recovered Recordings"));
        // Said once.
        again.announceRecoveredRecordings();
        QCOMPARE(d2.messages.size(), 1);
        // The report opens it.
        RecordReadResult r;
        Recording read;
        QVERIFY(LoadRecording(kept, read, &r));
        QCOMPARE(read.count(), f.rec().count());
    }
}

void TestNothingLost::outageIsAGapInTheRecording()
{
    Fixture f;
    QVERIFY(f.recording(1000));
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.w->lblConnect->text() == u"Connection Lost"; }, 500));
    const double lostAt = f.clock.nowMs();
    f.run(3000);
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return f.w->lblConnect->text() == u"Connected"; }, LinkSession::ReconnectMs + 500));
    const int32_t before = f.rec().count();
    f.run(1000);
    QVERIFY(f.rec().count() > before);
    QCOMPARE(f.rec().info.gaps.size(), size_t(1));
    const RecordGap gap = f.rec().info.gaps.front();
    QCOMPARE(gap.before, before);
    // The outage, to the sampling interval: from the last sample before it to the first after.
    QVERIFY2(gap.seconds >= 3.0 && gap.seconds <= (f.clock.nowMs() - lostAt) / 1000.0,
             qPrintable(QString::number(gap.seconds)));

    const QString file = f.dir.filePath(QStringLiteral("gap.txt"));
    f.dialogs.saveAnswers.enqueue(file);
    f.w->cmdRecord->click();
    std::vector<RecSample> samples;
    RecordInfo info;
    QVERIFY(readRecordFile(file, samples, &info).ok());
    QCOMPARE(info.gaps.size(), size_t(1));
    QCOMPARE(info.gaps.front().before, gap.before);
}

void TestNothingLost::sensorReadingsAreNamed()
{
    Fixture f;
    QVERIFY(f.recording(500));
    f.sim.model().setInputState(sim::Input::Position, sim::InputState::Open);
    f.run(300);
    f.sim.model().setInputState(sim::Input::Position, sim::InputState::Normal);
    f.run(300);
    const auto &sensor = f.rec().info.sensorSamples;
    QVERIFY(sensor.size() >= 2);
    QCOMPARE(int32_t(sensor.size()), f.rec().sensorCount());
    for (int32_t i : sensor)
        QCOMPARE(f.rec().samples[size_t(i)].PV, 0.0f);
    QVERIFY(f.rec().samples[size_t(sensor.back() + 1)].PV > 0.0f);
}

void TestNothingLost::linesLeftOutAreTold()
{
    Fixture f;
    QVERIFY(f.start());
    const QString file = f.dir.filePath(QStringLiteral("more.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("2\r\n10,10\r\n20,20\r\n30,30\r\n40,40\r\n");
    out.close();
    f.dialogs.expect(QStringLiteral("The file holds 2 more lines after its 2 announced samples; they were not read.\n")
                     + file);
    f.w->openReport(file);
    QVERIFY(f.w->history && f.w->history->isVisible());
    QCOMPARE(f.w->history->recording.count(), 2);
    QCOMPARE(f.w->history->recording.file, file);
}

QTEST_MAIN(TestNothingLost)
#include "test_nothing_lost.moc"
