/*
 * Turns a signature's figures into JSON and CSV, and a verdict into JSON. signatureJson walks the
 * figures in their enum order, writing each as a rounded number or null. Beside them it collects a
 * reason for each null and an uncertainty for each given value, then adds a `measured` object
 * whose members depend on whether the figures came from a ramp or from steps. signatureCsv writes
 * one row per figure that applies, pairing each through checkOf with the verdict's check for the
 * same key, then ends with "#" lines for the method and the verdict summary.
 */
#include "report/signature_report.h"

#include <QJsonArray>
#include <QStringList>
#include <cmath>

namespace trellmar {

namespace {

using F = SignatureFigures;

// Scales by 10^decimals, rounds half away from zero, and scales back: 1.2345 at 2 decimals gives
// 123.45, which rounds to 123, so 1.23.
QJsonValue rounded(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return QJsonValue(std::round(v * scale) / scale);
}

// Kind::None, and any value outside the three cases, falls through to "none".
QString kindWord(F::Kind k)
{
    switch (k) {
    case F::Kind::Ramp:
        return QStringLiteral("ramp");
    case F::Kind::Steps:
        return QStringLiteral("steps");
    case F::Kind::None:
        break;
    }
    return QStringLiteral("none");
}

// Quotes a field only when it holds a comma, a quote or a newline, doubling each inner quote:
// a"b,c becomes "a""b,c".
QByteArray csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text.toUtf8();
    QString t = text;
    t.replace(u'"', QStringLiteral("\"\""));
    return '"' + t.toUtf8() + '"';
}

} // namespace

// Only checks with step 0 match, so checks tied to a numbered step are never returned. The first
// match wins, and the pointer points into v.checks.
const LimitCheck *checkOf(const Verdict &v, const QString &key)
{
    for (const LimitCheck &c : v.checks)
        if (c.key == key && c.step == 0)
            return &c;
    return nullptr;
}

QJsonObject signatureJson(const SignatureFigures &f)
{
    QJsonObject o, reasons, uncertainty;
    for (int k = 0; k < F::FigureCount; ++k) {
        const auto which = F::Figure(k);
        // With kind None every figure is written, each null with the same reason. Otherwise only
        // the figures that apply are written.
        if (f.kind != F::Kind::None && !f.applies(which))
            continue;
        const QString key = QString::fromLatin1(signatureKey(which));
        const std::optional<double> &v = f.value[size_t(k)];
        o.insert(key, v ? rounded(*v, signatureDecimals(which)) : QJsonValue(QJsonValue::Null));
        // The uncertainty gets one decimal more than its value, and an absent uncertainty is
        // written as 0.
        if (v)
            uncertainty.insert(key, rounded(f.uncertainty[size_t(k)].value_or(0), signatureDecimals(which) + 1));
        else
            reasons.insert(key, f.kind == F::Kind::None ? QStringLiteral("No ramp or small steps in the recording")
                                                        : noSignatureText(f.why[size_t(k)]));
    }
    o.insert(QStringLiteral("reasons"), reasons);
    o.insert(QStringLiteral("uncertainty"), uncertainty);
    o.insert(QStringLiteral("kind"), kindWord(f.kind));

    QJsonObject m;
    // An empty procedure string is written as null rather than "".
    m.insert(QStringLiteral("procedure"), f.procedure.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(f.procedure));
    QJsonObject settings;
    for (const auto &[key, value] : f.settings)
        settings.insert(key, value);
    m.insert(QStringLiteral("settings"), settings);
    m.insert(QStringLiteral("sample_period_s"), f.samplePeriodSeconds);
    m.insert(QStringLiteral("pv_resolution_percent"), f.pvResolution);
    m.insert(QStringLiteral("noise_band_percent"), rounded(f.noise, 3));
    // Rate, range and lag correction are written only for a ramp. Step sizes and reversals are
    // written only for steps, so a kind of None gets neither.
    if (f.kind == F::Kind::Ramp) {
        m.insert(QStringLiteral("rate_percent_s"), rounded(f.rate, 3));
        m.insert(QStringLiteral("range_percent"), QJsonArray{rounded(f.rangeLow, 1), rounded(f.rangeHigh, 1)});
        QJsonObject lag;
        lag.insert(QStringLiteral("source"), f.lagSource.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(f.lagSource));
        lag.insert(QStringLiteral("td_tau_s"), f.lagSeconds ? rounded(*f.lagSeconds, 2) : QJsonValue(QJsonValue::Null));
        lag.insert(QStringLiteral("td_tau_err_s"), f.lagError ? rounded(*f.lagError, 2) : QJsonValue(QJsonValue::Null));
        m.insert(QStringLiteral("lag_correction"), lag);
    }
    if (f.kind == F::Kind::Steps) {
        QJsonArray sizes, reversals;
        for (double s : f.stepSizes)
            sizes.append(rounded(s, 1));
        for (const F::Reversal &r : f.reversals)
            reversals.append(QJsonObject{
                {QStringLiteral("start_s"), rounded(r.sample * f.samplePeriodSeconds, 1)},
                {QStringLiteral("step_percent"), rounded(r.step, 1)},
                {QStringLiteral("steps_before_moving"), r.stepsBefore},
                {QStringLiteral("dead_band_percent"), r.deadBand ? rounded(*r.deadBand, 2) : QJsonValue(QJsonValue::Null)}});
        m.insert(QStringLiteral("step_sizes_percent"), sizes);
        m.insert(QStringLiteral("reversals"), reversals);
        m.insert(QStringLiteral("resolved_share"), signature::ResolvedShare);
    }
    m.insert(QStringLiteral("analysis"), f.analysis);
    o.insert(QStringLiteral("measured"), m);
    return o;
}

