/*
 * Works out the dial's scale lines, label corners and knob position from angles in degrees,
 * converted with the dial's own Pi, and turns mouse moves into RemoteSP changes. dragStep first
 * checks that the move is inside the disc with only the left button. It then applies a clockwise
 * step up and a backward step down in turn, each clamped to 0..MaxSP.
 */
#include "view/dial.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>

namespace trellmar::dial {

namespace {
constexpr double LineRadius = 400;
constexpr double LabelRadius = 425;
constexpr double KnobRadius = 300;

// The sign is ignored. A move of 3 units in either direction gives 1 (0.1 %), and 5 or more gives
// 10 (1 %).
int step(double distance)
{
    return std::abs(distance) < 5 ? 1 : 10;
}

int16_t up(int16_t sp, int by)
{
    // The sum is taken in int, so it is clamped to MaxSP before being narrowed back to 16 bits.
    return int16_t(std::min(sp + by, int(MaxSP)));
}

int16_t down(int16_t sp, int by)
{
    return int16_t(std::max(sp - by, 0));
}
} // namespace

double radians(double degrees)
{
    return degrees * Pi / 180.0;
}

std::array<ScaleLine, 11> scaleLines()
{
    std::array<ScaleLine, 11> lines;
    for (int i = 0; i <= 10; ++i) {
        // Angles run from 405 down to 135 in 27 degree steps: i = 0 gives 405 (100 %) and i = 10
        // gives 135 (0 %).
        const double t = radians(405 - 27 * i);
        lines[i] = {{Centre, Centre}, {Centre + LineRadius * std::cos(t), Centre + LineRadius * std::sin(t)}};
    }
    return lines;
}

Point zeroLabelAt()
{
    // 50 further left than the arc, so the text stands beside the 0 % tick, not on it.
    const double t = radians(135);
    return {450 + LabelRadius * std::cos(t), Centre + LabelRadius * std::sin(t)};
}

Point hundredLabelAt()
{
    const double t = radians(405);
    return {Centre + LabelRadius * std::cos(t), Centre + LabelRadius * std::sin(t)};
}

Point knobTopLeft(int16_t remoteSP, double knobWidth, double knobHeight)
{
    // Sine feeds x and cosine feeds y here. For SP 0, b = -45, so the centre lands at about (288,
    // 712), lower left, the same spot as 135 degrees.
    const double b = radians(-45 - 0.27 * remoteSP);
    return {KnobRadius * std::sin(b) + Centre - knobWidth / 2,
            KnobRadius * std::cos(b) + Centre - knobHeight / 2};
}

QString rspText(int16_t remoteSP)
{
    return format0_0(remoteSP / 10.0);
}

Drag dragStep(const Box &disc, int16_t prevDragX, double x, double y, Qt::MouseButtons buttons,
              int16_t remoteSP)
{
    // A move that does not count is returned with RemoteSP and DialDragX unchanged.
    Drag d{false, remoteSP, prevDragX};
    const bool inside = x > disc.left && x < disc.left + disc.width && y > disc.top
        && y < disc.top + disc.height;
    if (!inside || buttons != Qt::LeftButton)
        return d;
    d.counted = true;

    const bool upper = y < Centre;
    // Upper half: rightwards is clockwise. Lower half: leftwards is.
    const bool clockwise = upper ? x > prevDragX : x < prevDragX;
    if (clockwise) {
        d.RemoteSP = up(d.RemoteSP, step(x - prevDragX));
        d.DialDragX = toInt16(x);
    }
    const bool back = upper ? x < d.DialDragX : x > d.DialDragX;
    if (back) {
        d.RemoteSP = down(d.RemoteSP, step(x - d.DialDragX));
        d.DialDragX = toInt16(x);
    }
    return d;
}

} // namespace trellmar::dial
