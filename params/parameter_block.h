#pragma once
// The controller's parameter block, described once: every field's file key, where it sits in
// the block, how wide it is, and, for the fields the Parameters window shows, its box, its
// scale and the limits Modify holds it to. The codec, the parameter files, Upload and the
// window all read their layout from this table.

#include "params/parameter_set.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace trellmar {

struct ParameterField {
    enum class Kind { Word, Byte, Password };

    const char *key; // the field's name, also its key in parameter files
    int offset;      // 0-based byte in the block; a word is low byte first
    Kind kind;
    int16_t ParameterSet::*word = nullptr;
    uint8_t ParameterSet::*byte = nullptr;
    int para = -1;        // its txtPara box, or -1 when the window shows no box for it
    bool tenths = false;  // the box shows a tenth of the stored value ("0.0")
    int16_t min = 0;      // the limits Modify holds the stored value to (with a box, or a fail mode)
    int16_t max = 0;
    int fileValue = -1;   // its place in Load's FileValue list
    bool lowByteOnly = false; // read from its low byte alone (the high byte is not part of it)

    bool limited() const { return min <= max; }
    // What a written value may be: the field's limits where it has them, else whatever its
    // width carries without a sign (calibration words 0 to 32767).
    int lowest() const { return limited() ? min : 0; }
    int highest() const { return limited() ? max : kind == Kind::Byte ? 255 : 32767; }
    // One unit's own calibration (inputs, outputs, pressure): the words no entry limits.
    bool calibration() const { return kind == Kind::Word && !limited(); }
};

inline constexpr int BlockBytes = 64;    // in the "P" reply
inline constexpr int WritableBytes = 58; // in a write command
inline constexpr int ParaCount = 12;     // txtPara(0) to (11)

using PF = ParameterField;
using PK = ParameterField::Kind;
using PS = ParameterSet;

// In the order parameter files list them (after the three identity strings).
inline constexpr std::array<ParameterField, 29> ParameterFields = {{
    {"SPZero", 0, PK::Word, &PS::SPZero, nullptr, -1, false, 0, -1, 0},
    {"SPSpan", 2, PK::Word, &PS::SPSpan, nullptr, -1, false, 0, -1, 1},
    {"PVZero", 4, PK::Word, &PS::PVZero, nullptr, -1, false, 0, -1, 2},
    {"PVSpan", 6, PK::Word, &PS::PVSpan, nullptr, -1, false, 0, -1, 3},
    {"LVZero", 8, PK::Word, &PS::LVZero, nullptr, -1, false, 0, -1, 4},
    {"LVSpan", 10, PK::Word, &PS::LVSpan, nullptr, -1, false, 0, -1, 5},
    {"CoarseControlUp", 12, PK::Word, &PS::CoarseControlUp, nullptr, 0, true, 1, 200, 6},
    {"CoarseControlDn", 24, PK::Word, &PS::CoarseControlDn, nullptr, 1, true, 1, 200, 7},
    {"FineControlUp", 14, PK::Word, &PS::FineControlUp, nullptr, 2, true, 1, 100, 8},
    {"FineControlDn", 26, PK::Word, &PS::FineControlDn, nullptr, 3, true, 1, 100, 9},
    {"OilLevelAlarm", 16, PK::Word, &PS::OilLevelAlarm, nullptr, 4, true, 1, 1000, 10},
    {"AlarmHysteresis", 18, PK::Word, &PS::AlarmHysteresis, nullptr, 5, true, 1, 900, 11},
    {"PulseDelay", 28, PK::Word, &PS::PulseDelay, nullptr, 6, false, 5, 175, 12},
    {"SPFail", 30, PK::Byte, nullptr, &PS::SPFail, -1, false, 0, 2, 13},
    {"PVFail", 31, PK::Byte, nullptr, &PS::PVFail, -1, false, 0, 2, 14},
    {"pswd", 20, PK::Password, nullptr, nullptr, -1, false, 0, -1, 15},
    {"CoutZero", 32, PK::Word, &PS::CoutZero, nullptr, -1, false, 0, -1, 19},
    {"CoutSpan", 34, PK::Word, &PS::CoutSpan, nullptr, -1, false, 0, -1, 20},
    {"Cout25", 36, PK::Word, &PS::Cout25, nullptr, -1, false, 0, -1, 21},
    {"Cout50", 38, PK::Word, &PS::Cout50, nullptr, -1, false, 0, -1, 22},
    {"Cout75", 40, PK::Word, &PS::Cout75, nullptr, -1, false, 0, -1, 23},
    {"PRZero", 42, PK::Word, &PS::PRZero, nullptr, -1, false, 0, -1, 24},
    {"PRSpan", 44, PK::Word, &PS::PRSpan, nullptr, -1, false, 0, -1, 25},
    {"LevelSwOpt", 46, PK::Word, &PS::LevelSwOpt, nullptr, -1, false, 0, 1, 26, true},
    {"PressureValueLow", 48, PK::Word, &PS::PressureValueLow, nullptr, 7, false, 0, 50, 27},
    {"PressureValueHigh", 50, PK::Word, &PS::PressureValueHigh, nullptr, 8, false, 10, 200, 28},
    {"PressureLow", 52, PK::Word, &PS::PressureLow, nullptr, 9, false, 1, 50, 29},
    {"PressurePumpOn", 54, PK::Word, &PS::PressurePumpOn, nullptr, 10, false, 1, 100, 30},
    {"PressurePumpOff", 56, PK::Word, &PS::PressurePumpOff, nullptr, 11, false, 1, 200, 31},
}};

