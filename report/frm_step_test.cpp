/*
 * Runs the step test and its window. Start reads the plan, settles any unsaved recording and fixes
 * the file, builds the phases, and nextPhase sends each phase's set point through setPointWanted.
 * An approach phase is timed by tmrPhase and records nothing. The first hold starts tmrSample,
 * which runs through every later hold, appending the latest live reading and counting the hold
 * each tick until the hold is reached. Every end goes through stop, which halts both timers and
 * withdraws the readings, then report, which saves to the run's file and shows the step figures.
 * m_samples, m_file and m_unsaved outlast the run, so a failed save can be retried with Save…
 */
#include "report/frm_step_test.h"

#include "core/numbers.h"
#include "report/record_file.h"
#include "report/step_analysis.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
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

// Used as the window title and as the title of every box the window opens.
const QString Title = QStringLiteral("Step Test");

// Rounds up to whole seconds and treats negatives as zero: 61001 ms gives 62 s, "1:02"; -5 ms
// gives "0:00".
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

// The widgets are created without parents; the layout installed on this window later makes them
// its children.
frmStepTest::frmStepTest(const ModMain &mod, Dialogs &d, Clock &c, const LiveValues &l, const RemoteSetPoint &r,
                         QWidget *parent)
    : QWidget(parent, Qt::Window), m(mod), dialogs(d), clock(c), live(l), remote(r)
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
    lblProgress->setWordWrap(true);
    grdSteps = named(new QTableWidget(0, StepColumns), QStringLiteral("grdSteps"));
    grdSteps->setHorizontalHeaderLabels(stepHeaders());
    grdSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSteps->setTabKeyNavigation(false);
    grdSteps->verticalHeader()->setVisible(false);
    grdSteps->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    cmdStart = named(new QPushButton(QStringLiteral("Start")), QStringLiteral("cmdStart"));
    cmdStop = named(new QPushButton(QStringLiteral("Stop")), QStringLiteral("cmdStop"));
    cmdSave = named(new QPushButton(QStringLiteral("Save…")), QStringLiteral("cmdSave"));
    cmdClose = named(new QPushButton(QStringLiteral("Close")), QStringLiteral("cmdClose"));
    // Stop stays off until a run starts, and Save until a recording is left unsaved.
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
    layout->addWidget(grdSteps, 1);
    layout->addLayout(buttons);
    resize(760, 360);

    tmrPhase = new Timer(clock, this);
    tmrPhase->setObjectName(QStringLiteral("tmrPhase"));
    tmrSample = new Timer(clock, this);
    tmrSample->setObjectName(QStringLiteral("tmrSample"));
    // Both timers run on the injected Clock, not directly on the system's time.
    tmrSample->setInterval(SampleMs);
    // Ten samples a second and hold times to the millisecond, not to the system's timer slack.
    tmrPhase->setPrecise(true);
    tmrSample->setPrecise(true);
    connect(tmrPhase, &Timer::timeout, this, &frmStepTest::tmrPhase_Timer);
    connect(tmrSample, &Timer::timeout, this, &frmStepTest::tmrSample_Timer);
    connect(cmdStart, &QPushButton::clicked, this, &frmStepTest::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmStepTest::cmdStop_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmStepTest::cmdBrowse_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmStepTest::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // The file field starts with a fresh proposed name.
    proposeNextFile();
}

// The folder falls back from the remembered one to Documents, then home, whenever it is empty or
// not a directory.
QString frmStepTest::proposedFileName() const
{
    QString folder = QSettings().value(QLatin1String(FolderKey)).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QString serial = m.SerialNo.trimmed();
    // Only what is safe in a file name of any system.
    for (QChar &c : serial)
        if (!c.isLetterOrNumber())
            c = u'_';
    // A serial " AB-12 " becomes "AB_12", so the stem is "step-AB_12-" followed by the date and
    // time in the yyyyMMdd-HHmmss pattern.
    const QString stem = QStringLiteral("step-%1-%2")
                             .arg(serial.isEmpty() ? QStringLiteral("unit") : serial,
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = QDir(folder).filePath(stem + QStringLiteral(".txt"));
    // A taken name gets "-2", then "-3" and so on, before ".txt", until one is free.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(folder).filePath(QStringLiteral("%1-%2.txt").arg(stem).arg(n));
    return name;
}

void frmStepTest::proposeNextFile()
{
    m_proposed = proposedFileName();
    txtFile->setText(m_proposed);
}

void frmStepTest::rememberFolder(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!folder.isEmpty())
        QSettings().setValue(QLatin1String(FolderKey), folder);
}

