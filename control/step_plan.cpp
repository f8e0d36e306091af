/*
 * Reads a step test's plan from the technician's text: at least two set points in tenths, and one
 * whole hold time. stepTestPhases turns the plan into phases, one per set point, preceded by a
 * phase marked true when the present set point lies more than StartBand from the first.
 */
#include "control/step_plan.h"

#include "core/numbers.h"

#include <QRegularExpression>
#include <cstdlib>

namespace trellmar {

std::optional<StepTestPlan> readStepTestPlan(QStringView setPoints, QStringView holdSeconds, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<StepTestPlan> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    StepTestPlan plan;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    // Commas, semicolons and white space separate the set points, in runs of any length.
    const QStringList items = setPoints.toString().split(separators, Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const std::optional<double> v = wholeTextNumber(item);
        if (!v || *v < 0.0 || *v > 100.0)
            return refuse(QStringLiteral("The set point \"%1\" is not a percentage from 0 to 100.").arg(item));
        // The value is not held to tenths; toInt16 converts the value times ten.
        plan.setPoints.push_back(toInt16(*v * 10.0));
    }
    if (plan.setPoints.size() < 2)
        return refuse(QStringLiteral("A step test needs at least two set points."));

    const std::optional<double> hold = wholeTextNumber(holdSeconds);
    // A value that equals itself rounded is whole, so "2.5" is refused.
    if (!hold || *hold != roundHalfEven(*hold) || *hold < steptest::MinHoldSeconds
        || *hold > steptest::MaxHoldSeconds)
        return refuse(QStringLiteral("The hold time has to be a whole number of seconds from %1 to %2.")
                          .arg(steptest::MinHoldSeconds)
                          .arg(steptest::MaxHoldSeconds));
    plan.holdSeconds = int(*hold);
    return plan;
}

std::vector<StepTestPhase> stepTestPhases(const StepTestPlan &plan, int16_t presentSetPoint)
{
    std::vector<StepTestPhase> phases;
    if (plan.setPoints.empty())
        return phases;
    if (std::abs(plan.setPoints.front() - presentSetPoint) > steptest::StartBand)
        phases.push_back({plan.setPoints.front(), true});
    for (int16_t sp : plan.setPoints)
        phases.push_back({sp, false});
    return phases;
}

} // namespace trellmar
