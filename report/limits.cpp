/*
 * Reads a limits profile from text into a LimitsProfile, one Limit per limit line, and refuses the
 * whole text at the first bad line, naming that line in `why`. loadLimits feeds readLimits either
 * the built-in text or a file's bytes. judgeSignature and judgeSteps then turn each limit that
 * applies into a LimitCheck through the shared check helper. That helper rounds a figure to its
 * shown decimals before comparing it. The checks are gathered into a Verdict, which passes only
 * when it holds at least one check and every check passed.
 */
#include "report/limits.h"

#include "core/file_io.h"
#include "core/numbers.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace trellmar {

namespace {

// The built-in profile is parsed by readLimits like any file, so it must keep to the same grammar:
// name and version before any section, then limits under [signature] or [steps].
const char DefaultText[] = "# The limits that ship with Trellmar.\n"
                           "name = default\n"
                           "version = 1\n"
                           "\n"
                           "[signature]\n"
                           "dead_band_hysteresis_percent <= 1.0\n"
                           "dead_band_max_percent <= 1.0\n"
                           "resolution_percent <= 0.5\n"
                           "\n"
                           "[steps]\n"
                           "t86_s <= 6 for steps >= 10\n"
                           "overshoot_percent <= 5\n"
                           "|error_percent| <= 0.5\n";

// Both arrays are indexed by StepFigures::Figure and sized by FigureCount. The names go into each
// step check's name, and the units go into Limit::text for step limits.
const char *const StepNames[StepFigures::FigureCount] = {"Td", "T63", "T86", "Overshoot", "Settling", "Gain", "Error"};
const char *const StepUnits[StepFigures::FigureCount] = {"s", "s", "s", "%", "s", "", "%"};

// Prints the inclusive comparisons as ≤ and ≥. The final return only serves a value outside the
// enum.
QString opText(Limit::Op op)
{
    switch (op) {
    case Limit::Op::AtMost:
        return QStringLiteral("\u2264");
    case Limit::Op::Below:
        return QStringLiteral("<");
    case Limit::Op::AtLeast:
        return QStringLiteral("\u2265");
    case Limit::Op::Above:
        return QStringLiteral(">");
    }
    return {};
}

// Maps the file's ASCII spelling back to an Op. The limit regex lets only these four spellings
// through, so readLimits dereferences the result without a check.
std::optional<Limit::Op> opOf(const QString &t)
{
    if (t == u"<=")
        return Limit::Op::AtMost;
    if (t == u"<")
        return Limit::Op::Below;
    if (t == u">=")
        return Limit::Op::AtLeast;
    if (t == u">")
        return Limit::Op::Above;
    return std::nullopt;
}

// A NaN value fails every comparison, since each of these operators is false when an operand is
// NaN.
bool holds(double v, Limit::Op op, double bound)
{
    switch (op) {
    case Limit::Op::AtMost:
        return v <= bound;
    case Limit::Op::Below:
        return v < bound;
    case Limit::Op::AtLeast:
        return v >= bound;
    case Limit::Op::Above:
        return v > bound;
    }
    return false;
}

QString number(double v)
{
    // As written, without trailing zeros: 1.0 reads "1.0", 6 reads "6".
    QString s = QString::number(v, 'f', 6);
    // The loop stops at ".0", so a whole number keeps one decimal until the next step decides. For
    // example, 0.5 gives "0.500000" and then "0.5".
    while (s.contains(u'.') && s.endsWith(u'0') && !s.endsWith(QStringLiteral(".0")))
        s.chop(1);
    // Whole numbers of 2 or more lose their ".0", while 1.0, 0.0 and -1.0 keep it because their
    // magnitude is below 2.
    if (s.endsWith(QStringLiteral(".0")) && v == std::round(v) && std::fabs(v) >= 2)
        s.chop(2);
    return s;
}

// A step limit takes its unit from StepUnits. A signature limit asks signatureUnit for the unit of
// its figure.
QString unitOf(const Limit &l)
{
    return l.step ? QString::fromLatin1(StepUnits[l.figure]) : signatureUnit(SignatureFigures::Figure(l.figure));
}

double roundedTo(double v, int decimals)
{
    // Rounds half away from zero at the given decimals. For example, 0.125 at 2 decimals becomes
    // 12.5, rounds to 13, and gives 0.13.
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

QString fixed(double v, int decimals)
{
    QString s = QString::number(v, 'f', decimals);
    // A shown "-0.00" (a minus, a point and only zeros) loses its minus, so a value that rounds to
    // zero from below reads as zero.
    if (s.startsWith(u'-') && s.count(u'0') == s.size() - 2)
        s.remove(0, 1);
    return s;
}

// One figure against one limit.
LimitCheck check(const Limit &l, const QString &name, const std::optional<double> &value, int decimals,
                 const QString &why)
{
    // Key, name and limit text are filled in for every outcome. passed stays false unless a figure
    // is compared and meets the bound.
    LimitCheck c;
    c.key = l.key();
    c.name = name;
    c.limit = l.text();
    // A missing figure fails its limit and carries the figure's own reason when one is given.
    if (!value) {
        c.shown = noFigure();
        c.reason = why.isEmpty() ? QStringLiteral("no figure") : why;
        return c;
    }
    // The figure is judged as the table shows it. For example, 0.504 shown at 2 decimals becomes
    // 0.50, which meets "≤ 0.5".
    c.value = roundedTo(*value, decimals);
    c.shown = fixed(*c.value, decimals);
    // An absolute limit compares the rounded figure's magnitude, so -0.4 meets "|x| ≤ 0.5".
    const double v = l.absolute ? std::fabs(*c.value) : *c.value;
    c.passed = holds(v, l.op, l.bound);
    if (!c.passed)
        c.reason = QStringLiteral("%1 is beyond %2").arg(l.absolute ? QStringLiteral("|%1|").arg(c.shown) : c.shown, c.limit);
    return c;
}

} // namespace

QString Limit::key() const
{
    // Returns the same name readLimits matched the key against, so a limit's key reads back as the
    // key it was written with.
    return QString::fromLatin1(step ? figureColumn(StepFigures::Figure(figure))
                                    : signatureKey(SignatureFigures::Figure(figure)));
}

QString Limit::text() const
{
    const QString unit = unitOf(*this);
    // A figure without a unit, such as the gain, gets no trailing space. The "|x| " prefix marks
    // an absolute limit.
    QString t = QStringLiteral("%1%2 %3%4").arg(absolute ? QStringLiteral("|x| ") : QString(), opText(op), number(bound),
                                                unit.isEmpty() ? QString() : u' ' + unit);
    // The step clause is worded for each operator, using number() for the size, so 10 reads "10".
    if (stepsOp) {
        switch (*stepsOp) {
        case Op::AtLeast:
            t += QStringLiteral(" for steps of %1 % or more").arg(number(stepsSize));
            break;
        case Op::Above:
            t += QStringLiteral(" for steps of more than %1 %").arg(number(stepsSize));
            break;
        case Op::AtMost:
            t += QStringLiteral(" for steps of %1 % or less").arg(number(stepsSize));
            break;
        case Op::Below:
            t += QStringLiteral(" for steps of less than %1 %").arg(number(stepsSize));
            break;
        }
    }
    return t;
}

bool Limit::appliesTo(const StepFigures &s) const
{
    // The change of set point as the table shows it, in tenths.
    return !stepsOp || holds(roundedTo(std::fabs(s.dSP), 1), *stepsOp, stepsSize);
}

// Returns a fresh copy of the built-in text on each call.
QByteArray defaultLimitsText() { return QByteArray(DefaultText); }

std::optional<LimitsProfile> readLimits(QByteArrayView text, QString *why)
{
    LimitsProfile p;
    // A line number of 0 marks a fault of the whole text, which is reported without a "line N:"
    // prefix. `why` is written only on failure and may be null.
    auto refuse = [why](int line, const QString &what) -> std::optional<LimitsProfile> {
        if (why)
            *why = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(what) : what;
        return std::nullopt;
    };
    // The size is checked before decoding, so an oversized text is never converted.
    if (text.size() > limits::MaxBytes)
        return refuse(0, QStringLiteral("more than %1 bytes: no limits profile").arg(limits::MaxBytes));
    const QString all = QString::fromUtf8(text);
    // Invalid UTF-8 decodes to replacement characters, so those, or a NUL, make the text count as
    // not text. A genuine U+FFFD in the file is refused as well.
    if (all.contains(QChar::ReplacementCharacter) || all.contains(QChar(0)))
        return refuse(0, QStringLiteral("not a text file"));
    static const QRegularExpression limitLine(QStringLiteral(
        R"(^(\|?)([a-z0-9_]+)(\|?)\s*(<=|>=|<|>)\s*(\S+)(?:\s+for\s+steps\s*(<=|>=|<|>)\s*(\S+))?$)"));
    enum class Section { None, Signature, Steps } section = Section::None;
    bool haveName = false, haveVersion = false;
    // The text is split on LF only, and a CR left over from CRLF is removed by the trim that
    // follows.
    const QStringList lines = all.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        const int line = n + 1;
        QString l = lines[n];
        // A '#' anywhere starts a comment, so no key or value can contain one.
        if (const qsizetype hash = l.indexOf(u'#'); hash >= 0)
            l.truncate(hash);
        l = l.trimmed();
        if (l.isEmpty())
            continue;
        // Section headers must match exactly and may repeat. Each one switches the section, and
        // limits keep accumulating across sections.
        if (l.startsWith(u'[')) {
            if (l == u"[signature]")
                section = Section::Signature;
            else if (l == u"[steps]")
                section = Section::Steps;
            else
                return refuse(line, QStringLiteral("\"%1\" is no section: [signature] or [steps]").arg(l));
            continue;
        }
        const qsizetype eq = l.indexOf(u'=');
        // Only lines before the first section can set name or version. Once a section is open,
        // "name = x" falls through to the limit regex and is refused as no limit. Lines containing
        // "<=" or ">=" are excluded so that a limit placed before any section gets its own
        // message.
        if (section == Section::None && eq > 0 && !l.contains(QStringLiteral("<=")) && !l.contains(QStringLiteral(">="))) {
            const QString key = l.left(eq).trimmed(), value = l.mid(eq + 1).trimmed();
            if (key == u"name") {
                if (haveName)
                    return refuse(line, QStringLiteral("a second name"));
                if (value.isEmpty())
                    return refuse(line, QStringLiteral("the name is empty"));
                p.name = value;
                haveName = true;
            }
            else if (key == u"version") {
                bool ok = false;
                const int v = value.toInt(&ok);
                // A repeated version is refused before its value is judged, so a second line fails
                // as a duplicate whatever it holds.
                if (haveVersion)
                    return refuse(line, QStringLiteral("a second version"));
                if (!ok || v < 1)
                    return refuse(line, QStringLiteral("the version \"%1\" is not a whole number from 1").arg(value));
                p.version = v;
                haveVersion = true;
            }
            else
                return refuse(line, QStringLiteral("\"%1\" is neither name nor version").arg(key));
            continue;
        }
        const QRegularExpressionMatch m = limitLine.match(l);
        if (!m.hasMatch())
            return refuse(line, QStringLiteral("\"%1\" is no limit: KEY <= NUMBER, |KEY| <= NUMBER, or with "
                                               "\"for steps >= SIZE\" in [steps]")
                                    .arg(l));
        if (section == Section::None)
            return refuse(line, QStringLiteral("a limit before [signature] or [steps]"));
        // "|key" or "key|" is refused; either both bars are present or neither is.
        if (m.captured(1).isEmpty() != m.captured(3).isEmpty())
            return refuse(line, QStringLiteral("|%1| needs both bars").arg(m.captured(2)));
        Limit limit;
        limit.line = line;
        limit.step = section == Section::Steps;
        limit.absolute = !m.captured(1).isEmpty();
        const QString key = m.captured(2);
        bool known = false;
        // The key is looked up only among the figures of the current section, so a step key under
        // [signature] is unknown there.
        if (limit.step) {
            for (int k = 0; k < StepFigures::FigureCount && !known; ++k)
                if (key == QLatin1String(figureColumn(StepFigures::Figure(k)))) {
                    limit.figure = k;
                    known = true;
                }
        }
        else {
            for (int k = 0; k < SignatureFigures::FigureCount && !known; ++k)
                if (key == QLatin1String(signatureKey(SignatureFigures::Figure(k)))) {
                    limit.figure = k;
                    known = true;
                }
        }
        if (!known)
            return refuse(line, QStringLiteral("\"%1\" is no figure of %2").arg(key, limit.step ? QStringLiteral("the step table")
                                                                                            : QStringLiteral("the signature")));
        limit.op = *opOf(m.captured(4));
        // The bound token captured by the regex must read wholly as a number, or the line is
        // refused.
        const std::optional<double> bound = wholeTextNumber(m.captured(5));
        if (!bound)
            return refuse(line, QStringLiteral("\"%1\" is not a number").arg(m.captured(5)));
        limit.bound = *bound;
        if (!m.captured(6).isEmpty()) {
            // A step clause under [signature] is refused rather than ignored.
            if (!limit.step)
                return refuse(line, QStringLiteral("\"for steps\" belongs to [steps]"));
            const std::optional<double> size = wholeTextNumber(m.captured(7));
            // Step sizes from 0 to 100 inclusive are allowed.
            if (!size || *size < 0 || *size > 100)
                return refuse(line, QStringLiteral("\"%1\" is not a step size from 0 to 100 %").arg(m.captured(7)));
            limit.stepsOp = *opOf(m.captured(6));
            limit.stepsSize = *size;
        }
        // Limits are not deduplicated. Two lines on the same figure each yield their own check.
        p.limits.push_back(limit);
    }
    // Name, version and at least one limit are only checked after every line has been read.
    if (!haveName)
        return refuse(0, QStringLiteral("the profile has no name (name = ...)"));
    if (!haveVersion)
        return refuse(0, QStringLiteral("the profile has no version (version = 1)"));
    if (p.limits.empty())
        return refuse(0, QStringLiteral("the profile names no limit"));
    return p;
}

