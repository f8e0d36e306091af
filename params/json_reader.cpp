/*
 * Parses object-notation text into a JsValue tree by recursive descent, turns values back into
 * text by the scripting language's rules, and looks up key paths in that tree. ParseObjectNotation
 * refuses oversize text and then runs a Parser, which must use up the whole text or fail.
 * JsonReader::JsonGet keeps the last parsed text and the last unreadable one, so repeated lookups
 * in one text parse it once; release forgets both.
 */
#include "params/json_reader.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace trellmar {

const JsValue *JsValue::property(QStringView key) const
{
    if (type != Type::Object)
        return nullptr;
    // Searching from the back makes a repeated key yield its last value.
    for (std::size_t i = keys.size(); i-- > 0;)
        if (keys[i] == key)
            return &values[i];
    return nullptr;
}

QString NumberText(double x)
{
    if (std::isnan(x))
        return QStringLiteral("NaN");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    if (x == 0)
        return QStringLiteral("0");

    // Shortest round-trip digits and the decimal exponent, then the language's layout rules.
    char buf[64];
    // Scientific form of the magnitude, for example 1234.5 gives "1.2345e+03".
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto e = sci.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    const int k = int(digits.size());
    // For that example the digits are "12345" (k 5) and the exponent is 3, so n is 4: 0.12345
    // times 10^4.
    const int n = std::stoi(sci.substr(e + 1)) + 1; // value = 0.digits * 10^n

    std::string out = x < 0 ? "-" : "";
    // All digits left of the point: 1.5e3 has digits "15" and n 4, giving "1500".
    if (k <= n && n <= 21) {
        out += digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, n) + '.' + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(-n, '0') + digits;
    } else {
        // Everything else is exponent form: 1e21 has n 22, giving "1e+21", and 1.5e-7 has n -6,
        // giving "1.5e-7".
        const int exp = n - 1;
        out += digits.substr(0, 1);
        if (k > 1)
            out += '.' + digits.substr(1);
        out += exp < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exp));
    }
    return QString::fromLatin1(out);
}

QString JsValue::text() const
{
    switch (type) {
    case Type::Undefined:
        // Undefined turns into the empty string, which is also what JsonGet returns for a missing
        // key.
        return {};
    case Type::Null:
        return QStringLiteral("null");
    case Type::Boolean:
        return boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Number:
        return NumberText(number);
    case Type::String:
        return string;
    case Type::Object:
        return QStringLiteral("[object Object]");
    case Type::Array: {
        QString s;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Items are joined by commas, and null or undefined items add nothing between them:
            // [1,null,"a"] gives "1,,a", and a nested array flattens through the recursion,
            // [[1,2],3] giving "1,2,3".
            if (i)
                s += u',';
            const JsValue &v = values[i];
            if (v.type != Type::Null && v.type != Type::Undefined)
                s += v.text();
        }
        return s;
    }
    }
    return {};
}

namespace {

bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == 0x0B || c == 0x0C || c == 0xA0 || c == 0xFEFF || isLineTerminator(c);
}

bool isIdentStart(char16_t c)
{
    // Only ASCII letters, '_' and '$' start a name here.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
}

bool isIdentPart(char16_t c) { return isIdentStart(c) || (c >= u'0' && c <= u'9'); }

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Recursive descent over the text; every step moves forward, so reading is linear.
class Parser {
public:
    explicit Parser(QStringView t) : s(t) {}

    std::optional<JsValue> document()
    {
        JsValue v;
        // Space, exactly one value, space, and then the whole text must be used: "1 2" fails
        // because parsing stops before the "2".
        if (!skipSpace() || !value(v, 0) || !skipSpace() || i != s.size())
            return std::nullopt;
        return v;
    }

private:
    QStringView s;
    qsizetype i = 0;

    // Past the end this returns 0, which matches none of the characters the parser tests for, so
    // lookahead near the end needs no separate bounds checks.
    char16_t peek(qsizetype ahead = 0) const { return i + ahead < s.size() ? s[i + ahead].unicode() : 0; }
    bool atEnd() const { return i >= s.size(); }

