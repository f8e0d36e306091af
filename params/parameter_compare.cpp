/*
 * Reads a parameter file's values and sets them against the controller's identity and parameter
 * set. ParameterFileValues accepts either the saved quoted record or a plain JSON object, which
 * may be a whole document with "parameters" and "unit" members. It returns one string per file
 * key, looked up through the JsonReader. CompareParameters turns those strings into identity
 * differences, value differences and the keys the selection leaves out, while SetChanges compares
 * two in-memory sets. DifferenceLine, the two headings and ComparisonText render a comparison as
 * the lines the technician reads.
 */
#include "params/parameter_compare.h"

#include "params/parameter_names.h"

#include "core/numbers.h"
#include "params/parameter_entries.h"

#include <QHash>
#include <QJsonDocument>

#include <cmath>

namespace trellmar {

std::optional<FileValues> ParameterFileValues(QByteArrayView bytes, JsonReader &reader, QString *why,
                                              QString *objectText)
{
    auto refuse = [why](const char *what) -> std::optional<FileValues> {
        if (why)
            *why = QString::fromLatin1(what);
        return std::nullopt;
    };
    // Empty or whitespace-only bytes give nullopt here. Otherwise this first item is the text read
    // whenever the file is not plain JSON.
    const auto item = ReadDelimitedItem(bytes);
    if (!item)
        return refuse("The parameter file is empty");
    // Plain JSON (what read --json prints, or a script's object of key -> number) is one
    // object from its first character; the saved form is a quoted record holding one. Only
    // strict JSON reads whole: an object text without the record's quotes stays as unreadable
    // as it always was.
    QByteArrayView rest = bytes;
    // A UTF-8 byte order mark and leading whitespace are skipped before looking for the opening
    // brace.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    while (!rest.isEmpty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n'))
        rest = rest.sliced(1);
    // A file counts as plain only when the rest parses as a JSON object. An oversized file is
    // never parsed.
    const bool plain = rest.startsWith('{') && bytes.size() <= MaxParameterFileBytes
        && QJsonDocument::fromJson(rest.toByteArray()).isObject();
    // A file too big to be a parameter file reads like an unreadable one.
    const QString text = bytes.size() > MaxParameterFileBytes ? QString()
        : plain                                               ? QString::fromUtf8(rest)
                                                              : *item;
    FileValues values;
    values[0] = reader.JsonGet(QString::fromLatin1(FileValueKeys[0]), text, QStringLiteral("."));
    if (!reader.holdsObject(text))
        return refuse("The parameter file does not hold a parameter list");
    // read --json's whole document: the block under "parameters", the identity under "unit".
    const JsValue *nested = plain ? reader.JsonObject->property(u"parameters") : nullptr;
    const bool document = nested && nested->type == JsValue::Type::Object;
    for (int k = 0; k < int(values.size()); ++k) {
        QString key = QString::fromLatin1(FileValueKeys[k]);
        if (document) {
            static const QHash<QString, QString> unitKeys{{QStringLiteral("ModelNo"), QStringLiteral("unit.model")},
                                                          {QStringLiteral("SerialNo"), QStringLiteral("unit.serial")},
                                                          {QStringLiteral("VersionNo"), QStringLiteral("unit.firmware")}};
            // The three identity keys map to members of "unit"; every other key gets the
            // "parameters." prefix, so "PVFail" becomes "parameters.PVFail".
            key = unitKeys.value(key, QStringLiteral("parameters.") + key);
        }
        values[k] = reader.JsonGet(key, text, QStringLiteral("."));
    }
    if (objectText)
        *objectText = text;
    return values;
}

// A difference in firmware alone is not another unit; any other identity difference is.
bool ParameterComparison::otherUnit() const
{
    for (const KeyDifference &d : identity)
        if (d.key != QLatin1String("VersionNo"))
            return true;
    return false;
}

namespace {

// A stored value as the window shows it, with the stored number where the shown text is not it.
QString shown(const ParameterField &f, double v) { return parameterShown(f, v); }

QString notANumber(const QString &v)
{
    return QStringLiteral("%1 (not a number)").arg(v);
}

const QString NoValue = QStringLiteral("(no value)");

} // namespace

ParameterComparison CompareParameters(const FileValues &file, const Identity &controller, const ParameterSet &p,
                                      const KeySelection &selection)
{
    ParameterComparison c;
    // These must follow the order of IdentityKeys, since both are indexed by the same i.
    const QString ids[] = {controller.ModelNo, controller.SerialNo, controller.VersionNo};
    for (size_t i = 0; i < IdentityKeys.size(); ++i) {
        const QString &v = file[IdentityKeys[i].fileValue];
        if (v == ids[i])
            continue;
        const bool missing = v.isEmpty();
        // Identity entries have no field. The file's raw text doubles as its shown value unless it
        // is empty.
        c.identity.push_back({QString::fromLatin1(IdentityKeys[i].key), nullptr, v, ids[i], missing ? NoValue : v,
                              ids[i], missing});
    }

    for (const ParameterField &f : ParameterFields) {
        const QString &v = file[f.fileValue];
        // A non-empty reason keeps the key out of the comparison. The key is listed with that
        // reason, still in ParameterFields order.
        if (const QString reason = LeftOutReason(f, selection, v); !reason.isEmpty()) {
            c.leftOut.push_back({QString::fromLatin1(f.key), reason});
            continue;
        }
        KeyDifference d;
        d.key = QString::fromLatin1(f.key);
        d.field = &f;
        d.fileValue = v;
        d.missing = v.isEmpty();
        if (f.kind == ParameterField::Kind::Password) {
            // The password compares as exact digit text, so "0123" differs from "123".
            d.controllerValue = d.controllerShown = PasswordText(p);
            if (v == d.controllerValue)
                continue;
            d.fileShown = d.missing ? NoValue : v;
        } else {
            const int mine = fieldValue(p, f);
            d.controllerValue = QString::number(mine);
            d.controllerShown = shown(f, mine);
            // Rounded as Upload rounds it: the value that would reach the controller.
            const std::optional<double> n = wholeTextNumber(v);
            const std::optional<double> whole = n ? std::optional(roundHalfEven(*n)) : std::nullopt;
            if (whole && *whole == mine)
                continue;
            if (d.missing)
                d.fileShown = NoValue;
            else if (!whole)
                d.fileShown = notANumber(v);
            else if (std::fabs(*whole) >= 1e15) // beyond any field and too long to write out
                d.fileShown = v;
            else
                d.fileShown = shown(f, *whole);
        }
        // Only keys that differ reach this point.
        c.values.push_back(d);
    }
    return c;
}

std::vector<ValueChange> SetChanges(const ParameterSet &before, const ParameterSet &after, bool showAccessCode)
{
    std::vector<ValueChange> out;
    for (const ParameterField &f : ParameterFields) {
        if (f.kind == ParameterField::Kind::Password) {
            // The access codes compare as text. Both sides are replaced by the hidden form unless
            // showAccessCode is set.
            const QString a = PasswordText(before), b = PasswordText(after);
            if (a != b)
                out.push_back({&f, showAccessCode ? a : HiddenAccessCode.toString(),
                               showAccessCode ? b : HiddenAccessCode.toString()});
            continue;
        }
        // Stored values are compared, and the change is shown through the same display form the
        // window uses.
        const int a = fieldValue(before, f), b = fieldValue(after, f);
        if (a != b)
            out.push_back({&f, shown(f, a), shown(f, b)});
    }
    return out;
}

QString DifferenceLine(const KeyDifference &d)
{
    return QStringLiteral("%1: file %2, controller %3").arg(d.key, d.fileShown, d.controllerShown);
}

QString IdentityHeading(const ParameterComparison &c)
{
    if (c.identity.empty())
        return {};
    return c.otherUnit() ? QStringLiteral("The file was saved from another unit:")
                         : QStringLiteral("The file was saved under other firmware:");
}

QString ValuesHeading(const ParameterComparison &c)
{
    // With no value differences, the wording depends on whether identity differences were listed
    // above it.
    if (c.values.empty())
        return c.identity.empty() ? QStringLiteral("No differences.") : QStringLiteral("No differences in the parameter values.");
    if (c.values.size() == 1)
        return QStringLiteral("1 value differs between the file and the controller:");
    return QStringLiteral("%1 values differ between the file and the controller:").arg(c.values.size());
}

QString ComparisonText(const ParameterComparison &c)
{
    QStringList lines;
    if (!c.identity.empty()) {
        lines << IdentityHeading(c);
        for (const KeyDifference &d : c.identity)
            lines << DifferenceLine(d);
        // A blank line separates the identity block from the values.
        lines << QString();
    }
    lines << ValuesHeading(c);
    for (const KeyDifference &d : c.values)
        lines << DifferenceLine(d);
    // What was not compared, a line a reason.
    QStringList reasons;
    for (const LeftOutKey &k : c.leftOut)
        if (!reasons.contains(k.reason))
            reasons << k.reason;
    for (const QString &reason : reasons) {
        QStringList keys;
        for (const LeftOutKey &k : c.leftOut)
            if (k.reason == reason)
                keys << k.key;
        lines << QStringLiteral("Not compared, %1: %2").arg(reason, keys.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace trellmar
