/*
 * Rounding, clamping, lenient and strict number parsing, and the fixed text forms the program
 * prints. toInt16 and format0 both round through roundHalfEven, and the formatters print a
 * negative zero as plain zero.
 */
#include "core/numbers.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

namespace trellmar {

double roundHalfEven(double x)
{
    // NaN and the infinities pass through unchanged, which lets toInt16 single out NaN after
    // rounding.
    if (!std::isfinite(x))
        return x;
    return std::nearbyint(x); // the default rounding mode is to nearest, ties to even
}

int16_t toInt16(double x, bool *fits)
{
    const double r = roundHalfEven(x);
    // NaN fails both comparisons and so counts as not fitting; 40000.4 rounds to 40000, fails, and
    // returns 32767 with fits false.
    const bool ok = r >= std::numeric_limits<int16_t>::min() && r <= std::numeric_limits<int16_t>::max();
    if (fits)
        *fits = ok;
    if (std::isnan(r))
        return 0;
    if (!ok)
        return r < 0 ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(r);
}

static char16_t code(QChar c) { return c.unicode(); }
// The byte goes through uchar so one above 127 maps to its Latin-1 code point rather than a
// sign-extended value.
static char16_t code(char c) { return char16_t(uchar(c)); }

template <typename View>
static double leadingNumberOf(View text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto ch = [&](qsizetype k) { return code(text[k]); };
    while (i < n && (ch(i) == u' ' || ch(i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (ch(i) == u'+' || ch(i) == u'-')) {
        negative = ch(i) == u'-';
        ++i;
    }
    // Collect the digits in plain ASCII and let from_chars do the correctly rounded conversion.
    std::string digits;
    bool any = false;
    while (i < n && ch(i) >= u'0' && ch(i) <= u'9') {
        digits.push_back(char(ch(i)));
        any = true;
        ++i;
    }
    if (i < n && ch(i) == u'.') {
        digits.push_back('.');
        ++i;
        while (i < n && ch(i) >= u'0' && ch(i) <= u'9') {
            digits.push_back(char(ch(i)));
            any = true;
            ++i;
        }
    }
    // With no digit at all, as in "-", "." or "kg", the result is 0; "  -12.5kg" reads -12.5,
    // stopping at "k".
    if (!any)
        return 0.0;
    if (digits.front() == '.')
        digits.insert(digits.begin(), '0');
    double value = 0.0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A digit string too large for a double, such as 400 digits, reads as infinity, then takes the
    // sign.
    if (res.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

double leadingNumber(QStringView text)
{
    return leadingNumberOf(text);
}

double leadingNumber(QByteArrayView text)
{
    return leadingNumberOf(text);
}

std::optional<double> wholeTextNumber(QStringView text)
{
    // The C locale reads "." whatever the technician's locale, and refuses "1,000".
    static const QLocale c = [] {
        QLocale l = QLocale::c();
        l.setNumberOptions(QLocale::RejectGroupSeparator);
        return l;
    }();
    bool ok = false;
    const double x = c.toDouble(text, &ok);
    if (!ok || !std::isfinite(x))
        return std::nullopt;
    return x;
}

QString format0_0(double x)
{
    QString s = QString::number(x, 'f', 1);
    // -0.04 prints as "-0.0" and is shown as "0.0" instead.
    if (s == u"-0.0")
        s = QStringLiteral("0.0");
    return s;
}

QString format0(double x)
{
    const double r = roundHalfEven(x);
    // r == 0 also holds for -0.0, so -0.4 prints "0"; r is already whole, so printing with no
    // decimals rounds nothing a second time.
    return QString::number(r == 0 ? 0.0 : r, 'f', 0);
}

QString formatDigits(qint64 n, int width)
{
    // The sign goes before the padding: -7 at width 4 gives "-0007".
    if (n < 0)
        return u'-' + QString::number(-n).rightJustified(width, u'0');
    return QString::number(n).rightJustified(width, u'0');
}

QString printedNumber(double v)
{
    // Seven significant digits: 1234567.8 prints as 1234568.
    const QString s = QString::number(v, 'g', 7);
    return v < 0 ? s : u' ' + s;
}

QString shortestFloat(float x)
{
    char buf[64]; // fixed notation: the file readers take no exponents
    // With no precision given, to_chars writes the shortest fixed text that reads back as x.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

} // namespace trellmar
