// The Parameters button: read the set, let the technician edit it, write it back.
#include "app/frm_main.h"

#include "params/frm_parameters.h"
#include "params/parameter_codec.h"

namespace trellmar {

void frmMain::cmdParameters_Click()
{
    if (session.busy())
        return; // another exchange holds the line
    const ParameterRequest request = parameters.read();
    if (request.outcome == ParameterRequest::Outcome::NoReply) {
        dialogs.message(this, QStringLiteral("The controller did not send its parameters."),
                        QStringLiteral("Parameters"), MsgIcon::Exclamation);
        return;
    }
    const bool read = request.outcome == ParameterRequest::Outcome::Accepted;
    if (!read) {
        // The controller answered with something unusable, as erased memory does: say so, then
        // open the window anyway, so a saved file can be loaded and uploaded to restore it.
        dialogs.message(this,
                        QStringLiteral("The controller's parameters could not be read: %1.\n\n"
                                       "Modify is not available; a saved parameter file can be loaded and uploaded.")
                            .arg(request.why),
                        QStringLiteral("Parameters"), MsgIcon::Exclamation);
    }

    m.ParameterCommandReady = false;
    // One window object for the whole run: its file values outlive each opening.
    auto *window = findChild<frmParameters *>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new frmParameters(m, dialogs, this);
    window->Form_Load(read);
    window->exec();

    if (!m.ParameterCommandReady || m.ParameterCommand.size() != ParameterCommandLength)
        return;
    const ParameterExchange::Written written = parameters.write(m.ParameterCommand);
    if (!written.sent)
        return;
    const AckResult &ack = written.ack;
    dialogs.outcome(this, ack.ok, ack.fail, QStringLiteral("Settings"), QStringLiteral("Settings modified successfully"),
                    QStringLiteral("Settings modification failed"),
                    QStringLiteral("The controller did not confirm the change. It may or may not have taken it; "
                                   "read the parameters again to check."));
}

} // namespace trellmar
