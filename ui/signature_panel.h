#pragma once
// A signature's figures and its plot, for the signature's window and the report window alike:
// PV against SP (or each leg's deviation from the straight line), the figures with their ±
// and, when a profile judged them, their limits with PASS or FAIL and the verdict; how they
// were measured; exports of the figures (CSV) and the plot (PNG).

#include "kit/dialogs.h"
#include "report/limits.h"
#include "report/signature_analysis.h"
#include "report/signature_chart.h"

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace trellmar {

class PictureBox;
class PictureCanvas;

class SignaturePanel : public QWidget {
    Q_OBJECT
public:
    SignaturePanel(Dialogs &dialogs, QWidget *parent = nullptr);
    ~SignaturePanel() override;

    // Shows these figures, beside their limits when there is a verdict.
    void showFigures(const SignatureFigures &f, const std::optional<Verdict> &verdict = std::nullopt);
    void clear();
    const SignatureFigures &figures() const { return m_figures; }
    SignaturePlot plot() const { return m_plot; }

    // The plot drawn on an image of its own, `pixels` square, as Export Plot… saves it.
    QImage plotImage(int pixels = 1000) const;

    // The figures come from a simulated controller's recording: exports say so.
    bool Simulated = false;

    // The table's columns.
    enum Column { Name, Value, Uncertainty, Unit, LimitColumn, Result, Columns };

    // --- controls ---
    PictureBox *picSignature;
    QPushButton *cmdPlot; // toggles PV against SP and the deviation; its caption says which it shows
    QTableWidget *grdFigures;
    QLabel *lblVerdict, *lblMethod;
    QPushButton *cmdExportFigures, *cmdExportPlot;

public Q_SLOTS:
    void cmdPlot_Click();
    void cmdExportFigures_Click();
    void cmdExportPlot_Click();

protected:
    // A new size of the plot clears it: it is drawn again once the box has taken its size.
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void draw();
    void exportBytes(const QByteArray &bytes, const QString &what);

    Dialogs &dialogs;
    FileDialog cdia;
    std::unique_ptr<PictureCanvas> m_canvas;
    SignatureFigures m_figures;
    std::optional<Verdict> m_verdict;
    SignaturePlot m_plot = SignaturePlot::PvAgainstSp;
};

} // namespace trellmar
