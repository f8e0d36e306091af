/*
 * Implements the dialog seam with Qt's message boxes, input dialog and file dialogs, plus the
 * file-name holder built on it. Each box uses the title "Trellmar" when given none. The open and
 * save dialogs share per-window state in QSettings: each starts in the folder last used by the
 * parent's top-level window, and the chosen file's folder is stored back under a key made from
 * that window's object name. FileDialog copies a name into FileName only when one is chosen.
 */
#include "kit/dialogs.h"

#include "core/settings_keys.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QInputDialog>
#include <QMessageBox>

namespace trellmar {

void QtDialogs::message(QWidget *parent, const QString &text, const QString &title, MsgIcon icon)
{
    // Exclamation, and any value other than Information or Question, maps to the Warning icon.
    const QMessageBox::Icon shown = icon == MsgIcon::Information ? QMessageBox::Information
                                    : icon == MsgIcon::Question  ? QMessageBox::Question
                                                                 : QMessageBox::Warning;
    QMessageBox box(shown,
                    title.isEmpty() ? QStringLiteral("Trellmar") : title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::question(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title.isEmpty() ? QStringLiteral("Trellmar") : title, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default button, so pressing Enter alone does not confirm.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

SaveChoice QtDialogs::saveOrDiscard(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title.isEmpty() ? QStringLiteral("Trellmar") : title, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    // Any other result, such as Cancel or closing the box, counts as Cancel.
    default:
        return SaveChoice::Cancel;
    }
}

std::optional<QString> QtDialogs::inputBox(QWidget *parent, const QString &prompt, const QString &title,
                                           const QString &text)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title.isEmpty() ? QStringLiteral("Trellmar") : title,
                                                 prompt, QLineEdit::Normal, text, &ok);
    // A cancel is reported only through ok. An accepted empty answer is returned as an empty
    // string, not as nullopt.
    if (!ok)
        return std::nullopt;
    return answer;
}

namespace {

// Each window's file dialogs open in the folder that window's dialogs used last.
QString folderKey(const QWidget *parent)
{
    const QWidget *window = parent ? parent->window() : nullptr;
    // A null parent, or a window without an object name, uses the shared entry "folders/other".
    const QString name = window && !window->objectName().isEmpty() ? window->objectName() : QStringLiteral("other");
    return QLatin1String(settings::DialogFolders) + name;
}

QString lastFolder(const QWidget *parent)
{
    return QSettings().value(folderKey(parent)).toString();
}

void keepFolder(const QWidget *parent, const QString &file)
{
    // Only the file's folder is stored, as an absolute path. For "/data/logs/unit7.txt" that is
    // "/data/logs".
    QSettings().setValue(folderKey(parent), QFileInfo(file).absolutePath());
}

} // namespace

std::optional<QString> QtDialogs::openFileName(QWidget *parent)
{
    const QString name = QFileDialog::getOpenFileName(parent, QString(), lastFolder(parent));
    // An empty name means the dialog was cancelled, so the stored folder stays as it was.
    if (name.isEmpty())
        return std::nullopt;
    keepFolder(parent, name);
    return name;
}

std::optional<QString> QtDialogs::saveFileName(QWidget *parent, const QString &suggested)
{
    // A suggestion with a folder of its own keeps it; a bare name goes to the last folder.
    QString start = suggested;
    const QString folder = lastFolder(parent);
    // With last folder "/data/logs": suggested "unit7.txt" becomes "/data/logs/unit7.txt", an
    // empty suggestion opens "/data/logs", and "/tmp/a.txt" is kept as given.
    if (!folder.isEmpty() && (suggested.isEmpty() || !suggested.contains(u'/')))
        start = suggested.isEmpty() ? folder : QDir(folder).filePath(suggested);
    const QString name = QFileDialog::getSaveFileName(parent, QString(), start);
    if (name.isEmpty())
        return std::nullopt;
    keepFolder(parent, name);
    return name;
}

bool FileDialog::ShowSave(QWidget *parent)
{
    const auto name = m_dialogs.saveFileName(parent);
    if (!name)
        return false;
    // The old FileName is overwritten only here, after a name was chosen.
    FileName = *name;
    return true;
}

bool FileDialog::ShowOpen(QWidget *parent)
{
    const auto name = m_dialogs.openFileName(parent);
    if (!name)
        return false;
    FileName = *name;
    return true;
}

} // namespace trellmar
