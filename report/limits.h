#pragma once
// A limits profile and the one rule that judges figures against it, for the signature's and
// the step test's window, the command line and the record alike.
//
// A profile is a small text file, named and versioned, of limits on any signature figure and
// any figure of the step table, a step figure's limit for steps of a size where that matters:
//
//     # comments run to the end of the line
//     name = default
//     version = 1
//     [signature]
//     dead_band_hysteresis_percent <= 1.0
//     [steps]
//     t86_s <= 6 for steps >= 10
//     |error_percent| <= 0.5
//
// Figures go by the command line's JSON keys; |key| limits the figure's size whatever its
// sign; the comparisons are <=, <, >= and >; "for steps OP SIZE" takes the steps whose change of
// set point, in percent either way, compares so. A figure is judged as shown, at its decimals;
// a figure that is "—" fails its limit with its reason.

#include "report/signature_analysis.h"
#include "report/step_analysis.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace trellmar {

struct Limit {
    enum class Op { AtMost, Below, AtLeast, Above };
    bool step = false;     // a figure of the step table, else of the signature
    int figure = 0;        // StepFigures::Figure or SignatureFigures::Figure
    bool absolute = false; // the figure's size, whatever its sign
    Op op = Op::AtMost;
    double bound = 0;
    // Steps only: the steps it applies to, by their change of set point either way.
    std::optional<Op> stepsOp;
    double stepsSize = 0;
    int line = 0; // in its file

    QString key() const;
    // "≤ 1.0 %", "≤ 6 s for steps of 10 % or more"
    QString text() const;
    bool appliesTo(const StepFigures &s) const;
    bool operator==(const Limit &) const = default;
};

struct LimitsProfile {
    QString name;
    int version = 0;
    QString source; // "default", or the file it was read from
    std::vector<Limit> limits;
};

namespace limits {
// What --limits and the window name the profile that ships with the program.
inline constexpr char DefaultName[] = "default";
// A profile is a small file: no more than this.
inline constexpr qint64 MaxBytes = 64 * 1024;
} // namespace limits

// The profile that ships with the program, as its text.
QByteArray defaultLimitsText();

// A profile from its text; nullopt, with the line and what is wrong with it in `why`.
std::optional<LimitsProfile> readLimits(QByteArrayView text, QString *why);
// The default profile for "default", else the file; nullopt with the reason.
std::optional<LimitsProfile> loadLimits(const QString &fileOrDefault, QString *why);

// One figure judged against one limit.
struct LimitCheck {
    QString key;    // the figure's key
    QString name;   // "Dead band + hysteresis", "step 2 (25.0 % to 75.0 %): T86"
    QString limit;  // Limit::text()
    int step = 0;   // the step's number in the table, 0 for a signature figure
    std::optional<double> value; // as shown
    QString shown;  // the figure as the table shows it
    bool passed = false;
    QString reason; // why it failed: the figure beyond its limit, or why it is "—"
};

struct Verdict {
    QString profile; // "default, version 1"
    std::vector<LimitCheck> checks;
    // Passed when every check passed and there was one at least.
    bool passed() const;
    // "pass" or "fail"
    QString word() const;
    // One line on the whole: "PASS: 3 of 3 limits met" or "FAIL: ...".
    QString summary() const;
};

Verdict judgeSignature(const LimitsProfile &profile, const SignatureFigures &f);
Verdict judgeSteps(const LimitsProfile &profile, const std::vector<StepFigures> &steps);

} // namespace trellmar
