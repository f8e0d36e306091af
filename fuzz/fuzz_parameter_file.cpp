// The parameter file reader as Load uses it: the first item, then every key out of its text;
// then what Load would show and what Upload would write from it.

#include "fuzz/fuzz_check.h"
#include "params/json_reader.h"
#include "params/parameter_entries.h"
#include "params/parameter_file.h"

#include <cstdint>

using namespace trellmar;

namespace {

// A base set no file value can produce by chance in every field, so a field Upload should
// leave alone shows when it was written.
ParameterSet marked()
{
    ParameterSet p;
    p.CoutZero = 4321;
    p.PRSpan = 1234;
    p.LevelSwOpt = 7;
    p.PressureValueHigh = -9;
    p.PressurePumpOff = 31000;
    return p;
}

void checkUpload(const FileValues &values, UploadScope scope)
{
    QString badKey;
    const auto set = UploadSet(marked(), values, &badKey, scope);
    if (!set) {
        // The refusal names a key that this scope writes.
        const int k = fileValueIndex(badKey.toStdString());
        FUZZ_CHECK(k >= 0 && fileValueField(k));
        FUZZ_CHECK(scope == UploadScope::WholeBlock || k < UploadedFileValues);
        return;
    }
    // Everything written is what Modify would take: a whole number text within its limits.
    for (int k = 0; k < FileValueCount; ++k) {
        const ParameterField *f = fileValueField(k);
        if (!f)
            continue;
        const bool written = scope == UploadScope::WholeBlock || k < UploadedFileValues;
        if (f->kind == ParameterField::Kind::Password) {
            for (uint8_t d : set->pswd)
                FUZZ_CHECK(d <= 9);
            FUZZ_CHECK(values[k].size() == 4);
            continue;
        }
        const int v = fieldValue(*set, *f);
        if (!written) {
            FUZZ_CHECK(v == fieldValue(marked(), *f));
            continue;
        }
        FUZZ_CHECK(wholeTextNumber(values[k]).has_value());
        FUZZ_CHECK(v >= f->lowest() && v <= f->highest());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto item = ReadDelimitedItem(bytes);
    if (!item)
        return 0;
    const QString text = qint64(size) > MaxParameterFileBytes ? QString() : *item;

    JsonReader reader;
    FileValues values;
    for (size_t k = 0; k < FileValueKeys.size(); ++k)
        values[k] = reader.JsonGet(QString::fromLatin1(FileValueKeys[k]), text, QStringLiteral("."));

    // The cached object must answer as a fresh parse does.
    const auto parsed = ParseObjectNotation(text);
    for (size_t k = 0; k < FileValueKeys.size(); ++k) {
        const JsValue *v = parsed ? parsed->property(QString::fromLatin1(FileValueKeys[k])) : nullptr;
        FUZZ_CHECK(values[k] == (v ? v->text() : QString()));
    }
    FUZZ_CHECK(reader.holdsObject(text) == (parsed && parsed->type == JsValue::Type::Object && !text.trimmed().isEmpty()));

    for (const QString &key : MissingKeys(values, FileValueCount))
        FUZZ_CHECK(values[fileValueIndex(key.toStdString())].isEmpty());

    // A value that is not a number is shown as the file has it.
    const FileDisplay shown = DisplayOfFile(values);
    for (int i = 0; i < ParaCount; ++i)
        if (!wholeTextNumber(values[paraField(i).fileValue]))
            FUZZ_CHECK(shown.para[i] == values[paraField(i).fileValue]);

    checkUpload(values, UploadScope::Settings);
    checkUpload(values, UploadScope::WholeBlock);

    // Whatever identity a file held survives being saved and read back.
    const QByteArray saved = ParameterFileRecord(ParameterFileText(values[16], values[17], values[18], ParameterSet{}));
    const auto savedItem = ReadDelimitedItem(saved);
    FUZZ_CHECK(savedItem);
    JsonReader again;
    FUZZ_CHECK(again.JsonGet(QStringLiteral("ModelNo"), *savedItem, QStringLiteral(".")) == values[16]);
    FUZZ_CHECK(again.JsonGet(QStringLiteral("SerialNo"), *savedItem, QStringLiteral(".")) == values[17]);
    FUZZ_CHECK(again.JsonGet(QStringLiteral("VersionNo"), *savedItem, QStringLiteral(".")) == values[18]);
    return 0;
}
