#pragma once
// What a recording can tell beyond its SP and PV samples: the unit it came from, when it
// started, what made it, which samples were sensor readings and where the link was down.
// A record file carries it in an optional trailer after the announced samples.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace trellmar {

// The link was down before sample `before` for `seconds`: sample `before` was taken that long
// after the one ahead of it would have been followed by the next in time.
struct RecordGap {
    int32_t before = 0;
    double seconds = 0;
    bool operator==(const RecordGap &) const = default;
};

struct RecordInfo {
    // The unit, as its identity reply gave it; empty when unknown.
    QString model, serial, firmware;
    // When sample 0 was taken, with its UTC offset; invalid when unknown.
    QDateTime start;
    double samplePeriodSeconds = 0.1;
    // What made the recording: "REC", "step test", or the command line that ran it.
    QString origin;
    // The origin's settings, as key and value ("set_points" = "25,75,25", "hold_s" = "10").
    QList<std::pair<QString, QString>> settings;
    // Samples whose SP or PV was a sensor reading (OPEN, OVR, UNR), stored as 0; ascending.
    std::vector<int32_t> sensorSamples;
    // Samples whose reading could not be read (a garbled reply), stored as 0: holes, not
    // readings; ascending.
    std::vector<int32_t> unreadSamples;
    // Made from a simulated controller, not a unit in the field.
    bool simulated = false;
    // Where the link was down; ascending by `before`.
    std::vector<RecordGap> gaps;

    bool operator==(const RecordInfo &) const = default;
};

} // namespace trellmar
