#pragma once
// The report window: the chart of a loaded record file, readouts under the mouse and the
// travel time between two marks; the steps of the recording with their figures, zoom and
// pan, exports, and a second recording drawn over the first for comparison.

#include "core/recording.h"
#include "kit/dialogs.h"
#include "report/report_chart.h"
#include "report/step_analysis.h"

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <cstdint>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;
class QTableWidget;

namespace trellmar {

class PictureBox;
class PictureCanvas;
class CursorLine;
class SignaturePanel;

class frmHistory : public QWidget {
    Q_OBJECT
public:
    frmHistory(Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmHistory() override;

    // The record file the window shows, as read.
    Recording recording;

    // Scale, chart, steps and point count for `recording`; the whole recording in view, no
    // comparison, no measurement, readouts back to their first texts.
    void Form_Load();
    // Clears the chart and draws it from `recording`, as the view shows it.
    void Plot();

    // The designed step class of the recording; the chart draws through `view`.
    int32_t PlotStep = 100;
    int32_t PlotPoints = 0;
    Marks marks;
    float TravelTime = 0;

    ReportView view;     // what the chart shows
    ReportView fitView;  // what "Fit" shows: the whole recording (and comparison)
    std::vector<StepFigures> steps;

    // A second recording over the first, aligned at the first steps of both.
    struct Comparison {
        Recording recording;
        std::vector<StepFigures> steps;
        double offset = 0; // where its sample 0 lies among the first recording's samples
    };
    std::optional<Comparison> comparison;

    FileDialog cdia;

    // --- controls ---
    QFrame *Frame1;
    PictureBox *pic;
    CursorLine *Line1;
    QPushButton *cmdTravelUp, *cmdTravelDown;
    QLabel *lblPos, *lblVal, *lblPoints;
    QLabel *lblFile; // the file's name, its unit and start, when known
    std::array<QLabel *, 2> lblTravel;
    QLabel *lblSample;
    QPushButton *cmdFit, *cmdExportRecording, *cmdExportSteps, *cmdExportChart, *cmdCompare, *cmdRemoveComparison;
    QScrollBar *hsbView;
    QLabel *lblCompare;
    QTableWidget *grdSteps;
    // A signature recording's plot and figures, where the step table stands (frm_history_signature.cpp).
    SignaturePanel *signaturePanel;
    // Its height; the window grows by what it takes beyond the step table's.
    static constexpr int SignaturePanelTwips = 5280;

public Q_SLOTS:
    void pic_MouseMove(Qt::MouseButtons button, double x, double y);
    void pic_MouseDown(Qt::MouseButton button, double x, double y);
    void cmdTravelUp_Click();
    void cmdTravelDown_Click();
    void cmdFit_Click();
    void cmdExportRecording_Click();
    void cmdExportSteps_Click();
    void cmdExportChart_Click();
    void cmdCompare_Click();
    void cmdRemoveComparison_Click();
    void hsbView_Change(int value);
    // Shows step `row` of the table: zoomed to it, the marks on the step and on T86.
    void grdSteps_RowChosen(int row);

public:
    // Zooms the time axis in (steps above 0) or out around the chart position x; the wheel
    // does this.
    void zoomAt(int steps, double x);
    // Zooms the value axis around the chart position y; Shift and the wheel do this.
    void zoomValuesAt(int steps, double y);
    // Shows `v` and keeps marks, cursor line and scroll bar with it.
    void setView(const ReportView &v);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void showTravel(int index);
    void fillStepTable();
    // Shows the signature panel for a recording that holds a signature, the step table otherwise.
    void showSignature();
    void placeMarks();
    int plotColumns() const;
    int32_t reportCount() const;
    // Offers the save dialog until `bytes` are written or the dialog is cancelled.
    void exportBytes(const QByteArray &bytes, const QString &what);
    void setFitView();

    std::unique_ptr<PictureCanvas> m_chart; // on pic
    std::vector<int32_t> m_holes;           // samples of `recording` that are no reading
    Dialogs &dialogs;

    // The marks and the cursor line's ends as sample positions and values, so they stay on
    // their samples at every zoom.
    double m_markSample[2] = {0, 0};
    double m_markValue[2] = {0, 0};
    // The marks stand on a step's start and its T86, put there by choosing its row.
    bool m_marksOnStep = false;
    std::pair<float, float> m_markedStep; // that step's SP0 and SP1
    double m_lineSample[2] = {0, 0};
    double m_lineValue[2] = {0, 0};

    // A drag with the middle button pans; a middle click without a drag cancels, as before.
    bool m_panning = false;
    bool m_panMoved = false;
    double m_panStartPx = 0;
    double m_panStartFirst = 0;
    int m_wheelAngle = 0;      // eighths of a degree not yet turned into a zoom step
    int m_valueWheelAngle = 0; // the same with Shift
};

} // namespace trellmar