std::optional<LimitsProfile> loadLimits(const QString &fileOrDefault, QString *why)
{
    // A path spelled exactly "default" always means the built-in profile, never a file of that
    // name.
    if (fileOrDefault == QLatin1String(limits::DefaultName)) {
        std::optional<LimitsProfile> p = readLimits(defaultLimitsText(), why);
        if (p)
            p->source = QString::fromLatin1(limits::DefaultName);
        return p;
    }
    QByteArray bytes;
    QString reason;
    // The file must be regular and within MaxBytes. Its reason is prefixed with the path.
    if (!readRegularFile(fileOrDefault, limits::MaxBytes, &bytes, &reason)) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(fileOrDefault, reason);
        return std::nullopt;
    }
    std::optional<LimitsProfile> p = readLimits(bytes, &reason);
    if (!p) {
        // readLimits' reason already carries the line number, so the message reads "path: line N:
        // ...".
        if (why)
            *why = QStringLiteral("%1: %2").arg(fileOrDefault, reason);
        return std::nullopt;
    }
    p->source = fileOrDefault;
    return p;
}

bool Verdict::passed() const
{
    // An empty verdict fails, so a profile whose limits fit none of the figures cannot pass.
    return !checks.empty() && std::all_of(checks.begin(), checks.end(), [](const LimitCheck &c) { return c.passed; });
}

