#include "params/parameter_file.h"

#include "core/numbers.h"

#include <QSaveFile>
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
                             const ParameterSet &p)
{
    QByteArray t;
    t.reserve(768);
    bool first = true;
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
    auto num = [](int v) { return QByteArray::number(v); };
    QByteArray pswd;
    for (uint8_t d : p.pswd)
        pswd += QByteArray::number(d);

    t += '{';
    member("ModelNo", EscapeIdentity(modelNo));
    member("SerialNo", EscapeIdentity(serialNo));
    member("VersionNo", EscapeIdentity(versionNo));
    member("SPZero", num(p.SPZero));
    member("SPSpan", num(p.SPSpan));
    member("PVZero", num(p.PVZero));
    member("PVSpan", num(p.PVSpan));
    member("LVZero", num(p.LVZero));
    member("LVSpan", num(p.LVSpan));
    member("CoarseControlUp", num(p.CoarseControlUp));
    member("CoarseControlDn", num(p.CoarseControlDn));
    member("FineControlUp", num(p.FineControlUp));
    member("FineControlDn", num(p.FineControlDn));
    member("OilLevelAlarm", num(p.OilLevelAlarm));
    member("AlarmHysteresis", num(p.AlarmHysteresis));
    member("PulseDelay", num(p.PulseDelay));
    member("SPFail", num(p.SPFail));
    member("PVFail", num(p.PVFail));
    member("pswd", pswd);
    member("CoutZero", num(p.CoutZero));
    member("CoutSpan", num(p.CoutSpan));
    member("Cout25", num(p.Cout25));
    member("Cout50", num(p.Cout50));
    member("Cout75", num(p.Cout75));
    member("PRZero", num(p.PRZero));
    member("PRSpan", num(p.PRSpan));
    member("LevelSwOpt", num(p.LevelSwOpt));
    member("PressureValueLow", num(p.PressureValueLow));
    member("PressureValueHigh", num(p.PressureValueHigh));
    member("PressureLow", num(p.PressureLow));
    member("PressurePumpOn", num(p.PressurePumpOn));
    member("PressurePumpOff", num(p.PressurePumpOff));
    t += '}';
    return t;
}

QByteArray ParameterFileRecord(QByteArrayView objectText)
{
    QByteArray r;
    r.reserve(objectText.size() + 4);
    r += '"';
    r += objectText;
    r += "\"\r\n";
    return r;
}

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
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), bytes.size()) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

namespace {

// True when the text starts (after blanks) with something the number reader takes as a number.
bool holdsNumber(QStringView v)
{
    qsizetype i = 0;
    while (i < v.size() && (v[i] == u' ' || v[i] == u'\t'))
        ++i;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-'))
        ++i;
    if (i < v.size() && v[i] == u'.')
        ++i;
    return i < v.size() && v[i].isDigit() && v[i].unicode() < 128;
}

std::optional<long long> wholeNumber(QStringView v)
{
    if (!holdsNumber(v))
        return std::nullopt;
    const double r = roundHalfEven(leadingNumber(v));
    if (!std::isfinite(r) || std::fabs(r) > 1e15)
        return std::nullopt;
    return static_cast<long long>(r);
}

} // namespace

std::optional<ParameterSet> UploadSet(const ParameterSet &base, const FileValues &values, QString *badKey)
{
    ParameterSet p = base;
    auto refuse = [&](int k) -> std::optional<ParameterSet> {
        if (badKey)
            *badKey = QString::fromLatin1(FileValueKeys[k]);
        return std::nullopt;
    };
    int16_t *words[] = {&p.SPZero,          &p.SPSpan,          &p.PVZero,        &p.PVSpan,
                        &p.LVZero,          &p.LVSpan,          &p.CoarseControlUp, &p.CoarseControlDn,
                        &p.FineControlUp,   &p.FineControlDn,   &p.OilLevelAlarm, &p.AlarmHysteresis,
                        &p.PulseDelay};
    for (int k = 0; k < 13; ++k) {
        const auto n = wholeNumber(values[k]);
        if (!n || *n < 0 || *n > 32767)
            return refuse(k);
        *words[k] = int16_t(*n);
    }
    uint8_t *fails[] = {&p.SPFail, &p.PVFail};
    for (int k = 13; k < 15; ++k) {
        const auto n = wholeNumber(values[k]);
        if (!n || *n < 0 || *n > 255)
            return refuse(k);
        *fails[k - 13] = uint8_t(*n);
    }
    const QString &pw = values[15];
    if (pw.size() != 4)
        return refuse(15);
    for (int d = 0; d < 4; ++d) {
        const char16_t c = pw[d].unicode();
        if (c < u'0' || c > u'9')
            return refuse(15);
        p.pswd[d] = uint8_t(c - u'0');
    }
    return p;
}

FileDisplay DisplayOfFile(const FileValues &values)
{
    FileDisplay d;
    for (int k = 0; k < 6; ++k)
        d.para[k] = format0_0(double(float(leadingNumber(values[6 + k]) / 10.0)));
    d.para[6] = format0(leadingNumber(values[12]));
    auto position = [](const QString &v) -> long long {
        const double r = roundHalfEven(leadingNumber(v));
        return std::isfinite(r) && std::fabs(r) < 1e15 ? static_cast<long long>(r) : -1;
    };
    d.spFail = position(values[13]);
    d.pvFail = position(values[14]);
    d.password = values[15];
    return d;
}

} // namespace trellmar
