#pragma once
// The valve signature of a recording: how well PV follows small and slow changes of SP. From
// a ramp (SP up and back at a rate): dead band plus hysteresis, linearity, gain, zero and span
// error; from small steps (a staircase of SP up and back): the dead band on each reversal and
// the resolution. The legs and the steps are found from the SP trace, not from a plan, so any
// recording of a ramp or a staircase can be read. Values in percent, samples 0.1 s apart.
//
// As with the step figures, a figure the recording cannot give is empty with its reason, and
// a figure given carries how far PV's noise and resolution may have moved it.

#include "core/recording.h"
#include "core/record_info.h"
#include "report/step_analysis.h"

#include <QPointF>
#include <QtNumeric>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace trellmar {

namespace signature {
// Which rules made the figures, reported with them.
inline constexpr int AnalysisVersion = 1;

inline constexpr double Resolution = steps::Resolution; // PV and SP come in tenths of a percent
// A ramp's leg: SP moving one way over at least this span, in increments of no more than
// MaxRampIncrement between two samples, standing still for no longer than MaxRampPause.
inline constexpr double MinLegSpan = 5.0;
inline constexpr double MaxRampIncrement = 0.5;
inline constexpr int MaxRampPause = 25; // samples: 2.5 s, a step of resolution at 0.04 %/s
// Of the span both legs cover, this share at each end is left out: after a reversal PV is
// still in its dead band, and only then follows.
inline constexpr double EndShare = 0.1;
// Distances and the mean of the legs are averaged over this much travel before their
// largest is taken, so that noise does not make them.
inline constexpr double WindowPercent = 1.0;
inline constexpr double WindowBands = 10; // or over this many of PV's noise bands, if wider
// A small step: SP held for at least MinHoldSamples, moved by at most MaxSmallStep.
inline constexpr int MinHoldSamples = 10;
inline constexpr double MaxSmallStep = 2.0;
// PV at the end of a hold: the mean over its last MeanSamples.
inline constexpr int MeanSamples = steps::MeanSamples;
// A step resolved: PV moved its way by at least this share of the step...
inline constexpr double MovedShare = 0.5;
// ...on at least this share of the steps taken once PV follows: "nearly every step".
inline constexpr double ResolvedShare = 0.9;
// A figure is given while its uncertainty is within this share of it, or within the floor.
inline constexpr double BoundShare = 0.5;
inline constexpr double BoundFloor = 0.5; // percent
// The lag correction assumes PV follows as a first-order lag with dead time: the step it is
// read from has to show that shape, (T86 - T63) / (T63 - Td) at least this (1 for a
// first-order lag, less for a rate-limited or pulsed actuator that follows a ramp without lag).
inline constexpr double FirstOrderShape = steps::FirstOrderShape;
// A first-order lag is fastest at its start, its travel over tau: a step whose fastest speed
// would take more than this many times T63 - Td for its travel was held to a speed of its own.
inline constexpr double SpeedShare = 1.4;
} // namespace signature

// Why a signature figure is empty.
enum class NoSignature : uint8_t {
    None,
    NoRamp,        // no leg of a ramp in the recording
    OneLeg,        // a ramp without its way back over the same span
    DidNotMove,    // PV did not follow SP beyond its noise
    TooNoisy,      // PV's noise leaves the figure too open
    NoLag,         // no step after the ramp to read the lag from, and none given
    LagUnread,     // the step after the ramp gave no Td and T86 to judge its shape by
    NotFirstOrder, // the step after the ramp is no first-order lag: the correction would not hold
    NoStaircase,   // no small steps in the recording
    NoReversal,    // small steps without a reversal
    NeverMoved,    // after a reversal PV never left its noise band within the steps taken
    NotResolved,   // no step size moved PV its way on nearly every step
    SensorReadings, // sensor readings where PV was to be read
    MovingAtHold    // PV still moving at the end of a hold a dead band is read from
};
QString noSignatureText(NoSignature why);

