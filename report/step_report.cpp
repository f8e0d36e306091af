#include "report/step_report.h"

#include "core/numbers.h"

#include <cmath>

namespace trellmar {

FileAnalysis analyseRecordFile(const QString &path)
{
    FileAnalysis a;
    a.read = readRecordFile(path, a.recording.samples, &a.recording.info);
    if (!a.ok())
        return a;
    a.recording.file = path;
    a.steps = analyseSteps(a.recording.data(), a.recording.count(), &a.recording.info);
    return a;
}

namespace {

QJsonValue rounded(double v, int decimals)
{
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
    struct Figure {
        const char *key;
        StepFigures::Figure which;
        const std::optional<double> &value;
        int decimals;
    };
    const Figure figures[] = {
        {"dead_time_s", StepFigures::DeadTime, f.deadTime, 1}, {"t63_s", StepFigures::T63, f.t63, 1},
        {"t86_s", StepFigures::T86, f.t86, 1},                 {"overshoot_percent", StepFigures::Overshoot, f.overshoot, 1},
        {"settling_s", StepFigures::Settling, f.settling, 1},  {"gain", StepFigures::Gain, f.gain, 2},
        {"error_percent", StepFigures::Error, f.error, 1},
    };
    QJsonObject reasons;
    for (const Figure &fig : figures) {
        const QString key = QString::fromLatin1(fig.key);
        if (fig.value) {
            o.insert(key, rounded(*fig.value, fig.decimals));
        } else {
            o.insert(key, QJsonValue::Null);
            reasons.insert(key, noFigureText(f.why[size_t(fig.which)]));
        }
    }
    o.insert(QStringLiteral("reasons"), reasons);
    return o;
}

QJsonArray stepsJson(const std::vector<StepFigures> &steps)
{
    QJsonArray a;
    for (size_t i = 0; i < steps.size(); ++i)
        a.append(stepJson(steps[i], int(i) + 1));
    return a;
}

std::vector<StepCase> stepTestCases(const std::vector<int16_t> &setPoints, const std::vector<StepFigures> &steps)
{
    std::vector<StepCase> cases;
    size_t found = 0;
    for (size_t i = 1; i < setPoints.size(); ++i) {
        if (std::abs(setPoints[i] - setPoints[i - 1]) < int(std::lround(steps::MinChange * 10)))
            continue;
        StepCase c;
        c.name = QStringLiteral("step %1: %2 % to %3 %")
                     .arg(cases.size() + 1)
                     .arg(format0_0(setPoints[i - 1] / 10.0), format0_0(setPoints[i] / 10.0));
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
    return std::all_of(cases.begin(), cases.end(), [](const StepCase &c) { return c.failure.isEmpty(); });
}

} // namespace trellmar