QJsonObject verdictJson(const Verdict &v, const LimitsProfile &profile)
{
    QJsonObject o;
    o.insert(QStringLiteral("verdict"), v.word());
    o.insert(QStringLiteral("limits"), QJsonObject{{QStringLiteral("name"), profile.name},
                                                   {QStringLiteral("version"), profile.version},
                                                   {QStringLiteral("source"), profile.source}});
    QJsonArray checks;
    for (const LimitCheck &c : v.checks) {
        QJsonObject j{{QStringLiteral("figure"), c.key},
                      {QStringLiteral("name"), c.name},
                      {QStringLiteral("limit"), c.limit},
                      {QStringLiteral("value"), c.value ? QJsonValue(*c.value) : QJsonValue(QJsonValue::Null)},
                      {QStringLiteral("result"), c.passed ? QStringLiteral("pass") : QStringLiteral("fail")}};
        // The `step` member appears only for checks tied to a step, which matches checkOf's use of
        // step 0 for whole-signature checks.
        if (c.step > 0)
            j.insert(QStringLiteral("step"), c.step);
        // The `reason` member is left out when it is empty, not written as an empty string.
        if (!c.reason.isEmpty())
            j.insert(QStringLiteral("reason"), c.reason);
        checks.append(j);
    }
    o.insert(QStringLiteral("checks"), checks);
    return o;
}

QByteArray signatureCsv(const SignatureFigures &f, const Verdict *v, QByteArrayView eol)
{
    QByteArray out("figure,key,value,uncertainty,unit,limit,result,note");
    out += eol;
    for (int k = 0; k < F::FigureCount; ++k) {
        const auto which = F::Figure(k);
        // Unlike the JSON, the CSV skips every figure that does not apply, including when kind is
        // None.
        if (!f.applies(which))
            continue;
        const std::optional<double> &value = f.value[size_t(k)];
        const LimitCheck *c = v ? checkOf(*v, QString::fromLatin1(signatureKey(which))) : nullptr;
        // The value and uncertainty cells are empty when the figure is missing, and the note cell
        // carries the reason only then. Limit and result are empty when there is no verdict or no
        // matching check.
        QStringList cells{signatureName(which), QString::fromLatin1(signatureKey(which)),
                          value ? signatureCell(f, which) : QString(),
                          value ? QString::number(f.uncertainty[size_t(k)].value_or(0), 'f', signatureDecimals(which) + 1)
                                : QString(),
                          signatureUnit(which), c ? c->limit : QString(),
                          c ? (c->passed ? QStringLiteral("PASS") : QStringLiteral("FAIL")) : QString(),
                          value ? QString() : noSignatureText(f.why[size_t(k)])};
        QByteArray line;
        for (int i = 0; i < cells.size(); ++i) {
            if (i)
                line += ',';
            line += csvField(cells[i]);
        }
        out += line;
        out += eol;
    }
    // The method lines follow the figure rows, and the verdict summary comes last, each prefixed
    // by "# ".
    for (const QString &m : signatureMethod(f)) {
        out += "# " + m.toUtf8();
        out += eol;
    }
    if (v) {
        out += "# " + v->summary().toUtf8();
        out += eol;
    }
    return out;
}

} // namespace trellmar