void frmStepTest::setRunningControls(bool running)
{
    // The plan stays as it was started while the test runs.
    for (QWidget *w : {static_cast<QWidget *>(cmdStart), static_cast<QWidget *>(txtSetPoints),
                       static_cast<QWidget *>(txtHold), static_cast<QWidget *>(txtFile),
                       static_cast<QWidget *>(cmdBrowse)})
        w->setEnabled(!running);
    cmdStop->setEnabled(running);
    // Save is offered only when no run is going and samples are unsaved.
    cmdSave->setEnabled(!running && unsaved());
}

void frmStepTest::cmdBrowse_Click()
{
    // A cancelled dialog leaves the field and the remembered folder as they were.
    if (const auto name = dialogs.saveFileName(this, txtFile->text())) {
        txtFile->setText(*name);
        rememberFolder(*name);
    }
}

void frmStepTest::cmdStart_Click()
{
    // A second click while running changes nothing.
    if (m_running)
        return;
    QString why;
    // On a bad plan, why holds the text shown to the technician.
    const std::optional<StepTestPlan> plan = readStepTestPlan(txtSetPoints->text(), txtHold->text(), &why);
    if (!plan) {
        dialogs.message(this, why, Title, MsgIcon::Exclamation);
        return;
    }
    QString file = txtFile->text().trimmed();
    if (file.isEmpty()) {
        dialogs.message(this, QStringLiteral("Choose the file the step test is recorded to."), Title,
                        MsgIcon::Exclamation);
        return;
    }
    // The last run's samples are not thrown away unasked.
    if (unsaved()) {
        switch (dialogs.saveOrDiscard(this,
                                      QStringLiteral("The last step test's recording (%1 samples) is not saved. "
                                                     "Save it before starting?")
                                          .arg(m_samples.size()),
                                      Title)) {
        case SaveChoice::Save:
            // A cancelled or failed save dialog abandons the start, so the old samples are not
            // overwritten.
            if (!cmdSave_Click())
                return;
            break;
        case SaveChoice::Discard:
            discardUnsaved();
            break;
        case SaveChoice::Cancel:
            return;
        }
    }
    // A name proposed earlier and left as it was takes the time of this start.
    if (file == m_proposed) {
        m_proposed = proposedFileName();
        file = m_proposed;
        txtFile->setText(file);
    }
    // Declining to replace an existing file abandons the start, with nothing reset.
    if (QFileInfo::exists(file)
        && !dialogs.question(this, QStringLiteral("%1 exists. Replace it with this step test?").arg(file), Title))
        return;
    rememberFolder(file);
    m_file = file;
    m_plan = *plan;
    // The phases come from the plan and the remote set point as it stands now.
    m_phases = stepTestPhases(m_plan, remote.RemoteSP);
    m_samples.clear();
    m_unsaved = false;
    m_info = RecordInfo{};
    m_info.model = m.ModelNo;
    m_info.serial = m.SerialNo;
    m_info.firmware = m.VersionNo;
    // 100 ms is 0.1 s per sample in the record file.
    m_info.samplePeriodSeconds = SampleMs / 1000.0;
    m_info.origin = QStringLiteral("step test");
    QStringList setPoints;
    // Set points are in tenths of a percent: 455 is written as 45.5.
    for (int16_t sp : m_plan.setPoints)
        setPoints << format0_0(sp / 10.0);
    m_info.settings = {{QStringLiteral("set_points"), setPoints.join(u',')},
                       {QStringLiteral("hold_s"), QString::number(m_plan.holdSeconds)}};
    // Starts at -1 so the increment in nextPhase lands on the first phase.
    m_phase = -1;
    m_running = true;
    grdSteps->setRowCount(0);
    setRunningControls(true);
    // Listeners learn of the run and readings are asked for before the first set point goes out.
    Q_EMIT runningChanged(true);
    Q_EMIT readingsWanted(true);
    nextPhase();
}

void frmStepTest::nextPhase()
{
    ++m_phase;
    // Stepping past the last phase is how a test completes.
    if (m_phase >= int(m_phases.size())) {
        finish(End::Completed);
        return;
    }
    const StepTestPhase &p = m_phases[size_t(m_phase)];
    Q_EMIT setPointWanted(p.setPoint);
    // The start time is used only by the approach countdown; the counters start again for each
    // phase.
    m_phaseStartMs = clock.nowMs();
    m_sinceCommand = 0;
    m_held = -1;
    if (p.approach) {
        // Getting there is timed, and nothing is recorded on the way.
        tmrPhase->start(m_plan.holdSeconds * 1000);
    } else if (!tmrSample->isActive()) {
        // The recording begins with the first hold of the test proper.
        tmrSample->start(SampleMs);
        // Called directly so the first sample is taken now rather than one interval later.
        tmrSample_Timer();
    }
    showProgress();
}

