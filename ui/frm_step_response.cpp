/*
 * Builds the step test window and runs the step test on the procedure engine it shares with the
 * signature test. Start reads the set points and hold time into a plan, lets RunFile settle the
 * record file and any unsaved earlier recording, and asks the step test to start. runningChanged
 * marks a run as this window's only while m_starting is set, and progress, stop, close and end
 * handling act only on such a run. When the run ends, report lets RunFile say what became of the
 * recording and call back into showFigures. showFigures fills the table with one row per step
 * figure and writes a pass or fail line beneath the progress.
 */
#include "ui/frm_step_response.h"

#include "core/numbers.h"
#include "report/step_analysis.h"
#include "report/step_report.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace trellmar {

namespace {

const QString Title = QStringLiteral("Step Test");

// Rounds up like the signature window's: 59200 ms gives 60 s, shown as 1:00.
QString minutesSeconds(double ms)
{
    const int s = int(std::ceil(std::max(ms, 0.0) / 1000.0));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

} // namespace

frmStepResponse::frmStepResponse(ControllerSession &s, Dialogs &d, QWidget *parent)
    : QWidget(parent, Qt::Window), session(s), stepTest(s.stepTest), procedure(s.procedure), dialogs(d)
{
    setObjectName(QStringLiteral("frmStepResponse"));
    setWindowTitle(Title);

    txtSetPoints = named(new QLineEdit(QString::fromLatin1(steptest::DefaultSetPoints)), QStringLiteral("txtSetPoints"));
    txtHold = named(new QLineEdit(QString::number(steptest::DefaultHoldSeconds)), QStringLiteral("txtHold"));
    txtFile = named(new QLineEdit, QStringLiteral("txtFile"));
    cmdBrowse = named(new QPushButton(QStringLiteral("Browse…")), QStringLiteral("cmdBrowse"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(txtFile, 1);
    fileRow->addWidget(cmdBrowse);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Set points (%):"), txtSetPoints);
    form->addRow(QStringLiteral("Hold time (s):"), txtHold);
    form->addRow(QStringLiteral("Record file:"), fileRow);

    lblProgress = named(new QLabel(QStringLiteral("Not running.")), QStringLiteral("lblProgress"));
    lblProgress->setWordWrap(true);
    lblVerdict = named(new QLabel, QStringLiteral("lblVerdict"));
    lblVerdict->setWordWrap(true);
    // The verdict line is hidden until a run of this window has ended and been judged.
    lblVerdict->hide();
    grdSteps = named(new QTableWidget(0, StepColumns), QStringLiteral("grdSteps"));
    grdSteps->setHorizontalHeaderLabels(stepHeaders());
    // The table only shows results: cells cannot be edited, and Tab leaves the table rather than
    // moving between its cells.
    grdSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSteps->setTabKeyNavigation(false);
    grdSteps->verticalHeader()->setVisible(false);
    grdSteps->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    cmdStart = named(new QPushButton(QStringLiteral("Start")), QStringLiteral("cmdStart"));
    cmdStop = named(new QPushButton(QStringLiteral("Stop")), QStringLiteral("cmdStop"));
    cmdSave = named(new QPushButton(QStringLiteral("Save…")), QStringLiteral("cmdSave"));
    cmdClose = named(new QPushButton(QStringLiteral("Close")), QStringLiteral("cmdClose"));
    cmdStop->setEnabled(false);
    cmdSave->setEnabled(false);
    cmdSave->setToolTip(QStringLiteral("Saves the last recording where you choose."));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {cmdStart, cmdStop, cmdSave, cmdClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblProgress);
    layout->addWidget(lblVerdict);
    layout->addWidget(grdSteps, 1);
    layout->addLayout(buttons);
    resize(760, 360);

    connect(cmdStart, &QPushButton::clicked, this, &frmStepResponse::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmStepResponse::cmdStop_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmStepResponse::cmdBrowse_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmStepResponse::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // Progress from the signature's run is ignored here.
    connect(&procedure, &ProcedureEngine::progressed, this, [this] {
        if (m_mine)
            showProgress();
    });
    // Only a run that becomes active during this window's own start call is marked as this
    // window's. m_mine stays set after the run stops, for the end handler.
    connect(&procedure, &ProcedureEngine::runningChanged, this, [this](bool on) {
        if (on)
            m_mine = m_starting;
        setRunningControls(on);
    });
    // A run that is not this window's is the signature's, which its own window reports.
    connect(&procedure, &ProcedureEngine::ended, this, [this](ProcedureEngine::End how, bool saved) {
        if (!m_mine)
            return; // the signature's run
        if (how == ProcedureEngine::End::LinkLost) {
            // It ended while the link is made safe: what there is to say waits until that is done.
            QMetaObject::invokeMethod(this, [this, how, saved] { report(how, saved); }, Qt::QueuedConnection);
            return;
        }
        report(how, saved);
    });
    // RunFile is made after the file box it holds, and before proposeNextFile, which uses it.
    m_file = std::make_unique<RunFile>(*this, dialogs, session, *txtFile, Title, QStringLiteral("step"),
                                       QStringLiteral("step test"), QStringLiteral("step test's recording"));
    proposeNextFile();
}

// Save is offered whenever the engine is idle and holds an unsaved recording; unlike Stop, it does
// not check m_mine.
void frmStepResponse::setRunningControls(bool running)
{
    // The plan stays as it was started while the test runs.
    for (QWidget *w : {static_cast<QWidget *>(cmdStart), static_cast<QWidget *>(txtSetPoints),
                       static_cast<QWidget *>(txtHold), static_cast<QWidget *>(txtFile),
                       static_cast<QWidget *>(cmdBrowse)})
        w->setEnabled(!running);
    cmdStop->setEnabled(running && m_mine);
    cmdSave->setEnabled(!running && unsaved());
    // The last results are cleared only when this window's own run starts. A signature run leaves
    // them on show.
    if (running && m_mine) {
        grdSteps->setRowCount(0);
        lblVerdict->hide();
    }
}

void frmStepResponse::cmdBrowse_Click()
{
    m_file->browse();
}

void frmStepResponse::cmdStart_Click()
{
    if (running())
        return;
    QString why;
    // A refused plan is reported with the reason that readStepTestPlan gives, and nothing else is
    // touched.
    const std::optional<StepTestPlan> plan = readStepTestPlan(txtSetPoints->text(), txtHold->text(), &why);
    if (!plan) {
        dialogs.message(this, why, Title, MsgIcon::Exclamation);
        return;
    }
    // RunFile picks the file and may first save or drop an unsaved earlier recording through the
    // callbacks. An empty name stops Start.
    const QString file = m_file->forStart([this] { return cmdSave_Click(); }, [this] { discardUnsaved(); });
    if (file.isEmpty())
        return;
    // The flag brackets the start call, so a runningChanged(true) sent from within it is what sets
    // m_mine.
    m_starting = true;
    const bool started = stepTest.start(*plan, file);
    m_starting = false;
    // A refused start is reported as remote control being off.
    if (!started)
        dialogs.message(this, QStringLiteral("The step test runs under remote control: switch it on first."), Title,
                        MsgIcon::Exclamation);
}

void frmStepResponse::showProgress()
{
    // The segment is ignored when it lies outside the phase list, for example -1, so
    // phases.front() below is reached only when the list has entries.
    const int at = procedure.segment();
    const auto &phases = stepTest.phases();
    if (!running() || at < 0 || at >= int(phases.size()))
        return;
    const StepTestPhase &p = phases[size_t(at)];
    // A leading approach phase, which goes to the first set point, is not counted as a step. With
    // phases approach, 20, 50 and 80, segment 2 shows "Step 2 of 3".
    const int approach = phases.front().approach ? 1 : 0;
    const QString left = minutesSeconds(procedure.leftMs());
    // Set points are held in tenths and divided by 10 for the percent shown.
    const QString text = p.approach
        ? QStringLiteral("Going to the first set point, %1 %, before the test starts: %2 left.")
              .arg(format0_0(p.setPoint / 10.0), left)
        : QStringLiteral("Step %1 of %2, set point %3 %: %4 left.")
              .arg(at + 1 - approach)
              .arg(int(phases.size()) - approach)
              .arg(format0_0(p.setPoint / 10.0), left);
    if (lblProgress->text() != text)
        lblProgress->setText(text);
}

// Only this window's run is stopped.
void frmStepResponse::cmdStop_Click()
{
    if (m_mine)
        procedure.stop(ProcedureEngine::End::Stopped);
}

// Closing stops only this window's own run. A signature running on the shared engine carries on.
void frmStepResponse::closeEvent(QCloseEvent *e)
{
    if (m_mine)
        procedure.stop(ProcedureEngine::End::Closing);
    QWidget::closeEvent(e);
}

// Given to RunFile at Start, for dropping the previous recording when it is not to be kept.
void frmStepResponse::discardUnsaved()
{
    procedure.discard();
    cmdSave->setEnabled(false);
}

// Returns whether RunFile saved, for its start and end callbacks. A failed save keeps Save
// enabled.
bool frmStepResponse::cmdSave_Click()
{
    if (!m_file->save(*lblProgress))
        return false;
    cmdSave->setEnabled(false);
    return true;
}

// The controls are enabled again first. A non-empty name returned by RunFile is passed on as a
// request to open that report.
void frmStepResponse::report(ProcedureEngine::End how, bool saved)
{
    setRunningControls(false);
    const QString open = m_file->reportEnd(how, saved, *lblProgress, [this] { showFigures(); }, [this] { return cmdSave_Click(); });
    if (!open.isEmpty())
        Q_EMIT openReportWanted(open);
}

void frmStepResponse::showFigures()
{
    const std::vector<StepFigures> figures = stepTest.figures();
    // The planned set points are matched against the measured figures. Any case carrying failure
    // text fails the whole test, and each failure is listed by name in the verdict.
    const std::vector<StepCase> cases = stepTestCases(stepTest.plan().setPoints, figures);
    QStringList failed;
    for (const StepCase &c : cases)
        if (!c.failure.isEmpty())
            failed << QStringLiteral("%1: %2").arg(c.name, c.failure);
    lblVerdict->setText(failed.isEmpty()
                            ? QStringLiteral("Pass: every step of the plan was measured.")
                            : QStringLiteral("Fail: %1.").arg(failed.join(QStringLiteral("; "))));
    QPalette pal = lblVerdict->palette();
    // The verdict is written in green for a pass and red for a fail.
    pal.setColor(QPalette::WindowText, failed.isEmpty() ? QColor(0, 128, 0) : QColor(192, 0, 0));
    lblVerdict->setPalette(pal);
    lblVerdict->show();
    // One row per figures entry. Items are made afresh on each showing, and the table takes
    // ownership of them.
    grdSteps->setRowCount(int(figures.size()));
    for (int r = 0; r < int(figures.size()); ++r) {
        const QStringList cells = stepCells(figures[size_t(r)]);
        const QStringList tips = stepTips(figures[size_t(r)]);
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // value(c) gives an empty tip when there are fewer tips than cells.
            item->setToolTip(tips.value(c)); // a dash says why
            grdSteps->setItem(r, c, item);
        }
    }
}

} // namespace trellmar
