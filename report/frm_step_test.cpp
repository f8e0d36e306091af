#include "report/frm_step_test.h"

#include "core/numbers.h"
#include "report/record_file.h"
#include "report/step_analysis.h"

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

frmStepTest::frmStepTest(Dialogs &d, Clock &c, const LiveValues &l, const RemoteSetPoint &r, QWidget *parent)
    : QWidget(parent, Qt::Window), dialogs(d), clock(c), live(l), remote(r)
{
    setObjectName(QStringLiteral("frmStepTest"));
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
    grdSteps = named(new QTableWidget(0, StepColumns), QStringLiteral("grdSteps"));
    grdSteps->setHorizontalHeaderLabels(stepHeaders());
    grdSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSteps->setTabKeyNavigation(false);
    grdSteps->verticalHeader()->setVisible(false);
    grdSteps->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    cmdStart = named(new QPushButton(QStringLiteral("Start")), QStringLiteral("cmdStart"));
    cmdStop = named(new QPushButton(QStringLiteral("Stop")), QStringLiteral("cmdStop"));
    cmdClose = named(new QPushButton(QStringLiteral("Close")), QStringLiteral("cmdClose"));
    cmdStop->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {cmdStart, cmdStop, cmdClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblProgress);
    layout->addWidget(grdSteps, 1);
    layout->addLayout(buttons);
    resize(760, 360);

    tmrPhase = new Timer(clock, this);
    tmrPhase->setObjectName(QStringLiteral("tmrPhase"));
    tmrSample = new Timer(clock, this);
    tmrSample->setObjectName(QStringLiteral("tmrSample"));
    tmrSample->setInterval(SampleMs);
    // Ten samples a second and hold times to the millisecond, not to the system's timer slack.
    tmrPhase->setPrecise(true);
    tmrSample->setPrecise(true);
    connect(tmrPhase, &Timer::timeout, this, &frmStepTest::tmrPhase_Timer);
    connect(tmrSample, &Timer::timeout, this, &frmStepTest::tmrSample_Timer);
    connect(cmdStart, &QPushButton::clicked, this, &frmStepTest::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmStepTest::cmdStop_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmStepTest::cmdBrowse_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
}

void frmStepTest::setRunningControls(bool running)
{
    // The plan stays as it was started while the test runs.
    for (QWidget *w : {static_cast<QWidget *>(cmdStart), static_cast<QWidget *>(txtSetPoints),
                       static_cast<QWidget *>(txtHold), static_cast<QWidget *>(txtFile),
                       static_cast<QWidget *>(cmdBrowse)})
        w->setEnabled(!running);
    cmdStop->setEnabled(running);
}

void frmStepTest::cmdBrowse_Click()
{
    if (const auto name = dialogs.saveFileName(this))
        txtFile->setText(*name);
}

void frmStepTest::cmdStart_Click()
{
    if (m_running)
        return;
    QString why;
    const std::optional<StepTestPlan> plan = readStepTestPlan(txtSetPoints->text(), txtHold->text(), &why);
    if (!plan) {
        dialogs.message(this, why, Title, MsgIcon::Exclamation);
        return;
    }
    if (txtFile->text().trimmed().isEmpty()) {
        dialogs.message(this, QStringLiteral("Choose the file the step test is recorded to."), Title,
                        MsgIcon::Exclamation);
        return;
    }
    m_plan = *plan;
    m_phases = stepTestPhases(m_plan, remote.RemoteSP);
    m_samples.clear();
    m_phase = -1;
    m_running = true;
    grdSteps->setRowCount(0);
    setRunningControls(true);
    Q_EMIT runningChanged(true);
    Q_EMIT readingsWanted(true);
    nextPhase();
}

void frmStepTest::nextPhase()
{
    ++m_phase;
    if (m_phase >= int(m_phases.size())) {
        finish(End::Completed);
        return;
    }
    const StepTestPhase &p = m_phases[size_t(m_phase)];
    Q_EMIT setPointWanted(p.setPoint);
    m_phaseStartMs = clock.nowMs();
    tmrPhase->start(m_plan.holdSeconds * 1000);
    // The recording begins with the first hold of the test proper, once any approach is over.
    if (!p.approach && !tmrSample->isActive()) {
        tmrSample_Timer();
        tmrSample->start(SampleMs);
    }
    showProgress();
}

void frmStepTest::tmrPhase_Timer()
{
    tmrPhase->stop();
    nextPhase();
}

void frmStepTest::tmrSample_Timer()
{
    // The reading the controller gave last: between two replies it is held, never made up.
    if (m_samples.size() < size_t(ModMain::RecCapacity))
        m_samples.push_back({live.SPValue, live.PVValue});
    showProgress();
}

void frmStepTest::showProgress()
{
    if (!m_running || m_phase < 0 || m_phase >= int(m_phases.size()))
        return;
    const double holdMs = m_plan.holdSeconds * 1000.0;
    const double leftInPhase = holdMs - (clock.nowMs() - m_phaseStartMs);
    const double left = leftInPhase + holdMs * double(int(m_phases.size()) - m_phase - 1);
    const StepTestPhase &p = m_phases[size_t(m_phase)];
    const int approach = m_phases.front().approach ? 1 : 0;
    const QString text = p.approach
        ? QStringLiteral("Going to the first set point, %1 %, before the test starts: %2 left.")
              .arg(format0_0(p.setPoint / 10.0), minutesSeconds(left))
        : QStringLiteral("Step %1 of %2, set point %3 %: %4 left.")
              .arg(m_phase + 1 - approach)
              .arg(int(m_phases.size()) - approach)
              .arg(format0_0(p.setPoint / 10.0), minutesSeconds(left));
    if (lblProgress->text() != text)
        lblProgress->setText(text);
}

void frmStepTest::cmdStop_Click()
{
    if (m_running)
        finish(End::Stopped);
}

void frmStepTest::remoteControlEnded()
{
    if (m_running)
        finish(End::Stopped);
}

void frmStepTest::linkLost()
{
    if (!m_running)
        return;
    // Called while the link is made safe: the boxes about it open once that is done.
    stop(End::LinkLost);
    QMetaObject::invokeMethod(this, [this] { report(End::LinkLost); }, Qt::QueuedConnection);
}

void frmStepTest::closeEvent(QCloseEvent *e)
{
    if (m_running)
        finish(End::Closing);
    QWidget::closeEvent(e);
}

bool frmStepTest::saveTo(const QString &file, QString *why) const
{
    return writeFileAtomically(file, recordFileText(m_samples.data(), int32_t(m_samples.size())), why);
}

void frmStepTest::finish(End how)
{
    stop(how);
    report(how);
}

void frmStepTest::stop(End how)
{
    Q_UNUSED(how)
    tmrPhase->stop();
    tmrSample->stop();
    m_running = false;
    setRunningControls(false);
    Q_EMIT readingsWanted(false);
    Q_EMIT runningChanged(false);
}

void frmStepTest::report(End how)
{
    const QString count = QStringLiteral("%1 samples").arg(m_samples.size());
    if (how == End::Closing) {
        // On the way out there is no one to ask: what was recorded goes to its file.
        saveTo(txtFile->text(), nullptr);
        return;
    }
    lblProgress->setText(how == End::Completed ? QStringLiteral("Finished: %1.").arg(count)
                         : how == End::Stopped ? QStringLiteral("Stopped: %1 kept.").arg(count)
                                               : QStringLiteral("The connection was lost: %1 kept.").arg(count));

    // Saved in one piece; a failed write says why and the dialog is offered again.
    QString file = txtFile->text();
    if (how == End::LinkLost) {
        dialogs.message(this,
                        QStringLiteral("The connection was lost, so the step test stopped. Choose where its "
                                       "recording (%1) is saved.")
                            .arg(count),
                        Title, MsgIcon::Exclamation);
        const auto chosen = dialogs.saveFileName(this);
        if (!chosen)
            return;
        file = *chosen;
    }
    for (;;) {
        QString why;
        if (saveTo(file, &why))
            break;
        dialogs.message(this, QStringLiteral("The record file could not be written:\n%1\n%2").arg(file, why), Title,
                        MsgIcon::Exclamation);
        const auto chosen = dialogs.saveFileName(this);
        if (!chosen)
            return;
        file = *chosen;
    }
    txtFile->setText(file);
    showFigures();
    if (dialogs.question(this, QStringLiteral("The step test is saved in %1. Open it in the report window?").arg(file),
                         Title))
        Q_EMIT openReportWanted(file);
}

void frmStepTest::showFigures()
{
    const std::vector<StepFigures> figures = analyseSteps(m_samples.data(), int32_t(m_samples.size()));
    grdSteps->setRowCount(int(figures.size()));
    for (int r = 0; r < int(figures.size()); ++r) {
        const QStringList cells = stepCells(figures[size_t(r)]);
        for (int c = 0; c < cells.size(); ++c)
            grdSteps->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

} // namespace trellmar
