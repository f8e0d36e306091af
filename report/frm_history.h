#pragma once
// The report window: the chart of a loaded record file, readouts under the mouse and the
// travel time between two marks.

#include "core/mod_main.h"
#include "report/report_chart.h"

#include <QWidget>
#include <array>
#include <memory>
#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;

namespace trellmar {

class PictureBox;
class PictureCanvas;
class CursorLine;

class frmHistory : public QWidget {
    Q_OBJECT
public:
    explicit frmHistory(ModMain &m, QWidget *parent = nullptr);
    ~frmHistory() override;

    // Scale, chart and point count for the file in ReportBuffer; no measurement, readouts
    // back to their first texts.
    void Form_Load();
    // Clears the chart and draws it from ReportBuffer and ReportCount.
    void Plot();

    int32_t PlotStep = 100;
    int32_t PlotPoints = 0;
    Marks marks;
    float TravelTime = 0;

    // --- controls ---
    QFrame *Frame1;
    PictureBox *pic;
    CursorLine *Line1;
    QPushButton *cmdTravelUp, *cmdTravelDown;
    QLabel *lblPos, *lblVal, *lblPoints;
    std::array<QLabel *, 2> lblTravel;
    QLabel *lblSample;

public Q_SLOTS:
    void pic_MouseMove(Qt::MouseButtons button, double x, double y);
    void pic_MouseDown(Qt::MouseButton button, double x, double y);
    void cmdTravelUp_Click();
    void cmdTravelDown_Click();

private:
    void showTravel(int index);

    std::unique_ptr<PictureCanvas> m_chart; // on pic
    ModMain &m;
};

} // namespace trellmar
