/*
 * Writes and reads the parameter file and turns its values into plans for writing to a unit.
 * ParameterFileText builds a single-quoted object of the identity strings and every field, and
 * ParameterFileRecord wraps it in double quotes and a CRLF. ReadDelimitedItem takes that first
 * item back out of the bytes. UploadSet, PlanUpload and PlanWrite check each file value against
 * its field's limits and build the set to send, refusing another model and naming a bad or missing
 * key. DisplayOfFile and the key-selection helpers serve the window and the command line.
 */
#include "params/parameter_file.h"

#include "core/file_io.h"
#include "core/numbers.h"
#include "params/parameter_entries.h"

#include <algorithm>
#include <cmath>

namespace trellmar {

QByteArray EscapeIdentity(QStringView s)
{
    QByteArray out;
    out.reserve(s.size());
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        if (c == u'\'' || c == u'\\') {
            out += '\\';
            out += char(c);
        } else if (c == u'"' || c < 0x20 || c == 0x7F) {
            out += "\\x" + QByteArray::number(uint(c), 16).toUpper().rightJustified(2, '0');
        } else if (c > 0xFF) {
            out += "\\u" + QByteArray::number(uint(c), 16).toUpper().rightJustified(4, '0');
        } else {
            out += char(c);
        }
    }
    return out;
}

QByteArray ParameterFileText(QStringView modelNo, QStringView serialNo, QStringView versionNo,
                             const ParameterSet &p, const FileMarks &marks)
{
    QByteArray t;
    t.reserve(768);
    bool first = true;
    // Each member is written as 'key': 'value', with ", " before every member but the first.
    auto member = [&](const char *key, const QByteArray &value) {
        if (!first)
            t += ", ";
        first = false;
        t += '\'';
        t += key;
        t += "': '";
        t += value;
        t += '\'';
    };
    t += '{';
    const QStringView identity[] = {modelNo, serialNo, versionNo};
    // The identity comes first, then every field in ParameterFields order.
    for (size_t i = 0; i < IdentityKeys.size(); ++i)
        member(IdentityKeys[i].key, EscapeIdentity(identity[i]));
    for (const ParameterField &f : ParameterFields) {
        if (f.kind == ParameterField::Kind::Password) {
            QByteArray digits;
            for (uint8_t d : p.pswd)
                digits += QByteArray::number(d);
            member(f.key, marks.hideAccessCode ? HiddenAccessCode.toLatin1() : digits);
        } else {
            // Fields are written as their stored integers, so tenths fields carry no decimal
            // point.
            member(f.key, QByteArray::number(fieldValue(p, f)));
        }
    }
    // Readers look values up by key, so a member no older file has is harmless to them.
    if (marks.simulated)
        member("Simulated", "yes");
    t += '}';
    return t;
}

// EscapeIdentity keeps double quotes out of the identity values, so the record's closing quote is
// the first one ReadDelimitedItem meets.
QByteArray ParameterFileRecord(QByteArrayView objectText)
{
    QByteArray r;
    r.reserve(objectText.size() + 4);
    r += '"';
    r += objectText;
    r += "\"\r\n";
    return r;
}

// Leading whitespace is skipped. A quoted item runs to the next quote, or to the end when it is
// unclosed. An unquoted item runs to the first comma or line break, with trailing blanks dropped,
// and the bytes are read as Latin-1.
std::optional<QString> ReadDelimitedItem(QByteArrayView file)
{
    qsizetype i = 0;
    const qsizetype n = file.size();
    while (i < n && (file[i] == ' ' || file[i] == '\t' || file[i] == '\r' || file[i] == '\n'))
        ++i;
    if (i == n)
        return std::nullopt;
    if (file[i] == '"') {
        const qsizetype close = file.indexOf('"', i + 1);
        const qsizetype end = close < 0 ? n : close;
        return QString::fromLatin1(file.sliced(i + 1, end - i - 1));
    }
    qsizetype end = i;
    while (end < n && file[end] != ',' && file[end] != '\r' && file[end] != '\n')
        ++end;
    qsizetype last = end;
    while (last > i && (file[last - 1] == ' ' || file[last - 1] == '\t'))
        --last;
    return QString::fromLatin1(file.sliced(i, last - i));
}

bool WriteParameterFile(const QString &path, QByteArrayView bytes, QString *error)
{
    return writeFileAtomically(path, bytes, error);
}

bool ReadParameterFile(const QString &path, QByteArray *bytes, QString *error)
{
    return readRegularFile(path, MaxParameterFileBytes, bytes, error);
}

