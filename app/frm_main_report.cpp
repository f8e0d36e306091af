// Recording buttons and the report window.
#include "app/frm_main.h"
#include "core/live_sample.h"
#include "core/numbers.h"
#include "report/frm_history.h"
#include "report/frm_step_test.h"
#include "report/record_file.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <csignal>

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
    lblHistory->setText(recordCountText(m));
    const QString tip = recordCountTip(m);
    lblHistory->setToolTip(tip);
    // Amber while the recording holds something its file cannot tell.
    QPalette pal = lblHistory->palette();
    pal.setColor(QPalette::WindowText, tip.isEmpty() ? QColor(0, 128, 0) : QColor(255, 176, 0));
    lblHistory->setPalette(pal);
}

void frmMain::cmdRecord_Click()
{
    if (!Trend.Recording) {
        cmdRecord->setText(QStringLiteral("STOP RC"));
        Trend.Recording = true;
        m_recordingUnsaved = false;
        m_gapPending = false;
        m.RecInfo = RecordInfo{};
        m.RecInfo.model = m.ModelNo;
        m.RecInfo.serial = m.SerialNo;
        m.RecInfo.firmware = m.VersionNo;
        m.RecInfo.origin = QStringLiteral("REC");
        const QString polling = mode == Mode::Scan            ? QStringLiteral("Scan")
                                : mode == Mode::Monitor       ? QStringLiteral("Monitor")
                                : mode == Mode::RemoteControl ? QStringLiteral("remote control")
                                                              : QString();
        if (!polling.isEmpty())
            m.RecInfo.settings = {{QStringLiteral("mode"), polling}};
        lblHistory->show();
        // The counter keeps its last count until the first sample, as it always has; what
        // it said about the last recording goes.
        lblHistory->setText(format00000(m.RecCount));
        m.RecCount = 0;
        m.RecInvalid = 0;
        m.RecDropped = 0;
        lblHistory->setToolTip(QString());
        QPalette pal = lblHistory->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
        lblHistory->setPalette(pal);
        mnuSaveRecording->setEnabled(false);
        // Under remote control the readings come only with Read values: on for the recording.
        updateReadValues();
        return;
    }
    stopRecording();
    saveRecordingDialog();
}

void frmMain::stopRecording()
{
    if (!Trend.Recording)
        return;
    cmdRecord->setText(QStringLiteral("REC"));
    Trend.Recording = false;
    lblHistory->hide();
    mnuSaveRecording->setEnabled(true);
    m_recordingUnsaved = m.RecCount > 0;
    updateReadValues();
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
    while (cdia.ShowSave(this)) {
        QString why;
        if (SaveRecording(m, cdia.FileName, &why)) {
            m_recordingUnsaved = false;
            return true;
        }
        dialogs.message(this, QStringLiteral("The record file could not be written:\n%1\n%2").arg(cdia.FileName, why),
                        QStringLiteral("Save Recording"), MsgIcon::Exclamation);
    }
    return false;
}

void frmMain::updateReadValues()
{
    const bool force = m_stepTestReading || (mode == Mode::RemoteControl && Trend.Recording);
    if (force == m_readValuesForced)
        return;
    // Set first, so the forced state is not kept as the technician's choice.
    m_readValuesForced = force;
    if (force)
        m_readValuesBefore = chkReadValues->isChecked();
    chkReadValues->setChecked(force || m_readValuesBefore);
    chkReadValues->setEnabled(!force);
    chkReadValues->setToolTip(force ? QStringLiteral("On while a step test runs or a recording is made.") : QString());
}

bool frmMain::keepRecordingsBeforeClosing()
{
    const QString question = QStringLiteral("Save the recording before closing?");
    if ((Trend.Recording || m_recordingUnsaved) && m.RecCount > 0) {
        switch (dialogs.saveOrDiscard(this, question, QStringLiteral("Save Recording"))) {
        case SaveChoice::Save:
            stopRecording();
            if (!saveRecordingDialog())
                return false;
            break;
        case SaveChoice::Discard:
            stopRecording();
            m_recordingUnsaved = false;
            break;
        case SaveChoice::Cancel:
            return false;
        }
    }
    if (stepTest && stepTest->unsaved()) {
        switch (dialogs.saveOrDiscard(stepTest, question, stepTest->windowTitle())) {
        case SaveChoice::Save:
            if (!stepTest->cmdSave_Click())
                return false;
            break;
        case SaveChoice::Discard:
            stepTest->discardUnsaved();
            break;
        case SaveChoice::Cancel:
            return false;
        }
    }
    return true;
}

QString frmMain::recoveryFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("recovered"));
}

void frmMain::keepUnsavedForRecovery()
{
    struct Unsaved {
        const RecSample *samples;
        int32_t count;
        RecordInfo info;
        QString kind;
    };
    std::vector<Unsaved> unsaved;
    if ((Trend.Recording || m_recordingUnsaved) && m.RecCount > 0)
        unsaved.push_back({m.RecBuffer.data(), m.RecCount, m.RecInfo, QStringLiteral("REC")});
    if (stepTest && stepTest->unsaved())
        unsaved.push_back({stepTest->samples().data(), int32_t(stepTest->samples().size()), stepTest->info(),
                           QStringLiteral("step-test")});
    if (unsaved.empty())
        return;
    const QDir folder(recoveryFolder());
    QDir().mkpath(folder.path());
    QString serial = m.SerialNo.trimmed();
    for (QChar &c : serial)
        if (!c.isLetterOrNumber())
            c = u'_';
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QStringList kept = QSettings().value(QLatin1String(RecoveredKey)).toStringList();
    for (Unsaved &u : unsaved) {
        const QString file = folder.filePath(QStringLiteral("%1-%2-%3.txt")
                                                 .arg(stamp, serial.isEmpty() ? QStringLiteral("unit") : serial, u.kind));
        QString why;
        if (writeFileAtomically(file, recordFileText(u.samples, u.count, &u.info), &why))
            kept << file;
        else
            fprintf(stderr, "trellmar: the unsaved recording could not be kept in %s: %s\n", qPrintable(file),
                    qPrintable(why));
    }
    QSettings().setValue(QLatin1String(RecoveredKey), kept);
    QSettings().sync();
    m_recordingUnsaved = false;
}

void frmMain::announceRecoveredRecordings()
{
    const QStringList kept = QSettings().value(QLatin1String(RecoveredKey)).toStringList();
    if (kept.isEmpty())
        return;
    QSettings().remove(QLatin1String(RecoveredKey));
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
    Q_UNUSED(signal)
    m_quitBySignal = true;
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
    if (Trend.Recording)
        lblRec->setVisible(lblRec->isHidden());
    else
        lblRec->hide();
}

void frmMain::cmdReport_Click()
{
    if (!cdia.ShowOpen(this))
        return;
    openReport(cdia.FileName);
}

void frmMain::openReport(const QString &file)
{
    RecordReadResult refused;
    if (!LoadRecording(m, file, &refused)) {
        // Say why; the window stays as it was, or closed.
        dialogs.message(this, recordRefusedMessage(refused, file), QStringLiteral("Report"), MsgIcon::Exclamation);
        return;
    }
    if (!history) {
        // Modeless and without owner; closing it unloads it.
        auto *h = new frmHistory(m, dialogs);
        h->setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &QObject::destroyed, h, [h] { delete h; });
        history = h;
    }
    // An open window shows the new file at once, rather than a chart of the old one
    // under readouts of the new.
    history->Form_Load();
    history->show();
    history->raise();
    history->activateWindow();
}

} // namespace trellmar
