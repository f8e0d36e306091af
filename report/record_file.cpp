/*
 * Writes and reads a recording's text file. The file holds a count line, that many "SP,PV" lines,
 * and an optional trailer of key=value lines after a marker line. recordFileText builds the file
 * from fixed-notation numbers and trailerText. parseRecordFile reads it back with ItemReader,
 * parseDecimal and readTrailerValue. It stops at the first fault, records it with the offending
 * item in a RecordReadResult, and counts any lines after the samples that it does not read.
 * readRecordFile and readRecording add file access and hand over their results only on success,
 * while recordReadReason and recordReadWarning turn a result into messages.
 */
#include "report/record_file.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace trellmar {

namespace {

// Shortest round-trip text in fixed notation: the reader takes no exponents.
template <typename T>
void appendFixed(QByteArray &out, T v)
{
    // Room for the longest fixed form of a double (a denormal has over 750 digits).
    char buf[1100];
    // Fixed format with no precision gives the shortest text that reads back to the same value of
    // T, so for a float 30.1f it writes "30.1".
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view s(buf, size_t(res.ptr - buf));
    // Negative zero would print as "-0". It is written as "0".
    if (s == "-0")
        s = "0";
    out.append(s.data(), qsizetype(s.size()));
}

// Only space and tab count as blanks, so any other control character stays part of an item.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

QByteArrayView trimmed(QByteArrayView s)
{
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    return s;
}

// Walks the items of a record file.
class ItemReader {
public:
    // The reader keeps raw pointers into `text`, which must outlive it.
    explicit ItemReader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    enum class Got { Item, Empty, End };

    // The next item without its surrounding blanks. An item that follows a comma must be on
    // the same line; otherwise blank lines before it are skipped.
    Got next(QByteArrayView &item)
    {
        // After a comma, only blanks are skipped, so "30,\n" yields Empty for the missing value
        // instead of taking it from the next line. An SP with no comma after it lets its PV come
        // from a later line.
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
        // The comma is consumed here, so the next call starts just after it.
        m_afterComma = m_p < m_end && *m_p == ',';
        if (m_afterComma)
            ++m_p;
        // An empty item still moves past its comma, and `item` is left unchanged.
        if (stop == start)
            return Got::Empty;
        item = QByteArrayView(start, stop - start);
        return Got::Item;
    }

    // Whether the last item was followed by a comma: more of its line is to come.
    bool afterComma() const { return m_afterComma; }

    // How many items (empty ones too) the rest of the line holds after a comma.
    int32_t itemsToLineEnd() const
    {
        // The count starts at 1 because the item after the comma counts even when it is empty, and
        // each further comma adds one. For "30,30,5", after PV "30" the rest "5" gives 1, so the
        // sample has 3 values.
        int32_t n = 1;
        for (const char *p = m_p; p < m_end && !isLineEnd(*p); ++p)
            n += *p == ',';
        return n;
    }

