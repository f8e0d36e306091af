// The Signature Test window under remote control against the simulated controller with a dead
// band and hysteresis of its own, end to end in virtual time: the plan as typed, the limits read
// before anything moves, the figures beside their limits and the verdict, the plot, the exports,
// the report window for the file it saved, and the step test's window unmoved by it.
#include "core/file_io.h"
#include "report/record_file.h"
#include "support/files.h"
#include "support/main_fixture.h"
#include "ui/frm_history.h"
#include "ui/frm_signature.h"
#include "ui/frm_step_response.h"
#include "ui/signature_panel.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;

namespace {

struct Fixture : MainFixture {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("signature.txt"));

    // Connected, remote control on from `present` tenths, the actuator with a dead band and
    // hysteresis of its own, the signature's window open.
    bool begin(int present, double stiction = 0.4, double hysteresis = 0.3)
    {
        sim.restAt(present, stiction, hysteresis);
        if (!start())
            return false;
        if (w->cmdSignature->isEnabled())
            return false; // only under remote control
        dialogs.expect(QStringLiteral("Remote Control Mode ON"));
        w->cmdRemoteControl->click();
        if (!w->cmdSignature->isEnabled())
            return false;
        w->cmdSignature->click();
        return w->signatureTest && w->signatureTest->isVisible();
    }
    frmSignature &sig() { return *w->signatureTest; }
    SignaturePanel &panel() { return *sig().panel; }

    // The table's row of a figure, by its name.
    QStringList row(const QString &name)
    {
        QTableWidget *t = panel().grdFigures;
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, SignaturePanel::Name)->text() == name) {
                QStringList cells;
                for (int c = 0; c < SignaturePanel::Columns; ++c)
                    cells << t->item(r, c)->text();
                return cells;
            }
        return {};
    }
};

} // namespace

class TestSignatureWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rampJudgedByItsLimits_data();
    void rampJudgedByItsLimits();
    void smallSteps();
    void refusedBeforeAnythingMoves_data();
    void refusedBeforeAnythingMoves();
    void stopKeepsTheRecording();
    void reportWindowShowsTheSignature();
};

void TestSignatureWindow::rampJudgedByItsLimits_data()
{
    QTest::addColumn<QString>("limits"); // "default", a profile's text, or empty for none
    QTest::addColumn<QString>("result");  // PASS, FAIL, or empty
    QTest::newRow("default: 1.0 % allowed") << "default" << "FAIL";
    QTest::newRow("2.0 % allowed") << "name = loose\nversion = 2\n[signature]\ndead_band_hysteresis_percent <= 2.0\n" << "PASS";
    QTest::newRow("no limits") << "" << "";
}

