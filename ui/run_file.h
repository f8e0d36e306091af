#pragma once
// The record file of a procedure's window (step test, signature): the name it proposes, the
// folder it remembers, a start that neither throws away an unsaved run nor replaces a file
// unasked, and the save of a run that could not be saved at its end.

#include "control/controller_session.h"
#include "kit/dialogs.h"

#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QWidget;

namespace trellmar {

class RunFile {
public:
    // `stem` starts the names it proposes ("step"); `run` names a run in questions ("step test"),
    // `unsavedRun` an unsaved one ("step test's recording").
    RunFile(QWidget &window, Dialogs &dialogs, ControllerSession &session, QLineEdit &field, QString title,
            QString stem, QString run, QString unsavedRun);

    // "<stem>-SERIAL-yyyyMMdd-HHmmss.txt" in the folder last used, put in the field.
    void proposeNext();
    void browse();
    static void rememberFolder(const QString &file);

    // The file a start records to, or empty when the start is called off: an unsaved run is
    // saved or discarded as the technician says (`save`, `discard`), a proposed name left as
    // it was takes the time of this start, and an existing file is replaced only when confirmed.
    QString forStart(const std::function<bool()> &save, const std::function<void()> &discard);

    // Offers the save dialog until the run is saved or the dialog is cancelled; says where.
    bool save(QLabel &progress);

    // What the end of a run says, in the progress line and, where the technician must know,
    // in a message: nothing recorded, a loss (saved or not), a save that failed and is offered
    // again. A saved run shows its figures (`showFigures`) and the next name is proposed. The
    // file to open in the report window when the technician wants that, else empty.
    QString reportEnd(ProcedureEngine::End how, bool saved, QLabel &progress, const std::function<void()> &showFigures,
                      const std::function<bool()> &save);

private:
    QString proposedName() const;

    QWidget &m_window;
    Dialogs &m_dialogs;
    ControllerSession &m_session;
    QLineEdit &m_field;
    QString m_title, m_stem, m_run, m_unsavedRun;
    QString m_proposed; // the name last proposed, while the technician has not changed it
};

} // namespace trellmar
