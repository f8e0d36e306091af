#pragma once
// The valve signature's two procedures as programmes of the procedure engine: a ramp from a
// low to a high set point and back at a rate, and small steps one way and back; their plans
// as the window and the command line take them, and the figures of what they recorded.

#include "control/procedure_engine.h"
#include "report/signature_analysis.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace trellmar {

struct SignatureRampPlan {
    int16_t from = 200, to = 800; // tenths
    double rate = 0.5;            // percent a second
    bool operator==(const SignatureRampPlan &) const = default;
};

struct SignatureStepsPlan {
    int16_t at = 500;     // tenths
    int16_t step = 2;     // tenths; below 0 the steps go down first
    int count = 10;
    int holdSeconds = 3;
    int cycles = 1;       // the steps one way and back, this many times
    bool operator==(const SignatureStepsPlan &) const = default;
};

namespace signaturetest {
inline constexpr char DefaultFrom[] = "20";
inline constexpr char DefaultTo[] = "80";
inline constexpr char DefaultRate[] = "0.5";
inline constexpr double MinRate = 0.05, MaxRate = 5.0; // percent a second
inline constexpr int16_t MinSpan = 100;                // tenths: a ramp's legs have to be read
inline constexpr char DefaultAt[] = "50";
inline constexpr char DefaultStep[] = "0.2";
inline constexpr char DefaultCount[] = "10";
inline constexpr char DefaultHold[] = "3";
inline constexpr char DefaultCycles[] = "1";
inline constexpr int16_t MinStep = 1, MaxStep = 20;    // tenths: 0.1 % (the set point's resolution) to 2 %
inline constexpr int MinCount = 1, MaxCount = 50;
inline constexpr int MinHoldSeconds = 2, MaxHoldSeconds = 60;
inline constexpr int MaxCycles = 5;
// Recorded at rest before the ramp and after it, so that PV's noise and rest are read there.
inline constexpr int RestMs = 5000;
// After the ramp, a step of this size into the ramp's span, held this long: the lag it
// shows is what the ramp's dead band plus hysteresis is corrected for.
inline constexpr int16_t LagStep = 100;
inline constexpr int LagHoldMs = 15000;
// Getting to the first set point when it lies more than StartBand away; not recorded.
inline constexpr int16_t StartBand = 10;
inline constexpr int ApproachMs = 10000;
} // namespace signaturetest

// The plans from what the technician typed; nullopt with the reason in `why`.
std::optional<SignatureRampPlan> readSignatureRampPlan(QStringView from, QStringView to, QStringView rate, QString *why);
std::optional<SignatureStepsPlan> readSignatureStepsPlan(QStringView at, QStringView step, QStringView count,
                                                         QStringView holdSeconds, QStringView cycles, QString *why);

// From where the set point stands: getting to the start first (not recorded) when it lies more
// than StartBand away, a rest, the ramp up and back, a rest and the step after it.
Programme signatureRampProgramme(const SignatureRampPlan &plan, int16_t presentSetPoint);
// A hold at the start, `count` steps one way and `count` back, `cycles` times.
Programme signatureStepsProgramme(const SignatureStepsPlan &plan, int16_t presentSetPoint);
// How long a programme runs, approach included, in seconds.
double programmeSeconds(const Programme &programme, int16_t presentSetPoint);

class SignatureTest {
public:
    enum class Kind { Ramp, Steps };
    explicit SignatureTest(ProcedureEngine &engine) : engine(engine) {}

    ProcedureEngine &engine;

    // Start from where the set point stands, recording to `file`, the record file's trailer
    // naming the procedure and its settings. False when the engine would not start.
    bool startRamp(const SignatureRampPlan &plan, const QString &file,
                   const QString &origin = QStringLiteral("signature ramp"));
    bool startSteps(const SignatureStepsPlan &plan, const QString &file,
                    const QString &origin = QStringLiteral("signature steps"));
    Kind kind() const { return m_kind; }
    // What the run does now: "ramp up to 80.0 %".
    QString phaseText() const;
    // The figures of what the last run recorded.
    SignatureFigures figures(const SignatureOptions &options = {}) const;

private:
    bool start(Kind kind, const Programme &programme, const QString &file, const QString &origin,
               const QList<std::pair<QString, QString>> &settings);
    Kind m_kind = Kind::Ramp;
};

} // namespace trellmar
