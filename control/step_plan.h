#pragma once
// The plan of an automatic step test under remote control: the set points to drive through,
// each held for the same time.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace trellmar {

struct StepTestPlan {
    std::vector<int16_t> setPoints; // tenths of a percent, in order
    int holdSeconds = 10;
};

namespace steptest {
inline constexpr int MinHoldSeconds = 2;
inline constexpr int MaxHoldSeconds = 600;
inline constexpr int DefaultHoldSeconds = 10;
// Large steps, then the 1 % steps that show the resolution.
inline constexpr char DefaultSetPoints[] = "25, 75, 25, 50, 51, 50, 49, 50";
// The test never starts from a set point further than this from the present one (tenths).
inline constexpr int16_t StartBand = 10;
} // namespace steptest

// Reads the set points (percent, separated by commas or blanks, each 0 to 100, at least two) and
// the hold time (whole seconds, 2 to 600). nullopt, with the reason in `why`, when either is not.
std::optional<StepTestPlan> readStepTestPlan(QStringView setPoints, QStringView holdSeconds, QString *why);

// One hold of the test: the set point driven for one hold time.
struct StepTestPhase {
    int16_t setPoint = 0;
    bool approach = false; // getting to the first set point before the test proper
    bool operator==(const StepTestPhase &) const = default;
};

// The holds in order. When the first set point lies more than StartBand from the present one,
// the test first goes there and waits one hold time.
std::vector<StepTestPhase> stepTestPhases(const StepTestPlan &plan, int16_t presentSetPoint);

} // namespace trellmar
