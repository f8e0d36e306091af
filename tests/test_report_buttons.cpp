// REC / STOP RC, PAUSE / RESUME, the blinking REC label, the save after a stop and the
// Report button, on a main window without a controller. The window is not loaded: loaded
// without a controller it would be Not found, with the Report button disabled.
#include "app/frm_main.h"
#include "core/clock.h"
#include "link/memory_transport.h"
#include "link/reply_decoder.h"
#include "ui/cursor_line.h"
#include "ui/frm_history.h"
#include "report/record_file.h"
#include "support/files.h"
#include "support/scripted_dialogs.h"
#include "support/when_shown.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace trellmar;
using namespace trellmar::test;

namespace {

// A reading field as the controller sends it: five characters, a sentinel as "-0300".
QByteArray field(int tenths)
{
    // A negative value spends one of the five characters on its sign. -300 gives '-' then "0300",
    // so "-0300", while 453 gives "00453"; rightJustified pads but does not cut, so a value
    // outside -9999..99999 would come out longer than five.
    if (tenths < 0)
        return '-' + QByteArray::number(-tenths).rightJustified(4, '0');
    return QByteArray::number(tenths).rightJustified(5, '0');
}

// The members are built in the order written: session needs clock and line, and the window needs
// session and dialogs. They are destroyed in reverse, so the window goes before the session it
// holds.
struct Main {
    VirtualClock clock;
    MemoryTransport line;
    ScriptedDialogs dialogs;
    // An empty device list leaves no port to find. Every reply in these tests is handed in through
    // reply() rather than read from line.
    ControllerSession session{clock, line, PortTable::fromDevices({})};
    // Form_Load is never called on this window, so its buttons keep the state they had at
    // construction.
    std::unique_ptr<frmMain> w = std::make_unique<frmMain>(session, dialogs);

    // One live-readings reply, as the session hands it on: to the readings, then the window.
    void reply(int spTenths, int pvTenths)
    {
        // reply(453, 449) builds "C00453,00449,00000,00\r", which the tests then find recorded as
        // SP 45.3 and PV 44.9.
        const Reply r = decodeReply("C" + field(spTenths) + "," + field(pvTenths) + ",00000,00\r");
        session.poller.take(r);
        w->cm_OnComm(r);
    }
    void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    // What REC collects, held by the session's recorder; it is a separate object from the report
    // window's recording.
    const Recording &rec() const { return session.recorder.recording(); }
    // Only valid while a report window exists: w->history is dereferenced without a check.
    const Recording &report() const { return w->history->recording; }
};

// A record file's samples, without the trailer that follows them.
QByteArray samplesPart(const QString &path)
{
    // The trailer's marker is searched with its CRLF. If it is absent, indexOf gives -1 and
    // left(-1) returns the whole file.
    const QByteArray b = readBytes(path);
    return b.left(b.indexOf("# trellmar record\r\n"));
}

} // namespace

// Each test builds its own Main, so no window, recording or queued dialog answer carries over from
// one test to the next.
class TestReportButtons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordStartsAndStops();
    void stopSavesTheRecording();
    void stopRightAfterStartSavesAnEmptyRecording();
    void cancelledSaveWritesNothing();
    void failedSaveIsToldAndOfferedAgain_data();
    void failedSaveIsToldAndOfferedAgain();
    void secondRecordingStartsFromZero();
    void pauseFreezesRecording();
    void pauseSurvivesAStop();
    void recLabelBlinksOnlyWhileRecording();
    void fullBufferKeepsTheFirstSamples();
    void invalidSamplesAreCountedOnTheLabel();
    void saveAfterACancelledDialogFromTheContextMenu();

    void reportOpensTheWindow();
    void reportCancelledOrRefusedOpensNothing_data();
    void reportCancelledOrRefusedOpensNothing();
    void reportWhileOpenRedrawsTheOpenWindow();
    void refusedFileLeavesTheOpenWindowAlone();
    void closedWindowLoadsAgain();
    void reportWindowGoesWithTheMainWindow();

