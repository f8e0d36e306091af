// Recording against the simulated controller in Monitor mode: pause, resume, stop, save,
// then the saved file in the report window. In virtual time: Monitor polls every 100 ms and
// each reply lands about 26 ms after its poll, so every count below is exact.
#include "ui/frm_history.h"
#include "report/step_analysis.h"
#include "sim/controller_model.h"
#include "support/main_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;

class TestReportE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordSaveAndReport();
    void stepsOfARecordingAgainstTheSimulator();
};

void TestReportE2E::recordSaveAndReport()
{
    QTemporaryDir dir;
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;

    QTest::mouseClick(w.cmdMonitor, Qt::LeftButton);
    QTest::mouseClick(w.cmdRecord, Qt::LeftButton);
    QCOMPARE(w.cmdRecord->text(), QStringLiteral("STOP RC"));

    // Record for 2 s, watching the REC label every millisecond: it blinks, 500 ms on, 500 off.
    QList<double> blinks; // when the label came on or went off
    bool shown = !w.lblRec->isHidden();
    QVERIFY(!shown);
    Timer probe(f.clock);
    QObject::connect(&probe, &Timer::timeout, [&] {
        if (!w.lblRec->isHidden() != shown) {
            shown = !shown;
            blinks << f.clock.nowMs();
        }
    });
    probe.start(1);
    f.run(2000);
    probe.stop();
    QCOMPARE(blinks.size(), 4); // on, off, on, off
    QVERIFY(!shown);
    for (int i = 1; i < blinks.size(); ++i)
        QCOMPARE(blinks[i] - blinks[i - 1], 500.0);
    // Twenty polls; the last reply is still on its way.
    const int recorded = w.recorder.recording().count();
    QCOMPARE(recorded, 19);
    QCOMPARE(w.lblHistory->text(), QStringLiteral("00:%1.%2").arg(recorded / 10, 2, 10, QLatin1Char('0')).arg(recorded % 10));

    // Paused: polling goes on, nothing is recorded, not even the reply that was on its way.
    QTest::mouseClick(w.cmdPause, Qt::LeftButton);
    QVERIFY(!w.lblPause->isHidden());
    const int atPause = w.recorder.recording().count();
    const qsizetype commandsAtPause = f.commands().size();
    f.run(1000);
    QCOMPARE(w.recorder.recording().count(), atPause);
    QCOMPARE(f.commands().size(), commandsAtPause + 10);

    // Resumed: the reply on its way counts, and one a poll after it.
    QTest::mouseClick(w.cmdPause, Qt::LeftButton);
    QVERIFY(w.lblPause->isHidden());
    f.run(1000);
    QCOMPARE(w.recorder.recording().count(), atPause + 10);

    const QString path = dir.filePath(QStringLiteral("stroke.txt"));
    f.dialogs.saveAnswers.enqueue(path);
    QTest::mouseClick(w.cmdRecord, Qt::LeftButton);
    QCOMPARE(f.dialogs.saveCalls, 1);
    QVERIFY(w.lblHistory->isHidden());
    const int count = w.recorder.recording().count();
    QCOMPARE(count, 29);
    // Long enough for five more replies and a tick of the REC label.
    f.run(500);
    QCOMPARE(w.recorder.recording().count(), count); // stopped: later replies are not recorded
    QVERIFY(w.lblRec->isHidden());
    QTest::mouseClick(w.cmdMonitor, Qt::LeftButton);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("\r\n# trellmar record\r\n")); // where it came from, after the samples
    const QList<QByteArray> lines = text.left(text.indexOf("# trellmar record")).split('\n');
    QCOMPARE(lines.size(), count + 2); // the last CR LF leaves an empty piece
    QCOMPARE(lines.first(), QByteArray::number(count) + '\r');
    QVERIFY(lines.last().isEmpty());
    QList<QPair<double, double>> samples;
    for (int i = 1; i <= count; ++i) {
        QVERIFY(lines[i].endsWith('\r'));
        const QList<QByteArray> items = lines[i].chopped(1).split(',');
        QCOMPARE(items.size(), 2);
        bool okSP = false, okPV = false;
        samples.append({items[0].toDouble(&okSP), items[1].toDouble(&okPV)});
        QVERIFY(okSP && okPV);
        QVERIFY(samples.last().first >= 0 && samples.last().first <= 100);
        QCOMPARE(float(samples.last().first), w.recorder.recording().samples[size_t(i - 1)].SP);
        QCOMPARE(float(samples.last().second), w.recorder.recording().samples[size_t(i - 1)].PV);
    }

    f.dialogs.openAnswers.enqueue(path);
    QTest::mouseClick(w.cmdReport, Qt::LeftButton);
    QCOMPARE(f.dialogs.openCalls, 1);
    QVERIFY(w.history);
    frmHistory &h = *w.history;
    QVERIFY(h.isVisible());
    QCOMPARE(h.lblPoints->text(), QString::number(count));
    QCOMPARE(h.PlotStep, 100);

    const int k = count / 2;
    const double x = h.view.x(k);
    const QString sp = QString::number(samples[k].first, 'f', 1);
    const QString pv = QString::number(samples[k].second, 'f', 1);
    h.pic_MouseMove(Qt::NoButton, x, 6000);
    QCOMPARE(h.lblVal->text(), QStringLiteral("SP=%1, PV=%2").arg(sp, pv));
    h.pic_MouseDown(Qt::LeftButton, x, 6000);
    QVERIFY(h.lblSample->text().startsWith(
        QStringLiteral("Input Signal: %1\r\nFeedback Signal: %2\r\nError: ").arg(sp, pv)));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestReportE2E::stepsOfARecordingAgainstTheSimulator()
{
    // The controller's set point held, then moved in three steps 15 s apart, as a
    // technician tuning the loop would; the piston runs at 8 % a second up, 10 % down.
    QTemporaryDir dir;
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.model().setSetPoint(300);
    QTest::mouseClick(w.cmdMonitor, Qt::LeftButton);
    f.run(5000);
    QTest::mouseClick(w.cmdRecord, Qt::LeftButton);
    f.run(10000);
    const struct {
        int tenths;
        double speed;
    } moves[] = {{500, 8}, {700, 8}, {400, 10}};
    for (const auto &mv : moves) {
        f.sim.model().setSetPoint(mv.tenths);
        f.run(15000);
    }
    const QString path = dir.filePath(QStringLiteral("steps.txt"));
    f.dialogs.saveAnswers.enqueue(path);
    QTest::mouseClick(w.cmdRecord, Qt::LeftButton);
    QTest::mouseClick(w.cmdMonitor, Qt::LeftButton);
    QCOMPARE(w.recorder.recording().count(), 550);

    f.dialogs.openAnswers.enqueue(path);
    QTest::mouseClick(w.cmdReport, Qt::LeftButton);
    QVERIFY(w.history);
    frmHistory &h = *w.history;
    QCOMPARE(h.grdSteps->rowCount(), 3);
    const double sp[4] = {30, 50, 70, 40};
    for (int k = 0; k < 3; ++k) {
        const StepFigures &s = h.steps[size_t(k)];
        QCOMPARE(double(s.span.SP0), sp[k]);
        QCOMPARE(double(s.span.SP1), sp[k + 1]);
        QVERIFY(std::fabs(s.startSeconds() - (10.0 + 15 * k)) <= 0.2);
        // A ramp at the valve's speed: 63 % and 86 % of the way at that speed, the dead
        // time no more than the reply's way back.
        const double size = std::fabs(sp[k + 1] - sp[k]);
        QVERIFY(s.settled);
        QVERIFY(*s.deadTime <= 0.2);
        QVERIFY2(std::fabs(*s.t63 - 0.63 * size / moves[k].speed) <= 0.3, qPrintable(QString::number(*s.t63)));
        QVERIFY2(std::fabs(*s.t86 - 0.86 * size / moves[k].speed) <= 0.3, qPrintable(QString::number(*s.t86)));
        QVERIFY(*s.settling >= *s.t86 && *s.settling <= size / moves[k].speed + 1);
        QVERIFY(*s.overshoot < 5);
        QVERIFY(*s.gain > 0.9 && *s.gain < 1.05);
        QVERIFY(std::fabs(*s.error) <= 1);
        for (int c = 0; c < StepColumns; ++c)
            QCOMPARE(h.grdSteps->item(k, c)->text(), stepCells(s)[c]);
    }

    // The row shows its step; the travel time between the marks is T86.
    h.grdSteps_RowChosen(2);
    QTest::mouseClick(h.cmdTravelDown, Qt::LeftButton);
    QVERIFY(h.lblTravel[1]->text().startsWith(QStringLiteral("T86 of the step ")));
    QVERIFY2(h.lblTravel[1]->text().endsWith(QStringLiteral(": ") + h.grdSteps->item(2, 6)->text() + QStringLiteral(" s")),
             qPrintable(h.lblTravel[1]->text()));
    QVERIFY(f.dialogs.messages.isEmpty());
}

QTEST_MAIN(TestReportE2E)
#include "test_report_e2e.moc"
