/*
 * Reads and analyses a record file, and turns the resulting step figures into what the window and
 * the command line share: JSON objects keyed by the CSV's own column names, and the step test's
 * pass or fail cases. `stepTestCases` does not match steps by value. It pairs each planned
 * set-point change with the next analysed step in order, so the plan and the analysis must list
 * their steps alike.
 */
#include "report/step_report.h"

#include "core/numbers.h"

#include <cmath>

namespace trellmar {

FileAnalysis analyseRecordFile(const QString &path)
{
    FileAnalysis a;
    a.read = readRecordFile(path, a.recording.samples, &a.recording.info);
    // A refused file comes back with no steps and no file path on its recording.
    if (!a.ok())
        return a;
    a.recording.file = path;
    a.steps = analyseSteps(a.recording.data(), a.recording.count(), &a.recording.info);
    return a;
}

namespace {

QJsonValue rounded(double v, int decimals)
{
    // Rounds half away from zero at the given decimals: 2.46 with 1 decimal is 24.6, rounded to
    // 25, so it gives 2.5.
    const double scale = std::pow(10.0, decimals);
    return QJsonValue(std::round(v * scale) / scale);
}

} // namespace

QJsonObject stepJson(const StepFigures &f, int number)
{
    QJsonObject o;
    o.insert(QStringLiteral("step"), number);
    o.insert(QStringLiteral("start_s"), rounded(f.startSeconds(), 1));
    o.insert(QStringLiteral("sp0_percent"), rounded(f.span.SP0, 1));
    o.insert(QStringLiteral("sp1_percent"), rounded(f.span.SP1, 1));
    o.insert(QStringLiteral("dsp_percent"), rounded(f.dSP, 1));
    QJsonObject reasons, spans;
    for (int k = 0; k < StepFigures::FigureCount; ++k) {
        const auto which = StepFigures::Figure(k);
        const QString key = QString::fromLatin1(figureColumn(which));
        const std::optional<double> value = f.value(which);
        const std::optional<double> &err = f.uncertainty[size_t(k)];
        // The uncertainty is written only beside a figure that is given; an empty figure has both
        // keys null.
        o.insert(key, value ? rounded(*value, figureDecimals(which)) : QJsonValue(QJsonValue::Null));
        o.insert(QString::fromLatin1(uncertaintyColumn(which)),
                 value && err ? rounded(*err, uncertaintyDecimals(which)) : QJsonValue(QJsonValue::Null));
        if (!value)
            reasons.insert(key, noFigureText(f.why[size_t(k)]));
        // Only a time refused as too open gets an entry here, as an array of the rounded low and
        // high ends.
        if (const auto open = shownSpan(f, which))
            spans.insert(key, QJsonArray{open->first, open->second});
    }
    o.insert(QStringLiteral("analysis"), f.analysis);
    o.insert(QStringLiteral("reasons"), reasons);
    o.insert(QStringLiteral("spans"), spans);
    return o;
}

QJsonArray stepsJson(const std::vector<StepFigures> &steps)
{
    QJsonArray a;
    // Steps are numbered from 1 in the order the analysis found them.
    for (size_t i = 0; i < steps.size(); ++i)
        a.append(stepJson(steps[i], int(i) + 1));
    return a;
}

std::vector<StepCase> stepTestCases(const std::vector<int16_t> &setPoints, const std::vector<StepFigures> &steps)
{
    std::vector<StepCase> cases;
    size_t found = 0;
    for (size_t i = 1; i < setPoints.size(); ++i) {
        // Set points come in tenths of a percent, so the least change is lround(1.0 * 10) = 10:
        // 250 to 260 counts as a step, 250 to 259 does not.
        if (std::abs(setPoints[i] - setPoints[i - 1]) < int(std::lround(steps::MinChange * 10)))
            continue;
        StepCase c;
        c.name = QStringLiteral("step %1: %2 % to %3 %")
                     .arg(cases.size() + 1)
                     .arg(format0_0(setPoints[i - 1] / 10.0), format0_0(setPoints[i] / 10.0));
        // `found` advances for every planned step, so a plan with more steps than the recording
        // fails each extra one as not found.
        if (found >= steps.size())
            c.failure = QStringLiteral("not found in the recording");
        else if (!steps[found].gain)
            c.failure = QStringLiteral("no travel measured: %1").arg(noFigureText(steps[found].why[StepFigures::Gain]));
        cases.push_back(c);
        ++found;
    }
    return cases;
}

bool allPassed(const std::vector<StepCase> &cases)
{
    // An empty list of cases passes, as all_of over nothing is true.
    return std::all_of(cases.begin(), cases.end(), [](const StepCase &c) { return c.failure.isEmpty(); });
}

} // namespace trellmar
