#pragma once
// Parameter files: one double-quoted record holding an object text of 32 members with
// single-quoted keys and values, then CR LF. Plain 8-bit text.

#include "params/parameter_set.h"
#include "params/parameter_block.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace trellmar {

// An identity string as a single-quoted value: quote and backslash escaped as \' and \\,
// a double quote and control characters as \xHH (a bare double quote would end the record),
// anything beyond 8 bits as \uHHHH. A plain string comes out unchanged.
QByteArray EscapeIdentity(QStringView s);

// What a saved file says beside the values.
struct FileMarks {
    bool hideAccessCode = false; // the access code written as "****"
    bool simulated = false;      // saved from a simulated controller: a last member 'Simulated': 'yes'
};

// The object text that Save writes: "{'ModelNo': '...', ..., 'PressurePumpOff': '...'}".
QByteArray ParameterFileText(QStringView modelNo, QStringView serialNo, QStringView versionNo,
                             const ParameterSet &p, const FileMarks &marks = {});

// The whole file: a double quote, the object text, a double quote, CR LF.
QByteArray ParameterFileRecord(QByteArrayView objectText);

// Reads the first item of a file as a sequential-file read does: leading blanks skipped; a
// quoted item runs to the next double quote, any other item to the first comma or line end.
// nullopt for a file with nothing to read.
std::optional<QString> ReadDelimitedItem(QByteArrayView file);

// Larger files are not parameter files; reading them is refused.
inline constexpr qint64 MaxParameterFileBytes = 1 << 20;

// Replaces the file as a whole through writeFileAtomically, so an existing file is never left
// half written. False (with the system's reason in `error`) when it cannot be written.
bool WriteParameterFile(const QString &path, QByteArrayView bytes, QString *error = nullptr);

// A parameter file's bytes: a regular file of at most MaxParameterFileBytes, opened without
// blocking (a folder, a device or a pipe is refused at once). False, with the reason in
// `error` ("it is a folder"), when it cannot be read.
bool ReadParameterFile(const QString &path, QByteArray *bytes, QString *error = nullptr);

using FileValues = std::array<QString, FileValueCount>;

// What Upload writes from a loaded file. Settings: `base` with the file's calibration values,
// settings, fail modes and password. WholeBlock: every field from the file, for a controller
// whose own set could not be read (`base` is then not used).
enum class UploadScope { Settings, WholeBlock };

// Upload's view of a loaded file. A value is taken only when Modify would take it: a whole
// number text (wholeTextNumber) within the field's limits (calibration words 0 to 32767, fail modes
// 0 to 2), a password of four digits, or "****" (the file hides it), which keeps the code of `base`
// and refuses a whole block. Anything else refuses the whole file and names its key in `badKey`.
std::optional<ParameterSet> UploadSet(const ParameterSet &base, const FileValues &values, QString *badKey,
                                      UploadScope scope = UploadScope::Settings);

// What Upload of a file does to a unit: one rule for the window and the command line. `read`
// is the unit's own set, or null when it could not be read (the whole file is written then).
struct UploadPlan {
    std::optional<ParameterSet> set; // what to write; empty when refused
    bool otherModel = false;         // the file is of another model: nothing is written
    QString badKey;                  // a value the unit would not take: nothing is written
    // Saved from another unit: its input calibration comes with it, so the technician is asked.
    bool otherUnit = false;
    QString fileModel, fileSerial, unitSerial;
    QString question() const;
};
UploadPlan PlanUpload(const FileValues &file, const QString &unitModel, const QString &unitSerial,
                      const ParameterSet *read);

// Which keys of a parameter file a command writes or compares. Identity strings are never
// written: no parameter write carries them.
struct KeySelection {
    bool settingsOnly = false; // everything but the unit's own calibration
    QStringList keys;          // only these, when not empty
    QStringList skipKeys;      // never these
    // Names in `keys` or `skipKeys` that are no field of the block.
    QStringList unknown() const;
};

// What a parameter file holds where the access code would be, when it was hidden.
inline constexpr QStringView HiddenAccessCode = u"****";

// Why the file's value for `f` is left out of a write or a comparison; empty when it is taken.
QString LeftOutReason(const ParameterField &f, const KeySelection &selection, const QString &fileValue);

// A write of a file's keys into a unit: each field of the block the file holds is written
// unless the selection leaves it out, and every other field keeps the unit's own value.
struct WritePlan {
    std::optional<ParameterSet> set; // what to write; empty when refused
    bool otherModel = false;         // a file of another model: nothing is written
    QString badKey;                  // a chosen value the unit would not take
    QStringList missing;             // chosen keys the file has no value for
    QString refusal;                 // why nothing can be written, when no other field says it
    // Saved from another unit, and its calibration comes with it: the technician is asked.
    bool otherUnit = false;
    QStringList calibrationKeys;     // the calibration values written from the file
    QString fileModel, fileSerial, unitSerial;
    // For each field, why it is not written; empty for a field that is.
    std::array<QString, ParameterFields.size()> leftOut;
    QString question() const;
    // What the question leaves unsaid: which calibration values come with the file.
    QString calibrationNote() const;
};
// `read` is the unit's own set, or null when it could not be read: then only a write of the
// whole block is possible.
WritePlan PlanWrite(const FileValues &file, const QString &unitModel, const QString &unitSerial,
                    const ParameterSet *read, const KeySelection &selection);

// The keys among the first `count` FileValue places that the file lacks or leaves empty.
QStringList MissingKeys(const FileValues &values, int count);

// What Load shows for a loaded file's values. A value that is not a number shows as it
// stands, so that Modify refuses it as Upload would.
struct FileDisplay {
    std::array<QString, ParaCount> para; // txtPara(0) to (11)
    long long spFail = 0, pvFail = 0;    // list positions; -1 when not a whole number text
    QString password;
    bool levelSwitch = false;
};
FileDisplay DisplayOfFile(const FileValues &values);

} // namespace trellmar
