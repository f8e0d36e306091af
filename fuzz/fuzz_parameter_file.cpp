// The parameter file reader as Load uses it: the first item, then every key out of its text.

#include "fuzz/fuzz_check.h"
#include "params/json_reader.h"
#include "params/parameter_file.h"

#include <array>
#include <cstdint>

using namespace trellmar;

namespace {

// Members Save writes beyond the ones Load reads.
constexpr std::array<const char *, 8> OtherKeys = {"PRZero",         "PRSpan",      "LevelSwOpt",
                                                   "PressureValueLow", "PressureValueHigh", "PressureLow",
                                                   "PressurePumpOn", "PressurePumpOff"};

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
    for (const char *key : OtherKeys)
        reader.JsonGet(QString::fromLatin1(key), text, QStringLiteral("."));

    // The cached object must answer as a fresh parse does.
    const auto parsed = ParseObjectNotation(text);
    for (size_t k = 0; k < FileValueKeys.size(); ++k) {
        const JsValue *v = parsed ? parsed->property(QString::fromLatin1(FileValueKeys[k])) : nullptr;
        FUZZ_CHECK(values[k] == (v ? v->text() : QString()));
    }

    const FileDisplay shown = DisplayOfFile(values);
    (void)shown;

    QString badKey;
    const auto set = UploadSet(ParameterSet{}, values, &badKey);
    if (set) {
        for (int16_t w : {set->SPZero, set->SPSpan, set->PVZero, set->PVSpan, set->LVZero, set->LVSpan,
                          set->CoarseControlUp, set->CoarseControlDn, set->FineControlUp, set->FineControlDn,
                          set->OilLevelAlarm, set->AlarmHysteresis, set->PulseDelay})
            FUZZ_CHECK(w >= 0);
        for (uint8_t d : set->pswd)
            FUZZ_CHECK(d <= 9);
    } else {
        bool known = false;
        for (const char *key : FileValueKeys)
            known = known || badKey == QLatin1String(key);
        FUZZ_CHECK(known);
    }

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
