#include "report/step_analysis.h"

#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trellmar {

using namespace steps;

namespace {

double meanPV(const RecSample *s, int32_t from, int32_t to)
{
    if (to <= from)
        return 0;
    double sum = 0;
    for (int32_t j = from; j < to; ++j)
        sum += s[j].PV;
    return sum / (to - from);
}

double seconds(int32_t samples) { return samples * SampleSeconds; }

// Values come in tenths of a percent held as floats: 39.6 lies a hair more than 0.4 below
// 40. Every limit gives way by far less than a tenth.
constexpr double Slack = 1e-4;

// SP stays within the band of `sp1` for the whole hold after `reached`.
bool holds(const RecSample *s, int32_t reached, float sp1)
{
    for (int32_t j = reached + 1; j <= reached + HoldSamples; ++j)
        if (std::fabs(double(s[j].SP) - sp1) > HoldBand + Slack)
            return false;
    return true;
}

} // namespace

std::optional<int32_t> StepFigures::t86Sample() const
{
    if (!t86)
        return std::nullopt;
    return span.start + int32_t(std::lround(*t86 / SampleSeconds));
}

std::vector<StepSpan> findSteps(const RecSample *s, int32_t n)
{
    std::vector<StepSpan> out;
    int32_t i = 0; // the last sample at the old SP
    while (i + 1 < n) {
        // A step leaves an SP at rest (the tail of a longer ramp is no step) and starts
        // moving at the next sample.
        const bool atRest = i == 0 || std::fabs(double(s[i].SP) - s[i - 1].SP) <= HoldBand + Slack;
        const bool moves = std::fabs(double(s[i + 1].SP) - s[i].SP) > HoldBand + Slack;
        int32_t reached = -1;
        if (atRest && moves) {
            for (int k = 1; k <= MaxSpread && i + k + HoldSamples < n; ++k) {
                const float sp1 = s[i + k].SP;
                if (std::fabs(double(sp1) - s[i].SP) >= MinChange - Slack && holds(s, i + k, sp1)) {
                    reached = i + k;
                    break;
                }
            }
        }
        if (reached < 0) {
            ++i;
            continue;
        }
        out.push_back({i + 1, reached, n, s[i].SP, s[reached].SP});
        // SP holds still until the end of the hold, so no step starts before it.
        i = reached + HoldSamples;
    }
    for (size_t k = 0; k + 1 < out.size(); ++k)
        out[k].end = out[k + 1].start;
    return out;
}

StepFigures stepFigures(const RecSample *s, int32_t n, const StepSpan &span)
{
    StepFigures f;
    f.span = span;
    f.dSP = double(span.SP1) - double(span.SP0);
    const int32_t a = std::clamp<int32_t>(span.start, 0, n);
    const int32_t e = std::clamp<int32_t>(span.end, a, n);
    if (a == e || f.dSP == 0)
        return f;
    f.PV0 = a > 0 ? meanPV(s, std::max(0, a - MeanSamples), a) : double(s[0].PV);
    f.PVinf = meanPV(s, std::max(a, e - MeanSamples), e);
    const double dir = f.dSP > 0 ? 1 : -1;
    const double size = std::fabs(f.dSP);

    const double moveBy = std::max(MoveShare * size, MinMove);
    for (int32_t j = a; j < e; ++j)
        if (dir * (double(s[j].PV) - f.PV0) >= moveBy - Slack) {
            f.deadTime = seconds(j - a);
            break;
        }

    // PV-infinity is a final value only once PV has stayed near it: a step that ends while
    // PV is still on its way gives no figure that depends on it.
    const double band = std::max(SettleShare * size, MinSettleBand);
    int32_t lastOutside = a - 1;
    for (int32_t j = a; j < e; ++j)
        if (std::fabs(double(s[j].PV) - f.PVinf) > band + Slack)
            lastOutside = j;
    f.settled = lastOutside < e - 1;
    if (!f.settled)
        return f;
    f.gain = (f.PVinf - f.PV0) / f.dSP;
    f.error = double(span.SP1) - f.PVinf;

    const double travel = f.PVinf - f.PV0;
    if (std::fabs(travel) < moveBy - Slack)
        return f; // PV never moved: nothing to time
    f.settling = seconds(lastOutside + 1 - a);
    std::optional<int32_t> at63, at86;
    double peak = 0;
    for (int32_t j = a; j < e; ++j) {
        const double share = (double(s[j].PV) - f.PV0) / travel;
        const double slack = Slack / std::fabs(travel);
        if (!at63 && share >= 0.63 - slack)
            at63 = j;
        if (!at86 && share >= 0.86 - slack)
            at86 = j;
        peak = std::max(peak, share - 1);
    }
    if (at63)
        f.t63 = seconds(*at63 - a);
    if (at86)
        f.t86 = seconds(*at86 - a);
    f.overshoot = 100 * peak;
    return f;
}

