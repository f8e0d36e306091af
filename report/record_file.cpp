#include "report/record_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <charconv>

namespace trellmar {

namespace {

// Shortest round-trip text in fixed notation: the reader takes no exponents.
void appendFloat(QByteArray &out, float v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view s(buf, size_t(res.ptr - buf));
    if (s == "-0")
        s = "0";
    out.append(s.data(), qsizetype(s.size()));
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Walks the items of a record file.
class ItemReader {
public:
    explicit ItemReader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    enum class Got { Item, Empty, End };

    // The next item without its surrounding blanks. An item that follows a comma must be on
    // the same line; otherwise blank lines before it are skipped.
    Got next(QByteArrayView &item)
    {
        while (m_p < m_end && (isBlank(*m_p) || (!m_afterComma && isLineEnd(*m_p))))
            ++m_p;
        if (m_p == m_end)
            return Got::End;
        const char *start = m_p;
        while (m_p < m_end && *m_p != ',' && !isLineEnd(*m_p))
            ++m_p;
        const char *stop = m_p;
        while (stop > start && isBlank(stop[-1]))
            --stop;
        m_afterComma = m_p < m_end && *m_p == ',';
        if (m_afterComma)
            ++m_p;
        if (stop == start)
            return Got::Empty;
        item = QByteArrayView(start, stop - start);
        return Got::Item;
    }

private:
    const char *m_p;
    const char *m_end;
    bool m_afterComma = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number: optional sign, digits with an optional point and fraction, or a
// point and fraction alone (".5"). No exponent, no blanks inside.
bool parseValue(QByteArrayView item, float &out)
{
    const char *p = item.data();
    const char *end = p + item.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char *digits = p;
    qsizetype before = 0, after = 0;
    while (p < end && isDigit(*p)) {
        ++p;
        ++before;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            ++p;
            ++after;
        }
    }
    if (p != end || before + after == 0)
        return false;
    float v = 0;
    const auto res = std::from_chars(digits, end, v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != end)
        return false;
    out = negative ? -v : v;
    return true;
}

// The count: digits only. Values past the buffer's capacity are reported as such.
RecordReadError parseCount(QByteArrayView item, int32_t &count)
{
    qint64 n = 0;
    for (char c : item) {
        if (!isDigit(c))
            return RecordReadError::BadCount;
        if (n <= ModMain::RecCapacity)
            n = n * 10 + (c - '0');
    }
    if (n > ModMain::RecCapacity)
        return RecordReadError::TooMany;
    count = int32_t(n);
    return RecordReadError::None;
}

} // namespace

QByteArray recordFileText(const RecSample *samples, int32_t count)
{
    count = std::clamp<int32_t>(count, 0, ModMain::RecCapacity);
    QByteArray out;
    out.reserve(16 + qsizetype(count) * 14);
    out.append(QByteArray::number(count));
    out.append("\r\n");
    for (int32_t i = 0; i < count; ++i) {
        appendFloat(out, samples[i].SP);
        out.append(',');
        appendFloat(out, samples[i].PV);
        out.append("\r\n");
    }
    return out;
}

bool SaveRecording(const ModMain &m, const QString &FileName)
{
    if (FileName.isEmpty())
        return false;
    const int32_t count = std::clamp<int32_t>(m.RecCount, 0, int32_t(m.RecBuffer.size()));
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = recordFileText(m.RecBuffer.data(), count);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

RecordReadError parseRecordFile(QByteArrayView text, std::vector<RecSample> &samples)
{
    ItemReader reader(text);
    QByteArrayView item;
    int32_t count = 0;
    switch (reader.next(item)) {
    case ItemReader::Got::End:
        return RecordReadError::EndsEarly;
    case ItemReader::Got::Empty:
        return RecordReadError::BadCount;
    case ItemReader::Got::Item:
        if (const auto e = parseCount(item, count); e != RecordReadError::None)
            return e;
        break;
    }
    samples.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        for (float *v : {&samples[size_t(i)].SP, &samples[size_t(i)].PV}) {
            switch (reader.next(item)) {
            case ItemReader::Got::End:
                return RecordReadError::EndsEarly;
            case ItemReader::Got::Empty:
                return RecordReadError::BadSample;
            case ItemReader::Got::Item:
                if (!parseValue(item, *v))
                    return RecordReadError::BadSample;
                break;
            }
        }
    }
    return RecordReadError::None;
}

RecordReadError readRecording(ModMain &m, const QString &FileName)
{
    QFile file(FileName);
    if (FileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return RecordReadError::Unreadable;
    // The largest recording makes about a megabyte; a file far beyond that is not a
    // record file, and reading it whole would only cost memory.
    constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    if (file.size() > MaxBytes)
        return RecordReadError::Unreadable;
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return RecordReadError::Unreadable;
    file.close();

    std::vector<RecSample> samples;
    if (const auto e = parseRecordFile(text, samples); e != RecordReadError::None)
        return e;
    // Commit only a complete file: an open report window never sees a half-read one.
    m.ReportBuffer.resize(ModMain::RecCapacity);
    std::copy(samples.begin(), samples.end(), m.ReportBuffer.begin());
    std::fill(m.ReportBuffer.begin() + qsizetype(samples.size()), m.ReportBuffer.end(), RecSample{});
    m.ReportCount = int32_t(samples.size());
    return RecordReadError::None;
}

} // namespace trellmar