    // Points just past the last item's comma, or at the line end that stopped it.
    const char *position() const { return m_p; }

private:
    const char *m_p;
    const char *m_end;
    bool m_afterComma = false;
};

// A plain decimal number: optional sign, digits with an optional point and fraction, or a
// point and fraction alone (".5"). No exponent, no blanks inside.
template <typename T>
bool parseDecimal(QByteArrayView item, T &out)
{
    const char *p = item.data();
    const char *end = p + item.size();
    bool negative = false;
    // The sign is taken here because std::from_chars accepts '-' but not '+'. The scan admits "5."
    // and ".5" but refuses "." or a lone sign.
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
    T v = 0;
    // A value outside T's range makes from_chars fail, and the item is refused.
    const auto res = std::from_chars(digits, end, v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != end)
        return false;
    // "-0" gives negative zero.
    out = negative ? -v : v;
    return true;
}

// Digits only, at most `limit`.
bool parseIndex(QByteArrayView item, int32_t limit, int32_t &out)
{
    // Leading zeros are allowed. The value is compared after each digit, so it never overflows.
    // With a limit of -1, as for a recording of 0 samples, every index is refused.
    if (item.isEmpty())
        return false;
    qint64 n = 0;
    for (char c : item) {
        if (!isDigit(c))
            return false;
        n = n * 10 + (c - '0');
        if (n > limit)
            return false;
    }
    out = int32_t(n);
    return true;
}

// The count: digits only. Values past the buffer's capacity are reported as such.
RecordReadError parseCount(QByteArrayView item, int32_t &count)
{
    qint64 n = 0;
    for (char c : item) {
        if (!isDigit(c))
            return RecordReadError::BadCount;
        // Digits stop adding once the value passes Capacity, so any number of digits is checked
        // for digits alone without overflow, and the result is still above Capacity.
        if (n <= Recording::Capacity)
            n = n * 10 + (c - '0');
    }
    if (n > Recording::Capacity)
        return RecordReadError::TooMany;
    count = int32_t(n);
    return RecordReadError::None;
}

// ---- the trailer ----

// A value as one line holds it: line ends would start a new key, and the reader trims blanks.
QByteArray lineValue(const QString &s)
{
    // CR and LF become spaces and the result is trimmed, so the value stays on its line and reads
    // back as written.
    QByteArray v = s.toUtf8();
    v.replace('\r', ' ').replace('\n', ' ');
    return trimmed(v).toByteArray();
}

bool knownKey(QByteArrayView key)
{
    // The keys readTrailerValue handles itself. A setting with one of these names is not written,
    // so it cannot override the real value.
    static constexpr const char *Known[] = {"model",          "serial",         "firmware", "start",
                                            "sample_period_s", "origin",        "sensor_samples",
                                            "unread_samples", "gaps",           "simulated"};
    return std::any_of(std::begin(Known), std::end(Known), [key](const char *k) { return key == k; });
}

// ISO 8601 with milliseconds and the UTC offset as +HH:MM, whatever the time's own zone.
QByteArray startText(const QDateTime &start)
{
    // An empty result leaves the start out of the trailer, because `line` skips empty values.
    if (!start.isValid())
        return QByteArray();
    int offset = start.offsetFromUtc();
    // An offset that is not whole minutes cannot be written as +HH:MM, so the time is written in
    // UTC instead.
    if (offset % 60 != 0)
        offset = 0;
    const QDateTime t = start.toOffsetFromUtc(offset);
    // Years outside 1 to 9999 have no four-digit ISO form and are left out.
    if (t.date().year() < 1 || t.date().year() > 9999)
        return QByteArray();
    const int minutes = std::abs(offset) / 60;
    // The offset is written from its minutes. For example, -5400 s is 90 minutes and gives
    // "-01:30".
    return (t.date().toString(Qt::ISODate) + u'T' + t.time().toString(Qt::ISODateWithMs)
            + (offset < 0 ? u'-' : u'+') + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0')))
        .toLatin1();
}

// Indices are sorted and deduplicated, those outside 0 to count-1 are dropped, and runs are
// joined. For example, {5,3,4,9,12} with count 10 gives "3-5,9". The output is strictly ascending,
// as the reader requires.
QByteArray sensorSamplesText(std::vector<int32_t> indices, int32_t count)
{
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    QByteArray out;
    for (size_t i = 0; i < indices.size();) {
        if (indices[i] < 0 || indices[i] >= count) {
            ++i;
            continue;
        }
        size_t j = i;
        // A run stops before count, so an index at or past count starts its own pass and is
        // dropped.
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1 && indices[j + 1] < count)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(indices[i]);
        if (j > i)
            out += '-' + QByteArray::number(indices[j]);
        i = j + 1;
    }
    return out;
}

QByteArray gapsText(std::vector<RecordGap> gaps, int32_t count)
{
    // The stable sort keeps equal `before` values in their given order. `before` may equal count,
    // which marks a gap after the last sample.
    std::stable_sort(gaps.begin(), gaps.end(), [](const RecordGap &a, const RecordGap &b) { return a.before < b.before; });
    QByteArray out;
    for (size_t i = 0; i < gaps.size(); ++i) {
        const RecordGap &g = gaps[i];
        if (g.before < 0 || g.before > count || !std::isfinite(g.seconds) || g.seconds < 0)
            continue;
        // Two outages before one sample are one gap to the reader.
        double seconds = g.seconds;
        // Only the valid seconds of the merged gaps are added.
        while (i + 1 < gaps.size() && gaps[i + 1].before == g.before) {
            ++i;
            if (std::isfinite(gaps[i].seconds) && gaps[i].seconds >= 0)
                seconds += gaps[i].seconds;
        }
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(g.before);
        out += ':';
        appendFixed(out, seconds);
    }
    return out;
}

QByteArray trailerText(const RecordInfo &info, int32_t count)
{
    // Lines end in CRLF. An empty value writes no line, matching the reader, which skips empty
    // values.
    QByteArray out = QByteArray(RecordTrailerMarker) + "\r\n";
    auto line = [&out](const QByteArray &key, const QByteArray &value) {
        if (value.isEmpty())
            return;
        out += key;
        out += '=';
        out += value;
        out += "\r\n";
    };
    line("model", lineValue(info.model));
    line("serial", lineValue(info.serial));
    line("firmware", lineValue(info.firmware));
    line("start", startText(info.start));
    if (std::isfinite(info.samplePeriodSeconds) && info.samplePeriodSeconds > 0) {
        QByteArray period;
        appendFixed(period, info.samplePeriodSeconds);
        line("sample_period_s", period);
    }
    line("origin", lineValue(info.origin));
    // Settings are written after origin and before the index lists, each key run through
    // lineValue.
    for (const auto &[key, value] : info.settings) {
        const QByteArray k = lineValue(key);
        // A key the reader would take for another, or could not split from its value.
        if (k.isEmpty() || k.contains('=') || knownKey(k))
            continue;
        line(k, lineValue(value));
    }
    line("sensor_samples", sensorSamplesText(info.sensorSamples, count));
    line("unread_samples", sensorSamplesText(info.unreadSamples, count));
    line("gaps", gapsText(info.gaps, count));
    if (info.simulated)
        line("simulated", "yes");
    return out;
}

// Text as the file holds it; QString::fromUtf8 would drop a byte-order mark at its start.
QString fromUtf8(QByteArrayView bytes)
{
    // Stateless makes each call independent of earlier input.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

// Reads one trailer value into `info`. Empty when it is read, else what is wrong with it.
QString readTrailerValue(QByteArrayView key, QByteArrayView value, int32_t count, RecordInfo &info)
{
    if (key == "model") {
        info.model = fromUtf8(value);
    } else if (key == "serial") {
        info.serial = fromUtf8(value);
    } else if (key == "firmware") {
        info.firmware = fromUtf8(value);
    } else if (key == "origin") {
        info.origin = fromUtf8(value);
    } else if (key == "start") {
        // A time given with "Z" or an explicit offset has a spec other than LocalTime, so only
        // those are kept.
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
        // Without its offset a time names no moment: it would be read in this computer's zone.
        if (!t.isValid() || t.timeSpec() == Qt::LocalTime)
            return QStringLiteral("the start is not a date and time with its UTC offset");
        info.start = t;
    } else if (key == "sample_period_s") {
        double v = 0;
        if (!parseDecimal(value, v) || !std::isfinite(v) || v <= 0)
            return QStringLiteral("the sample period is not a number of seconds above 0");
        info.samplePeriodSeconds = v;
    } else if (key == "simulated") {
        if (value != "yes" && value != "no")
            return QStringLiteral("simulated is yes or no");
        info.simulated = value == "yes";
    } else if (key == "sensor_samples" || key == "unread_samples") {
        const bool sensor = key == "sensor_samples";
        std::vector<int32_t> indices;
        const QString wrong = sensor ? QStringLiteral("sensor samples are ascending sample indices of this recording")
                                     : QStringLiteral("unread samples are ascending sample indices of this recording");
        // Parts are ranges such as "3-5" or single indices, each no greater than count-1. Across
        // parts they must be strictly ascending, so "3-5,5" is refused. Ranges are expanded into
        // one index per sample.
        for (QByteArrayView part : QByteArray(value.toByteArray()).split(',')) {
            part = trimmed(part);
            const qsizetype dash = part.indexOf('-');
            int32_t first = 0, last = 0;
            // A part starting with '-' leaves nothing before the dash and is refused.
            if (!parseIndex(trimmed(dash < 0 ? part : part.first(dash)), count - 1, first))
                return wrong;
            last = first;
            if (dash >= 0 && (!parseIndex(trimmed(part.sliced(dash + 1)), count - 1, last) || last < first))
                return wrong;
            if (!indices.empty() && first <= indices.back())
                return wrong;
            for (int32_t i = first; i <= last; ++i)
                indices.push_back(i);
        }
        (sensor ? info.sensorSamples : info.unreadSamples) = std::move(indices);
    } else if (key == "gaps") {
        std::vector<RecordGap> gaps;
        const QString wrong = QStringLiteral("gaps are ascending sample indices of this recording, each with \":\" "
                                             "and the seconds the link was down");
        for (QByteArrayView part : QByteArray(value.toByteArray()).split(',')) {
            const qsizetype colon = part.indexOf(':');
            RecordGap g;
            // `before` may be as large as count, matching the writer. Each gap needs a colon and
            // non-negative finite seconds.
            if (colon < 0 || !parseIndex(trimmed(part.first(colon)), count, g.before)
                || !parseDecimal(trimmed(part.sliced(colon + 1)), g.seconds) || !std::isfinite(g.seconds)
                || g.seconds < 0)
                return wrong;
            // Strictly ascending order means two gaps before one sample are refused, while the
            // writer merges such gaps into one.
            if (!gaps.empty() && g.before <= gaps.back().before)
                return wrong;
            gaps.push_back(g);
        }
        info.gaps = std::move(gaps);
    } else {
        // A key of the origin's settings, or one a later version writes.
        info.settings.append({fromUtf8(key), fromUtf8(value)});
    }
    return QString();
}

// The line `p` lies on, counted from 1; CR LF, LF and CR each end a line.
int32_t lineNumberAt(const char *begin, const char *p)
{
    int32_t n = 1;
    for (const char *q = begin; q < p; ++q) {
        // A CR followed by LF counts only once, at the LF.
        if (*q == '\n' || (*q == '\r' && !(q + 1 < p && q[1] == '\n')))
            ++n;
    }
    return n;
}

} // namespace

QByteArray recordFileText(const RecSample *samples, int32_t count, const RecordInfo *info)
{
    // A negative count becomes 0 and one above Capacity becomes Capacity. `samples` must hold at
    // least the clamped count.
    count = std::clamp<int32_t>(count, 0, Recording::Capacity);
    QByteArray out;
    // Reserves an estimated size, roughly 14 bytes per sample line plus room for the trailer.
    out.reserve(16 + qsizetype(count) * 14 + (info ? 256 : 0));
    out.append(QByteArray::number(count));
    out.append("\r\n");
    for (int32_t i = 0; i < count; ++i) {
        appendFixed(out, samples[i].SP);
        out.append(',');
        appendFixed(out, samples[i].PV);
        out.append("\r\n");
    }
    if (info)
        out.append(trailerText(*info, count));
    return out;
}

bool writeRecordFile(const QString &FileName, const Recording &recording, QString *why)
{
    // The recording's info is always passed, so the written file always carries at least the
    // trailer marker.
    return writeFileAtomically(FileName, recordFileText(recording.data(), recording.count(), &recording.info), why);
}

RecordReadError parseRecordFile(QByteArrayView text, std::vector<RecSample> &samples, RecordReadResult *detail,
                                RecordInfo *info)
{
    RecordReadResult local;
    // The result is reset, so no field of an earlier read survives into this one.
    RecordReadResult &r = detail ? *detail : local;
    r = RecordReadResult{};
    auto fail = [&r](RecordReadError e, QByteArrayView item = {}) {
        r.error = e;
        r.item = item.toByteArray();
        return e;
    };

    // Some editors put a byte-order mark before the text.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);

    ItemReader reader(text);
    QByteArrayView item;
    int32_t count = 0;
    // End means nothing but blanks and line ends. Empty means the first line begins with a comma.
    switch (reader.next(item)) {
    case ItemReader::Got::End:
        return fail(RecordReadError::EndsEarly);
    case ItemReader::Got::Empty:
        return fail(RecordReadError::BadCount);
    case ItemReader::Got::Item:
        if (const auto e = parseCount(item, count); e != RecordReadError::None) {
            // A count too large is still a count, so hasCount is set for TooMany but not for
            // BadCount.
            r.hasCount = e == RecordReadError::TooMany;
            return fail(e, item);
        }
        break;
    }
    r.hasCount = true;
    r.announced = count;
    // The vector is sized before reading. On failure it holds a partial read, which readRecordFile
    // keeps from its caller.
    samples.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        for (float *v : {&samples[size_t(i)].SP, &samples[size_t(i)].PV}) {
            switch (reader.next(item)) {
            case ItemReader::Got::End:
                return fail(RecordReadError::EndsEarly);
            case ItemReader::Got::Empty:
                return fail(RecordReadError::BadSample);
            case ItemReader::Got::Item:
                if (!parseDecimal(item, *v))
                    return fail(RecordReadError::BadSample, item);
                break;
            }
        }
        // "30,30,5": a value written with a decimal comma would otherwise shift every sample after it.
        if (reader.afterComma()) {
            r.values = 2 + reader.itemsToLineEnd();
            return fail(RecordReadError::TooManyValues);
        }
        // complete counts only whole samples, and messages number a faulty sample as complete + 1.
        r.complete = i + 1;
    }