// The default ramp from where the set point stands: going there first, the set point locked,
// the progress said, and at the end the figures beside their limits with PASS or FAIL.
void TestSignatureWindow::rampJudgedByItsLimits()
{
    QFETCH(QString, limits);
    QFETCH(QString, result);
    Fixture f;
    QVERIFY(f.begin(500));
    QVERIFY(f.sig().fraRamp->isVisibleTo(&f.sig()));
    QVERIFY(!f.sig().fraSteps->isVisibleTo(&f.sig()));
    if (limits.isEmpty() || limits == u"default")
        f.sig().txtLimits->setText(limits);
    else {
        const QString profile = f.dir.filePath(QStringLiteral("loose.limits"));
        QVERIFY(writeBytes(profile, limits.toUtf8()));
        f.sig().txtLimits->setText(profile);
    }
    f.sig().txtFrom->setText(QStringLiteral("30"));
    f.sig().txtTo->setText(QStringLiteral("60"));
    f.sig().txtRate->setText(QStringLiteral("1"));
    f.sig().txtFile->setText(f.file);
    f.dialogs.questionAnswers.enqueue(false); // not into the report this time
    f.sig().cmdStart->click();
    QVERIFY(f.sig().running());
    QVERIFY(!f.w->picDial->isEnabled()); // the signature owns the set point
    QVERIFY(!f.sig().cmdStart->isEnabled());
    QCOMPARE(f.sig().lblProgress->text(), QStringLiteral("Going to 30.0 % before the run starts: 1:35 left."));
    f.run(16000);
    QVERIFY2(f.sig().lblProgress->text().startsWith(QStringLiteral("Ramp up to 60.0 %: ")), qPrintable(f.sig().lblProgress->text()));
    QVERIFY(f.runUntil([&] { return !f.sig().running(); }, 100000));
    QCOMPARE(f.sig().lblProgress->text().left(10), QStringLiteral("Finished: "));
    QVERIFY(f.w->picDial->isEnabled());
    QVERIFY(f.dialogs.expectedMessages.isEmpty());

    // The figures of a ramp, the dead band plus hysteresis that of the actuator and the fine bands.
    QCOMPARE(f.panel().grdFigures->rowCount(), 7);
    const QStringList db = f.row(QStringLiteral("Dead band + hysteresis"));
    QVERIFY(!db.isEmpty());
    const double value = db[SignaturePanel::Value].toDouble();
    QVERIFY2(std::fabs(value - 1.7) <= db[SignaturePanel::Uncertainty].toDouble() + 0.1, qPrintable(db.join(u' ')));
    QCOMPARE(db[SignaturePanel::Result], result);
    QCOMPARE(f.panel().grdFigures->isColumnHidden(SignaturePanel::Result), result.isEmpty());
    QCOMPARE(f.panel().lblVerdict->isVisibleTo(&f.panel()), !result.isEmpty());
    if (!result.isEmpty())
        QVERIFY2(f.panel().lblVerdict->text().startsWith(result + u':'), qPrintable(f.panel().lblVerdict->text()));
    // The correction's dash says why in its tool tip.
    QTableWidget *t = f.panel().grdFigures;
    QCOMPARE(t->item(1, SignaturePanel::Value)->text(), noFigure());
    QCOMPARE(t->item(1, SignaturePanel::Value)->toolTip(),
             QStringLiteral("The step after the ramp is no first-order lag, which the correction assumes"));
    QVERIFY(f.panel().lblMethod->text().contains(QStringLiteral("Procedure: signature ramp")));
    // The plot: the two legs in their colours on the chart's black.
    const QImage plot = f.panel().plotImage(600);
    const SignatureChartColours colours;
    int up = 0, down = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x) {
            const QRgb p = plot.pixel(x, y);
            up += p == qRgb(colours.up.r, colours.up.g, colours.up.b);
            down += p == qRgb(colours.down.r, colours.down.g, colours.down.b);
        }
    QVERIFY2(up > 100 && down > 100, qPrintable(QStringLiteral("%1 %2").arg(up).arg(down)));
    // Exports: the figures as CSV, the plot as PNG.
    const QString csv = f.dir.filePath(QStringLiteral("figures.csv")), png = f.dir.filePath(QStringLiteral("plot.png"));
    f.dialogs.saveAnswers.enqueue(csv);
    f.panel().cmdExportFigures->click();
    const QByteArray text = readBytes(csv);
    QVERIFY(text.startsWith("figure,key,value,uncertainty,unit,limit,result,note\r\n"));
    QVERIFY(text.contains("Dead band + hysteresis,dead_band_hysteresis_percent," + db[SignaturePanel::Value].toUtf8()));
    f.dialogs.saveAnswers.enqueue(png);
    f.panel().cmdExportPlot->click();
    QCOMPARE(QImage(png).size(), QSize(1000, 1000));
    if (qEnvironmentVariableIsSet("SIGNATURE_PLOT_COPY"))
        QFile::copy(png, qEnvironmentVariable("SIGNATURE_PLOT_COPY"));
    // The deviation from the straight line, and back.
    QCOMPARE(f.panel().cmdPlot->text(), QStringLiteral("Deviation"));
    f.panel().cmdPlot->click();
    QCOMPARE(f.panel().plot(), SignaturePlot::Deviation);
    QCOMPARE(f.panel().cmdPlot->text(), QStringLiteral("PV against SP"));
    // The step test's window, opened meanwhile, took nothing of it as its own.
    f.w->cmdStepTest->click();
    QCOMPARE(f.w->stepTest->grdSteps->rowCount(), 0);
    QVERIFY(f.w->stepTest->lblVerdict->isHidden());
}

void TestSignatureWindow::smallSteps()
{
    Fixture f;
    QVERIFY(f.begin(500));
    f.sig().cboProcedure->setCurrentIndex(1);
    QVERIFY(f.sig().fraSteps->isVisibleTo(&f.sig()));
    QVERIFY(!f.sig().fraRamp->isVisibleTo(&f.sig()));
    f.sig().txtHold->setText(QStringLiteral("2"));
    f.sig().txtCycles->setText(QStringLiteral("2"));
    f.sig().txtFile->setText(f.file);
    f.dialogs.questionAnswers.enqueue(false);
    f.sig().cmdStart->click();
    QVERIFY(f.sig().running());
    QCOMPARE(f.sig().lblProgress->text(), QStringLiteral("At rest at 50.0 % before the first step: 1:22 left."));
    QVERIFY(f.runUntil([&] { return !f.sig().running(); }, 100000));
    QCOMPARE(f.panel().grdFigures->rowCount(), 4);
    // The default profile: the largest dead band at most 1.0 %, the resolution at most 0.5 %.
    const QStringList max = f.row(QStringLiteral("Dead band, largest"));
    QVERIFY2(max[SignaturePanel::Value].toDouble() > 1.0, qPrintable(max.join(u' ')));
    QCOMPARE(max[SignaturePanel::Result], QStringLiteral("FAIL"));
    const QStringList res = f.row(QStringLiteral("Resolution"));
    QCOMPARE(res[SignaturePanel::Value], QStringLiteral("0.2"));
    QCOMPARE(res[SignaturePanel::Result], QStringLiteral("PASS"));
    QVERIFY(f.panel().lblVerdict->text().startsWith(QStringLiteral("FAIL: 1 of 2 limits met")));
    QVERIFY(!f.panel().cmdPlot->isEnabled()); // the deviation is a ramp's
}

