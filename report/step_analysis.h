#pragma once
// Steps of a recording and the figures of the response to each, as a technician tuning a
// loop reads them from a step-response test. Samples are 0.1 s apart; values in percent.
//
// The figures have to hold on real signals: noise, 0.1 % resolution, sensor readings stored
// as 0, one-sample spikes, a PV still moving when the step comes or when it ends. A figure
// the recording cannot give is left empty with the reason why, never guessed.

#include "core/recording.h"
#include "core/record_info.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace trellmar {

namespace steps {
inline constexpr double SampleSeconds = 0.1;
inline constexpr double MinChange = 1.0;      // percent of SP between two samples, at least
inline constexpr int MaxSpread = 3;           // samples a step may take to reach its new SP
inline constexpr int HoldSamples = 20;        // 2.0 s from the first sample at the new SP...
inline constexpr double HoldBand = 0.2;       // ...within this many percent of its new value
inline constexpr int MeanSamples = 10;        // 1 s: PV0 before the step, PV-infinity at its end
inline constexpr double MoveShare = 0.01;     // of |dSP|: PV has moved (dead time)
inline constexpr double SettleShare = 0.02;   // of |dSP|: the band PV settles in
inline constexpr double NoiseFactor = 3;      // every threshold is this many noise bands...
inline constexpr double MinThreshold = 0.2;   // ...and never finer than two steps of resolution
inline constexpr double Resolution = 0.1;     // values come in tenths of a percent
inline constexpr double MinReadingError = 0.075; // a reading is never taken as nearer than this
inline constexpr double MinSpike = 1.0;       // a one-sample excursion smaller than this is no spike
inline constexpr double TimeError = 0.5;           // samples: the most noise and resolution may move a time
inline constexpr double OvershootError = 0.5; // percent of the travel: the same for the overshoot
inline constexpr double MaxMoveShare = 0.5;   // of the travel: the most the dead time's threshold may be
// The shares of the travel that a first-order response makes in one and two time constants.
inline const double T63Share = 1 - std::exp(-1.0); // 63.2 %
inline const double T86Share = 1 - std::exp(-2.0); // 86.5 %
} // namespace steps

// Where a step lies in the recording.
struct StepSpan {
    int32_t start = 0;   // the first sample with the new SP
    int32_t reached = 0; // the sample where SP arrived at SP1 (start when in one sample)
    int32_t end = 0;     // one past the step's last sample: the next step, a break in the link or the end
    float SP0 = 0;       // SP before the step
    float SP1 = 0;       // SP after it
    bool operator==(const StepSpan &) const = default;
};

// Why a figure is empty.
enum class NoFigure : uint8_t {
    None,           // the figure is there
    NoSecondBefore, // less than a second recorded before the step
    MovingBefore,   // PV not at rest over the second before the step
    NotSettled,     // PV still moving at the end of the step
    WrongWay,       // PV moved away from SP1
    DidNotMove,     // PV never left its noise band
    TooSlow,        // PV passed the level too slowly for its noise and resolution to time it
    SensorReadings, // sensor readings where the figure is read
    NotReached,     // PV never got that far
    TooSmall,       // PV moved too little against its noise to time its start
    TooNoisy,       // PV's noise too large against the step to read the figure
};

// The table's text for a reason: a tool tip in the table, a note in the CSV.
QString noFigureText(NoFigure why);

// The figures of one step. A figure the recording cannot give is empty, with its reason.
struct StepFigures {
    enum Figure { DeadTime, T63, T86, Overshoot, Settling, Gain, Error, FigureCount };

    StepSpan span;
    double dSP = 0;                   // SP1 - SP0
    std::optional<double> PV0;        // mean PV over the second before the step, PV at rest
    std::optional<double> PVinf;      // mean PV over the last second of the step, PV stopped
    bool settled = false;             // PVinf is a final value
    double noise = 0;                 // the recording's PV noise band, percent
    double threshold = 0;             // the least PV change told from noise, percent
    std::optional<double> deadTime;   // s
    std::optional<double> t63, t86;   // s
    std::optional<double> overshoot;  // percent of |PVinf - PV0|
    std::optional<double> settling;   // s
    std::optional<double> gain;       // (PVinf - PV0) / dSP
    std::optional<double> error;      // SP1 - PVinf, percent
    std::array<NoFigure, FigureCount> why{}; // for each empty figure

    double startSeconds() const { return span.start * steps::SampleSeconds; }
    // The sample nearest to when PV reached 86.5 %, when it did.
    std::optional<int32_t> t86Sample() const;
    // The reasons for the empty figures, each once, in the table's order.
    QStringList notes() const;
};

// --- the signal behind the figures ---

// Samples that no figure uses: sensor readings (from `info`) and isolated one-sample spikes
// of SP or PV that no actuator can make. One flag a sample, true when left out.
std::vector<uint8_t> leftOutSamples(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr);

// The PV noise band in percent: how far readings stray from PV's own trend where PV is at
// rest, estimated over every whole second of the recording. Left-out samples do not count.
double pvNoise(const RecSample *samples, int32_t count, const std::vector<uint8_t> &leftOut,
               const RecordInfo *info = nullptr);

// The least change of PV told from its noise: three noise bands, at least 0.2 %.
double noiseThreshold(double noise);

// --- steps and figures ---

// The steps of a recording, in order. A step whose second before it, or whose hold, holds a
// break in the link is left out.
std::vector<StepSpan> findSteps(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr);

// The figures of the step that `span` describes.
StepFigures stepFigures(const RecSample *samples, int32_t count, const StepSpan &span,
                        const RecordInfo *info = nullptr);

// Both of the above.
std::vector<StepFigures> analyseSteps(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr);

// --- the step table as text ---

// "—": what a figure the recording cannot give reads.
QString noFigure();

// The table's columns for one recording: start, SP0, SP1, dSP, Td, T63, T86, overshoot,
// settling, gain, error.
inline constexpr int StepColumns = 11;
QStringList stepHeaders();
// The cells of one step: numbers as the table shows them, noFigure() where there is none.
QStringList stepCells(const StepFigures &f);
// The tool tips of those cells: why a figure is missing, empty where it is there.
QStringList stepTips(const StepFigures &f);

// The step table as CSV: a header line, then one line per row, each side's figures followed
// by a `note` with the reasons for its empty figures. With a comparison, each row holds step
// i of both recordings; a side with no step i has empty fields, as has any figure the
// recording cannot give. Lines end in `eol`.
QByteArray stepTableCsv(const std::vector<StepFigures> &steps, const std::vector<StepFigures> *comparison,
                        QByteArrayView eol);

// A recording as CSV: "time_s,sp_percent,pv_percent", then one line per sample.
QByteArray recordingCsv(const RecSample *samples, int32_t count, QByteArrayView eol);

} // namespace trellmar
