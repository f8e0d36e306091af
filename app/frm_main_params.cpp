// The Parameters button: read the set, let the technician edit it, write it back.
#include "app/frm_main.h"

#include "ui/frm_parameters.h"

namespace trellmar {

namespace {
const QString Title = QStringLiteral("Parameters");
const QString SettingsTitle = QStringLiteral("Settings");
} // namespace

// Nothing happens while the link is busy. A read that got no reply stops here. An unusable reply
// still opens the window, with no set, so a saved file can be uploaded. After the window, the
// write's outcome is reported in order: a refusal, a write that was not sent (silent), a failure
// acknowledgement, a matching read-back, a missing or unusable read-back, and finally values that
// differ.
void frmMain::cmdParameters_Click()
{
    if (link.busy())
        return; // another exchange holds the line
    // The read comes before the window opens, so the window shows what the controller holds at
    // this moment.
    const ParameterExchange::Read read = session.readParameters();
    if (read.request.outcome == ParameterRequest::Outcome::NoReply) {
        dialogs.message(this, QStringLiteral("The controller did not send its parameters."), Title,
                        MsgIcon::Exclamation);
        return;
    }
    if (!read.ok()) {
        // The controller answered with something unusable, as erased memory does: say so, then
        // open the window anyway, so a saved file can be loaded and uploaded to restore it.
        dialogs.message(this,
                        QStringLiteral("The controller's parameters could not be read: %1.\n\n"
                                       "Modify is not available; a saved parameter file can be loaded and uploaded.")
                            .arg(read.request.why),
                        Title, MsgIcon::Exclamation);
    }

    // One window object for the whole run: its file values outlive each opening.
    auto *window = findChild<frmParameters *>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new frmParameters(dialogs, this);
    window->Simulated = link.simulated();
    // The set held before the last write to this serial number, if the session kept one; the
    // window receives a null pointer when there is none.
    const std::optional<ParameterSet> previous = session.beforeLastWrite(read.unit.SerialNo);
    // A null set is how the window learns the read was unusable and Modify must stay unavailable.
    window->Form_Load(read.unit, read.ok() ? &read.set : nullptr, previous ? &*previous : nullptr);
    window->exec();
    // An empty wanted() means the technician closed the window without asking for a write, so
    // nothing is sent.
    if (!window->wanted())
        return;

    const ParameterExchange::Written w =
        session.writeParameters(window->wanted()->set, window->wanted()->kind, read.unit);
    if (!w.refused.isEmpty()) {
        dialogs.message(this, w.refused, SettingsTitle, MsgIcon::Exclamation);
        return;
    }
    // Not sent and not refused: the session gave no reason to show, so the handler returns without
    // a message.
    if (!w.sent)
        return;
    if (w.ack.fail) {
        dialogs.message(this, QStringLiteral("Settings modification failed"), SettingsTitle, MsgIcon::Exclamation);
        return;
    }
    // A verified write covers both a confirmed acknowledgement and an unconfirmed one whose
    // read-back matched; ack.ok only chooses the wording.
    if (w.verified()) {
        dialogs.message(this,
                        w.ack.ok ? QStringLiteral("Settings modified successfully")
                                 : QStringLiteral("The controller did not confirm the change, but read back it holds "
                                                  "every value as written."),
                        SettingsTitle, MsgIcon::Information);
        return;
    }
    // With no usable read-back nothing can be compared; the warning depends on whether the
    // controller confirmed.
    if (!w.readBack || !w.readBack->ok()) {
        dialogs.message(this,
                        w.ack.ok ? QStringLiteral("Settings modified successfully, but they could not be read back "
                                                  "to check; read the parameters again to check.")
                                 : QStringLiteral("The controller did not confirm the change. It may or may not have "
                                                  "taken it; read the parameters again to check."),
                        SettingsTitle, MsgIcon::Exclamation);
        return;
    }
    // The read-back was usable but not equal; w.differing names each mismatch, joined by ", ".
    dialogs.message(this,
                    QStringLiteral("The controller holds other values than were written: %1. Read the parameters "
                                   "again to see what it holds.")
                        .arg(w.differing.join(QStringLiteral(", "))),
                    SettingsTitle, MsgIcon::Exclamation);
}

} // namespace trellmar
