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
#include <utility>
#include <vector>

namespace trellmar {

namespace steps {
// Which rules made the figures: reported with them, so a table can be told from one made by
// other rules. 2: every figure with its uncertainty, noise near each step, PV-infinity judged
// against the threshold, overshoot only where the samples resolve the peak. 3: readings at
// their own resolution, times read also from PV smoothed over the readings around them, each
// the middle of the span its readings leave. 4: readings alike at the end no surer of a stop
// than their noise allows, PV-infinity's error no less than all the readings at rest show.
// 5: the dead time's later end no earlier than the start from PV0 moved away from rest, timed
// with its own readings' errors.
// 6: the noise near a step from the three seconds before it, not one, and no second thrown out
// as a corner for scattering no more than the record's own noise.
// 7: PV-infinity's horizon counted from when PV left its threshold and at least half a second,
// its speed three standard errors and no surer than the noise allows, a peak past its threshold
// only beyond PV-infinity's error, no line timing the settling of PV that swings past its end.
// 8: PV slowed down by the end of the step is judged over the tail's time constant, not over its
// dead time too, and a flat tail's creep of a step of resolution counts there as well; an
// overshoot is given while its uncertainty is within a quarter of it, as well as within 10 %.
// 9: PV counts as inside the band it settles in over the last second also where its trend over
// that second, and what is left to go, keep it there; where the readings at rest are alike, a
// slow passage's reading error and its level's share the half step that hidden noise and PV's
// place in its step of resolution divide between them.
// 10: an oscillation too fast for its peak to show is told by its half period, where PV stays
// past PV-infinity, not by where it stays above half its peak.
// 11: the parabolic bound of a start also comes from the threshold and four times it, where
// PV moves faster and the readings' errors scale back less; the later bound holds.
// 12: and from twice and eight times, four and sixteen times the threshold, within 63.2 % of
// the way.
// 13: over the last second before the end, a tail that slows down moved no faster than over
// any longer stretch of its rest that ends with it.
// 14: PV before a step that the step before ended at, stopped, is judged over that step's
// horizon where its own would read it as moving.
// 15: under noise, a single reading far out (noise with tails) no longer bounds a time: a
// reading past a level needs the next past it too, one short of it the one before; one outside
// the settling band that stands out beyond both neighbours by more than a reading error needs
// the one before outside too, and where no window smooths it, is off by that much more.
// 16: a step of fewer than fifty reading errors has its bounds widened in proportion, up to
// twice: a 2 % step read in tenths gets its figures.
// 17: readings at rest that went back and forth count their rounding as noise where the band
// near the step is nil; under noise, where a reading's error and PV-infinity's leave the
// settling band no room, a reading alike with PV-infinity no longer shows PV inside it.
inline constexpr int AnalysisVersion = 17;

inline constexpr double SampleSeconds = 0.1;
inline constexpr double MinChange = 1.0;      // percent of SP between two samples, at least
inline constexpr int MaxSpread = 3;           // samples a step may take to reach its new SP
inline constexpr int HoldSamples = 20;        // 2.0 s from the first sample at the new SP...
inline constexpr double HoldBand = 0.2;       // ...within this many percent of its new value
inline constexpr int MeanSamples = 10;        // 1 s: PV0 before the step, PV-infinity at its end
inline constexpr int RestBackSamples = 50;    // 5 s: how far back a creep before the step shows
inline constexpr int QuietSamples = 100;      // 10 s: the least a PV that did not move is watched for
inline constexpr double MoveShare = 0.01;     // of |dSP|: PV has moved (dead time)
inline constexpr double SettleShare = 0.02;   // of |dSP|: the band PV settles in
inline constexpr double NoiseFactor = 3;      // every threshold is this many noise bands...
inline constexpr double MinThreshold = 0.2;   // ...and never finer than two steps of resolution
inline constexpr double Resolution = 0.1;     // values come in tenths of a percent, as a controller sends them
inline constexpr double FinestResolution = 0.001; // values finer than tenths are read to a thousandth
inline constexpr double MinSpike = 1.0;       // a one-sample excursion smaller than this is no spike
inline constexpr double MaxMoveShare = 0.5;   // of the travel: the most the dead time's threshold may be
// (T86 - T63) / (T63 - Td) of a first-order response is 1; a second-order or rate-limited
// one starts slower and makes less of it. At least this much, PV went on as first order.
inline constexpr double FirstOrderShape = 0.7;
// PV has stopped when its speed at the end would have made no more than this share of its
// way in the time since it moved: a first-order response past 3.7 time constants.
inline constexpr double StoppedShare = 0.1;
// A time is given while its uncertainty is within this share of it or within the floor,
// whichever is larger; settling, read where PV creeps into a narrow band, has its own.
inline constexpr double TimeBoundShare = 0.25;
inline constexpr double TimeBoundFloor = 0.3; // s
// The dead time matters against how fast PV then moves: its uncertainty may also reach this
// share of the time PV took to 63.2 % of its way.
inline constexpr double DeadTimeBoundShare = 0.2;
inline constexpr double SettlingBoundShare = 0.5;
inline constexpr double SettlingBoundFloor = 0.5; // s
// The most an overshoot's uncertainty may be: this much of the travel, in percent, or this share
// of the overshoot, whichever is larger.
inline constexpr double OvershootBound = 10;
inline constexpr double OvershootBoundShare = 0.25;
// A step of fewer than this many reading errors holds its figures less closely: every bound
// widens in proportion, up to twice, so that a small step read in tenths still gets them.
inline constexpr double FineSteps = 50;
inline constexpr double MostLoosening = 2;
inline constexpr int PeakSamples = 10;        // samples a period an oscillation needs for its peak to show
inline constexpr int MaxReach = 64;           // samples either side: the most a reading of PV is smoothed over
// The shares of the travel that a first-order response makes in one and two time constants.
inline const double T63Share = 1 - std::exp(-1.0); // 63.2 %
inline const double T86Share = 1 - std::exp(-2.0); // 86.5 %
} // namespace steps

// Where a step lies in the recording.
struct StepSpan {
    int32_t start = 0;   // the first sample whose SP left SP0: every time counts from it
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
    TooFast,        // PV oscillated too fast for 10 samples a second to show its peak
};

// The table's text for a reason: a tool tip in the table, a note in the CSV.
QString noFigureText(NoFigure why);

// The figures of one step. A figure the recording cannot give is empty, with its reason; a
// figure given carries how far PV's noise and resolution may have moved it.
struct StepFigures {
    enum Figure { DeadTime, T63, T86, Overshoot, Settling, Gain, Error, FigureCount };

