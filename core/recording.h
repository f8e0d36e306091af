#pragma once
// One recording: its SP and PV samples, what its file says of it, and the file that holds it.
// The recorder, every procedure, the report and its comparison each hold one of these.

#include "core/main_state.h"
#include "core/record_info.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace trellmar {

// One sample: SP and PV in percent.
struct RecSample {
    float SP = 0;
    float PV = 0;
    bool operator==(const RecSample &) const = default;
};

struct Recording {
    // Samples 0..75000: a little over two hours at ten a second.
    static constexpr int32_t Capacity = 75001;

    std::vector<RecSample> samples;
    RecordInfo info;
    // The file it was read from or last saved to; empty while no file holds it.
    QString file;
    // Samples that came after it was full, and were not kept.
    int32_t dropped = 0;

    int32_t count() const { return int32_t(samples.size()); }
    bool empty() const { return samples.empty(); }
    bool full() const { return count() >= Capacity; }
    const RecSample *data() const { return samples.data(); }
    // Samples whose SP or PV was a sensor reading (OPEN, OVR, UNR), stored as 0.
    int32_t sensorCount() const { return int32_t(info.sensorSamples.size()); }

    // A new recording of the unit `info` names; room for the whole capacity is kept.
    void restart(RecordInfo fresh);
    // Appends one sample; a sensor reading is marked as such. False when full (counted as
    // dropped) and the sample is not kept.
    bool append(float sp, float pv, bool sensor = false);
    // A reading as the controller gave it: a sentinel in SP or PV makes a sensor sample of 0.
    bool append(const LiveValues &live);
    // A sample whose reading could not be read: a marked hole, stored as 0.
    bool appendHole();
    int32_t holeCount() const { return int32_t(info.unreadSamples.size()); }
    // The time the recording spans: its samples and its gaps.
    double seconds() const;
};

// The recording's time, "mm:ss.t": its samples and its gaps.
QString recordTimeText(const Recording &r);
// The counter beside REC: its time, and when the recording is full or holds sensor samples or
// holes, a word on each.
QString recordCountText(const Recording &r);
// The same in full sentences, for the counter's tool tip; empty when there is nothing to say.
QString recordCountTip(const Recording &r);

} // namespace trellmar
