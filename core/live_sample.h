#pragma once
// What every live reading does beyond the value boxes: it enters the trend and, unless the
// chart is paused, is drawn and recorded.

#include "core/main_state.h"
#include "core/recording.h"

namespace trellmar {

struct SampleEffects {
    bool plot = false;     // the live chart needs a redraw
    bool recorded = false; // a sample was appended to the recording
    bool dropped = false;  // a sample was due but the recording was full
};

// The trend step (shift, then the newest sample rounded half to even), then, unless
// TrendPaused, the redraw and, while Recording, the append to `recording`. A full recording
// drops the sample and keeps what was recorded. A sentinel in SP or PV makes the sample a
// sensor sample, recorded as 0 and marked, and not drawn.
SampleEffects takeLiveSample(TrendState &trend, Recording *recording, const LiveValues &live);
// The same from plain values.
SampleEffects takeLiveSample(TrendState &trend, Recording *recording, float sp, float pv, bool sensor = false);
// A reading was due and could not be read: a hole in the trend and, while recording, a marked
// hole in the recording.
SampleEffects takeHole(TrendState &trend, Recording *recording);
// Where nothing was read (polling stopped, the link lost): the trend breaks there.
void breakTrend(TrendState &trend);

} // namespace trellmar
