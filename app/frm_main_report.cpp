// Recording buttons and the report window.
#include "app/frm_main.h"

#include "ui/frm_signature.h"
#include "core/live_sample.h"
#include "core/numbers.h"
#include "ui/frm_history.h"
#include "ui/frm_signature.h"
#include "ui/frm_step_response.h"
#include "report/record_file.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <csignal>
#include <utility>

namespace trellmar {

void frmMain::prepareRecording()
{
    // Room for a word after the count, up to the REC label.
    placeTwips(lblHistory, 5400, 3960, 1440, 255);
    // A recording whose save dialog was cancelled can still be saved, until the next REC.
    mnuSaveRecording = new QAction(QStringLiteral("Save recording\u2026"), cmdRecord);
    mnuSaveRecording->setObjectName(QStringLiteral("mnuSaveRecording"));
    mnuSaveRecording->setEnabled(false);
    cmdRecord->addAction(mnuSaveRecording);
    cmdRecord->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(mnuSaveRecording, &QAction::triggered, this, &frmMain::mnuSaveRecording_Click);
}

void frmMain::showRecordCount()
{
    lblHistory->setText(recordCountText(recorder.recording()));
    const QString tip = recordCountTip(recorder.recording());
    lblHistory->setToolTip(tip);
    // Amber while the recording holds something its file cannot tell.
    QPalette pal = lblHistory->palette();
    pal.setColor(QPalette::WindowText, tip.isEmpty() ? QColor(0, 128, 0) : QColor(255, 176, 0));
    lblHistory->setPalette(pal);
}

void frmMain::cmdRecord_Click()
{
    if (!Trend.Recording) {
        if (activity() == Activity::Setup) {
            dialogs.message(this, QStringLiteral("Nothing is read while the serial number is set up: close Setup to "
                                                 "record."),
                            QStringLiteral("Save Recording"), MsgIcon::Exclamation);
            return;
        }
        cmdRecord->setText(QStringLiteral("STOP RC"));
        const QString polling = activity() == Activity::Scan            ? QStringLiteral("Scan")
                                : activity() == Activity::Monitor       ? QStringLiteral("Monitor")
                                : activity() == Activity::RemoteControl ? QStringLiteral("remote control")
                                                                        : QString();
        // The counter keeps its last count until the first sample, as it always has; what
        // it said about the last recording goes.
        lblHistory->setText(recordTimeText(recorder.recording()));
        recorder.start(QStringLiteral("REC"),
                       polling.isEmpty() ? QList<std::pair<QString, QString>>{}
                                         : QList<std::pair<QString, QString>>{{QStringLiteral("mode"), polling}});
        lblHistory->show();
        lblHistory->setToolTip(QString());
        QPalette pal = lblHistory->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
        lblHistory->setPalette(pal);
        mnuSaveRecording->setEnabled(false);
        // Under remote control the readings come only with Read values: on for the recording.
        remoteControl.setReadingsNeeded(RemoteControl::Need::Recording, true);
        showReadValues();
        // With nothing polling, the recording polls for itself: it records, or the counter says
        // that nothing comes.
        pollForRecording();
        return;
    }
    stopRecording();
    saveRecordingDialog();
}

void frmMain::pollForRecording()
{
    if (!Trend.Recording || activity() != Activity::Idle || !session.isConnected() || link.isDown())
        return;
    cmdMonitor_Click();
    m_recordingPolls = activity() == Activity::Monitor;
    // Remote control stays at hand: switching it on takes the recording's readings over.
    if (m_recordingPolls)
        cmdRemoteControl->setEnabled(true);
}

void frmMain::stopRecording()
{
    if (!Trend.Recording)
        return;
    cmdRecord->setText(QStringLiteral("REC"));
    recorder.stop();
    // The polling the recording started for itself ends with it.
    if (std::exchange(m_recordingPolls, false) && activity() == Activity::Monitor)
        leaveMonitor(false);
    lblHistory->hide();
    mnuSaveRecording->setEnabled(true);
    remoteControl.setReadingsNeeded(RemoteControl::Need::Recording, false);
    showReadValues();
}

void frmMain::mnuSaveRecording_Click()
{
    if (Trend.Recording)
        return;
    saveRecordingDialog();
}

bool frmMain::saveRecordingDialog()
{
    // A recording that cannot be written is not dropped in silence: the technician is told
    // why and may pick another place, until it is saved or the dialog is cancelled.
    while (!m_quitBySignal && cdia.ShowSave(this)) {
        QString why;
        if (recorder.save(cdia.FileName, &why))
            return true;
        dialogs.message(this, QStringLiteral("The record file could not be written:\n%1\n%2").arg(cdia.FileName, why),
                        QStringLiteral("Save Recording"), MsgIcon::Exclamation);
    }
    return false;
}

bool frmMain::keepRecordingsBeforeClosing()
{
    const QString question = QStringLiteral("Save the recording before closing?");
    if (recorder.unsaved()) {
        const SaveChoice choice = dialogs.saveOrDiscard(this, question, QStringLiteral("Save Recording"));
        if (m_quitBySignal)
            return true; // ended while it asked: what it asked about is kept already
        switch (choice) {
        case SaveChoice::Save:
            stopRecording();
            if (!saveRecordingDialog())
                return false;
            break;
        case SaveChoice::Discard:
            stopRecording();
            recorder.discard();
            break;
        case SaveChoice::Cancel:
            return false;
        }
    }
    if (procedure.unsaved()) {
        // The window of the procedure that recorded it asks and saves.
        const auto &settings = procedure.recording().info.settings;
        const bool bySignature = signatureTest && std::any_of(settings.begin(), settings.end(), [](const auto &kv) {
            return kv.first == u"procedure" && kv.second.startsWith(QStringLiteral("signature"));
        });
        QWidget *asking = bySignature ? static_cast<QWidget *>(signatureTest)
                          : stepTest  ? static_cast<QWidget *>(stepTest)
                                      : this;
        const SaveChoice choice =
            dialogs.saveOrDiscard(asking, question, bySignature ? QStringLiteral("Signature Test") : QStringLiteral("Step Test"));
        if (m_quitBySignal)
            return true;
        switch (choice) {
        case SaveChoice::Save:
            if (bySignature ? !signatureTest->cmdSave_Click() : (!stepTest || !stepTest->cmdSave_Click()))
                return false;
            break;
        case SaveChoice::Discard:
            procedure.discard();
            break;
        case SaveChoice::Cancel:
            return false;
        }
    }
    return true;
}

QString frmMain::recoveryFolder()
{
    return recovery::folder();
}

void frmMain::announceRecoveredRecordings()
{
    const QStringList kept = recovery::takeAnnouncements();
    if (kept.isEmpty())
        return;
    const QString text = kept.size() == 1
        ? QStringLiteral("When Trellmar last ended, a recording had not been saved. It was kept in:\n%1\n\n"
                         "Report opens it.")
              .arg(kept.first())
        : QStringLiteral("When Trellmar last ended, %1 recordings had not been saved. They were kept in:\n%2\n\n"
                         "Report opens them.")
              .arg(kept.size())
              .arg(kept.join(u'\n'));
    dialogs.message(this, text, QStringLiteral("Recovered Recordings"), MsgIcon::Information);
}

void frmMain::quitOnSignal(int signal)
{
    m_quitBySignal = true;
    // Inside another exchange's wait the line is not free for the hand-back: once it is.
    if (link.busy()) {
        connect(&link, &LinkSession::idle, this, [this, signal] { quitOnSignal(signal); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    // Now, whatever question is open: it cannot be answered any more, and nothing it was about
    // may be lost.
    endForGood();
    close();
}

void frmMain::cmdPause_Click()
{
    if (!Trend.TrendPaused) {
        cmdPause->setText(QStringLiteral("RESUME"));
        lblPause->show();
        Trend.TrendPaused = true;
    }
    else {
        cmdPause->setText(QStringLiteral("PAUSE"));
        lblPause->hide();
        Trend.TrendPaused = false;
    }
}

void frmMain::tmrRecLabel_Timer()
{
    if (!Trend.Recording) {
        lblRec->hide();
        return;
    }
    // A recording that gets nothing says so, rather than stand still looking busy: the warning
    // takes the blinking REC's place, which it would otherwise run under.
    const double quietMs = clock.nowMs() - std::max(recorder.lastSampleMs(), recorder.startedMs());
    const bool quiet = quietMs >= 1000;
    placeTwips(lblHistory, 5400, 3960, quiet && lblPause->isHidden() ? 2940 : 1440, 255);
    lblRec->setVisible(!quiet && lblRec->isHidden());
    if (quiet) {
        lblHistory->setText(recordCountText(recorder.recording()) + QStringLiteral(" \u26a0 no reading"));
        lblHistory->setToolTip(QStringLiteral("No reading has come for %1 s: %2")
                                   .arg(int(quietMs / 1000))
                                   .arg(link.isDown() ? QStringLiteral("the controller is not connected.")
                                                      : QStringLiteral("nothing polls the controller.")));
        QPalette pal = lblHistory->palette();
        pal.setColor(QPalette::WindowText, QColor(255, 176, 0));
        lblHistory->setPalette(pal);
    }
}

void frmMain::cmdReport_Click()
{
    if (!cdia.ShowOpen(this))
        return;
    openReport(cdia.FileName);
}

void frmMain::openReport(const QString &file)
{
    Recording recording;
    RecordReadResult read;
    if (!LoadRecording(file, recording, &read)) {
        // Say why; the window stays as it was, or closed.
        dialogs.message(this, recordRefusedMessage(read, file), QStringLiteral("Report"), MsgIcon::Exclamation);
        return;
    }
    // Read, but not all of it: what was left out is said, not dropped in silence.
    if (const QString warning = recordReadWarning(read); !warning.isEmpty())
        dialogs.message(this, warning + QStringLiteral("\n") + file, QStringLiteral("Report"), MsgIcon::Exclamation);
    if (!history) {
        // Modeless and without owner; closing it unloads it.
        auto *h = new frmHistory(dialogs);
        h->setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &QObject::destroyed, h, [h] { delete h; });
        history = h;
    }
    // An open window shows the new file at once, rather than a chart of the old one
    // under readouts of the new.
    history->recording = std::move(recording);
    history->Form_Load();
    history->show();
    history->raise();
    history->activateWindow();
}

} // namespace trellmar
