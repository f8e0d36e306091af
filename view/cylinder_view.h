#pragma once
// Where the cylinder picture puts the SP marker, the piston and the oil column.

#include "core/main_state.h"

namespace trellmar {

struct CylinderPlacement {
    double markerTop = 0;   // top of imgSP
    double pistonTop = 0;   // top of shpPiston
    double levelHeight = 0; // height of shpLevel
    double levelTop = 0;    // top of shpLevel
};

CylinderGeometry measureCylinder(double cylinderTop, double cylinderHeight, double markerHeight,
                                 double pistonHeight, double oilHeight);

// oilTop is the current top of the tank shape. Nothing is clamped: over 100 % goes above.
CylinderPlacement placeCylinder(const CylinderGeometry &g, const LiveValues &v, double oilTop);

} // namespace trellmar