private:
    // One directory for the whole run; each test uses its own file name in it. Tests that check a
    // directory stays empty make their own.
    QTemporaryDir m_dir;
};

void TestReportButtons::recordStartsAndStops()
{
    Main t;
    QCOMPARE(t.w->cmdRecord->text(), QStringLiteral("REC"));
    QVERIFY(t.w->lblHistory->isHidden());
    t.click(t.w->cmdRecord);
    QCOMPARE(t.w->cmdRecord->text(), QStringLiteral("STOP RC"));
    QVERIFY(t.w->Trend.Recording);
    QVERIFY(!t.w->lblHistory->isHidden());
    QCOMPARE(t.rec().count(), 0);
    QCOMPARE(t.dialogs.saveCalls, 0);
    QVERIFY(t.dialogs.messages.isEmpty());

    t.reply(453, 449);
    t.reply(453, 450);
    QCOMPARE(t.rec().count(), 2);
    // Each sample counts 0.1 s, so two samples read "00:00.2".
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:00.2"));

    // STOP RC asks where to save; this queued answer plays a cancelled dialog.
    t.dialogs.saveAnswers.enqueue(std::nullopt);
    t.click(t.w->cmdRecord);
    QCOMPARE(t.w->cmdRecord->text(), QStringLiteral("REC"));
    QVERIFY(!t.w->Trend.Recording);
    QVERIFY(t.w->lblHistory->isHidden());
    QCOMPARE(t.dialogs.saveCalls, 1);
    // A reply after the stop is not recorded.
    t.reply(100, 100);
    QCOMPARE(t.rec().count(), 2);
}

void TestReportButtons::stopSavesTheRecording()
{
    Main t;
    const QString path = m_dir.filePath(QStringLiteral("three.txt"));
    t.dialogs.saveAnswers.enqueue(path);
    t.click(t.w->cmdRecord);
    t.reply(453, 449);
    t.reply(453, 450);
    t.reply(-300, 0); // a sentinel records as 0
    QCOMPARE(t.w->Live.SPText, QStringLiteral("OPEN"));
    t.click(t.w->cmdRecord);
    // The file is the count line, then "SP,PV" per sample with CRLF. 45.0 is written "45", and the
    // sentinel sample is "0,0".
    QCOMPARE(samplesPart(path), QByteArray("3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n"));
    QVERIFY(t.dialogs.messages.isEmpty());
    // The chosen path is remembered in the dialog's FileName.
    QCOMPARE(t.w->cdia.FileName, path);
}

void TestReportButtons::stopRightAfterStartSavesAnEmptyRecording()
{
    Main t;
    const QString path = m_dir.filePath(QStringLiteral("empty.txt"));
    t.dialogs.saveAnswers.enqueue(path);
    t.click(t.w->cmdRecord);
    t.click(t.w->cmdRecord);
    // With no sample in between, only the count line "0" is written.
    QCOMPARE(samplesPart(path), QByteArray("0\r\n"));
}

void TestReportButtons::cancelledSaveWritesNothing()
{
    QTemporaryDir dir;
    Main t;
    // A name chosen earlier is not reused by a cancelled dialog.
    const QString earlier = dir.filePath(QStringLiteral("earlier.txt"));
    // A name left in the dialog from before must not be written when the dialog is cancelled.
    t.w->cdia.FileName = earlier;
    t.click(t.w->cmdRecord);
    t.reply(500, 500);
    t.dialogs.saveAnswers.enqueue(std::nullopt);
    t.click(t.w->cmdRecord);
    QCOMPARE(t.dialogs.saveCalls, 1);
    QVERIFY(t.dialogs.messages.isEmpty());
    QVERIFY(!QFile::exists(earlier));
    // Nothing at all was written into the fresh directory.
    QVERIFY(QDir(dir.path()).isEmpty());
    // The samples stay until the next REC.
    QCOMPARE(t.rec().count(), 1);
    QCOMPARE(t.rec().samples[0].SP, 50.0f);
}

