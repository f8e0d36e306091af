#pragma once
// The record file: the sample count on the first line, then one "SP,PV" line per sample,
// every line ending in CR LF. After the announced samples an optional trailer says where the
// recording came from; a reader that stops at the count never sees it:
//   # trellmar record
//   model=...            serial=...            firmware=...
//   start=2026-12-13T04:05:09.300+01:00       sample_period_s=0.1
//   origin=REC           then the origin's settings (set_points=25,75,25, hold_s=10)
//   sensor_samples=12-14,80   unread_samples=200-203   gaps=340:3.2,1200:5   simulated=yes
// one key=value a line, a key with no value left out.

#include "core/file_io.h"
#include "core/recording.h"
#include "core/record_info.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace trellmar {

// The trailer's first line.
inline constexpr char RecordTrailerMarker[] = "# trellmar record";

// The largest recording makes about a megabyte, its trailer at most a few more; a file far
// beyond that is not a record file, and reading it would only cost memory.
inline constexpr qint64 MaxRecordFileBytes = 16 * 1024 * 1024;

// The whole file text for `count` samples, with `info` as the trailer when it is given. A
// count outside 0..Recording::Capacity is clamped; sensor samples and gaps outside the recording are
// left out.
QByteArray recordFileText(const RecSample *samples, int32_t count, const RecordInfo *info = nullptr);

// Writes a recording, with its info as the trailer, to FileName through writeFileAtomically.
// False, with the system's reason in `why`, when the file could not be written; an earlier
// file of that name is then left as it was.
bool writeRecordFile(const QString &FileName, const Recording &recording, QString *why = nullptr);

enum class RecordReadError {
    None,
    Unreadable,    // missing, unreadable or not a regular file
    BadCount,      // the count is not a whole number
    BadSample,     // an SP or PV item is not a number
    EndsEarly,     // fewer samples than the count announces
    TooMany,       // more samples than the report buffer holds
    TooManyValues, // a sample line holds more than SP and PV
    BadTrailer,    // a trailer line whose value cannot be what its key says
};

// Why a file was refused, in enough detail to tell the technician; and what a file that was
// read holds beyond its samples.
struct RecordReadResult {
    RecordReadError error = RecordReadError::None;
    bool hasCount = false;  // the file got as far as its count
    int32_t announced = 0;  // that count (when it fits the report)
    int32_t complete = 0;   // samples read in full before the failure
    QByteArray item;        // the item that failed: the count, the value or the trailer line
    QString why;            // Unreadable: the system's reason; BadTrailer: what is wrong
    int32_t values = 0;     // TooManyValues: how many values the sample's line holds
    int32_t line = 0;       // BadTrailer: the line of the file, from 1
    // Lines after the announced samples that are neither blank nor the trailer: not read.
    int32_t extraLines = 0;
    bool ok() const { return error == RecordReadError::None; }
};

// Reads a record file's text into `samples` (resized to the count) and its trailer into `info`.
// Items are separated by commas or line ends (CR LF, LF or CR); blanks around an item are
// ignored; values below 1 may omit the leading zero; a UTF-8 byte-order mark is skipped. The
// PV of each sample ends its line. `info` is set only when the whole file is read; a file with
// no trailer gives a RecordInfo with nothing known.
RecordReadError parseRecordFile(QByteArrayView text, std::vector<RecSample> &samples,
                                RecordReadResult *detail = nullptr, RecordInfo *info = nullptr);

// Reads a whole record file into `samples` and `info`, which are left alone on a failure.
RecordReadResult readRecordFile(const QString &FileName, std::vector<RecSample> &samples,
                                RecordInfo *info = nullptr);

// Reads FileName into `recording`: its samples, its trailer and its name. On any failure it
// stays exactly as it was, so a report window that is open keeps reading the file it shows.
RecordReadError readRecording(const QString &FileName, Recording &recording, RecordReadResult *detail = nullptr);

// One sentence, without the file name, saying why the report refuses a file.
QString recordReadReason(const RecordReadResult &r);
// The message for a refused file: the reason, then the file's name on a line of its own.
QString recordRefusedMessage(const RecordReadResult &r, const QString &FileName);
// One sentence about a file that was read but holds lines that were not; empty when there
// are none.
QString recordReadWarning(const RecordReadResult &r);
inline bool LoadRecording(const QString &FileName, Recording &recording, RecordReadResult *detail = nullptr)
{
    return readRecording(FileName, recording, detail) == RecordReadError::None;
}

} // namespace trellmar
