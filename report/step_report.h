#pragma once
// What the window and the command line both say of a recording's steps: the analysis of a
// record file, the steps as JSON (from the figures themselves, numbers as numbers), and the
// step test's verdict. One rule for both, so they never disagree.

#include "core/recording.h"
#include "report/record_file.h"
#include "report/step_analysis.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <vector>

namespace trellmar {

// A record file read and analysed, as `trellmar --analyze` and `trellmar-cli analyze` give it.
struct FileAnalysis {
    RecordReadResult read; // why the file was refused, or what of it was not read
    Recording recording;
    std::vector<StepFigures> steps;
    bool ok() const { return read.ok(); }
};
FileAnalysis analyseRecordFile(const QString &path);

// One step as an object: the CSV's column names as keys (start_s ... error_percent, each
// figure's uncertainty as ..._err_..., the analysis version), each figure a number at the
// table's precision or null, and `reasons` naming why each missing figure is missing, by the
// figure's key.
QJsonObject stepJson(const StepFigures &f, int number);
QJsonArray stepsJson(const std::vector<StepFigures> &steps);

// The step test's verdict: one case a step of the plan (steps smaller than the analysis finds
// are left out), passed when the step is in the recording with its travel measured.
struct StepCase {
    QString name;    // "step 1: 25.0 % to 75.0 %"
    QString failure; // empty: passed
};
std::vector<StepCase> stepTestCases(const std::vector<int16_t> &setPoints, const std::vector<StepFigures> &steps);
bool allPassed(const std::vector<StepCase> &cases);

} // namespace trellmar