void TestReportButtons::failedSaveIsToldAndOfferedAgain_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("thenSave");
    QTest::newRow("fails once, then saved") << 1 << true;
    QTest::newRow("fails twice, then saved") << 2 << true;
    QTest::newRow("fails once, then cancelled") << 1 << false;
}

void TestReportButtons::failedSaveIsToldAndOfferedAgain()
{
    QFETCH(int, failures);
    QFETCH(bool, thenSave);
    QTemporaryDir dir;
    Main t;
    // The folder does not exist, so opening the file fails with ENOENT.
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/rec.txt"));
    const QString good = dir.filePath(QStringLiteral("rec.txt"));
    // The reason is the system's own.
    const QString told = QStringLiteral("The record file could not be written:\n%1\n%2")
                             .arg(bad, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Each failure uses one queued path and one expected message. A final answer after them either
    // saves or cancels.
    for (int i = 0; i < failures; ++i) {
        t.dialogs.saveAnswers.enqueue(bad);
        t.dialogs.expect(told);
    }
    t.dialogs.saveAnswers.enqueue(thenSave ? std::optional<QString>(good) : std::nullopt);

    t.click(t.w->cmdRecord);
    t.reply(123, 456);
    t.click(t.w->cmdRecord);

    // One dialog per failure plus the last one: two failures give three dialogs.
    QCOMPARE(t.dialogs.saveCalls, failures + 1);
    QCOMPARE(t.dialogs.messages.size(), failures);
    for (const Shown &s : t.dialogs.messages) {
        QCOMPARE(s.icon, MsgIcon::Exclamation);
        QVERIFY(s.text.contains(QStringLiteral("could not be written")));
        QVERIFY(s.text.contains(bad));
    }
    QCOMPARE(QFile::exists(good), thenSave);
    if (thenSave)
        QCOMPARE(samplesPart(good), QByteArray("1\r\n12.3,45.6\r\n"));
    // The samples are kept whether or not they were saved.
    QCOMPARE(t.rec().count(), 1);
    QCOMPARE(t.w->cmdRecord->text(), QStringLiteral("REC"));
    QVERIFY(!t.w->Trend.Recording);
}

void TestReportButtons::secondRecordingStartsFromZero()
{
    Main t;
    t.click(t.w->cmdRecord);
    // 500 samples at 0.1 s each make 50.0 s. SP runs 0, 0.1, … 49.9.
    for (int i = 0; i < 500; ++i)
        t.reply(i % 1000, 0);
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:50.0"));
    t.dialogs.saveAnswers.enqueue(std::nullopt);
    t.click(t.w->cmdRecord);
    // The first click stops with a cancelled save; the second starts a new recording.
    t.click(t.w->cmdRecord);
    // The counter shows the last count until the first new sample arrives.
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:50.0"));
    QCOMPARE(t.rec().count(), 0);
    t.reply(999, 1);
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:00.1"));
    // reply(999, 1) records SP 99.9.
    QCOMPARE(t.rec().samples[0].SP, 99.9f);
}

void TestReportButtons::pauseFreezesRecording()
{
    Main t;
    t.click(t.w->cmdPause);
    QCOMPARE(t.w->cmdPause->text(), QStringLiteral("RESUME"));
    QVERIFY(!t.w->lblPause->isHidden());
    QVERIFY(t.w->Trend.TrendPaused);

    // Started while paused: nothing is recorded until RESUME.
    t.click(t.w->cmdRecord);
    for (int i = 0; i < 10; ++i)
        t.reply(100, 100);
    QCOMPARE(t.rec().count(), 0);

    t.click(t.w->cmdPause);
    QCOMPARE(t.w->cmdPause->text(), QStringLiteral("PAUSE"));
    QVERIFY(t.w->lblPause->isHidden());
    QVERIFY(!t.w->Trend.TrendPaused);
    // The samples at 20.0 and 40.0 fall outside the pause and are kept; 30.0 arrives while paused
    // and is dropped.
    t.reply(200, 100);
    t.click(t.w->cmdPause);
    t.reply(300, 100);
    t.click(t.w->cmdPause);
    t.reply(400, 100);
    QCOMPARE(t.rec().count(), 2);
    QCOMPARE(t.rec().samples[0].SP, 20.0f);
    QCOMPARE(t.rec().samples[1].SP, 40.0f);
}

void TestReportButtons::pauseSurvivesAStop()
{
    Main t;
    t.click(t.w->cmdRecord);
    t.click(t.w->cmdPause);
    t.dialogs.saveAnswers.enqueue(std::nullopt);
    t.click(t.w->cmdRecord);
    QCOMPARE(t.dialogs.saveCalls, 1);
    // The stop does not end the pause: TrendPaused and the RESUME text stay.
    QVERIFY(t.w->Trend.TrendPaused);
    QCOMPARE(t.w->cmdPause->text(), QStringLiteral("RESUME"));
    QVERIFY(!t.w->lblPause->isHidden());
}

void TestReportButtons::recLabelBlinksOnlyWhileRecording()
{
    Main t;
    // The label timer started with the window and the clock has not moved since: each
    // 500 ms run of the clock is exactly one tick.
    QVERIFY(t.w->tmrRecLabel->isActive());
    QCOMPARE(t.w->tmrRecLabel->interval(), 500);
    // Advances the virtual clock by one timer interval, which fires the label timer once.
    auto tick = [&] { t.clock.advance(500); };
    tick();
    QVERIFY(t.w->lblRec->isHidden());

    t.click(t.w->cmdRecord);
    QList<bool> shown;
    for (int i = 0; i < 4; ++i) {
        t.reply(500, 500);
        tick();
        shown << !t.w->lblRec->isHidden();
    }
    // While replies keep coming, the label turns on and off with each tick.
    QCOMPARE(shown, (QList<bool>{true, false, true, false}));
    // Nothing comes for a second: the warning takes the blinking label's place.
    tick();
    tick();
    tick();
    QVERIFY(t.w->lblRec->isHidden());
    QVERIFY2(t.w->lblHistory->text().endsWith(QString::fromUtf8("\u26a0 no reading")), qPrintable(t.w->lblHistory->text()));
    // The counter label with its warning reaches further right than the hidden REC label.
    QVERIFY(t.w->lblHistory->geometry().right() > t.w->lblRec->geometry().right());
    t.reply(500, 500);
    tick(); // on again
    t.dialogs.saveAnswers.enqueue(std::nullopt);
    t.click(t.w->cmdRecord);
    QVERIFY(!t.w->lblRec->isHidden()); // until the next tick
    // The label stays lit until the next tick, 500 ms after the last: it is still on at 499 ms and
    // goes out at 500.
    t.clock.advance(499);
    QVERIFY(!t.w->lblRec->isHidden());
    t.clock.advance(1);
    QVERIFY(t.w->lblRec->isHidden());
    tick();
    QVERIFY(t.w->lblRec->isHidden());
}

void TestReportButtons::fullBufferKeepsTheFirstSamples()
{
    Main t;
    const QString path = m_dir.filePath(QStringLiteral("full.txt"));
    t.dialogs.saveAnswers.enqueue(path);
    t.click(t.w->cmdRecord);
    {
        // All but the last slot, without drawing each: the chart would make 75000 samples slow.
        const QSignalBlocker quiet(&t.session.poller);
        // Capacity is 75001, so this fills 75000 slots and leaves one.
        for (int i = 0; i < Recording::Capacity - 1; ++i)
            t.reply(i % 1000, 10);
    }
    t.reply(777, 555); // the last slot
    t.reply(111, 222); // dropped
    t.reply(333, 444); // dropped
    QCOMPARE(t.rec().count(), Recording::Capacity);
    QVERIFY(t.w->Trend.Recording);
    // Not in silence: the counter says the recording is full, and how much it missed.
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("125:00.1 full"));
    QCOMPARE(t.rec().dropped, 2);
    QCOMPARE(t.w->lblHistory->toolTip(),
             QStringLiteral("The recording is full (75001 samples): 2 later samples were not recorded."));
    // The amber colour marks a recording that needs attention, both when full and when it holds
    // sensor readings.
    QCOMPARE(t.w->lblHistory->palette().color(QPalette::WindowText), QColor(255, 176, 0));
    QCOMPARE(t.rec().samples[75000].SP, 77.7f);
    QCOMPARE(t.rec().samples[0].SP, 0.0f);

    t.click(t.w->cmdRecord);
    Recording read;
    QVERIFY(LoadRecording(path, read));
    QCOMPARE(read.count(), Recording::Capacity);
    // Index 74999 got 74999 % 1000 = 999 tenths, so SP 99.9, and PV 10 tenths is written "1".
    QCOMPARE(read.samples[74999].SP, 99.9f);
    QCOMPARE(read.samples[75000].SP, 77.7f);
    QCOMPARE(read.samples[75000].PV, 55.5f);
    QVERIFY(samplesPart(path).endsWith("\r\n99.9,1\r\n77.7,55.5\r\n"));
}