// The identity strings a parameter file holds ahead of the block, with their FileValue places.
struct IdentityKey {
    const char *key;
    int fileValue;
};
inline constexpr std::array<IdentityKey, 3> IdentityKeys = {{{"ModelNo", 16}, {"SerialNo", 17}, {"VersionNo", 18}}};

// Every key of a parameter file has a FileValue place. The first 24 are what Load needs from a
// file whenever the controller's set was read; the last eight (PRZero to PressurePumpOff) only
// matter when it could not be read, as Upload then writes the whole block from the file.
inline constexpr int FileValueCount = 32;
inline constexpr int LoadedFileValues = 24;
// Upload writes FileValue(0) to (15): calibration, settings, fail modes and password. The
// identity strings and the output calibration values after them are read but not written,
// unless the whole block is written.
inline constexpr int UploadedFileValues = 16;

constexpr std::array<const char *, FileValueCount> makeFileValueKeys()
{
    std::array<const char *, FileValueCount> keys{};
    for (const ParameterField &f : ParameterFields)
        if (f.fileValue >= 0)
            keys[f.fileValue] = f.key;
    for (const IdentityKey &id : IdentityKeys)
        keys[id.fileValue] = id.key;
    return keys;
}
// Where Load puts a key's value in FileValue; -1 for a key that is not a parameter file's.
constexpr int fileValueIndex(std::string_view key)
{
    for (const ParameterField &f : ParameterFields)
        if (key == f.key)
            return f.fileValue;
    for (const IdentityKey &id : IdentityKeys)
        if (key == id.key)
            return id.fileValue;
    return -1;
}

// The keys of a parameter file in FileValue order.
inline constexpr std::array<const char *, FileValueCount> FileValueKeys = makeFileValueKeys();
static_assert(std::find(FileValueKeys.begin(), FileValueKeys.end(), nullptr) == FileValueKeys.end(),
              "every FileValue place holds a key");

// The fields in the order of their bytes in the block.
const std::array<const ParameterField *, ParameterFields.size()> &fieldsInBlockOrder();
// The field shown in txtPara(i).
const ParameterField &paraField(int i);
// The field read into FileValue(k), or nullptr for an identity string.
const ParameterField *fileValueField(int k);

// A word or byte field's value as a plain number (not for the password).
int fieldValue(const ParameterSet &p, const ParameterField &f);
void setFieldValue(ParameterSet &p, const ParameterField &f, int value);

} // namespace trellmar