struct SignatureFigures {
    enum Figure {
        DeadBandHysteresis,
        DeadBandHysteresisCorrected,
        IndependentLinearity,
        TerminalLinearity,
        Gain,
        ZeroError,
        SpanError,
        DeadBandMean,
        DeadBandMin,
        DeadBandMax,
        Resolution,
        FigureCount
    };
    // What the recording holds: a ramp's figures, or the small steps'.
    enum class Kind { None, Ramp, Steps };
    Kind kind = Kind::None;

    std::array<std::optional<double>, FigureCount> value{};
    std::array<std::optional<double>, FigureCount> uncertainty{};
    std::array<NoSignature, FigureCount> why{};

    // How it was measured.
    QString procedure;                                 // from the record file, when it says
    QList<std::pair<QString, QString>> settings;       // the procedure's settings, as recorded
    double samplePeriodSeconds = 0.1;
    double pvResolution = signature::Resolution;
    double noise = 0;                                  // PV's noise band, percent
    // The lag correction: where Td + tau came from ("step after the ramp", "given", or empty
    // for none), its value and uncertainty in seconds, and the ramp's rate in percent a second.
    QString lagSource;
    std::optional<double> lagSeconds, lagError;
    double rate = 0;
    int analysis = signature::AnalysisVersion;

    // The ramp, for its plot: each leg made monotone, as (SP, PV) points; the mean of the two
    // legs over the span the figures are read from; the straight line of the independent
    // linearity, PV = lineOffset + lineSlope * SP. Small steps: PV at the end of each hold
    // against its set point, runs up in `up` and down in `down`, a NaN point between runs.
    std::vector<QPointF> up, down, mean;
    double rangeLow = 0, rangeHigh = 0;
    double lineSlope = 1, lineOffset = 0;

    // The small steps: each reversal, and the step size the resolution was read at.
    struct Reversal {
        int32_t sample = 0;   // the first sample of the first step after it
        double step = 0;      // its step size, percent
        int stepsBefore = 0;  // steps taken before PV moved beyond its noise band
        int steps = 0;        // steps taken after it, one way
        std::optional<double> deadBand, error;
        bool tooNoisy = false; // no dead band: PV's noise band is wider than the steps went
        bool moving = false;   // no dead band: PV still moved at the end of a hold it is read from
        bool operator==(const Reversal &) const = default;
    };
    std::vector<Reversal> reversals;
    std::vector<double> stepSizes; // every size of small step found, ascending

    // The figure belongs to what the recording holds.
    bool applies(Figure k) const;
    // The reasons for the empty figures that apply, each once.
    QStringList notes() const;
};

// A lag known from elsewhere, such as a step test of the same unit: Td + tau, seconds.
struct SignatureOptions {
    std::optional<double> lagSeconds;
    double lagError = 0;
};

SignatureFigures analyseSignature(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr,
                                  const SignatureOptions &options = {});

// Whether a recording holds a signature: its record file says so, or its SP trace holds a
// ramp's legs or a staircase of small steps with a reversal.
bool isSignatureRecording(const Recording &r);

// The figures' keys (as the command line's JSON names them), names, units and decimals.
const char *signatureKey(SignatureFigures::Figure k);
QString signatureName(SignatureFigures::Figure k);
QString signatureUnit(SignatureFigures::Figure k); // "%", or empty for the gain
int signatureDecimals(SignatureFigures::Figure k);

// A figure as the window shows it: its number, or noFigure().
QString signatureCell(const SignatureFigures &f, SignatureFigures::Figure k);
// "± 0.12 %", or the reason it is empty.
QString signatureTip(const SignatureFigures &f, SignatureFigures::Figure k);
// How it was measured, in lines for the window and the CSV.
QStringList signatureMethod(const SignatureFigures &f);

// Monotone regression by pooling adjacent violators: the values made non-decreasing (or
// non-increasing), each run that broke it replaced by its mean. Shared with the tests.
std::vector<double> monotoneFit(const std::vector<double> &values, bool increasing);

// The straight line that minimises the largest vertical distance to the points (sorted by x):
// its slope and offset, and that distance.
struct MinimaxLine {
    double slope = 0, offset = 0, deviation = 0;
};
MinimaxLine minimaxLine(const std::vector<QPointF> &points);

} // namespace trellmar
