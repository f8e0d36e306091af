#pragma once
// The dial's geometry in its own 1000 x 1000 units (origin top left, y down, centre at
// (500, 500)): the scale, the knob and the drag rules that turn mouse moves into RemoteSP.

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>

namespace trellmar::dial {

inline constexpr double Scale = 1000;
inline constexpr double Centre = 500;
// Not quite pi: the dial's angles have always been worked out with 3.141, and the knob
// positions technicians know depend on it.
inline constexpr double Pi = 3.141;
inline constexpr int16_t MaxSP = 1000;

struct Point {
    double x = 0;
    double y = 0;
};

struct Box {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

double radians(double degrees);

// Eleven radial lines from the centre to radius 400, one per 10 %, 100 % first.
struct ScaleLine {
    Point from;
    Point to;
};
std::array<ScaleLine, 11> scaleLines();

// Top left corners of the "0" and "100" labels.
Point zeroLabelAt();
Point hundredLabelAt();

// Top left of the knob shape for a set point in tenths of a percent; the knob's centre
// sits on radius 300 at 135 + 0.27 x RemoteSP degrees.
Point knobTopLeft(int16_t remoteSP, double knobWidth, double knobHeight);

// txtRSP: percent with one decimal.
QString rspText(int16_t remoteSP);

struct Drag {
    bool counted = false; // the move was inside the disc with the left button alone
    int16_t RemoteSP = 0;
    int16_t DialDragX = 0;
};

// One mouse move over the dial. Right across the upper half or left across the lower half
// turns the set point up, the other way down; under 5 units since the last step is 0.1 %,
// more is 1 %. Both tests of a half run in turn against the freshly rounded DialDragX, so
// one move can step up and then a little down.
Drag dragStep(const Box &disc, int16_t prevDragX, double x, double y, Qt::MouseButtons buttons,
              int16_t remoteSP);

} // namespace trellmar::dial