void TestReportButtons::invalidSamplesAreCountedOnTheLabel()
{
    Main t;
    t.click(t.w->cmdRecord);
    t.reply(453, 449);
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:00.1"));
    QCOMPARE(t.w->lblHistory->toolTip(), QString());
    // OPEN on SP, OVR and UNR on PV: recorded as 0, as ever, and counted.
    t.reply(-300, 449);
    t.reply(453, -200);
    t.reply(453, -100);
    t.reply(453, 450);
    QCOMPARE(t.rec().count(), 5);
    QCOMPARE(t.rec().samples[1].SP, 0.0f);
    QCOMPARE(t.rec().samples[2].PV, 0.0f);
    QCOMPARE(t.rec().sensorCount(), 3);
    // Five samples make 00:00.5, followed by the warning sign and the three sensor readings.
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:00.5 \u26a03"));
    QCOMPARE(t.w->lblHistory->toolTip(),
             QStringLiteral("3 samples were sensor readings (OPEN, OVR or UNR), recorded as 0."));
    QCOMPARE(t.w->lblHistory->palette().color(QPalette::WindowText), QColor(255, 176, 0));
    // Paused, a sentinel is neither recorded nor counted.
    t.click(t.w->cmdPause);
    // Both fields here are sentinels, yet nothing is added while paused.
    t.reply(-300, -300);
    t.click(t.w->cmdPause);
    QCOMPARE(t.rec().sensorCount(), 3);

    // A new recording counts afresh; until its first sample the counter shows the last count.
    t.dialogs.saveAnswers.enqueue(std::nullopt);
    t.click(t.w->cmdRecord);
    t.click(t.w->cmdRecord);
    QCOMPARE(t.rec().sensorCount(), 0);
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:00.5"));
    // With no sensor reading in the new recording, the counter is green again.
    QCOMPARE(t.w->lblHistory->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    t.reply(100, 100);
    QCOMPARE(t.w->lblHistory->text(), QStringLiteral("00:00.1"));
    QCOMPARE(t.w->lblHistory->toolTip(), QString());
}

void TestReportButtons::saveAfterACancelledDialogFromTheContextMenu()
{
    QTemporaryDir dir;
    Main t;
    // Looked up by object name; it must sit in cmdRecord's actions to appear in that button's
    // context menu.
    QAction *save = t.w->findChild<QAction *>(QStringLiteral("mnuSaveRecording"));
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("Save recording\u2026"));
    QVERIFY(t.w->cmdRecord->actions().contains(save));
    // Disabled until a stopped recording holds something to save.
    QVERIFY(!save->isEnabled()); // nothing recorded yet

    t.click(t.w->cmdRecord);
    QVERIFY(!save->isEnabled()); // not while recording
    t.reply(123, 456);
    t.reply(124, 457);
    t.dialogs.saveAnswers.enqueue(std::nullopt);
    t.click(t.w->cmdRecord);
    QVERIFY(save->isEnabled());

    // The REC button's context menu, as the technician opens it: right click, choose.
    const QString path = dir.filePath(QStringLiteral("later.txt"));
    t.dialogs.saveAnswers.enqueue(path);
    // The menu needs a shown, exposed window to open on.
    t.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    bool chosen = false;
    // Runs as soon as a QMenu appears and clicks the save entry at the centre of its place in the
    // menu.
    WhenShown<QMenu> choose([&](QMenu &menu) {
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(save).center());
        chosen = true;
    });
    const QPoint at = t.w->cmdRecord->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, t.w->cmdRecord->mapToGlobal(at));
    // The menu runs its own event loop, so WhenShown's click happens inside this call.
    QApplication::sendEvent(t.w->cmdRecord, &menuEvent); // returns once the menu has closed
    QVERIFY(chosen);
    QCOMPARE(choose.opened, 1);
    // One dialog at the stop, cancelled, and one from the menu.
    QCOMPARE(t.dialogs.saveCalls, 2);
    QCOMPARE(samplesPart(path), QByteArray("2\r\n12.3,45.6\r\n12.4,45.7\r\n"));

    // Again, elsewhere, and a failed write is told and offered again, as at the stop.
    const QString bad = dir.filePath(QStringLiteral("no/folder/x.txt"));
    const QString second = dir.filePath(QStringLiteral("again.txt"));
    t.dialogs.saveAnswers.enqueue(bad);
    t.dialogs.saveAnswers.enqueue(second);
    t.dialogs.expect(QStringLiteral("The record file could not be written:\n%1\n%2")
                         .arg(bad, QString::fromLocal8Bit(std::strerror(ENOENT))));
    save->trigger();
    // Both saves write the same recording, so their bytes match.
    QCOMPARE(readBytes(second), readBytes(path));

    // The next REC starts a new recording: the old one can no longer be saved.
    t.click(t.w->cmdRecord);
    QVERIFY(!save->isEnabled());
    save->trigger();
    // Four dialogs so far: the stop, the menu, the failed path and the second path. A trigger on
    // the disabled action must not open a fifth.
    QCOMPARE(t.dialogs.saveCalls, 4);
}

