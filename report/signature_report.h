#pragma once
// What the window, the report and the command line say of a signature: its figures as JSON
// (from the figures themselves, numbers as numbers) and as CSV, each beside its limit when
// a profile judged them.

#include "report/limits.h"
#include "report/signature_analysis.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

namespace trellmar {

// The figures that apply under their keys, each a number at its decimals or null, with
// `reasons` naming why each null is null, `uncertainty` each given figure's ±, `kind`
// ("ramp", "steps" or "none") and `measured`: the procedure and its settings, the sample
// period, PV's resolution and noise band, the lag correction and the analysis version.
QJsonObject signatureJson(const SignatureFigures &f);

// The verdict: `verdict` ("pass" or "fail"), `limits` (the profile's name, version and
// source) and `checks`, one a figure judged, with its value as shown, its limit and result.
QJsonObject verdictJson(const Verdict &v, const LimitsProfile &profile);

// The figures that apply as CSV, "figure,key,value,uncertainty,unit,limit,result,note", then
// how they were measured as "#" lines. With a verdict, each figure's limit and PASS or FAIL,
// and a last line with the verdict. Lines end in `eol`.
QByteArray signatureCsv(const SignatureFigures &f, const Verdict *v, QByteArrayView eol);

// The check of the figure `key`, when the verdict has one.
const LimitCheck *checkOf(const Verdict &v, const QString &key);

} // namespace trellmar