namespace {

// The whole text as a number rounded to a whole one (halves to even); nullopt when it is none.
std::optional<double> wholeNumber(QStringView v)
{
    const std::optional<double> n = wholeTextNumber(v);
    if (!n)
        return std::nullopt;
    return roundHalfEven(*n);
}

// Fields placed before UploadedFileValues upload in either scope; the rest only when the whole
// block is written.
bool uploads(const ParameterField &f, UploadScope scope)
{
    return f.fileValue < UploadedFileValues || scope == UploadScope::WholeBlock;
}

} // namespace

std::optional<ParameterSet> UploadSet(const ParameterSet &base, const FileValues &values, QString *badKey,
                                      UploadScope scope)
{
    // A whole block keeps nothing of the unit, so it starts from a default set.
    ParameterSet p = scope == UploadScope::WholeBlock ? ParameterSet{} : base;
    for (int k = 0; k < FileValueCount; ++k) {
        const ParameterField *f = fileValueField(k);
        if (!f || !uploads(*f, scope))
            continue;
        const QString &v = values[k];
        bool ok = true;
        // The first bad key ends the upload with nullopt, so any digits already written into
        // p.pswd are never used.
        if (f->kind == ParameterField::Kind::Password && v == HiddenAccessCode) {
            // A file that hides the code keeps the unit's; a whole block has no code to keep.
            ok = scope != UploadScope::WholeBlock;
        } else if (f->kind == ParameterField::Kind::Password) {
            ok = v.size() == 4;
            for (int d = 0; ok && d < 4; ++d) {
                const char16_t c = v[d].unicode();
                ok = c >= u'0' && c <= u'9';
                p.pswd[d] = uint8_t(c - u'0');
            }
        } else {
            const std::optional<double> n = wholeNumber(v);
            // Rounding comes before the limit check, so "2.5" is held against the limits as 2.
            ok = n && *n >= f->lowest() && *n <= f->highest();
            if (ok)
                setFieldValue(p, *f, int(*n));
        }
        if (!ok) {
            if (badKey)
                *badKey = QString::fromLatin1(f->key);
            return std::nullopt;
        }
    }
    return p;
}

// Only the first `count` keys in FileValue order are examined.
QStringList MissingKeys(const FileValues &values, int count)
{
    QStringList missing;
    for (int k = 0; k < count; ++k)
        if (values[k].isEmpty())
            missing << QString::fromLatin1(FileValueKeys[k]);
    return missing;
}

FileDisplay DisplayOfFile(const FileValues &values)
{
    FileDisplay d;
    for (int i = 0; i < ParaCount; ++i) {
        const ParameterField &f = paraField(i);
        const QString &v = values[f.fileValue];
        const std::optional<double> n = wholeTextNumber(v);
        // Beyond any limit and too long to write out: shown as the file has it.
        if (!n || std::fabs(*n) >= 1e15)
            d.para[i] = v;
        else
            d.para[i] = f.tenths ? format0_0(double(float(*n / 10.0))) : format0(*n);
    }
    // A fail mode that is not a whole number, or is too large, shows as position -1; "1.5" rounds
    // to 2.
    auto position = [](const QString &v) -> long long {
        const std::optional<double> r = wholeNumber(v);
        return r && std::fabs(*r) < 1e15 ? static_cast<long long>(*r) : -1;
    };
    d.spFail = position(values[fileValueIndex("SPFail")]);
    d.pvFail = position(values[fileValueIndex("PVFail")]);
    d.password = values[fileValueIndex("pswd")];
    // A missing or non-numeric value compares as unequal to 1.0. "1.0" switches the option on,
    // while "0.5" rounds to 0 and does not.
    d.levelSwitch = wholeNumber(values[fileValueIndex("LevelSwOpt")]) == 1.0;
    return d;
}

UploadPlan PlanUpload(const FileValues &file, const QString &unitModel, const QString &unitSerial,
                      const ParameterSet *read)
{
    UploadPlan p;
    p.fileModel = file[size_t(fileValueIndex("ModelNo"))];
    p.fileSerial = file[size_t(fileValueIndex("SerialNo"))];
    p.unitSerial = unitSerial;
    p.otherModel = p.fileModel != unitModel;
    if (p.otherModel)
        return p;
    // With a read set only the settings are laid over it; without one the whole block must come
    // from the file.
    p.set = UploadSet(read ? *read : ParameterSet{}, file, &p.badKey, read ? UploadScope::Settings : UploadScope::WholeBlock);
    // Another serial matters only once a set could be built.
    p.otherUnit = p.set && p.fileSerial != unitSerial;
    return p;
}

