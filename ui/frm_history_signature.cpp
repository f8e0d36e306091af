// The report window's side of a signature recording: its plot and figures where the step
// table stands, the window taller by what they need.
#include "ui/frm_history.h"

#include "kit/widget_kit.h"
#include "report/signature_analysis.h"
#include "ui/signature_panel.h"

#include <QTableWidget>

namespace trellmar {

void frmHistory::showSignature()
{
    // Found from the file's trailer, or from the SP trace of a recording from elsewhere.
    const SignatureFigures f = analyseSignature(recording.data(), recording.count(), &recording.info);
    const bool signature = f.kind != SignatureFigures::Kind::None || f.procedure.startsWith(QStringLiteral("signature"));
    signaturePanel->Simulated = recording.info.simulated;
    if (signature)
        signaturePanel->showFigures(f);
    else
        signaturePanel->clear();
    signaturePanel->setVisible(signature);
    grdSteps->setVisible(!signature);
    constexpr int Designed = 10800, Table = 2880;
    setFixedSize(twips(15435), twips(signature ? Designed - Table + SignaturePanelTwips : Designed));
}

} // namespace trellmar