void TestReportButtons::reportOpensTheWindow()
{
    Main t;
    const QString path = m_dir.filePath(QStringLiteral("report.txt"));
    QVERIFY(writeBytes(path, "3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n"));
    t.click(t.w->cmdRecord);
    // Seven samples in the live recording, kept apart from the three-sample report.
    for (int i = 0; i < 7; ++i)
        t.reply(100, 100);
    t.dialogs.openAnswers.enqueue(path);
    t.click(t.w->cmdReport);
    QCOMPARE(t.dialogs.openCalls, 1);
    QVERIFY(t.w->history);
    frmHistory *h = t.w->history;
    QVERIFY(h->isVisible());
    QVERIFY(h->isWindow());
    QCOMPARE(h->parentWidget(), nullptr);
    QCOMPARE(h->lblPoints->text(), QStringLiteral("3"));
    QCOMPARE(h->PlotStep, 100);
    QCOMPARE(t.report().count(), 3);
    QCOMPARE(t.rec().count(), 7); // a report never touches the recording
    // x(1) is the second sample: SP 45.3 and PV 45, which is shown as 45.0.
    h->pic_MouseMove(Qt::NoButton, h->view.x(1), 5000);
    QCOMPARE(h->lblVal->text(), QStringLiteral("SP=45.3, PV=45.0"));
    QVERIFY(t.dialogs.messages.isEmpty());
}