QStringList KeySelection::unknown() const
{
    QStringList out;
    // Keys from --keys come before those from --skip-keys, and each unknown key is reported once.
    for (const QString &k : keys + skipKeys) {
        const bool known = std::any_of(ParameterFields.begin(), ParameterFields.end(),
                                       [&](const ParameterField &f) { return k == QLatin1String(f.key); });
        if (!known && !out.contains(k))
            out << k;
    }
    return out;
}

QString LeftOutReason(const ParameterField &f, const KeySelection &s, const QString &fileValue)
{
    const QString key = QString::fromLatin1(f.key);
    // The reasons are tried in this order, so a key both outside --keys and in --skip-keys reports
    // only the first.
    if (!s.keys.isEmpty() && !s.keys.contains(key))
        return QStringLiteral("not among --keys");
    if (s.skipKeys.contains(key))
        return QStringLiteral("left out by --skip-keys");
    if (s.settingsOnly && f.calibration())
        return QStringLiteral("the unit's own calibration (--settings-only)");
    if (f.kind == ParameterField::Kind::Password && fileValue == HiddenAccessCode)
        return QStringLiteral("the file hides the access code");
    return {};
}

WritePlan PlanWrite(const FileValues &file, const QString &unitModel, const QString &unitSerial,
                    const ParameterSet *read, const KeySelection &selection)
{
    WritePlan p;
    p.fileModel = file[size_t(fileValueIndex("ModelNo"))];
    p.fileSerial = file[size_t(fileValueIndex("SerialNo"))];
    p.unitSerial = unitSerial;
    p.otherModel = p.fileModel != unitModel;
    if (p.otherModel)
        return p;
    // Starting from the unit's read set lets left-out keys keep the unit's own values.
    ParameterSet set = read ? *read : ParameterSet{};
    for (size_t i = 0; i < ParameterFields.size(); ++i) {
        const ParameterField &f = ParameterFields[i];
        const QString &v = file[size_t(f.fileValue)];
        p.leftOut[i] = LeftOutReason(f, selection, v);
        if (!p.leftOut[i].isEmpty())
            continue;
        // An empty value counts as missing, not as bad.
        if (v.isEmpty()) {
            p.missing << QString::fromLatin1(f.key);
            continue;
        }
        bool ok = true;
        if (f.kind == ParameterField::Kind::Password) {
            ok = v.size() == 4;
            for (int d = 0; ok && d < 4; ++d) {
                const char16_t c = v[d].unicode();
                ok = c >= u'0' && c <= u'9';
                set.pswd[size_t(d)] = uint8_t(c - u'0');
            }
        } else {
            const std::optional<double> n = wholeNumber(v);
            ok = n && *n >= f.lowest() && *n <= f.highest();
            if (ok)
                setFieldValue(set, f, int(*n));
        }
        // Only the first bad key is kept, but the scan goes on so that every missing key is
        // collected.
        if (!ok && p.badKey.isEmpty())
            p.badKey = QString::fromLatin1(f.key);
        if (ok && f.calibration())
            p.calibrationKeys << QString::fromLatin1(f.key);
    }
    if (!p.badKey.isEmpty() || !p.missing.isEmpty())
        return p;
    // Without a read set there is nothing to keep a left-out key's value from, so any left-out key
    // refuses the write.
    if (!read && std::any_of(p.leftOut.begin(), p.leftOut.end(), [](const QString &r) { return !r.isEmpty(); })) {
        p.refusal = QStringLiteral("the unit's own parameters could not be read, so a write must carry every key "
                                   "of the block from the file");
        return p;
    }
    p.set = set;
    // A different serial is only worth asking about when calibration values would be carried
    // across.
    p.otherUnit = p.fileSerial != unitSerial && !p.calibrationKeys.isEmpty();
    return p;
}

QString WritePlan::question() const
{
    return QStringLiteral("The file was saved from unit %1. Write its settings and calibration into unit %2?")
        .arg(fileSerial, unitSerial);
}

QString WritePlan::calibrationNote() const
{
    return QStringLiteral("Its calibration values (%1) come with it and replace unit %2's own.")
        .arg(calibrationKeys.join(QStringLiteral(", ")), unitSerial);
}

QString UploadPlan::question() const
{
    return QStringLiteral("The file was saved from unit %1. Write its settings and calibration into unit %2?")
        .arg(fileSerial, unitSerial);
}

} // namespace trellmar
