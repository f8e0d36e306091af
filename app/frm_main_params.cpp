// The Parameters button: read the set, let the technician edit it, write it back.
#include "app/frm_main.h"

#include "params/frm_parameters.h"
#include "params/parameter_codec.h"

namespace trellmar {

void frmMain::cmdParameters_Click()
{
    if (!session.requestParameters())
        return;

    m.ParameterCommandReady = false;
    // One window object for the whole run: its file values outlive each opening.
    auto *window = findChild<frmParameters *>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new frmParameters(m, dialogs, this);
    window->Form_Load();
    window->exec();

    if (!m.ParameterCommandReady || m.ParameterCommand.size() != ParameterCommandLength)
        return;
    AckResult ack;
    if (!session.acknowledgedExchange(cmd::parameterWrite(m.ParameterCommand), wait::ParameterWrite, ack))
        return;
    dialogs.outcome(this, ack.ok, ack.fail, QStringLiteral("Settings"), QStringLiteral("Settings modified successfully"),
                    QStringLiteral("Settings modification failed"));
}

} // namespace trellmar
