#pragma once
// The step test: a plan's set points, each held for the same time, as a programme of the
// procedure engine; and the figures of what it recorded.

#include "control/procedure_engine.h"
#include "control/step_plan.h"
#include "report/step_analysis.h"

#include <vector>

namespace trellmar {

// One hold a phase: getting to the first set point (not recorded), then the plan's holds.
Programme stepTestProgramme(const std::vector<StepTestPhase> &phases, int holdSeconds);

class StepTest {
public:
    explicit StepTest(ProcedureEngine &engine) : engine(engine) {}

    ProcedureEngine &engine;

    // Starts the plan from where the set point stands, recording to `file`. False when the
    // engine would not start (see ProcedureEngine::start).
    bool start(const StepTestPlan &plan, const QString &file, const QString &origin = QStringLiteral("step test"));
    const StepTestPlan &plan() const { return m_plan; }
    const std::vector<StepTestPhase> &phases() const { return m_phases; }
    // The figures of every step the last run recorded.
    std::vector<StepFigures> figures() const;

private:
    StepTestPlan m_plan;
    std::vector<StepTestPhase> m_phases;
};

} // namespace trellmar