    // After the samples: blank lines, the trailer, and anything else counted as not read.
    RecordInfo read;
    const char *p = reader.position();
    const char *const end = text.data() + text.size();
    bool inTrailer = false;
    // With no samples, the count's line may go on after a comma: that rest is not read.
    bool restOfLine = reader.afterComma();
    while (p < end) {
        const char *lineStart = p;
        while (p < end && !isLineEnd(*p))
            ++p;
        const QByteArrayView line = trimmed(QByteArrayView(lineStart, p - lineStart));
        if (p < end)
            p += p[0] == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
        if (std::exchange(restOfLine, false)) {
            ++r.extraLines;
            continue;
        }
        if (line.isEmpty())
            continue;
        // Only the first marker line opens the trailer. Once inside it, every line is read as
        // key=value.
        if (!inTrailer && line == RecordTrailerMarker) {
            inTrailer = true;
            continue;
        }
        // Before the trailer every non-blank line counts as an extra line, and inside it so does a
        // line with no '=' or an empty key.
        const qsizetype eq = inTrailer ? line.indexOf('=') : -1;
        const QByteArrayView key = eq > 0 ? trimmed(line.first(eq)) : QByteArrayView();
        if (key.isEmpty()) {
            ++r.extraLines;
            continue;
        }
        const QByteArrayView value = trimmed(line.sliced(eq + 1));
        if (value.isEmpty())
            continue;
        // The first bad trailer value refuses the whole file, with the line it stands on.
        if (const QString wrong = readTrailerValue(key, value, count, read); !wrong.isEmpty()) {
            r.line = lineNumberAt(text.data(), lineStart);
            r.why = wrong;
            return fail(RecordReadError::BadTrailer, line);
        }
    }
    // `info` is written only when the whole file has been read.
    if (info)
        *info = std::move(read);
    return RecordReadError::None;
}

