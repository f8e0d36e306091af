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

bool writeFileAtomically(const QString &path, QByteArrayView bytes, QString *why)
{
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size()
        || !file.commit()) {
        if (why)
            *why = path.isEmpty() ? QStringLiteral("no file name") : file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

RecordReadError parseRecordFile(QByteArrayView text, std::vector<RecSample> &samples, RecordReadResult *detail)
{
    RecordReadResult local;
    RecordReadResult &r = detail ? *detail : local;
    r = RecordReadResult{};
    auto fail = [&r](RecordReadError e, QByteArrayView item = {}) {
        r.error = e;
        r.item = item.toByteArray();
        return e;
    };

    ItemReader reader(text);
    QByteArrayView item;
    int32_t count = 0;
    switch (reader.next(item)) {
    case ItemReader::Got::End:
        return fail(RecordReadError::EndsEarly);
    case ItemReader::Got::Empty:
        return fail(RecordReadError::BadCount);
    case ItemReader::Got::Item:
        if (const auto e = parseCount(item, count); e != RecordReadError::None) {
            r.hasCount = e == RecordReadError::TooMany;
            return fail(e, item);
        }
        break;
    }
    r.hasCount = true;
    r.announced = count;
    samples.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        for (float *v : {&samples[size_t(i)].SP, &samples[size_t(i)].PV}) {
            switch (reader.next(item)) {
            case ItemReader::Got::End:
                return fail(RecordReadError::EndsEarly);
            case ItemReader::Got::Empty:
                return fail(RecordReadError::BadSample);
            case ItemReader::Got::Item:
                if (!parseValue(item, *v))
                    return fail(RecordReadError::BadSample, item);
                break;
            }
        }
        r.complete = i + 1;
    }
    return RecordReadError::None;
}

RecordReadResult readRecordFile(const QString &FileName, std::vector<RecSample> &samples)
{
    RecordReadResult r;
    QFile file(FileName);
    if (FileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        r.error = RecordReadError::Unreadable;
        r.why = FileName.isEmpty() ? QStringLiteral("no file name") : file.errorString();
        return r;
    }
    // The largest recording makes about a megabyte; a file far beyond that is not a
    // record file, and reading it whole would only cost memory.
    constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    if (file.size() > MaxBytes) {
        r.error = RecordReadError::Unreadable;
        r.why = QStringLiteral("%1 bytes, far more than any recording makes").arg(file.size());
        return r;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        r.error = RecordReadError::Unreadable;
        r.why = file.errorString();
        return r;
    }
    file.close();

    std::vector<RecSample> read;
    if (parseRecordFile(text, read, &r) == RecordReadError::None)
        samples = std::move(read);
    return r;
}

RecordReadError readRecording(ModMain &m, const QString &FileName, RecordReadResult *detail)
{
    std::vector<RecSample> samples;
    const RecordReadResult r = readRecordFile(FileName, samples);
    if (detail)
        *detail = r;
    if (!r.ok())
        return r.error;
    // Commit only a complete file: an open report window never sees a half-read one.
    m.ReportBuffer.resize(ModMain::RecCapacity);
    std::copy(samples.begin(), samples.end(), m.ReportBuffer.begin());
    std::fill(m.ReportBuffer.begin() + qsizetype(samples.size()), m.ReportBuffer.end(), RecSample{});
    m.ReportCount = int32_t(samples.size());
    return RecordReadError::None;
}

namespace {

// An item as it can be shown in one line: printable, and not too long.
QString shownItem(const QByteArray &item)
{
    constexpr qsizetype Longest = 24;
    QString s;
    for (qsizetype i = 0; i < std::min(item.size(), Longest); ++i) {
        const auto c = uchar(item[i]);
        s += c >= 0x20 && c < 0x7f ? QChar(c) : QChar(u'?');
    }
    if (item.size() > Longest)
        s += QChar(0x2026);
    return s;
}

} // namespace

QString recordReadReason(const RecordReadResult &r)
{
    switch (r.error) {
    case RecordReadError::None:
        return QString();
    case RecordReadError::Unreadable:
        return QStringLiteral("The file could not be read (%1)").arg(r.why);
    case RecordReadError::BadCount:
        return QStringLiteral("The file does not start with a sample count (\"%1\")").arg(shownItem(r.item));
    case RecordReadError::BadSample:
        return QStringLiteral("Sample %1 of %2 is not a number (\"%3\")")
            .arg(r.complete + 1)
            .arg(r.announced)
            .arg(shownItem(r.item));
    case RecordReadError::EndsEarly:
        if (!r.hasCount)
            return QStringLiteral("The file is empty");
        return QStringLiteral("The file holds %1 of the %2 samples it announces").arg(r.complete).arg(r.announced);
    case RecordReadError::TooMany:
        return QStringLiteral("The file announces %1 samples; the report holds at most %2")
            .arg(shownItem(r.item))
            .arg(ModMain::RecCapacity);
    }
    return QString();
}

QString recordRefusedMessage(const RecordReadResult &r, const QString &FileName)
{
    return recordReadReason(r) + QStringLiteral(":\n") + FileName;
}

} // namespace trellmar
