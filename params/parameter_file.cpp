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
    t += '{';
    const QStringView identity[] = {modelNo, serialNo, versionNo};
    for (size_t i = 0; i < IdentityKeys.size(); ++i)
        member(IdentityKeys[i].key, EscapeIdentity(identity[i]));
    for (const ParameterField &f : ParameterFields) {
        if (f.kind == ParameterField::Kind::Password) {
            QByteArray digits;
            for (uint8_t d : p.pswd)
                digits += QByteArray::number(d);
            member(f.key, digits);
        } else {
            member(f.key, QByteArray::number(fieldValue(p, f)));
        }
    }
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
    for (int k = 0; k < UploadedFileValues; ++k) {
        const ParameterField &f = *fileValueField(k);
        const QString &v = values[k];
        bool ok = true;
        if (f.kind == ParameterField::Kind::Password) {
            ok = v.size() == 4;
            for (int d = 0; ok && d < 4; ++d) {
                const char16_t c = v[d].unicode();
                ok = c >= u'0' && c <= u'9';
                p.pswd[d] = uint8_t(c - u'0');
            }
        } else {
            const auto n = wholeNumber(v);
            const long long top = f.kind == ParameterField::Kind::Byte ? 255 : 32767;
            ok = n && *n >= 0 && *n <= top;
            if (ok)
                setFieldValue(p, f, int(*n));
        }
        if (!ok) {
            if (badKey)
                *badKey = QString::fromLatin1(f.key);
            return std::nullopt;
        }
    }
    return p;
}

FileDisplay DisplayOfFile(const FileValues &values)
{
    FileDisplay d;
    for (int i = 0; i < int(d.para.size()); ++i) {
        const ParameterField &f = paraField(i);
        const double n = leadingNumber(values[f.fileValue]);
        d.para[i] = f.tenths ? format0_0(double(float(n / 10.0))) : format0(n);
    }
    auto position = [](const QString &v) -> long long {
        const double r = roundHalfEven(leadingNumber(v));
        return std::isfinite(r) && std::fabs(r) < 1e15 ? static_cast<long long>(r) : -1;
    };
    d.spFail = position(values[fileValueIndex("SPFail")]);
    d.pvFail = position(values[fileValueIndex("PVFail")]);
    d.password = values[fileValueIndex("pswd")];
    return d;
}

} // namespace trellmar