RecordReadResult readRecordFile(const QString &FileName, std::vector<RecSample> &samples, RecordInfo *info)
{
    RecordReadResult r;
    QByteArray text;
    // A file that cannot be read, or is larger than MaxRecordFileBytes, fails as Unreadable, with
    // the reason in r.why.
    if (!readRegularFile(FileName, MaxRecordFileBytes, &text, &r.why)) {
        r.error = RecordReadError::Unreadable;
        return r;
    }
    std::vector<RecSample> read;
    RecordInfo readInfo;
    // On any failure the caller's samples and info stay as they were.
    if (parseRecordFile(text, read, &r, &readInfo) == RecordReadError::None) {
        samples = std::move(read);
        if (info)
            *info = std::move(readInfo);
    }
    return r;
}

RecordReadError readRecording(const QString &FileName, Recording &recording, RecordReadResult *detail)
{
    Recording read;
    // Reads into a fresh Recording, so none of the target's old samples or info mix into the
    // result.
    const RecordReadResult r = readRecordFile(FileName, read.samples, &read.info);
    if (detail)
        *detail = r;
    if (!r.ok())
        return r.error;
    // Commit only a complete file: an open report window never sees a half-read one.
    read.file = FileName;
    recording = std::move(read);
    return RecordReadError::None;
}

