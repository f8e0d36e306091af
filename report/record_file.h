#pragma once
// The record file: the sample count on the first line, then one "SP,PV" line per sample,
// every line ending in CR LF.

#include "core/mod_main.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace trellmar {

// The whole file text for `count` samples. A count outside 0..RecCapacity is clamped.
QByteArray recordFileText(const RecSample *samples, int32_t count);

// Writes RecCount and RecBuffer to FileName through a temporary file that replaces the
// target only once it is complete. False when the file could not be written; an earlier
// file of that name is then left as it was.
bool SaveRecording(const ModMain &m, const QString &FileName);

// Writes `bytes` to `path` through a temporary file that replaces the target only once it is
// complete. False, with the system's reason in `why`, when it could not be written.
bool writeFileAtomically(const QString &path, QByteArrayView bytes, QString *why);

enum class RecordReadError {
    None,
    Unreadable,  // missing or unreadable file
    BadCount,    // the count is not a whole number
    BadSample,   // an SP or PV item is not a number
    EndsEarly,   // fewer samples than the count announces
    TooMany,     // more samples than the report buffer holds
};

// Why a file was refused, in enough detail to tell the technician.
struct RecordReadResult {
    RecordReadError error = RecordReadError::None;
    bool hasCount = false;  // the file got as far as its count
    int32_t announced = 0;  // that count (when it fits the report)
    int32_t complete = 0;   // samples read in full before the failure
    QByteArray item;        // the item that failed: the count or the value, as found
    QString why;            // Unreadable: the reason the system gave
    bool ok() const { return error == RecordReadError::None; }
};

// Reads a record file's text into `samples` (resized to the count). Items are separated by
// commas or line ends (CR LF, LF or CR); blanks around an item are ignored; values below 1
// may omit the leading zero. Anything after the announced samples is ignored.
RecordReadError parseRecordFile(QByteArrayView text, std::vector<RecSample> &samples,
                                RecordReadResult *detail = nullptr);

// Reads a whole record file into `samples`, which are left alone on a failure.
RecordReadResult readRecordFile(const QString &FileName, std::vector<RecSample> &samples);

// Reads FileName into ReportBuffer and ReportCount. On any failure both stay exactly as
// they were, so a report window that is open keeps reading the file it shows.
RecordReadError readRecording(ModMain &m, const QString &FileName, RecordReadResult *detail = nullptr);

// One sentence, without the file name, saying why the report refuses a file.
QString recordReadReason(const RecordReadResult &r);
// The message for a refused file: the reason, then the file's name on a line of its own.
QString recordRefusedMessage(const RecordReadResult &r, const QString &FileName);
inline bool LoadRecording(ModMain &m, const QString &FileName, RecordReadResult *detail = nullptr)
{
    return readRecording(m, FileName, detail) == RecordReadError::None;
}

} // namespace trellmar
