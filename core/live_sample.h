#pragma once
// What every live reading does beyond the value boxes: it enters the trend and, unless the
// chart is paused, is drawn and recorded.

#include "core/main_state.h"
#include "core/mod_main.h"

namespace trellmar {

struct SampleEffects {
    bool plot = false;     // the live chart needs a redraw
    bool recorded = false; // a sample was appended to RecBuffer
};

// The trend step (shift, then the newest sample rounded half to even), then, unless
// TrendPaused, the redraw and, while Recording, the append. A full RecBuffer drops the
// sample and keeps what was recorded.
SampleEffects takeLiveSample(TrendState &trend, ModMain &m, float sp, float pv);

} // namespace trellmar
