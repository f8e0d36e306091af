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
    const QString stem = QStringLiteral("%1-%2-%3")
                             .arg(m_stem, serial.isEmpty() ? QStringLiteral("unit") : serial,
                                  m_session.clock.wallTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = QDir(folder).filePath(stem + QStringLiteral(".txt"));
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(folder).filePath(QStringLiteral("%1-%2.txt").arg(stem).arg(n));
    return name;
}

void RunFile::proposeNext()
{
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
    if (QFileInfo::exists(file) &&
        !m_dialogs.question(&m_window, QStringLiteral("%1 exists. Replace it with this %2?").arg(file, m_run), m_title))
        return {};
    rememberFolder(file);
    return file;
}

bool RunFile::save(QLabel &progress)
{
    ProcedureEngine &procedure = m_session.procedure;
    if (procedure.running() || procedure.recording().empty())
        return false;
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

} // namespace trellmar