void frmStepTest::tmrPhase_Timer()
{
    // Stopped before moving on; nextPhase starts it again only for another approach.
    tmrPhase->stop();
    nextPhase();
}

void frmStepTest::tmrSample_Timer()
{
    // Ticks outside a running phase are ignored.
    if (!m_running || m_phase < 0 || m_phase >= int(m_phases.size()))
        return;
    // A set point is held from the first reading that shows it, for the whole hold time, so
    // every step of the recording holds its set point that long however late the reading came.
    if (m_held >= m_plan.holdSeconds * 1000 / SampleMs) {
        nextPhase();
        // nextPhase may have finished the test, and nothing is appended after that.
        if (!m_running)
            return;
    }
    // The reading the controller gave last: between two replies it is held, never made up.
    if (m_samples.size() < size_t(ModMain::RecCapacity)) {
        if (m_samples.empty())
            m_info.start = QDateTime::currentDateTime();
        // A raw reading below zero is noted by the index of the sample about to be appended.
        if (live.SPRaw < 0 || live.PVRaw < 0)
            m_info.sensorSamples.push_back(int32_t(m_samples.size()));
        m_samples.push_back({live.SPValue, live.PVValue});
    }
    const int16_t target = m_phases[size_t(m_phase)].setPoint;
    ++m_sinceCommand;
    // Compared in tenths: target 455 and SP 45.46 give 454.6, within 0.5, so the set point shows.
    const bool shown = live.SPRaw >= 0 && std::abs(double(live.SPValue) * 10.0 - target) < 0.5;
    // m_sinceCommand is raised first, so with a grace of 10 a set point that never shows starts
    // its hold on the 11th tick.
    if (m_held < 0 && (shown || m_sinceCommand > HoldGraceSamples))
        m_held = 0;
    // The tick that starts the hold counts as its first held sample.
    if (m_held >= 0)
        ++m_held;
    showProgress();
}

void frmStepTest::showProgress()
{
    if (!m_running || m_phase < 0 || m_phase >= int(m_phases.size()))
        return;
    const double holdMs = m_plan.holdSeconds * 1000.0;
    const StepTestPhase &p = m_phases[size_t(m_phase)];
    // An approach counts down by the clock, a hold by its held samples; each later phase adds a
    // full hold.
    const double leftInPhase = p.approach ? holdMs - (clock.nowMs() - m_phaseStartMs)
                                          : holdMs - std::max(m_held, 0) * double(SampleMs);
    // Four phases on the second, a 30 s hold and 100 samples held: 30000 - 10000 + 2 × 30000 =
    // 80000 ms, shown as "1:20".
    const double left = leftInPhase + holdMs * double(int(m_phases.size()) - m_phase - 1);
    // An approach phase is left out of the step numbers: with one, phase 1 of 5 reads "Step 1 of
    // 4".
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
    // Ends like Stop: the recording is saved and reported in the same way.
    if (m_running)
        finish(End::Stopped);
}

void frmStepTest::linkLost()
{
    if (!m_running)
        return;
    // Called while the link is made safe: the boxes about it open once that is done.
    stop();
    QMetaObject::invokeMethod(this, [this] { report(End::LinkLost); }, Qt::QueuedConnection);
}

void frmStepTest::programEnding()
{
    if (m_running)
        finish(End::Closing);
}

void frmStepTest::closeEvent(QCloseEvent *e)
{
    // A running test ends before the window closes; the Closing end asks nothing of the
    // technician.
    if (m_running)
        finish(End::Closing);
    QWidget::closeEvent(e);
}

bool frmStepTest::saveTo(const QString &file, QString *why)
{
    // A failed write leaves m_unsaved as it was, and why says what went wrong.
    if (!writeFileAtomically(file, recordFileText(m_samples.data(), int32_t(m_samples.size()), &m_info), why))
        return false;
    m_unsaved = false;
    return true;
}

void frmStepTest::discardUnsaved()
{
    // The samples stay in m_samples for the figures; only the flag drops, so Start no longer asks
    // about them.
    m_unsaved = false;
    cmdSave->setEnabled(false);
}

