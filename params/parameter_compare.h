#pragma once
// How a parameter file differs from the controller's parameter set, key by key, before
// anything is written. Values read as the Parameters window shows them (tenths as "0.0", fail
// modes and the level option by name), with the stored value beside them where the shown one
// hides it. The identity strings are kept apart: a file from another unit is worth saying, but
// it is not a difference of settings.

#include "params/parameter_set.h"
#include "link/reply_decoder.h"
#include "params/json_reader.h"
#include "params/parameter_block.h"
#include "params/parameter_file.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace trellmar {

// The values of a parameter file's keys (FileValue order), read from its bytes as Load reads
// them: the first item of the file, then every key through `reader`. A key the file lacks
// reads as the empty string. nullopt, with the reason in `why`, when the bytes hold no
// parameter list (nothing to read, broken or hostile text, more than a parameter file holds).
std::optional<FileValues> ParameterFileValues(QByteArrayView bytes, JsonReader &reader, QString *why = nullptr,
                                              QString *objectText = nullptr);

struct KeyDifference {
    QString key;                           // the file's key
    const ParameterField *field = nullptr; // nullptr for an identity string
    QString fileValue;                     // as the file holds it; empty when it has none
    QString controllerValue;               // as a file saved from the controller would hold it
    QString fileShown;                     // as the technician reads it: "4.0 (40)", "Up Valve ON (1)", ...
    QString controllerShown;
    bool missing = false;                  // the file has no value for the key
    bool operator==(const KeyDifference &) const = default;
};

struct LeftOutKey {
    QString key;
    QString reason;
    bool operator==(const LeftOutKey &) const = default;
};

struct ParameterComparison {
    std::vector<KeyDifference> identity; // ModelNo, SerialNo, VersionNo that differ
    std::vector<KeyDifference> values;   // fields of the parameter block that differ, in file order
    std::vector<LeftOutKey> leftOut;     // fields the selection leaves out, in file order
    bool valuesDiffer() const { return !values.empty(); }
    // The file names another model or serial number (not only other firmware).
    bool otherUnit() const;
};

// A value a write would change, as the Parameters window shows it ("3.0 (30)").
struct ValueChange {
    const ParameterField *field = nullptr;
    QString before, after;
};
// The fields a write of `after` over `before` changes, in file order; the access code as "****"
// on both sides unless `showAccessCode`.
std::vector<ValueChange> SetChanges(const ParameterSet &before, const ParameterSet &after, bool showAccessCode);

// Compares every key of the file with the controller. A number counts as Upload would write it
// (rounded to a whole one), so "35.0" is no difference from 35; a value that is not a number,
// or no value at all, always differs. The password compares as text.
// Fields the selection leaves out are not compared; they are listed with the reason.
ParameterComparison CompareParameters(const FileValues &file, const Identity &controller, const ParameterSet &p,
                                      const KeySelection &selection = {});

// "CoarseControlUp: file 4.0 (40), controller 3.5 (35)"
QString DifferenceLine(const KeyDifference &d);

// The lines that head the identity and the values: "The file was saved from another unit:",
// "2 values differ between the file and the controller:", ...
QString IdentityHeading(const ParameterComparison &c);
QString ValuesHeading(const ParameterComparison &c);

// The comparison as the technician reads it, one difference a line: the identity first, then
// the values; "No differences." when the file and the controller agree in everything.
QString ComparisonText(const ParameterComparison &c);

} // namespace trellmar