    StepSpan span;
    double dSP = 0;                   // SP1 - SP0
    std::optional<double> PV0;        // mean PV over the second before the step, PV at rest
    std::optional<double> PVinf;      // mean PV over the last second of the step, PV stopped
    bool settled = false;             // PVinf is a final value
    double noise = 0;                 // PV's noise band near the step, percent
    double threshold = 0;             // the least PV change told from noise, percent
    std::optional<double> deadTime;   // s
    std::optional<double> t63, t86;   // s
    std::optional<double> overshoot;  // percent of |PVinf - PV0|
    std::optional<double> settling;   // s
    std::optional<double> gain;       // (PVinf - PV0) / dSP
    std::optional<double> error;      // SP1 - PVinf, percent
    std::array<NoFigure, FigureCount> why{}; // for each empty figure
    // For each figure given, the most its noise and resolution may have moved it, in the
    // figure's own unit (the overshoot's in percent of the travel).
    std::array<std::optional<double>, FigureCount> uncertainty{};
    // For a time refused as too open ("too slowly"): the span its readings leave it in, in
    // seconds, so that an empty cell still tells what the recording holds.
    std::array<std::optional<std::pair<double, double>>, FigureCount> openSpan{};
    int analysis = steps::AnalysisVersion;

    double startSeconds() const { return span.start * steps::SampleSeconds; }
    std::optional<double> value(Figure k) const;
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

// --- reading PV: shared by every analysis of a recording ---

// A recording as the analyses read it: the samples, those left out (sensor readings and
// spikes), where the link broke, and PV's noise band over the whole recording.
struct PvReadings {
    const RecSample *s = nullptr;
    int32_t n = 0;
    std::vector<uint8_t> out;    // one flag a sample, true when left out
    std::vector<int32_t> breaks; // samples taken after a break in the link, ascending
    double noise = 0;
    double resolution = steps::Resolution; // the step PV's readings come in

