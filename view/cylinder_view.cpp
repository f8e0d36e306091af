/*
 * Rounds the cylinder's layout measures to integer spans and tops, then places the set-point
 * marker, the piston and the oil level as percentages of those spans.
 */
#include "view/cylinder_view.h"

#include "core/numbers.h"

#include <cmath>

namespace trellmar {

namespace {
int32_t toInt32(double x)
{
    return int32_t(roundHalfEven(x));
}
} // namespace

CylinderGeometry measureCylinder(double cylinderTop, double cylinderHeight, double markerHeight,
                                 double pistonHeight, double oilHeight)
{
    CylinderGeometry g;
    g.SPMarkerSpan = toInt32(cylinderHeight);
    g.SPMarkerTop = toInt32(cylinderTop - markerHeight / 2);
    g.PistonSpan = toInt32(cylinderHeight - pistonHeight);
    g.PistonTop = toInt32(cylinderTop);
    g.OilSpan = toInt32(oilHeight);
    return g;
}

CylinderPlacement placeCylinder(const CylinderGeometry &g, const LiveValues &v, double oilTop)
{
    // 32-bit products, floating-point division: no truncation.
    const int32_t s = toInt16(v.SPValue);
    const int32_t p = toInt16(v.PVValue);
    const int32_t l = toInt16(v.LVValue);
    CylinderPlacement out;
    // With SP 25, a span of 400 and a top of 10, the marker sits at 75 × 400 / 100 + 10 = 310; at
    // 100 it sits at the top, and at 0 a full span lower.
    out.markerTop = double((100 - s) * g.SPMarkerSpan) / 100.0 + g.SPMarkerTop;
    out.pistonTop = double((100 - p) * g.PistonSpan) / 100.0 + g.PistonTop;
    out.levelHeight = double(l * g.OilSpan) / 100.0;
    // The level rises from the bottom of the oil area, at oilTop + OilSpan, by levelHeight.
    out.levelTop = oilTop + g.OilSpan - out.levelHeight;
    return out;
}

} // namespace trellmar
