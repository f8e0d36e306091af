#pragma once
// What every live reading does beyond the value boxes: it enters the trend and, unless the
// chart is paused, is drawn and recorded.

#include "core/main_state.h"
#include "core/mod_main.h"

#include <QString>

namespace trellmar {

struct SampleEffects {
    bool plot = false;     // the live chart needs a redraw
    bool recorded = false; // a sample was appended to RecBuffer
    bool dropped = false;  // a sample was due but RecBuffer was full
};

// The trend step (shift, then the newest sample rounded half to even), then, unless
// TrendPaused, the redraw and, while Recording, the append. A full RecBuffer drops the
// sample and keeps what was recorded; RecDropped counts it. `invalid` marks a sample whose
// reading was no value (recorded as 0); RecInvalid counts those and RecInfo lists them.
SampleEffects takeLiveSample(TrendState &trend, ModMain &m, float sp, float pv, bool invalid = false);
// The same from the live values: a sentinel in SP or PV makes the sample invalid.
SampleEffects takeLiveSample(TrendState &trend, ModMain &m, const LiveValues &live);

// The sample counter beside REC: "00042", and when the recording is full or holds invalid
// samples, a word on each.
QString recordCountText(const ModMain &m);
// The same in full sentences, for the counter's tool tip; empty when there is nothing to say.
QString recordCountTip(const ModMain &m);

} // namespace trellmar
