// The record file reader: the text parser with its trailer, the writer over what it read, and
// the file loader over the same bytes.

#include "fuzz/fuzz_check.h"
#include "report/record_file.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace trellmar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<RecSample> samples;
    RecordReadResult detail;
    RecordInfo info;
    const RecordReadError parsed = parseRecordFile(text, samples, &detail, &info);
    FUZZ_CHECK(parsed != RecordReadError::Unreadable);
    FUZZ_CHECK(detail.error == parsed);
    if (parsed == RecordReadError::None) {
        FUZZ_CHECK(samples.size() <= size_t(Recording::Capacity));
        FUZZ_CHECK(detail.complete == detail.announced && size_t(detail.announced) == samples.size());
        FUZZ_CHECK(detail.extraLines >= 0);
        FUZZ_CHECK(recordReadWarning(detail).isEmpty() == (detail.extraLines == 0));
    } else if (parsed == RecordReadError::BadTrailer) {
        // Every sample was read; the line named lies after them.
        FUZZ_CHECK(detail.complete == detail.announced && detail.line > detail.announced);
        FUZZ_CHECK(!detail.why.isEmpty());
    } else if (detail.hasCount && parsed != RecordReadError::TooMany) {
        FUZZ_CHECK(detail.complete >= 0 && detail.complete < detail.announced);
    }
    if (parsed == RecordReadError::TooManyValues)
        FUZZ_CHECK(detail.values > 2);
    // What the technician is told: one line, there exactly when the file is refused.
    const QString reason = recordReadReason(detail);
    FUZZ_CHECK(reason.isEmpty() == (parsed == RecordReadError::None));
    FUZZ_CHECK(!reason.contains(u'\n') && !reason.contains(u'\r'));
    FUZZ_CHECK(!recordReadWarning(detail).contains(u'\n'));

    // What was read, written again, reads back the same: the trailer keeps what it was given.
    if (parsed == RecordReadError::None) {
        for (const int32_t i : info.sensorSamples)
            FUZZ_CHECK(i >= 0 && size_t(i) < samples.size());
        for (const RecordGap &g : info.gaps)
            FUZZ_CHECK(g.before >= 0 && size_t(g.before) <= samples.size() && g.seconds >= 0);
        const QByteArray again = recordFileText(samples.data(), int32_t(samples.size()), &info);
        std::vector<RecSample> samples2;
        RecordInfo info2;
        RecordReadResult detail2;
        FUZZ_CHECK(parseRecordFile(again, samples2, &detail2, &info2) == RecordReadError::None);
        FUZZ_CHECK(detail2.extraLines == 0);
        FUZZ_CHECK(samples2.size() == samples.size());
        // Compared by value: "-0" is written as "0".
        for (size_t i = 0; i < samples.size(); ++i)
            FUZZ_CHECK(samples2[i].SP == samples[i].SP && samples2[i].PV == samples[i].PV);
        FUZZ_CHECK(info2 == info);
    }

    // The loader must agree with the parser and commit only a complete file.
    static Recording m;
    static const QString path = QDir::temp().filePath(
        QStringLiteral("trellmar-fuzz-record-%1.txt").arg(qint64(::getpid())));
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size); // an empty input has no data pointer
    std::fclose(f);

    const int32_t countBefore = m.count();
    const RecordInfo infoBefore = m.info;
    const RecordReadError loaded = readRecording(path, m);
    FUZZ_CHECK(loaded == parsed);
    FUZZ_CHECK(m.count() >= 0 && m.count() <= Recording::Capacity);
    if (loaded == RecordReadError::None) {
        FUZZ_CHECK(m.count() == int32_t(samples.size()));
        FUZZ_CHECK(m.info == info && m.file == path);
        for (size_t i = 0; i < samples.size(); ++i) {
            // Compared bitwise: a NaN sample must come through as the same NaN.
            FUZZ_CHECK(std::memcmp(&m.samples[i], &samples[i], sizeof(RecSample)) == 0);
        }
    } else {
        FUZZ_CHECK(m.count() == countBefore);
        FUZZ_CHECK(m.info == infoBefore);
    }
    return 0;
}
