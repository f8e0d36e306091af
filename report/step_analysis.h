#pragma once
// Steps of a recording and the figures of the response to each, as a technician tuning a
// loop reads them from a step-response test. Samples are 0.1 s apart; values in percent.

#include "core/mod_main.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace trellmar {

namespace steps {
inline constexpr double SampleSeconds = 0.1;
inline constexpr double MinChange = 1.0;      // percent of SP between two samples, at least
inline constexpr int MaxSpread = 3;           // samples a step may take to reach its new SP
inline constexpr int HoldSamples = 20;        // 2 s in which SP has to stay...
inline constexpr double HoldBand = 0.2;       // ...within this many percent of its new value
inline constexpr int MeanSamples = 10;        // 1 s: PV0 before the step, PV-infinity at its end
inline constexpr double MoveShare = 0.01;     // of |dSP|: PV has moved (dead time)...
inline constexpr double MinMove = 0.2;        // ...by at least this many percent
inline constexpr double SettleShare = 0.02;   // of |dSP|: the band PV settles in...
inline constexpr double MinSettleBand = 0.2;  // ...never narrower than this: values come in 0.1 %
} // namespace steps

// Where a step lies in the recording.
struct StepSpan {
    int32_t start = 0;   // the first sample with the new SP
    int32_t reached = 0; // the sample where SP arrived at SP1 (start when in one sample)
    int32_t end = 0;     // one past the step's last sample: the next step or the recording's end
    float SP0 = 0;       // SP before the step
    float SP1 = 0;       // SP after it
    bool operator==(const StepSpan &) const = default;
};

// The figures of one step. A figure the recording cannot give is empty.
struct StepFigures {
    StepSpan span;
    double dSP = 0;                   // SP1 - SP0
    double PV0 = 0;                   // mean PV over the last second before the step
    double PVinf = 0;                 // mean PV over the last second of the step
    bool settled = false;             // PV stays in its band around PVinf to the step's end
    std::optional<double> deadTime;   // s
    std::optional<double> t63, t86;   // s
    std::optional<double> overshoot;  // percent of |PVinf - PV0|
    std::optional<double> settling;   // s
    std::optional<double> gain;       // (PVinf - PV0) / dSP
    std::optional<double> error;      // SP1 - PVinf, percent

    double startSeconds() const { return span.start * steps::SampleSeconds; }
    // The sample where PV first reached 86 %, when it did.
    std::optional<int32_t> t86Sample() const;
};

// The steps of a recording, in order.
std::vector<StepSpan> findSteps(const RecSample *samples, int32_t count);

// The figures of the step that `span` describes.
StepFigures stepFigures(const RecSample *samples, int32_t count, const StepSpan &span);

// Both of the above.
std::vector<StepFigures> analyseSteps(const RecSample *samples, int32_t count);

// --- the step table as text ---

// "—": what a figure the recording cannot give reads.
QString noFigure();

// The table's columns for one recording: start, SP0, SP1, dSP, Td, T63, T86, overshoot,
// settling, gain, error.
inline constexpr int StepColumns = 11;
QStringList stepHeaders();
// The cells of one step: numbers as the table shows them, noFigure() where there is none.
QStringList stepCells(const StepFigures &f);

// The step table as CSV: a header line, then one line per row. With a comparison, each row
// holds step i of both recordings; a side with no step i has empty fields, as has any
// figure the recording cannot give. Lines end in `eol`.
QByteArray stepTableCsv(const std::vector<StepFigures> &steps, const std::vector<StepFigures> *comparison,
                        QByteArrayView eol);

// A recording as CSV: "time_s,sp_percent,pv_percent", then one line per sample.
QByteArray recordingCsv(const RecSample *samples, int32_t count, QByteArrayView eol);

} // namespace trellmar