    // White space and comments; false for a comment that never ends.
    bool skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (isSpace(c)) {
                ++i;
            } else if (c == u'/' && peek(1) == u'/') {
                i += 2;
                while (!atEnd() && !isLineTerminator(peek()))
                    ++i;
            } else if (c == u'/' && peek(1) == u'*') {
                const qsizetype end = s.indexOf(u"*/", i + 2);
                if (end < 0)
                    return false;
                i = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool value(JsValue &v, int depth)
    {
        // Each object or array passes one more level to the values inside it, so any value lying
        // inside more than 64 open brackets makes the text unreadable.
        if (depth > MaxNestingDepth)
            return false;
        const char16_t c = peek();
        if (c == u'{')
            return object(v, depth + 1);
        if (c == u'[')
            return array(v, depth + 1);
        if (c == u'\'' || c == u'"') {
            v.type = JsValue::Type::String;
            return string(v.string);
        }
        // A sign may be separated from its digits by space or comments: "- 5" reads as -5, and '+'
        // leaves the value as it is.
        if (c == u'-' || c == u'+') {
            ++i;
            if (!skipSpace() || !number(v.number))
                return false;
            if (c == u'-')
                v.number = -v.number;
            v.type = JsValue::Type::Number;
            return true;
        }
        // A leading dot starts a number too, so ".5" reads as 0.5.
        if ((c >= u'0' && c <= u'9') || c == u'.') {
            v.type = JsValue::Type::Number;
            return number(v.number);
        }
        if (isIdentStart(c)) {
            const QStringView word = identifier();
            // Only the literal words; any other name would be code to run.
            if (word == u"true" || word == u"false") {
                v.type = JsValue::Type::Boolean;
                v.boolean = word == u"true";
            } else if (word == u"null") {
                v.type = JsValue::Type::Null;
            } else if (word == u"undefined") {
                // Undefined is kept as its own type; text() turns it into the empty string and
                // array text skips it.
                v.type = JsValue::Type::Undefined;
            } else if (word == u"NaN" || word == u"Infinity") {
                v.type = JsValue::Type::Number;
                v.number = word == u"NaN" ? std::numeric_limits<double>::quiet_NaN()
                                          : std::numeric_limits<double>::infinity();
            } else {
                return false;
            }
            return true;
        }
        return false;
    }

    QStringView identifier()
    {
        const qsizetype start = i;
        while (!atEnd() && isIdentPart(peek()))
            ++i;
        return s.sliced(start, i - start);
    }

    bool object(JsValue &v, int depth)
    {
        v.type = JsValue::Type::Object;
        ++i; // {
        for (;;) {
            if (!skipSpace())
                return false;
            if (peek() == u'}') {
                ++i;
                return true;
            }
            QString key;
            const char16_t c = peek();
            if (c == u'\'' || c == u'"') {
                if (!string(key))
                    return false;
            } else if (isIdentStart(c)) {
                // Unquoted names are stored as written, and numeric keys are stored as their
                // NumberText, so keys 1.50 and 0x10 become "1.5" and "16".
                key = identifier().toString();
            } else if ((c >= u'0' && c <= u'9') || c == u'.') {
                double n = 0;
                if (!number(n))
                    return false;
                key = NumberText(n);
            } else {
                return false;
            }
            if (!skipSpace() || peek() != u':')
                return false;
            ++i;
            JsValue member;
            if (!skipSpace() || !value(member, depth) || !skipSpace())
                return false;
            // Repeated keys are all kept; property's backward search makes the later one win.
            v.keys.push_back(std::move(key));
            v.values.push_back(std::move(member));
            // A comma just before the closing brace is accepted: {a:1,} loops back, finds '}' and
            // ends.
            if (peek() == u',') {
                ++i;
                continue;
            }
            if (peek() == u'}') {
                ++i;
                return true;
            }
            return false;
        }
    }

    bool array(JsValue &v, int depth)
    {
        v.type = JsValue::Type::Array;
        ++i; // [
        for (;;) {
            if (!skipSpace())
                return false;
            if (peek() == u']') {
                ++i;
                return true;
            }
            JsValue item;
            if (!value(item, depth) || !skipSpace())
                return false;
            v.values.push_back(std::move(item));
            // A trailing comma is accepted as in objects, so [1,2,] has two items; an empty slot
            // as in [1,,2] fails because value() rejects a comma.
            if (peek() == u',') {
                ++i;
                continue;
            }
            if (peek() == u']') {
                ++i;
                return true;
            }
            return false;
        }
    }

    bool number(double &out)
    {
        const qsizetype start = i;
        // Hex numbers: "0x1F" gives 31, while "0x" with no digits or "0x1G" followed by a name
        // character fails.
        if (peek() == u'0' && (peek(1) == u'x' || peek(1) == u'X')) {
            i += 2;
            double n = 0;
            bool any = false;
            for (int d; (d = hexValue(peek())) >= 0; ++i, any = true)
                n = n * 16 + d;
            out = n;
            return any && !isIdentPart(peek());
        }
        std::string text;
        auto digits = [&] {
            bool any = false;
            while (peek() >= u'0' && peek() <= u'9') {
                text.push_back(char(peek()));
                ++i;
                any = true;
            }
            return any;
        };
        const bool intPart = digits();
        // Where the integer digits stop; the octal test below compares it with the final position.
        const qsizetype intEnd = i;
        bool fraction = false;
        if (peek() == u'.') {
            text.push_back('.');
            ++i;
            fraction = digits();
        }
        // A lone "." has no digits on either side and is not a number.
        if (!intPart && !fraction)
            return false;
        if (peek() == u'e' || peek() == u'E') {
            text.push_back('e');
            ++i;
            if (peek() == u'+' || peek() == u'-') {
                text.push_back(char(peek()));
                ++i;
            }
            // An exponent needs digits, so "1e" and "1e+" fail.
            if (!digits())
                return false;
        }
        if (isIdentPart(peek()))
            return false; // 12abc is not a number
        // A leading zero followed only by octal digits is an octal literal, as the language reads it.
        if (intEnd == i && intEnd - start > 1 && s[start] == u'0') {
            double n = 0;
            for (qsizetype k = start + 1; k < intEnd; ++k) {
                const int d = s[k].unicode() - u'0';
                if (d > 7) {
                    n = -1;
                    break;
                }
                n = n * 8 + d;
            }
            if (n >= 0) {
                out = n;
                return true;
            }
        }
        // The collected text is normalized before conversion, ".5" to "0.5" and "5." to "5".
        if (text.front() == '.')
            text.insert(text.begin(), '0');
        if (text.back() == '.')
            text.pop_back();
        const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
        // Out of range: a huge negative exponent such as 1e-400 reads as 0, any other overflow as
        // infinity; value() applies the sign afterwards.
        if (res.ec == std::errc::result_out_of_range)
            out = text.find("e-") != std::string::npos ? 0.0 : std::numeric_limits<double>::infinity();
        else if (res.ec != std::errc())
            return false;
        return true;
    }

    bool string(QString &out)
    {
        // Either quote opens a string, and only the same quote closes it: 'a"b' is the text a"b.
        const char16_t quote = peek();
        ++i;
        out.clear();
        for (;;) {
            if (atEnd())
                return false;
            const char16_t c = peek();
            if (c == quote) {
                ++i;
                return true;
            }
            // A raw line break inside the quotes makes the text unreadable; only an escaped one
            // continues the string.
            if (isLineTerminator(c))
                return false;
            ++i;
            if (c != u'\\') {
                out += QChar(c);
                continue;
            }
            if (atEnd())
                return false;
            const char16_t e = peek();
            ++i;
            switch (e) {
            case u'b': out += QChar(0x08); break;
            case u'f': out += QChar(0x0C); break;
            case u'n': out += QChar(0x0A); break;
            case u'r': out += QChar(0x0D); break;
            case u't': out += QChar(0x09); break;
            case u'v': out += QChar(0x0B); break;
            case u'x':
            case u'u': {
                const int count = e == u'x' ? 2 : 4;
                int code = 0;
                for (int k = 0; k < count; ++k) {
                    const int d = hexValue(peek());
                    if (d < 0)
                        return false;
                    code = code * 16 + d;
                    ++i;
                }
                out += QChar(char16_t(code));
                break;
            }
            // A backslash before CR LF is one line continuation: both characters are skipped and
            // nothing is added.
            case u'\r':
                if (peek() == u'\n')
                    ++i;
                break; // a line continuation adds nothing
            case u'\n':
            case 0x2028:
            case 0x2029:
                break;
            default:
                if (e >= u'0' && e <= u'7') {
                    // Legacy octal escape: up to three digits, at most 255.
                    int code = e - u'0';
                    // A first digit 0 to 3 allows three digits and 4 to 7 only two, which keeps
                    // the code at most 255: "\477" reads as \47 followed by the character '7'.
                    const int maxDigits = e <= u'3' ? 3 : 2;
                    for (int k = 1; k < maxDigits && peek() >= u'0' && peek() <= u'7'; ++k, ++i)
                        code = code * 8 + (peek() - u'0');
                    out += QChar(char16_t(code));
                } else {
                    out += QChar(e); // \' \" \\ and any other character stand for themselves
                }
            }
        }
    }
};

} // namespace