bool frmStepTest::cmdSave_Click()
{
    // Nothing can be saved during a run, or when nothing was recorded.
    if (m_running || m_samples.empty())
        return false;
    // Each failure shows its reason and opens the dialog again at the last file; cancelling
    // returns false.
    while (const auto chosen = dialogs.saveFileName(this, m_file)) {
        QString why;
        if (saveTo(*chosen, &why)) {
            // The run's file follows the chosen name, so later offers start from it.
            m_file = *chosen;
            rememberFolder(*chosen);
            lblProgress->setText(QStringLiteral("Saved in %1: %2 samples.").arg(*chosen).arg(m_samples.size()));
            cmdSave->setEnabled(false);
            return true;
        }
        dialogs.message(this, QStringLiteral("The record file could not be written:\n%1\n%2").arg(*chosen, why), Title,
                        MsgIcon::Exclamation);
    }
    return false;
}

void frmStepTest::finish(End how)
{
    // Stopped first, so no tick or set point lands while report has boxes open.
    stop();
    report(how);
}

void frmStepTest::stop()
{
    tmrPhase->stop();
    tmrSample->stop();
    m_running = false;
    Q_EMIT readingsWanted(false);
    Q_EMIT runningChanged(false);
}

void frmStepTest::report(End how)
{
    const QString count = QStringLiteral("%1 samples").arg(m_samples.size());
    // Nothing recorded: nothing is written, and no file is replaced by an empty one.
    if (m_samples.empty()) {
        setRunningControls(false);
        lblProgress->setText(QStringLiteral("Stopped before anything was recorded; no file was written."));
        if (how == End::LinkLost)
            dialogs.message(this,
                            QStringLiteral("The connection was lost, so the step test stopped before anything was "
                                           "recorded. No file was written."),
                            Title, MsgIcon::Exclamation);
        return;
    }
    // Every end saves to the run's file at once; only a save that fails leaves anything to do.
    m_unsaved = true;
    QString why;
    const bool saved = saveTo(m_file, &why);
    // The controls come back before any box opens, with Save on if the write failed.
    setRunningControls(false);
    if (how == End::Closing)
        return; // on the way out there is no one to ask: an unsaved recording is kept elsewhere
    if (how == End::LinkLost) {
        lblProgress->setText(saved ? QStringLiteral("The connection was lost: %1 saved.").arg(count)
                                   : QStringLiteral("The connection was lost: %1 kept, not saved.").arg(count));
        // The figures and a new name come only after a successful save; otherwise the recording
        // waits for Save….
        if (saved) {
            dialogs.message(this,
                            QStringLiteral("The connection was lost, so the step test stopped. Its recording (%1) is "
                                           "saved in %2.")
                                .arg(count, m_file),
                            Title, MsgIcon::Exclamation);
            showFigures();
            proposeNextFile();
        } else {
            dialogs.message(this,
                            QStringLiteral("The connection was lost, so the step test stopped. Its recording (%1) "
                                           "could not be saved in %2: %3. Save… keeps it elsewhere.")
                                .arg(count, m_file, why),
                            Title, MsgIcon::Exclamation);
        }
        return;
    }
    lblProgress->setText(how == End::Completed ? QStringLiteral("Finished: %1.").arg(count)
                                               : QStringLiteral("Stopped: %1 kept.").arg(count));
    // After the reason is shown the save dialog is offered; if it is cancelled, the recording
    // stays unsaved and no figures are shown.
    if (!saved) {
        // Saved in one piece; a failed write says why and the dialog is offered again.
        dialogs.message(this, QStringLiteral("The record file could not be written:\n%1\n%2").arg(m_file, why), Title,
                        MsgIcon::Exclamation);
        if (!cmdSave_Click())
            return;
    }
    const QString file = m_file;
    txtFile->setText(file);
    showFigures();
    proposeNextFile();
    // The report window is opened only on the technician's word, through openReportWanted.
    if (dialogs.question(this, QStringLiteral("The step test is saved in %1. Open it in the report window?").arg(file),
                         Title))
        Q_EMIT openReportWanted(file);
}

void frmStepTest::showFigures()
{
    // The table is rebuilt from all the samples, one row per step figure set; the table owns the
    // new items.
    const std::vector<StepFigures> figures = analyseSteps(m_samples.data(), int32_t(m_samples.size()));
    grdSteps->setRowCount(int(figures.size()));
    for (int r = 0; r < int(figures.size()); ++r) {
        const QStringList cells = stepCells(figures[size_t(r)]);
        for (int c = 0; c < cells.size(); ++c)
            grdSteps->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

} // namespace trellmar