namespace {

// An item as it can be shown in one line: printable, and not too long.
QString shownItem(const QByteArray &item, qsizetype longest = 24)
{
    QString s;
    for (qsizetype i = 0; i < std::min(item.size(), longest); ++i) {
        // Bytes outside printable ASCII show as '?', so one UTF-8 character shows as several
        // marks. Longer items are cut with an ellipsis.
        const auto c = uchar(item[i]);
        s += c >= 0x20 && c < 0x7f ? QChar(c) : QChar(u'?');
    }
    if (item.size() > longest)
        s += QChar(0x2026);
    return s;
}

QString samplesWord(int32_t n)
{
    return n == 1 ? QStringLiteral("sample") : QStringLiteral("samples");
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
        // complete is the number of whole samples read, so the faulty one is complete + 1, counted
        // from 1.
        return QStringLiteral("Sample %1 of %2 is not a number (\"%3\")")
            .arg(r.complete + 1)
            .arg(r.announced)
            .arg(shownItem(r.item));
    case RecordReadError::EndsEarly:
        // hasCount is false only when no count was read, which for EndsEarly means the file held
        // nothing but blanks.
        if (!r.hasCount)
            return QStringLiteral("The file is empty");
        return QStringLiteral("The file holds %1 of the %2 samples it announces").arg(r.complete).arg(r.announced);
    case RecordReadError::TooMany:
        // The count is shown as written, since it may not fit in a number.
        return QStringLiteral("The file announces %1 samples; the report holds at most %2")
            .arg(shownItem(r.item))
            .arg(Recording::Capacity);
    case RecordReadError::TooManyValues:
        return QStringLiteral("Sample %1 has %2 values; is the file written with decimal commas?")
            .arg(r.complete + 1)
            .arg(r.values);
    case RecordReadError::BadTrailer:
        return QStringLiteral("Line %1 (\"%2\") cannot be read: %3").arg(r.line).arg(shownItem(r.item, 48), r.why);
    }
    return QString();
}

QString recordRefusedMessage(const RecordReadResult &r, const QString &FileName)
{
    return recordReadReason(r) + QStringLiteral(":\n") + FileName;
}

QString recordReadWarning(const RecordReadResult &r)
{
    // Warns only on a successful read with extra lines, for example "The file holds 2 more lines
    // after its 100 announced samples; they were not read."
    if (!r.ok() || r.extraLines == 0)
        return QString();
    return QStringLiteral("The file holds %1 more %2 after its %3 announced %4; %5 not read.")
        .arg(r.extraLines)
        .arg(r.extraLines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
        .arg(r.announced)
        .arg(samplesWord(r.announced), r.extraLines == 1 ? QStringLiteral("it was") : QStringLiteral("they were"));
}

} // namespace trellmar