QString Verdict::word() const { return passed() ? QStringLiteral("pass") : QStringLiteral("fail"); }

QString Verdict::summary() const
{
    if (checks.empty())
        return QStringLiteral("FAIL: no limit of the profile %1 applies to these figures").arg(profile);
    // Produces, for example, "PASS: 3 of 3 limits met (profile default, version 1)".
    const auto met = std::count_if(checks.begin(), checks.end(), [](const LimitCheck &c) { return c.passed; });
    return QStringLiteral("%1: %2 of %3 limits met (profile %4)")
        .arg(passed() ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
        .arg(met)
        .arg(checks.size())
        .arg(profile);
}

namespace {

Verdict verdictOf(const LimitsProfile &profile)
{
    Verdict v;
    // Labels the verdict with the profile's name and version, which summary repeats.
    v.profile = QStringLiteral("%1, version %2").arg(profile.name).arg(profile.version);
    return v;
}

} // namespace

Verdict judgeSignature(const LimitsProfile &profile, const SignatureFigures &f)
{
    Verdict v = verdictOf(profile);
    for (const Limit &l : profile.limits) {
        // Step limits are skipped here, and so are figures that f.applies rejects. Those produce
        // no check at all, whereas a figure that is missing still fails its limit.
        if (l.step || !f.applies(SignatureFigures::Figure(l.figure)))
            continue;
        const auto k = SignatureFigures::Figure(l.figure);
        v.checks.push_back(check(l, signatureName(k), f.value[size_t(k)], signatureDecimals(k),
                                 noSignatureText(f.why[size_t(k)])));
    }
    return v;
}

Verdict judgeSteps(const LimitsProfile &profile, const std::vector<StepFigures> &steps)
{
    Verdict v = verdictOf(profile);
    for (const Limit &l : profile.limits) {
        if (!l.step)
            continue;
        const auto k = StepFigures::Figure(l.figure);
        // Checks come out grouped by limit in profile order, and each group lists the steps that
        // limit applies to in table order.
        for (size_t i = 0; i < steps.size(); ++i) {
            const StepFigures &s = steps[i];
            if (!l.appliesTo(s))
                continue;
            LimitCheck c = check(l,
                                 QStringLiteral("step %1 (%2 % to %3 %): %4")
                                     .arg(i + 1)
                                     .arg(format0_0(s.span.SP0), format0_0(s.span.SP1), QString::fromLatin1(StepNames[k])),
                                 s.value(k), figureDecimals(k), noFigureText(s.why[size_t(k)]));
            // Steps are numbered from 1, as the table shows them. 0 is reserved for signature
            // checks.
            c.step = int(i) + 1;
            v.checks.push_back(c);
        }
    }
    return v;
}

} // namespace trellmar
