#pragma once
// The signature's plot on any chart canvas: PV against SP, the way up and the way down each in
// its own colour, the straight line of the independent linearity, and the figures beside it;
// or each leg's deviation from that line against SP, which shows the dead band and the bends
// that a whole-span plot hides. On the 12000 x 12000 scale of every chart, the plot area from
// 1000 to 11000 on both axes; the colours are the caller's, so a printed record can draw it
// in its own.

#include "core/chart_canvas.h"
#include "report/signature_analysis.h"

#include <QString>

namespace trellmar {

struct SignatureChartColours {
    Rgb background = ChartColour::Background; // not drawn: the canvas's Cls() clears to it
    Rgb grid = ChartColour::Grid;
    Rgb axisNumbers = ChartColour::AxisNumbers;
    Rgb axisTitles = ChartColour::AxisTitles;
    Rgb up{0, 255, 0};     // the way up
    Rgb down{255, 160, 0}; // the way down
    Rgb line{0, 200, 255}; // the straight line and the span it is read over
    Rgb text{255, 255, 255};
};

enum class SignaturePlot { PvAgainstSp, Deviation };

// What the plot shows: SP from `low` to `high` across, and PV over the same span (or the
// deviation from `devLow` to `devHigh`) up.
struct SignatureFrame {
    double low = 0, high = 100;
    double devLow = -1, devHigh = 1;
    double x(double sp) const { return chart::Left + (sp - low) * (chart::Right - chart::Left) / (high - low); }
    double y(double pv) const { return chart::Bottom - (pv - low) * (chart::Bottom - chart::Top) / (high - low); }
    double yDev(double d) const
    {
        return chart::Bottom - (d - devLow) * (chart::Bottom - chart::Top) / (devHigh - devLow);
    }
};
SignatureFrame signatureFrame(const SignatureFigures &f);

// The figures' lines as the plot prints them beside the traces: "Dead band + hysteresis
// 1.60 ± 0.14 %", a "—" with its reason on the lines after it. The deviation plot leaves them
// to the table beside it.
QStringList signatureChartText(const SignatureFigures &f);

// Clears the canvas and draws the plot.
void drawSignatureChart(ChartCanvas &canvas, const SignatureFigures &f, SignaturePlot plot = SignaturePlot::PvAgainstSp,
                        const SignatureChartColours &colours = {});

} // namespace trellmar
