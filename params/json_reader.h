#pragma once
// A reader for the object notation of parameter files: the literal subset of the scripting
// language the files were designed around (objects, arrays, single- or double-quoted
// strings with their escapes, numbers, true/false/null), read as data and never run.
// Anything else (a call, an operator, a variable) makes the whole text unreadable.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace trellmar {

struct JsValue {
    enum class Type { Undefined, Null, Boolean, Number, String, Object, Array };
    Type type = Type::Undefined;
    bool boolean = false;
    double number = 0;
    QString string;
    // Objects: keys and values side by side, in text order; a repeated key reads as its last value.
    std::vector<QString> keys;
    std::vector<JsValue> values; // object member values or array items

    const JsValue *property(QStringView key) const;
    // The value as the scripting language turns it into text ("35", "3.5", "[object Object]", ...).
    QString text() const;
};

// Guards against hostile files: nesting deeper than this or a text longer than that is unreadable.
inline constexpr int MaxNestingDepth = 64;
inline constexpr qsizetype MaxObjectTextChars = qsizetype(1) << 22;

// The value the text holds; nullopt when the text is not one readable literal.
std::optional<JsValue> ParseObjectNotation(QStringView text);

// The scripting language's number-to-text rule (shortest round trip, exponent beyond 1e21).
QString NumberText(double x);

// Reads keys out of an object text, keeping the last readable text so successive reads of
// the same text parse it once.
class JsonReader {
public:
    // The value of `key` (a path of keys joined by `dlim`) in `text`; the empty string when
    // the text is unreadable or a key is missing.
    QString JsonGet(const QString &key, const QString &text, const QString &dlim);
    // Forgets the parsed object (the window does this on every close).
    void release();
    // True when `text` is the text read last and it holds an object (not a list, a string, ...).
    bool holdsObject(const QString &text) const
    {
        return JsonObject && JsonObject->type == JsValue::Type::Object && text == LastJsonText;
    }

    QString LastJsonText;
    std::optional<JsValue> JsonObject;

private:
    QString m_unreadable;
    bool m_unreadableKnown = false;
};

} // namespace trellmar
