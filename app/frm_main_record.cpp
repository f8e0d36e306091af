// Commissioning Record…: the unit's record as a PDF, from what the program saw of it and the
// files the technician names.
#include "app/frm_main.h"

#include "core/settings_keys.h"
#include "print/commissioning_record.h"
#include "print/record_writer.h"
#include "report/signature_analysis.h"
#include "ui/frm_record.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace trellmar {

namespace {
const QString Title = QStringLiteral("Commissioning Record");
} // namespace

// The record reads the parameters, so the controller must be connected, the line up, the session
// idle and the link free. The dialog gathers names and files. As-found, limits and as-left go into
// the record before the PDF is written.
void frmMain::cmdCommissioning_Click()
{
    if (!session.isConnected() || !session.lineUp()) {
        dialogs.message(this, QStringLiteral("The controller is not connected: the record reads its parameters."), Title,
                        MsgIcon::Exclamation);
        return;
    }
    // The parameters are read for the record, which the controller answers only in idle.
    if (session.activity() != ControllerSession::Activity::Idle || link.busy()) {
        dialogs.message(this,
                        QStringLiteral("Stop Scan, Monitor, Remote Control, Calibrate or Setup first: the record reads "
                                       "the parameters with nothing else going on."),
                        Title, MsgIcon::Exclamation);
        return;
    }
    const Identity unit = session.unit();
    // This is present only if the session has read this serial number before; when present it
    // takes the place of any as-found file typed in the dialog.
    const std::optional<ParameterSet> found = session.asFound(unit.SerialNo);

    // One dialog for the whole run: what was chosen stays for the next record.
    auto *form = findChild<frmRecord *>(QString(), Qt::FindDirectChildrenOnly);
    if (!form)
        form = new frmRecord(dialogs, this);
    // Only runs saved for this same serial number are offered; kind 1 is offered as the signature
    // run.
    for (int kind = 0; kind < 2; ++kind)
        if (m_runFiles[size_t(kind)].serial == unit.SerialNo)
            form->offerRun(m_runFiles[size_t(kind)].file, kind == 1);
    // The last run again, in case it was saved by hand after its end.
    const ProcedureEngine &procedure = session.procedure;
    // A finished, saved, non-empty run is offered; whether it is a signature is decided from the
    // recording itself.
    if (!procedure.running() && !procedure.unsaved() && !procedure.recording().empty())
        form->offerRun(procedure.file(), isSignatureRecording(procedure.recording()));
    form->setAsFoundRead(found.has_value());
    if (form->exec() != QDialog::Accepted)
        return;

    CommissioningRecord record;
    record.tag = form->txtTag->text().trimmed();
    record.site = form->txtSite->text().trimmed();
    record.technician = form->txtTechnician->text().trimmed();
    record.unit = unit;
    record.simulated = link.simulated();
    QString why;
    // refuse returns void, so `return refuse(...)` shows the message and ends the handler in one
    // step.
    const auto refuse = [this](const QString &text) { dialogs.message(this, text, Title, MsgIcon::Exclamation); };
    // An empty field is skipped; a named file that cannot be added stops the record with the
    // reason the add function gave.
    if (const QString f = form->txtStepTest->text().trimmed(); !f.isEmpty() && !addStepTestFile(record, f, &why))
        return refuse(why);
    if (const QString f = form->txtSignature->text().trimmed(); !f.isEmpty() && !addSignatureFile(record, f, &why))
        return refuse(why);
    // The `f` declared in the else-if's initializer stays in scope in the final else. That branch
    // notes the lack of any as-found source only when the field was left empty.
    if (found)
        setAsFound(record, *found, QStringLiteral("the program's first reading of this unit since it started"));
    else if (const QString f = form->txtAsFound->text().trimmed(); !f.isEmpty() && !setAsFoundFile(record, f, &why))
        return refuse(why);
    else if (f.isEmpty())
        record.asFoundSource = QStringLiteral("the program had not read this unit before the record, and no parameter "
                                              "file was given");
    // An empty limits field falls back to the default limits name.
    const QString limits = form->txtLimits->text().trimmed();
    const std::optional<LimitsProfile> profile =
        loadLimits(limits.isEmpty() ? QString::fromLatin1(limits::DefaultName) : limits, &why);
    if (!profile)
        return refuse(QStringLiteral("The limits could not be read: %1").arg(why));
    judgeRecord(record, *profile);

    // As left: read twice; two reads that disagree make no record.
    const ParameterExchange::Read first = session.readParameters();
    // The second read happens only if the first succeeded; otherwise second is a copy of first. So
    // the error text below, which uses second's reason, reports the first read's failure.
    const ParameterExchange::Read second = first.ok() ? session.readParameters() : first;
    if (!first.ok() || !second.ok())
        return refuse(first.request.outcome == ParameterRequest::Outcome::NoReply || second.request.outcome == ParameterRequest::Outcome::NoReply
                          ? QStringLiteral("The controller did not send its parameters.")
                          : QStringLiteral("The controller's parameters could not be read: %1.").arg(second.request.why));
    // Two successful reads that return different sets mean the values moved between reads, so no
    // as-left can be claimed.
    if (!(first.set == second.set))
        return refuse(QStringLiteral("The parameters read twice for the record differ; no record was written."));
    // A different unit answered the reads than the one the record was begun for.
    if (!(second.unit == unit))
        return refuse(session.otherUnit(unit, QStringLiteral("The record was begun for")));
    // One timestamp serves both the as-left source text (HH:mm:ss) and the suggested file name
    // (yyyyMMdd-HHmm).
    record.made = clock.wallTime();
    setAsLeft(record, second.set,
              QStringLiteral("read from the unit for this record at %1, twice alike")
                  .arg(record.made.toString(QStringLiteral("HH:mm:ss"))));

    const QString folder = QSettings().value(QLatin1String(settings::RecordFolder)).toString();
    // The suggested name is the tag, or the serial number when the tag is empty, then
    // "-yyyyMMdd-HHmm.pdf". It goes in the saved record folder, or the home folder when that
    // setting is empty.
    const QString suggested = QDir(folder.isEmpty() ? QDir::homePath() : folder)
                                  .filePath(QStringLiteral("%1-%2.pdf")
                                                .arg(record.tag.isEmpty() ? unit.SerialNo : record.tag,
                                                     record.made.toString(QStringLiteral("yyyyMMdd-HHmm"))));
    // A cancelled save dialog yields no name, and nothing is written.
    const std::optional<QString> pdf = dialogs.saveFileName(this, suggested);
    if (!pdf)
        return;
    RecordWritten written;
    if (!writeCommissioningRecord(record, *pdf, &written, &why))
        return refuse(QStringLiteral("The record could not be written: %1").arg(why));
    // Only a Fail outcome gets the exclamation icon; the count is the number of source files
    // copied beside the PDF.
    dialogs.message(this,
                    QStringLiteral("%1: %2\n\nThe record is in %3; copies of the %4 files it was made from are in %5.")
                        .arg(record.outcomeWord(), record.outcomeSummary(), written.pdf)
                        .arg(record.files.size())
                        .arg(written.folder),
                    Title,
                    record.outcome() == CommissioningRecord::Outcome::Fail ? MsgIcon::Exclamation : MsgIcon::Information);
}

} // namespace trellmar
