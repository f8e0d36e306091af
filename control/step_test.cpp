/*
 * Turns a step test plan into a programme for the procedure engine and starts it, holding the plan
 * and its phases only while the engine accepts the start; the figures are taken from the engine's
 * last recording.
 */
#include "control/step_test.h"

#include "core/numbers.h"

#include <QStringList>
#include <utility>

namespace trellmar {

Programme stepTestProgramme(const std::vector<StepTestPhase> &phases, int holdSeconds)
{
    Programme p;
    for (const StepTestPhase &phase : phases) {
        Segment s;
        s.setPoint = phase.setPoint;
        // Every phase, the approach included, lasts the plan's hold time, so 10 s gives 10000 ms
        // each.
        s.holdMs = holdSeconds * 1000;
        // An approach phase is driven but leaves nothing in the recording.
        s.recorded = !phase.approach;
        p.push_back(s);
    }
    return p;
}

bool StepTest::start(const StepTestPlan &plan, const QString &file, const QString &origin)
{
    if (engine.running() || plan.setPoints.empty())
        return false;
    // The phases depend on where the engine's remote set point stands now: an approach comes first
    // only when the first set point lies further than StartBand from it.
    const std::vector<StepTestPhase> phases = stepTestPhases(plan, engine.remoteSetPoint());
    QStringList setPoints;
    for (int16_t sp : plan.setPoints)
        setPoints << format0_0(sp / 10.0);
    // In place before the start, which already tells its first progress.
    StepTestPlan lastPlan = std::exchange(m_plan, plan);
    std::vector<StepTestPhase> lastPhases = std::exchange(m_phases, phases);
    if (engine.start(stepTestProgramme(phases, plan.holdSeconds), file, origin,
                     {{QStringLiteral("set_points"), setPoints.join(u',')},
                      {QStringLiteral("hold_s"), QString::number(plan.holdSeconds)}}))
        return true;
    // A refused start puts the previous plan and phases back, so plan() and phases() go on
    // describing the earlier run.
    m_plan = std::move(lastPlan);
    m_phases = std::move(lastPhases);
    return false;
}

std::vector<StepFigures> StepTest::figures() const
{
    const Recording &r = engine.recording();
    return analyseSteps(r.data(), r.count(), &r.info);
}

} // namespace trellmar