std::optional<JsValue> ParseObjectNotation(QStringView text)
{
    // Text longer than MaxObjectTextChars is refused before any parsing.
    if (text.size() > MaxObjectTextChars)
        return std::nullopt;
    return Parser(text).document();
}

QString JsonReader::JsonGet(const QString &key, const QString &text, const QString &dlim)
{
    // A blank key or blank text returns the empty string without touching the cache.
    if (key.trimmed().isEmpty() || text.trimmed().isEmpty())
        return {};
    // The cached tree is reused only when it exists and the text is identical; only the most
    // recent unreadable text is remembered, so a different unreadable text replaces it.
    if (!(JsonObject && text == LastJsonText)) {
        // Load asks for many keys of one text: an unreadable one is not read again each time.
        if (m_unreadableKnown && text == m_unreadable)
            return {};
        auto parsed = ParseObjectNotation(text);
        if (!parsed) {
            m_unreadable = text;
            m_unreadableKnown = true;
            return {};
        }
        // After a failed parse the old tree is kept but LastJsonText no longer matches, so it is
        // not used for the unreadable text.
        JsonObject = std::move(parsed);
        LastJsonText = text;
    }
    const JsValue *v = &*JsonObject;
    // With an empty delimiter the whole key is one name; with "." the key "a.b" walks into a and
    // then b, and a missing name or a non-object on the way gives the empty string.
    const QStringList parts = dlim.isEmpty() ? QStringList{key} : key.split(dlim);
    for (const QString &part : parts) {
        v = v->property(part);
        if (!v)
            return {};
    }
    // The final value goes through text(): a number 35 returns "35", an object "[object Object]".
    return v->text();
}

void JsonReader::release()
{
    // LastJsonText stays, but with no tree holdsObject is false and the next JsonGet parses again.
    JsonObject.reset();
    m_unreadable.clear();
    m_unreadableKnown = false;
}

} // namespace trellmar
