/*
 * Builds the signature test window and runs one signature at a time on the procedure engine it
 * shares with the step test. Start reads the chosen plan (ramp or small steps) and the limits
 * profile, lets RunFile settle the record file and any unsaved earlier recording, and then asks
 * the signature test to start. The runningChanged handler marks a run as this window's only while
 * m_starting is set. The progress, stop, close, save and end handling all act only on a run so
 * marked. At the end, report hands the outcome to RunFile, which can call back for the figures and
 * the verdict and can name a report to open.
 */
#include "ui/frm_signature.h"

#include "core/numbers.h"
#include "ui/signature_panel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace trellmar {

namespace {

const QString Title = QStringLiteral("Signature Test");

// Rounds up to whole seconds and counts a negative time as zero: 61001 ms gives 62 s, shown as
// 1:02, and 0 gives 0:00.
QString minutesSeconds(double ms)
{
    const int s = int(std::ceil(std::max(ms, 0.0) / 1000.0));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Sets the object name and returns the same widget, so a control is made and named in one
// expression.
template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// A plan box that starts at its default text, narrowed to 90 pixels.
QLineEdit *field(const char *text, const QString &name)
{
    auto *e = named(new QLineEdit(QString::fromLatin1(text)), name);
    e->setMaximumWidth(90);
    return e;
}

} // namespace

frmSignature::frmSignature(ControllerSession &s, Dialogs &d, QWidget *parent)
    : QWidget(parent, Qt::Window), session(s), signature(s.signature), procedure(s.procedure), dialogs(d)
{
    using namespace signaturetest;
    setObjectName(QStringLiteral("frmSignature"));
    setWindowTitle(Title);

    cboProcedure = named(new QComboBox, QStringLiteral("cboProcedure"));
    cboProcedure->addItems({QStringLiteral("Ramp up and back"), QStringLiteral("Small steps")});

    fraRamp = named(new QGroupBox(QStringLiteral("Ramp")), QStringLiteral("fraRamp"));
    txtFrom = field(DefaultFrom, QStringLiteral("txtFrom"));
    txtTo = field(DefaultTo, QStringLiteral("txtTo"));
    txtRate = field(DefaultRate, QStringLiteral("txtRate"));
    auto *ramp = new QFormLayout(fraRamp);
    ramp->addRow(QStringLiteral("From (%):"), txtFrom);
    ramp->addRow(QStringLiteral("To (%):"), txtTo);
    ramp->addRow(QStringLiteral("Rate (%/s):"), txtRate);

    fraSteps = named(new QGroupBox(QStringLiteral("Small steps")), QStringLiteral("fraSteps"));
    txtAt = field(DefaultAt, QStringLiteral("txtAt"));
    txtStep = field(DefaultStep, QStringLiteral("txtStep"));
    txtCount = field(DefaultCount, QStringLiteral("txtCount"));
    txtHold = field(DefaultHold, QStringLiteral("txtHold"));
    txtCycles = field(DefaultCycles, QStringLiteral("txtCycles"));
    auto *steps = new QFormLayout(fraSteps);
    steps->addRow(QStringLiteral("Start (%):"), txtAt);
    steps->addRow(QStringLiteral("Step (%):"), txtStep);
    steps->addRow(QStringLiteral("Steps each way:"), txtCount);
    steps->addRow(QStringLiteral("Hold (s):"), txtHold);
    steps->addRow(QStringLiteral("Cycles:"), txtCycles);

    // An empty limits box means no verdict: Start then loads no profile, and showFigures judges
    // nothing.
    txtLimits = named(new QLineEdit(QString::fromLatin1(limits::DefaultName)), QStringLiteral("txtLimits"));
    txtLimits->setToolTip(QStringLiteral("\"default\" for the profile that ships, a limits file, or empty for no verdict"));
    cmdLimits = named(new QPushButton(QStringLiteral("Browse\u2026")), QStringLiteral("cmdLimits"));
    txtFile = named(new QLineEdit, QStringLiteral("txtFile"));
    cmdBrowse = named(new QPushButton(QStringLiteral("Browse\u2026")), QStringLiteral("cmdBrowse"));
    auto *limitsRow = new QHBoxLayout;
    limitsRow->addWidget(txtLimits, 1);
    limitsRow->addWidget(cmdLimits);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(txtFile, 1);
    fileRow->addWidget(cmdBrowse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Procedure:"), cboProcedure);
    form->addRow(QStringLiteral("Limits:"), limitsRow);
    form->addRow(QStringLiteral("Record file:"), fileRow);

    auto *top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addWidget(fraRamp);
    top->addWidget(fraSteps);

    lblProgress = named(new QLabel(QStringLiteral("Not running.")), QStringLiteral("lblProgress"));
    lblProgress->setWordWrap(true);
    panel = new SignaturePanel(dialogs, this);

    cmdStart = named(new QPushButton(QStringLiteral("Start")), QStringLiteral("cmdStart"));
    cmdStop = named(new QPushButton(QStringLiteral("Stop")), QStringLiteral("cmdStop"));
    cmdSave = named(new QPushButton(QStringLiteral("Save\u2026")), QStringLiteral("cmdSave"));
    cmdClose = named(new QPushButton(QStringLiteral("Close")), QStringLiteral("cmdClose"));
    cmdStop->setEnabled(false);
    cmdSave->setEnabled(false);
    cmdSave->setToolTip(QStringLiteral("Saves the last recording where you choose."));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // All six buttons lose autoDefault. Only the four command buttons go into the bottom row,
    // because the two Browse buttons already sit in their form rows.
    for (QPushButton *b : {cmdStart, cmdStop, cmdSave, cmdClose, cmdLimits, cmdBrowse}) {
        b->setAutoDefault(false);
        if (b != cmdLimits && b != cmdBrowse)
            buttons->addWidget(b);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblProgress);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
    resize(980, 640);

    connect(cboProcedure, &QComboBox::currentIndexChanged, this, &frmSignature::cboProcedure_Change);
    connect(cmdStart, &QPushButton::clicked, this, &frmSignature::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmSignature::cmdStop_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmSignature::cmdBrowse_Click);
    connect(cmdLimits, &QPushButton::clicked, this, &frmSignature::cmdLimits_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmSignature::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(&procedure, &ProcedureEngine::progressed, this, &frmSignature::showProgress);
    // m_starting is true only around the start call, so only a run that becomes active inside that
    // call is taken as this window's. When the run stops, m_mine is left as it is, so the end
    // handler and Save still see the run as this window's.
    connect(&procedure, &ProcedureEngine::runningChanged, this, [this](bool on) {
        // The engine is shared with the step test: a run this window did not start is not its own.
        if (on)
            m_mine = m_starting;
        setRunningControls(on);
    });
    // A run that was not this window's (the step test's) is reported by its own window.
    connect(&procedure, &ProcedureEngine::ended, this, [this](ProcedureEngine::End how, bool saved) {
        if (!m_mine)
            return; // another window's run
        if (how == ProcedureEngine::End::LinkLost) {
            // It ended while the link is made safe: what there is to say waits until that is done.
            QMetaObject::invokeMethod(this, [this, how, saved] { report(how, saved); }, Qt::QueuedConnection);
            return;
        }
        report(how, saved);
    });
    // The items were added before the signal was connected, so the ramp frame is shown and the
    // steps frame hidden by this direct call.
    cboProcedure_Change(0);
    // RunFile is made last because it holds the file box. proposeNextFile needs it to exist.
    m_file = std::make_unique<RunFile>(*this, dialogs, session, *txtFile, Title, QStringLiteral("signature"),
                                       QStringLiteral("signature"), QStringLiteral("recording"));
    proposeNextFile();
}

// Index 0 shows only the ramp settings and 1 only the small steps. Any other index hides both.
void frmSignature::cboProcedure_Change(int index)
{
    fraRamp->setVisible(index == 0);
    fraSteps->setVisible(index == 1);
}

// Stop is offered only for this window's run. Save is offered only when idle, when the last run
// was this window's, and when its recording is unsaved, so the step test's recording is never
// saved from here.
void frmSignature::setRunningControls(bool running)
{
    for (QWidget *w : {static_cast<QWidget *>(cmdStart), static_cast<QWidget *>(cboProcedure),
                       static_cast<QWidget *>(fraRamp), static_cast<QWidget *>(fraSteps),
                       static_cast<QWidget *>(txtLimits), static_cast<QWidget *>(cmdLimits),
                       static_cast<QWidget *>(txtFile), static_cast<QWidget *>(cmdBrowse)})
        w->setEnabled(!running);
    cmdStop->setEnabled(running && m_mine);
    cmdSave->setEnabled(!running && m_mine && unsaved());
}

void frmSignature::cmdBrowse_Click()
{
    m_file->browse();
}

void frmSignature::cmdLimits_Click()
{
    if (const auto name = dialogs.openFileName(this))
        txtLimits->setText(*name);
}

void frmSignature::cmdStart_Click()
{
    // A second click while any run is active, this window's or the step test's, does nothing.
    if (running())
        return;
    QString why;
    std::optional<SignatureRampPlan> ramp;
    std::optional<SignatureStepsPlan> steps;
    // Only the plan of the shown procedure is read. When it is refused, both optionals stay empty
    // and why holds the reason shown.
    if (cboProcedure->currentIndex() == 0)
        ramp = readSignatureRampPlan(txtFrom->text(), txtTo->text(), txtRate->text(), &why);
    else
        steps = readSignatureStepsPlan(txtAt->text(), txtStep->text(), txtCount->text(), txtHold->text(),
                                       txtCycles->text(), &why);
    if (!ramp && !steps) {
        dialogs.message(this, why, Title, MsgIcon::Exclamation);
        return;
    }
    // The profile is read before anything moves: a verdict that could not be given is said now.
    std::optional<LimitsProfile> profile;
    // The profile is loaded before the file is settled, so a named profile that cannot be read
    // stops Start before anything is asked of RunFile.
    if (const QString limits = txtLimits->text().trimmed(); !limits.isEmpty()) {
        profile = loadLimits(limits, &why);
        if (!profile) {
            dialogs.message(this, QStringLiteral("The limits could not be read: %1").arg(why), Title, MsgIcon::Exclamation);
            return;
        }
    }
    // RunFile picks the file and may first save or drop an unsaved earlier recording through the
    // two callbacks. An empty name stops Start.
    const QString file = m_file->forStart([this] { return cmdSave_Click(); }, [this] { discardUnsaved(); });
    if (file.isEmpty())
        return;
    m_profile = profile;
    // The flag brackets the start call, so a runningChanged(true) sent from within it is what sets
    // m_mine.
    m_starting = true;
    const bool started = ramp ? signature.startRamp(*ramp, file) : signature.startSteps(*steps, file);
    m_starting = false;
    // A refused start is reported as remote control being off. The panel then keeps its last plot.
    if (!started) {
        dialogs.message(this, QStringLiteral("The signature runs under remote control: switch it on first."), Title,
                        MsgIcon::Exclamation);
        return;
    }
    panel->clear();
}

void frmSignature::showProgress()
{
    if (!running() || !m_mine)
        return;
    // The phase text leads the sentence, so its first letter is raised. The label is rewritten
    // only when the text differs, which keeps repeated progress signals from redrawing it.
    const QString text = QStringLiteral("%1: %2 left.").arg(signature.phaseText(), minutesSeconds(procedure.leftMs()));
    QString first = text;
    first[0] = first[0].toUpper();
    if (lblProgress->text() != first)
        lblProgress->setText(first);
}

// Only this window's run is stopped. Another window's run cannot be stopped from here.
void frmSignature::cmdStop_Click()
{
    if (m_mine)
        procedure.stop(ProcedureEngine::End::Stopped);
}

// Closing stops only this window's own run. A step test running on the shared engine carries on.
void frmSignature::closeEvent(QCloseEvent *e)
{
    if (m_mine)
        procedure.stop(ProcedureEngine::End::Closing);
    QWidget::closeEvent(e);
}

// Given to RunFile at Start, for dropping the previous recording when it is not to be kept.
void frmSignature::discardUnsaved()
{
    procedure.discard();
    cmdSave->setEnabled(false);
}

// Returns whether RunFile saved, so RunFile's callbacks can tell before a start or at the end
// whether the recording is safe. A failed save keeps Save enabled.
bool frmSignature::cmdSave_Click()
{
    if (!m_file->save(*lblProgress))
        return false;
    cmdSave->setEnabled(false);
    return true;
}

// A verdict is given only when a profile was named at Start. The panel marks the figures as
// simulated from the recording's own info.
void frmSignature::showFigures()
{
    const SignatureFigures f = signature.figures();
    std::optional<Verdict> v;
    if (m_profile)
        v = judgeSignature(*m_profile, f);
    panel->Simulated = procedure.recording().info.simulated;
    panel->showFigures(f, v);
}

// The controls are enabled again first. A non-empty name returned by RunFile is passed on as a
// request to open that report.
void frmSignature::report(ProcedureEngine::End how, bool saved)
{
    setRunningControls(false);
    const QString open = m_file->reportEnd(how, saved, *lblProgress, [this] { showFigures(); }, [this] { return cmdSave_Click(); });
    if (!open.isEmpty())
        Q_EMIT openReportWanted(open);
}

} // namespace trellmar