std::vector<StepFigures> analyseSteps(const RecSample *samples, int32_t count)
{
    std::vector<StepFigures> out;
    for (const StepSpan &span : findSteps(samples, count))
        out.push_back(stepFigures(samples, count, span));
    return out;
}

// --- text ---

QString noFigure() { return QStringLiteral("\u2014"); }

namespace {

QString fixed(double v, int decimals)
{
    QString s = QString::number(v, 'f', decimals);
    // No "-0.0": a figure that rounds to zero has no sign.
    if (s.startsWith(u'-') && s.count(u'0') == s.size() - 2)
        s.remove(0, 1);
    return s;
}

QString figure(const std::optional<double> &v, int decimals, const QString &none)
{
    return v ? fixed(*v, decimals) : none;
}

QStringList cells(const StepFigures &f, const QString &none)
{
    return {fixed(f.startSeconds(), 1), fixed(f.span.SP0, 1), fixed(f.span.SP1, 1), fixed(f.dSP, 1),
            figure(f.deadTime, 1, none), figure(f.t63, 1, none), figure(f.t86, 1, none),
            figure(f.overshoot, 1, none), figure(f.settling, 1, none), figure(f.gain, 2, none),
            figure(f.error, 1, none)};
}

const char *const CsvColumns[StepColumns] = {"start_s",    "sp0_percent", "sp1_percent", "dsp_percent",
                                              "dead_time_s", "t63_s",      "t86_s",       "overshoot_percent",
                                              "settling_s", "gain",        "error_percent"};

void appendCsvSide(QByteArray &line, const std::vector<StepFigures> &steps, size_t row)
{
    const QStringList c = row < steps.size() ? cells(steps[row], QString()) : QStringList();
    for (int i = 0; i < StepColumns; ++i) {
        line += ',';
        if (i < c.size())
            line += c[i].toLatin1();
    }
}

} // namespace

QStringList stepHeaders()
{
    // Name over unit: narrow columns, so both recordings' figures fit side by side.
    return {QStringLiteral("Start\ns"),     QStringLiteral("SP0\n%"),      QStringLiteral("SP1\n%"),
            QStringLiteral("\u0394SP\n%"),  QStringLiteral("Td\ns"),       QStringLiteral("T63\ns"),
            QStringLiteral("T86\ns"),       QStringLiteral("Overshoot\n%"), QStringLiteral("Settling\ns"),
            QStringLiteral("Gain\n"),       QStringLiteral("Error\n%")};
}

QStringList stepCells(const StepFigures &f) { return cells(f, noFigure()); }

QByteArray stepTableCsv(const std::vector<StepFigures> &steps, const std::vector<StepFigures> *comparison,
                        QByteArrayView eol)
{
    QByteArray out("step");
    for (const char *c : CsvColumns)
        out += QByteArray(",") + c;
    if (comparison)
        for (const char *c : CsvColumns)
            out += QByteArray(",cmp_") + c;
    out += eol;
    const size_t rows = std::max(steps.size(), comparison ? comparison->size() : size_t(0));
    for (size_t row = 0; row < rows; ++row) {
        out += QByteArray::number(qulonglong(row + 1));
        appendCsvSide(out, steps, row);
        if (comparison)
            appendCsvSide(out, *comparison, row);
        out += eol;
    }
    return out;
}

QByteArray recordingCsv(const RecSample *samples, int32_t count, QByteArrayView eol)
{
    QByteArray out("time_s,sp_percent,pv_percent");
    out += eol;
    out.reserve(out.size() + qsizetype(std::max(count, 0)) * (20 + eol.size()));
    char buf[64];
    auto value = [&](float v) {
        // The record file's own number form: shortest round trip, fixed notation.
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        std::string_view t(buf, size_t(res.ptr - buf));
        out.append(t == "-0" ? std::string_view("0") : t);
    };
    for (int32_t i = 0; i < count; ++i) {
        // Tenths of a second counted whole: no rounding drift over a long recording.
        out += QByteArray::number(i / 10);
        out += '.';
        out += char('0' + i % 10);
        out += ',';
        value(samples[i].SP);
        out += ',';
        value(samples[i].PV);
        out += eol;
    }
    return out;
}

} // namespace trellmar