void TestReportButtons::reportCancelledOrRefusedOpensNothing_data()
{
    // A null array writes no file, while QByteArray("") writes an empty one. This is how "missing
    // file" and "empty file" differ.
    QTest::addColumn<QByteArray>("content"); // a null array: no file at all
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("reason");     // the message's first line, the file's name follows
    QTest::newRow("cancelled") << QByteArray() << true << QString();
    QTest::newRow("missing file") << QByteArray() << false
                                  << QStringLiteral("The file could not be read (No such file or directory)");
    QTest::newRow("empty file") << QByteArray("") << false << QStringLiteral("The file is empty");
    QTest::newRow("no count") << QByteArray("SP,PV\r\n1,2\r\n") << false
                              << QStringLiteral("The file does not start with a sample count (\"SP\")");
    QTest::newRow("malformed number") << QByteArray("1\r\n4x,5\r\n") << false
                                      << QStringLiteral("Sample 1 of 1 is not a number (\"4x\")");
    QTest::newRow("a PV missing") << QByteArray("2\r\n4,5\r\n6,\r\n") << false
                                  << QStringLiteral("Sample 2 of 2 is not a number (\"\")");
    QTest::newRow("ends early") << QByteArray("2\r\n4,5\r\n") << false
                                << QStringLiteral("The file holds 1 of the 2 samples it announces");
    QTest::newRow("ends inside a sample") << QByteArray("3\r\n4,5\r\n6,7\r\n8") << false
                                          << QStringLiteral("The file holds 2 of the 3 samples it announces");
    QTest::newRow("too many samples") << QByteArray("75002\r\n") << false
                                      << QStringLiteral("The file announces 75002 samples; the report holds at most 75001");
    // The first byte is not ASCII and appears as '?' in the quoted token.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n", 8) << false
                            << QStringLiteral("The file does not start with a sample count (\"?PNG\")");
}

