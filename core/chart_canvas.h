#pragma once
// What the live chart and the report chart draw on, and the frame they share: a 12000 x 12000
// unit scale, origin top left, with the plot area from 1000 to 11000 on both axes; a value of
// p percent at y = 11000 - 100 p. Drawing goes through this interface so that it can be
// checked without a screen and painted on one without knowing how.

#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>

namespace trellmar {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

namespace ChartColour {
inline constexpr Rgb Background{0, 0, 0};
inline constexpr Rgb Grid{64, 64, 64};
inline constexpr Rgb AxisNumbers{0, 255, 255};
inline constexpr Rgb AxisTitles{0, 255, 0};
inline constexpr Rgb SPTrace{255, 255, 0};
inline constexpr Rgb PVTrace{0, 255, 0};
} // namespace ChartColour

namespace chart {
inline constexpr double Scale = 12000;
inline constexpr double Left = 1000;
inline constexpr double Right = 11000;
inline constexpr double Top = 1000;
inline constexpr double Bottom = 11000;
// y of a value in percent.
inline double y(double percent) { return Bottom - 100.0 * percent; }
} // namespace chart

// The eleven numbers under the time axis, left to right.
using TimeLabels = std::array<double, 11>;

class ChartCanvas {
public:
    virtual ~ChartCanvas() = default;
    virtual void Cls() = 0;
    virtual void Line(double x1, double y1, double x2, double y2, Rgb c) = 0;
    // Text with its top left corner at (x, y).
    virtual void Print(double x, double y, const QString &text, Rgb c) = 0;
    // A trace through n points: a line from each point to the next.
    virtual void Polyline(const QPointF *points, qsizetype n, Rgb c);
    // Clears the canvas and draws the frame: grid, value labels, these time labels, titles.
    virtual void Frame(const TimeLabels &timeLabels);
};

// The frame drawn call by call, as Frame() does unless a canvas keeps it ready.
void drawChartFrame(ChartCanvas &canvas, const TimeLabels &timeLabels);

} // namespace trellmar
