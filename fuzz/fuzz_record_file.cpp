// The record file reader: the text parser, and the file loader over the same bytes.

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
    const RecordReadError parsed = parseRecordFile(text, samples, &detail);
    FUZZ_CHECK(parsed != RecordReadError::Unreadable);
    FUZZ_CHECK(detail.error == parsed);
    if (parsed == RecordReadError::None) {
        FUZZ_CHECK(samples.size() <= size_t(ModMain::RecCapacity));
        FUZZ_CHECK(detail.complete == detail.announced && size_t(detail.announced) == samples.size());
    } else if (detail.hasCount && parsed != RecordReadError::TooMany) {
        FUZZ_CHECK(detail.complete >= 0 && detail.complete < detail.announced);
    }
    // What the technician is told: one line, there exactly when the file is refused.
    const QString reason = recordReadReason(detail);
    FUZZ_CHECK(reason.isEmpty() == (parsed == RecordReadError::None));
    FUZZ_CHECK(!reason.contains(u'\n') && !reason.contains(u'\r'));

    // The loader must agree with the parser and commit only a complete file.
    static ModMain m;
    static const QString path = QDir::temp().filePath(
        QStringLiteral("trellmar-fuzz-record-%1.txt").arg(qint64(::getpid())));
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size); // an empty input has no data pointer
    std::fclose(f);

    const int32_t countBefore = m.ReportCount;
    const RecordReadError loaded = readRecording(m, path);
    FUZZ_CHECK(loaded == parsed);
    FUZZ_CHECK(m.ReportCount >= 0 && m.ReportCount <= ModMain::RecCapacity);
    FUZZ_CHECK(m.ReportBuffer.size() == size_t(ModMain::RecCapacity));
    if (loaded == RecordReadError::None) {
        FUZZ_CHECK(m.ReportCount == int32_t(samples.size()));
        for (size_t i = 0; i < samples.size(); ++i) {
            // Compared bitwise: a NaN sample must come through as the same NaN.
            FUZZ_CHECK(std::memcmp(&m.ReportBuffer[i], &samples[i], sizeof(RecSample)) == 0);
        }
    } else {
        FUZZ_CHECK(m.ReportCount == countBefore);
    }
    return 0;
}