void TestReportButtons::reportCancelledOrRefusedOpensNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, cancel);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    Main t;
    const QString path = dir.filePath(QStringLiteral("r.txt"));
    if (!content.isNull())
        QVERIFY(writeBytes(path, content));
    // The message is the reason, a colon, a line break, then the path. A cancel expects no message
    // at all.
    if (!reason.isEmpty())
        t.dialogs.expect(reason + QStringLiteral(":\n") + path);
    t.dialogs.openAnswers.enqueue(cancel ? std::nullopt : std::optional<QString>(path));
    t.click(t.w->cmdReport);
    QCOMPARE(t.dialogs.openCalls, 1);
    QVERIFY(!t.w->history);
    const QWidgetList windows = QApplication::topLevelWidgets();
    // The main window was never shown, so any visible top-level window would be a report window.
    QVERIFY(std::none_of(windows.begin(), windows.end(), [](QWidget *w) { return w->isVisible(); }));
    QCOMPARE(t.dialogs.messages.size(), reason.isEmpty() ? 0 : 1);
    for (const Shown &s : t.dialogs.messages) {
        QCOMPARE(s.title, QStringLiteral("Report"));
        QCOMPARE(s.icon, MsgIcon::Exclamation);
    }
}

void TestReportButtons::reportWhileOpenRedrawsTheOpenWindow()
{
    Main t;
    const QString first = m_dir.filePath(QStringLiteral("first.txt"));
    const QString second = m_dir.filePath(QStringLiteral("second.txt"));
    QVERIFY(writeBytes(first, "2\r\n10,10\r\n20,20\r\n"));
    QByteArray text("150\r\n");
    // 150 samples whose SP runs 0 to 99 and then starts again at 0.
    for (int i = 0; i < 150; ++i)
        text += QByteArray::number(i % 100) + ",50\r\n";
    QVERIFY(writeBytes(second, text));

    t.dialogs.openAnswers.enqueue(first);
    t.click(t.w->cmdReport);
    frmHistory *h = t.w->history;
    QVERIFY(h);
    // Two left clicks set both marks.
    h->pic_MouseDown(Qt::LeftButton, 1500, 5000);
    h->pic_MouseDown(Qt::LeftButton, 2500, 5000);
    QVERIFY(h->marks.MarkDone);

    t.dialogs.openAnswers.enqueue(second);
    t.click(t.w->cmdReport);
    QCOMPARE(t.w->history.data(), h); // the same window, brought forward
    QCOMPARE(h->lblPoints->text(), QStringLiteral("150"));
    QCOMPARE(h->PlotStep, 10);
    QCOMPARE(h->PlotPoints, 150);
    // Loading a new file clears the marks and hides their line.
    QVERIFY(!h->marks.MarkDone);
    QVERIFY(h->Line1->isHidden());
    h->pic_MouseMove(Qt::NoButton, h->view.x(120), 5000);
    // Sample 120 has SP 120 % 100 = 20.
    QCOMPARE(h->lblVal->text(), QStringLiteral("SP=20.0, PV=50.0"));
}