    PvReadings(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr);
    double pv(int32_t i) const { return double(s[i].PV); }
    bool used(int32_t i) const { return !out[size_t(i)]; }
    // The last reading before `i` that is used, or -1; the first after `i`, or `end`.
    int32_t previous(int32_t i) const;
    int32_t next(int32_t i, int32_t end) const;
    // A break between two samples of lo..hi: one with lo < break <= hi.
    bool breakWithin(int32_t lo, int32_t hi) const;
    // The first break after sample `from`, or `none`.
    int32_t firstBreakAfter(int32_t from, int32_t none) const;
};

// The step PV's readings come in: tenths of a percent, as a controller sends them, unless a
// tenth of the readings or more lie off the tenths (a hundredth, or else a thousandth).
double pvResolution(const RecSample *samples, int32_t count, const std::vector<uint8_t> &leftOut);

// What PV's noise means for reading it.
struct NoiseBand {
    double band = 0;                          // half-width of the scatter about PV's trend, percent
    double threshold = steps::MinThreshold;   // the least change told from noise
    double resolution = steps::Resolution;    // the step readings come in
    // What one reading may be off by: never less than a step of resolution, as noise up to
    // half a step hides at rest, where all readings round alike.
    double readingError = steps::Resolution;
    // What the mean of `count` readings at rest may be off by: half a step of resolution
    // where the noise is too small to average it out, and three standard errors of the noise.
    double meanError(int count) const;
    // The part of a reading's error that stands for noise hidden at rest. Where the readings
    // at rest all round alike, that noise and how far PV lies off its step of resolution there
    // share half a step: the more of one, the less of the other.
    double hidden() const { return std::max(0.0, readingError - 1.2 * band - resolution / 2); }
};
NoiseBand noiseBandOf(double band, double resolution = steps::Resolution);

// PV's noise band over the whole seconds that end at `secondEnds` (each second with all its
// readings and no break): the scatter about a parabola through each, pooled, but for a second
// that scatters more than three times the middle one, or than the scatter `fallback` (the
// record's own band) gives, whichever is more (a corner). With no such second, `fallback`.
double pvNoiseNear(const PvReadings &r, std::initializer_list<int32_t> secondEnds, double fallback);

// PV over the second before `to`, at rest: every reading within the threshold of the mean,
// and the most PV's speed at the end may be, carried on for `horizon` samples (without one, for
// as long as PV has been near that mean, back to `back`), leaving it no more than the
// threshold to go. Readings that have not changed for more than a second may hide a creep of
// a step of resolution in that time; a flat run three times as long as the runs before it is
// a stop, carried on for no longer than it held. A tail that swings about its rest may lie as
// far from it as half its swing.
struct Rest {
    NoFigure why = NoFigure::None; // `moving` when PV moves, SensorReadings when too few readings
    double mean = 0;
    double error = 0;   // how far the mean may lie from where PV comes to rest, percent
    double speed = 0;   // the most PV's speed at `to` may be, by its trends or a flat run, percent a sample
    int32_t since = 0;  // the first sample of the stretch near the mean
    // The most PV may have lain from where it comes to rest over the last second, by its trend
    // over that second and what is left to go; unknown where it swings more than its trend says.
    double lastSecond = HUGE_VAL;
    bool alike = false; // the readings of the last second all the same
};
Rest pvRest(const PvReadings &r, int32_t to, int32_t back, int32_t horizon, const NoiseBand &noise,
            NoFigure moving);

// A level passed, in samples from the start `a`, or why it was not; `uncertain` is how many
// samples noise, resolution and the level's own error may move it by.
struct Crossing {
    NoFigure why = NoFigure::None;
    double at = 0;
    double uncertain = 0;
};

// When PV, counted dir * (PV - pv0), first passed `level` between samples a and e; `levelError`
// is how far the level may be off, `way` where PV ended, when known. PV passed it after the
// last reading short of it by a reading's error and the level's, and by the first one that far
// past it (with PV's bend between readings), or, closer, where PV smoothed over the readings
// around it lies surely short of it and surely past it: the time is the middle of that span,
// its uncertainty half of it. Passed slowly, the straight line through the readings around it
// may time it closer.
Crossing levelCrossing(const PvReadings &r, int32_t a, int32_t e, double pv0, double dir, double level,
                       double levelError, const NoiseBand &noise, double way = HUGE_VAL);

// When PV came within `band` of `final` for good, between samples a and e; `finalError` is
// how far `final` may be off. After the last reading outside the band widened by a reading's
// error and `finalError`, and by the last one outside it narrowed by them, or, closer, where
// PV smoothed over the readings around it was last surely outside and last not surely inside:
// the time is the middle of that span, its uncertainty half of it.
Crossing bandEntry(const PvReadings &r, int32_t a, int32_t e, double final, double band, double finalError,
                   const NoiseBand &noise);

// --- steps and figures ---

// The steps of a recording, in order. A step whose second before it, or whose hold, holds a
// break in the link is left out.
std::vector<StepSpan> findSteps(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr);

// The figures of the step that `span` describes, taken alone: without the step before it,
// PV at rest before it is judged from its own readings only.
StepFigures stepFigures(const RecSample *samples, int32_t count, const StepSpan &span,
                        const RecordInfo *info = nullptr);

// Both of the above.
std::vector<StepFigures> analyseSteps(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr);

// --- the step table as text ---

// "—": what a figure the recording cannot give reads.
QString noFigure();

// A figure's CSV column and decimals ("dead_time_s", 1), and its uncertainty's
// ("dead_time_err_s", 2): the table, its CSV and every JSON say it alike.
const char *figureColumn(StepFigures::Figure k);
int figureDecimals(StepFigures::Figure k);
const char *uncertaintyColumn(StepFigures::Figure k);
int uncertaintyDecimals(StepFigures::Figure k);

// The span a time too open to give lies in, rounded outwards to the figure's decimals, so that
// the span shown holds the one read; none for any other figure.
std::optional<std::pair<double, double>> shownSpan(const StepFigures &f, StepFigures::Figure k);

// The table's columns for one recording: start, SP0, SP1, dSP, Td, T63, T86, overshoot,
// settling, gain, error.
inline constexpr int StepColumns = 11;
QStringList stepHeaders();
// The cells of one step: numbers as the table shows them, noFigure() where there is none.
QStringList stepCells(const StepFigures &f);
// The tool tips of those cells: why a figure is missing (for a time too open, with the span
// its readings leave it in), or how far its noise and resolution may have moved a figure given.
QStringList stepTips(const StepFigures &f);

// The step table as CSV: a header line, then one line per row, each side's figures followed
// by a `note` with the reasons for its empty figures. With a comparison, each row holds step
// i of both recordings; a side with no step i has empty fields, as has any figure the
// recording cannot give. Then, so that the columns before keep their places, each side's
// uncertainties (the `_err` columns) and the analysis version. Lines end in `eol`.
QByteArray stepTableCsv(const std::vector<StepFigures> &steps, const std::vector<StepFigures> *comparison,
                        QByteArrayView eol);

// A recording as CSV: "time_s,sp_percent,pv_percent", then one line per sample.
QByteArray recordingCsv(const RecSample *samples, int32_t count, QByteArrayView eol);

} // namespace trellmar