void TestSignatureWindow::refusedBeforeAnythingMoves_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message"); // empty: what reading the profile says
    QTest::newRow("rate") << "txtRate" << "9" << "The rate \"9\" is not from 0.05 to 5 % a second.";
    QTest::newRow("span") << "txtTo" << "25" << "The ramp has to span 10 % at least.";
    QTest::newRow("no such profile") << "txtLimits" << "@none.limits" << "";
    QTest::newRow("malformed profile") << "txtLimits" << "@bad.limits" << "";
}

void TestSignatureWindow::refusedBeforeAnythingMoves()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.begin(300));
    QVERIFY(writeBytes(f.dir.filePath(QStringLiteral("bad.limits")), "name = bad\n[signature]\ngain >= 0.9\n"));
    value.replace(u'@', f.dir.path() + u'/');
    if (message.isEmpty()) {
        QString why;
        QVERIFY(!loadLimits(value, &why));
        message = QStringLiteral("The limits could not be read: %1").arg(why);
        if (value.endsWith(QStringLiteral("bad.limits")))
            QVERIFY2(why.endsWith(QStringLiteral("the profile has no version (version = 1)")), qPrintable(why));
    }
    f.sig().findChild<QLineEdit *>(field)->setText(value);
    f.sig().txtFile->setText(f.file);
    f.sim.clearReceived();
    f.dialogs.expect(message);
    f.sig().cmdStart->click();
    QVERIFY(f.dialogs.expectedMessages.isEmpty());
    QVERIFY(!f.sig().running());
    f.run(1000);
    // The set point stays where it stood.
    for (const auto &change : f.sim.setPointChanges())
        QCOMPARE(change.second, QByteArray("0300"));
    QVERIFY(!f.session->remote.locked());
    QVERIFY(!QFileInfo::exists(f.file));
}

void TestSignatureWindow::stopKeepsTheRecording()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.sig().txtFrom->setText(QStringLiteral("30"));
    f.sig().txtTo->setText(QStringLiteral("70"));
    f.sig().txtFile->setText(f.file);
    f.sig().cmdStart->click();
    f.run(15000);
    QVERIFY(f.sig().cmdStop->isEnabled());
    const int16_t where = f.session->remote.setPoint();
    f.dialogs.questionAnswers.enqueue(false);
    f.sig().cmdStop->click();
    QVERIFY(!f.sig().running());
    QCOMPARE(f.sig().lblProgress->text().left(9), QStringLiteral("Stopped: "));
    std::vector<RecSample> samples;
    RecordInfo info;
    QVERIFY(readRecordFile(f.file, samples, &info).ok());
    QCOMPARE(int(samples.size()), f.sig().recording().count());
    QCOMPARE(info.settings.value(0).second, QStringLiteral("signature ramp"));
    f.run(2000);
    QVERIFY(std::abs(f.session->remote.setPoint() - where) <= 1);
    QVERIFY(f.w->remoteControl.isOn());
    // Cut short: its figures say why they are missing rather than guess.
    QCOMPARE(f.row(QStringLiteral("Dead band + hysteresis"))[SignaturePanel::Value], noFigure());
}

// A signature's file in the report window: its plot and figures where the step table stands.
void TestSignatureWindow::reportWindowShowsTheSignature()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.sig().txtFrom->setText(QStringLiteral("30"));
    f.sig().txtTo->setText(QStringLiteral("50"));
    f.sig().txtRate->setText(QStringLiteral("2"));
    f.sig().txtFile->setText(f.file);
    f.sig().cmdStart->click();
    f.dialogs.questionAnswers.enqueue(true); // into the report
    QVERIFY(f.runUntil([&] { return !f.sig().running(); }, 100000));
    QVERIFY(f.w->history && f.w->history->isVisible());
    frmHistory &h = *f.w->history;
    QVERIFY(h.signaturePanel->isVisibleTo(&h));
    QVERIFY(!h.grdSteps->isVisibleTo(&h));
    QCOMPARE(h.signaturePanel->figures().kind, SignatureFigures::Kind::Ramp);
    QCOMPARE(h.signaturePanel->figures().value, f.sig().panel->figures().value);
    QVERIFY(h.height() > twips(10800));
    // A step test's file shows its step table, in the window as designed.
    std::vector<RecSample> steps(300, {40, 40});
    for (size_t i = 100; i < 300; ++i)
        steps[i] = {60, 59.5f};
    RecordInfo info;
    info.origin = QStringLiteral("step test");
    const QString stepFile = f.dir.filePath(QStringLiteral("step.txt"));
    Recording r;
    r.samples = steps;
    r.info = info;
    QVERIFY(writeRecordFile(stepFile, r));
    QVERIFY(LoadRecording(stepFile, h.recording));
    h.Form_Load();
    QVERIFY(!h.signaturePanel->isVisibleTo(&h));
    QVERIFY(h.grdSteps->isVisibleTo(&h));
    QCOMPARE(h.height(), twips(10800));
}

QTEST_MAIN(TestSignatureWindow)
#include "test_signature_window.moc"