void TestReportButtons::refusedFileLeavesTheOpenWindowAlone()
{
    Main t;
    const QString good = m_dir.filePath(QStringLiteral("good.txt"));
    const QString bad = m_dir.filePath(QStringLiteral("late-failure.txt"));
    QVERIFY(writeBytes(good, "2\r\n10,11\r\n20,21\r\n"));
    // Three samples parse before the fourth fails, so the refusal comes late in the file.
    QVERIFY(writeBytes(bad, "4\r\n1,1\r\n2,2\r\n3,3\r\n4,oops\r\n"));
    t.dialogs.openAnswers.enqueue(good);
    t.click(t.w->cmdReport);
    frmHistory *h = t.w->history;
    QVERIFY(h);
    // copy() keeps the chart as it was before the refused load, for comparison afterwards.
    const QImage chart = h->pic->image().copy();

    t.dialogs.openAnswers.enqueue(bad);
    t.dialogs.expect(QStringLiteral("Sample 4 of 4 is not a number (\"oops\"):\n") + bad);
    t.click(t.w->cmdReport);
    QCOMPARE(t.w->history.data(), h);
    QCOMPARE(t.report().count(), 2);
    QCOMPARE(h->lblPoints->text(), QStringLiteral("2"));
    QCOMPARE(h->pic->image(), chart);
    h->pic_MouseMove(Qt::NoButton, h->view.x(1), 5000);
    QCOMPARE(h->lblVal->text(), QStringLiteral("SP=20.0, PV=21.0"));
    // Beyond the two loaded samples, the readout stays empty.
    h->pic_MouseMove(Qt::NoButton, h->view.x(3), 5000); // sample 3 of the refused file
    QCOMPARE(h->lblVal->text(), QString());
}

void TestReportButtons::closedWindowLoadsAgain()
{
    Main t;
    const QString path = m_dir.filePath(QStringLiteral("again.txt"));
    QVERIFY(writeBytes(path, "1\r\n1,2\r\n"));
    t.dialogs.openAnswers.enqueue(path);
    t.click(t.w->cmdReport);
    QVERIFY(t.w->history);
    t.w->history->close();
    // Closing schedules deletion; running the deferred deletes lets the guarded history pointer
    // become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!t.w->history);

    t.dialogs.openAnswers.enqueue(path);
    t.click(t.w->cmdReport);
    QVERIFY(t.w->history);
    QCOMPARE(t.w->history->lblPoints->text(), QStringLiteral("1"));
}

void TestReportButtons::reportWindowGoesWithTheMainWindow()
{
    Main t;
    const QString path = m_dir.filePath(QStringLiteral("owner.txt"));
    QVERIFY(writeBytes(path, "1\r\n1,2\r\n"));
    t.dialogs.openAnswers.enqueue(path);
    t.click(t.w->cmdReport);
    QPointer<frmHistory> h = t.w->history;
    QVERIFY(h);
    // Destroying the main window takes the report window with it.
    t.w.reset();
    QVERIFY(!h);
}

QTEST_MAIN(TestReportButtons)
#include "test_report_buttons.moc"
