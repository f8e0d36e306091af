/*
 * Turns a procedure window's file field into the file a run records to, and handles that file
 * around the run. proposedName builds a free name from the remembered folder, the unit's serial
 * number and the session clock. forStart checks the field, settles an unsaved earlier recording
 * through the caller's save and discard callbacks, and refreshes a proposal left untouched. save
 * and reportEnd drive the engine's save through a dialog that reopens after each failed write. The
 * remembered folder lives in QSettings and is updated after each successful browse, start and
 * save.
 */
#include "ui/run_file.h"

#include "core/settings_keys.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>

namespace trellmar {

RunFile::RunFile(QWidget &window, Dialogs &dialogs, ControllerSession &session, QLineEdit &field, QString title,
                 QString stem, QString run, QString unsavedRun)
    : m_window(window), m_dialogs(dialogs), m_session(session), m_field(field), m_title(std::move(title)),
      m_stem(std::move(stem)), m_run(std::move(run)), m_unsavedRun(std::move(unsavedRun))
{
}

QString RunFile::proposedName() const
{
    // When the remembered folder is unset or no longer a directory, Documents is tried next and
    // then the home folder.
    QString folder = QSettings().value(QLatin1String(settings::StepTestFolder)).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QString serial = m_session.unit().SerialNo.trimmed();
    // Only what is safe in a file name of any system.
    for (QChar &c : serial)
        if (!c.isLetterOrNumber())
            c = u'_';
    // With stem "step" this gives "step-A_12_B-" followed by the wall time as yyyyMMdd-HHmmss; an
    // empty serial is written as "unit".
    const QString stem = QStringLiteral("%1-%2-%3")
                             .arg(m_stem, serial.isEmpty() ? QStringLiteral("unit") : serial,
                                  m_session.clock.wallTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = QDir(folder).filePath(stem + QStringLiteral(".txt"));
    // While the name is taken, the suffixes -2, -3 and so on are tried in turn, so two proposals
    // made in the same second still differ.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(folder).filePath(QStringLiteral("%1-%2.txt").arg(stem).arg(n));
    return name;
}

void RunFile::proposeNext()
{
    // Keeping the proposal lets forStart tell whether the technician has since edited the field.
    m_proposed = proposedName();
    m_field.setText(m_proposed);
}

void RunFile::browse()
{
    if (const auto name = m_dialogs.saveFileName(&m_window, m_field.text())) {
        m_field.setText(*name);
        rememberFolder(*name);
    }
}

void RunFile::rememberFolder(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    // An empty path is not stored, so the earlier folder stays remembered.
    if (!folder.isEmpty())
        QSettings().setValue(QLatin1String(settings::StepTestFolder), folder);
}

QString RunFile::forStart(const std::function<bool()> &save, const std::function<void()> &discard)
{
    QString file = m_field.text().trimmed();
    if (file.isEmpty()) {
        m_dialogs.message(&m_window, QStringLiteral("Choose the file the %1 is recorded to.").arg(m_run), m_title,
                          MsgIcon::Exclamation);
        return {};
    }
    // The last run's samples are not thrown away unasked.
    const ProcedureEngine &procedure = m_session.procedure;
    if (procedure.unsaved()) {
        switch (m_dialogs.saveOrDiscard(&m_window,
                                        QStringLiteral("The last %1 (%2 samples) is not saved. Save it before starting?")
                                            .arg(m_unsavedRun)
                                            .arg(procedure.recording().count()),
                                        m_title)) {
        case SaveChoice::Save:
            // A failed or cancelled save calls the start off, and the unsaved recording remains in
            // the engine.
            if (!save())
                return {};
            break;
        case SaveChoice::Discard:
            discard();
            break;
        case SaveChoice::Cancel:
            return {};
        }
    }
    // A name proposed earlier and left as it was takes the time of this start.
    if (file == m_proposed) {
        proposeNext();
        file = m_proposed;
    }
    // This is asked on the final name, after any refresh above, so a newly proposed name is
    // checked as well.
    if (QFileInfo::exists(file) &&
        !m_dialogs.question(&m_window, QStringLiteral("%1 exists. Replace it with this %2?").arg(file, m_run), m_title))
        return {};
    // The folder is remembered at this point, before the run itself has started.
    rememberFolder(file);
    return file;
}

bool RunFile::save(QLabel &progress)
{
    ProcedureEngine &procedure = m_session.procedure;
    // Nothing can be saved while recording or when there are no samples; false comes back without
    // any dialog.
    if (procedure.running() || procedure.recording().empty())
        return false;
    // The dialog opens on the engine's current file. A failed write shows the reason and the
    // dialog opens again; cancelling ends with false.
    while (const auto chosen = m_dialogs.saveFileName(&m_window, procedure.file())) {
        QString why;
        if (procedure.save(*chosen, &why)) {
            rememberFolder(*chosen);
            progress.setText(QStringLiteral("Saved in %1: %2 samples.").arg(*chosen).arg(procedure.recording().count()));
            return true;
        }
        m_dialogs.message(&m_window, QStringLiteral("The record file could not be written:\n%1\n%2").arg(*chosen, why),
                          m_title, MsgIcon::Exclamation);
    }
    return false;
}

QString RunFile::reportEnd(ProcedureEngine::End how, bool saved, QLabel &progress, const std::function<void()> &showFigures,
                           const std::function<bool()> &save)
{
    const ProcedureEngine &procedure = m_session.procedure;
    const Recording &recording = procedure.recording();
    const QString count = QStringLiteral("%1 samples").arg(recording.count());
    const QString file = procedure.file();
    // Nothing recorded: nothing was written, and no file was replaced by an empty one.
    if (recording.empty()) {
        progress.setText(QStringLiteral("Stopped before anything was recorded; no file was written."));
        // Only a lost link raises a message box here; any other end with no samples only updates
        // the progress line.
        if (how == ProcedureEngine::End::LinkLost)
            m_dialogs.message(&m_window,
                            QStringLiteral("The connection was lost, so the %1 stopped before anything was "
                                           "recorded. No file was written.")
                                .arg(m_run),
                            m_title, MsgIcon::Exclamation);
        return {};
    }
    if (how == ProcedureEngine::End::Closing)
        return {}; // on the way out there is no one to ask: an unsaved recording is kept elsewhere
    // After a lost link the save dialog is not offered here; the message points the technician to
    // Save… instead.
    if (how == ProcedureEngine::End::LinkLost) {
        progress.setText(saved ? QStringLiteral("The connection was lost: %1 saved.").arg(count)
                                   : QStringLiteral("The connection was lost: %1 kept, not saved.").arg(count));
        if (saved) {
            m_dialogs.message(&m_window,
                            QStringLiteral("The connection was lost, so the %1 stopped. Its recording (%2) is "
                                           "saved in %3.")
                                .arg(m_run, count, file),
                            m_title, MsgIcon::Exclamation);
            showFigures();
            proposeNext();
        } else {
            m_dialogs.message(&m_window,
                            QStringLiteral("The connection was lost, so the %1 stopped. Its recording (%2) "
                                           "could not be saved in %3: %4. Save… keeps it elsewhere.")
                                .arg(m_run, count, file, procedure.saveError()),
                            m_title, MsgIcon::Exclamation);
        }
        return {};
    }
    // Any end other than Completed or RemoteEnded, such as a manual stop, reads as a plain
    // "Stopped".
    progress.setText(how == ProcedureEngine::End::Completed ? QStringLiteral("Finished: %1.").arg(count)
                         : how == ProcedureEngine::End::RemoteEnded
                             ? QStringLiteral("Stopped with remote control: %1 kept.").arg(count)
                             : QStringLiteral("Stopped: %1 kept.").arg(count));
    if (!saved) {
        // Saved in one piece; a failed write says why and the dialog is offered again.
        m_dialogs.message(&m_window, QStringLiteral("The record file could not be written:\n%1\n%2").arg(file, procedure.saveError()),
                        m_title, MsgIcon::Exclamation);
        // If the technician cancels, the figures are not shown and no new name is proposed, so the
        // field keeps the old name.
        if (!save())
            return {};
    }
    // The file is read again rather than reusing `file`, because the save above may have written
    // the recording elsewhere.
    const QString savedIn = procedure.file();
    showFigures();
    proposeNext();
    // The caller opens the returned path in the report window; an empty result means it should
    // not.
    if (m_dialogs.question(&m_window,
                           QStringLiteral("The %1 is saved in %2. Open it in the report window?").arg(m_run, savedIn), m_title))
        return savedIn;
    return {};
}

} // namespace trellmar
