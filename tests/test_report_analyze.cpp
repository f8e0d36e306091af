// trellmar --analyze FILE: the step table of a record file on standard output, from the
// built program, with no display; a refused file gives one line of reason and a failure
// exit code.
#include "core/recording.h"
#include "ui/frm_history.h"
#include "report/record_file.h"
#include "report/step_analysis.h"
#include "support/files.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

using namespace trellmar;
using trellmar::test::readBytes;
using trellmar::test::writeBytes;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// The program with no window system to reach: it must not try.
Run analyze(const QString &file)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TRELLMAR_EXECUTABLE), {QStringLiteral("--analyze"), file});
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Two settled steps and a last one too short to settle.
std::vector<RecSample> threeSteps()
{
    std::vector<RecSample> s(static_cast<size_t>(530));
    double from = 20, sp = 20, pv = 20;
    int at = -1000;
    for (int i = 0; i < 530; ++i) {
        if (i == 100 || i == 300 || i == 500) {
            from = pv;
            sp = i == 100 ? 45 : i == 300 ? 75 : 35;
            at = i;
        }
        const double t = (i - at) * 0.1;
        pv = t < 0.3 ? from : from + (sp - from) * (1 - std::exp(-(t - 0.3) / 1.2));
        s[size_t(i)] = {float(sp), float(std::round(pv * 10) / 10)};
    }
    return s;
}

} // namespace

class TestReportAnalyze : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printsTheStepTable();
    void agreesWithTheReportWindow();
    void noStepsGivesTheHeaderAlone();
    void refusedFileGivesOneLineAndFails_data();
    void refusedFileGivesOneLineAndFails();

private:
    QTemporaryDir m_dir;
};

void TestReportAnalyze::printsTheStepTable()
{
    const auto s = threeSteps();
    const QString path = m_dir.filePath(QStringLiteral("steps.txt"));
    QVERIFY(writeBytes(path, recordFileText(s.data(), int32_t(s.size()))));
    const Run r = analyze(path);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, stepTableCsv(analyseSteps(s.data(), int32_t(s.size())), nullptr, "\n"));
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.size(), 5); // header, three steps, the empty piece after the last line end
    QVERIFY(lines[0].startsWith("step,start_s,sp0_percent,"));
    // The model's dead time of 0.3 s; a last step too short to settle says so in its note.
    QVERIFY(lines[1].startsWith("1,10.0,20.0,45.0,25.0,0.3,1.5,2.7,"));
    // Cut before PV made 63 % of its way, its start's shape is not known: its dead time is
    // the middle of where PV may have started, the model's within its uncertainty.
    const QList<QByteArray> cut = lines[3].split(',');
    QCOMPARE(cut.size(), 2 + StepColumns + StepFigures::FigureCount + 1);
    QCOMPARE(cut.mid(0, 5).join(','), QByteArray("3,50.0,75.0,35.0,-40.0"));
    QCOMPARE(cut.mid(6, 7).join(','), QByteArray(",,,,,,PV not settled by the end of the step"));
    QVERIFY(std::fabs(cut[5].toDouble() - 0.3) <= cut[2 + StepColumns].toDouble() + 0.05);
}

void TestReportAnalyze::agreesWithTheReportWindow()
{
    // The same file through the Report button's reader, in the report window's table.
    const auto s = threeSteps();
    const QString path = m_dir.filePath(QStringLiteral("same.txt"));
    QVERIFY(writeBytes(path, recordFileText(s.data(), int32_t(s.size()))));
    test::ScriptedDialogs dialogs;
    frmHistory w(dialogs);
    QVERIFY(LoadRecording(path, w.recording));
    w.Form_Load();

    const QList<QByteArray> lines = analyze(path).out.split('\n');
    QCOMPARE(w.grdSteps->rowCount(), 3);
    constexpr int FirstFigure = 4; // Td's column
    for (int row = 0; row < 3; ++row) {
        const QList<QByteArray> fields = lines[row + 1].split(',');
        QCOMPARE(fields.size(), 2 + StepColumns + StepFigures::FigureCount + 1);
        QCOMPARE(fields[0], QByteArray::number(row + 1));
        QStringList reasons;
        for (int c = 0; c < StepColumns; ++c) {
            const QTableWidgetItem *item = w.grdSteps->item(row, c);
            // What the table shows as a dash, the CSV leaves empty; the dash's tool tip is
            // in the note. A figure given has its uncertainty in the CSV and in its tool tip.
            QCOMPARE(QString::fromLatin1(fields[c + 1]), item->text() == noFigure() ? QString() : item->text());
            if (c < FirstFigure)
                continue;
            const QByteArray pm = fields[2 + StepColumns + c - FirstFigure];
            if (item->text() == noFigure()) {
                QVERIFY(pm.isEmpty());
                if (!reasons.contains(item->toolTip()))
                    reasons << item->toolTip();
            }
            else if (item->toolTip().startsWith(u'\u00b1'))
                QVERIFY2(item->toolTip().startsWith(QStringLiteral("\u00b1 ") + QString::fromLatin1(pm) + u' '),
                         qPrintable(item->toolTip() + " against " + pm));
            else
                QCOMPARE(pm.toDouble(), 0.0); // an overshoot that stayed within the threshold
        }
        QCOMPARE(QString::fromUtf8(fields[1 + StepColumns]), reasons.join(QStringLiteral("; ")));
        QCOMPARE(fields.last(), QByteArray::number(steps::AnalysisVersion));
    }
}

void TestReportAnalyze::noStepsGivesTheHeaderAlone()
{
    const QString path = m_dir.filePath(QStringLiteral("flat.txt"));
    QVERIFY(writeBytes(path, "3\r\n50,50\r\n50,50.1\r\n50,49.9\r\n"));
    const Run r = analyze(path);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.count('\n'), 1);
    QVERIFY(r.out.startsWith("step,start_s,"));
}

void TestReportAnalyze::refusedFileGivesOneLineAndFails_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("missing") << QByteArray() << QByteArray("The file could not be read (No such file or directory)");
    QTest::newRow("not a number") << QByteArray("2\r\n1,2\r\n3,4.5.6\r\n")
                                  << QByteArray("Sample 2 of 2 is not a number (\"4.5.6\")");
    QTest::newRow("ends early") << QByteArray("10\r\n1,2\r\n") << QByteArray("The file holds 1 of the 10 samples it announces");
    QTest::newRow("too many") << QByteArray("99999\r\n")
                              << QByteArray("The file announces 99999 samples; the report holds at most 75001");
}

void TestReportAnalyze::refusedFileGivesOneLineAndFails()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, reason);
    const QString path = m_dir.filePath(QStringLiteral("refused-%1.txt").arg(QTest::currentDataTag()));
    if (!content.isNull())
        QVERIFY(writeBytes(path, content));
    const Run r = analyze(path);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err, "trellmar: " + QFile::encodeName(path) + ": " + reason + "\n");
}

QTEST_MAIN(TestReportAnalyze)
#include "test_report_analyze.moc"
