// The record file: what writeRecordFile writes, what LoadRecording takes and what it refuses,
// and the trailer that says where a recording came from.
#include "core/recording.h"
#include "report/record_file.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/resource.h>

using namespace trellmar;
using trellmar::test::readBytes;
using trellmar::test::writeBytes;

using Samples = QList<QPair<float, float>>;
// Registers both types with QMetaType so the data functions below can use them as QTest columns
// and QFETCH can read them back; Samples, a list of float pairs, needs no declaration here.
Q_DECLARE_METATYPE(RecordReadError)
Q_DECLARE_METATYPE(RecordInfo)

namespace {

// Replaces whatever m held with the given pairs in order, so a fixture can be filled twice without
// earlier samples surviving.
void fill(Recording &m, const Samples &s)
{
    m.samples.clear();
    for (qsizetype i = 0; i < s.size(); ++i)
        m.append(s[i].first, s[i].second);
}

// A recording of `n` samples with tenths of a percent as the controller sends them.
void fillRamp(Recording &m, int n)
{
    // SP counts up in tenths and PV steps by seven tenths, both wrapping after 100.0. For example,
    // i=0 gives 0,0, i=1 gives 0.1,0.7, and i=1001 gives 0,0 again, so every value has a short
    // decimal form that a round trip must keep exactly.
    m.samples.clear();
    for (int i = 0; i < n; ++i)
        m.append(float(double(i % 1001) / 10.0), float(double((i * 7) % 1001) / 10.0));
}

// What is recorded and what the report loaded, side by side.
struct RecAndReport {
    // The recording that is written out, or that provides samples for a file.
    Recording rec;
    // The recording that loads target, so a test can check that a refused load leaves it
    // unchanged.
    Recording report;
};

// Lets writes past `bytes` fail with EFBIG instead of killing the process.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the soft RLIMIT_FSIZE is lowered. A write past the limit then
    // returns EFBIG instead of taking the signal's default action, which ends the process. Only
    // the soft limit changes and the hard limit is kept. If setrlimit refuses, for example because
    // bytes is above the hard limit, m_ok stays false.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    // Puts the limit back first and the handler second, the reverse of the constructor. A write
    // after this scope therefore has its full room again and raises no ignored signal.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // Callers check this before they rely on a write failing.
    bool ok() const { return m_ok; }

private:
    // Both the soft and hard limits as they were, restored as a whole by the destructor.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// All test functions share one temporary folder and reuse file names such as rec.txt. Each test
// writes a file before it reads it, so nothing depends on what an earlier test left behind.
class TestReportFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each *_data function supplies rows to the slot of the same name, and QTest runs that slot
    // once per row.
    void writesFileByteForByte_data();
    void writesFileByteForByte();
    void roundTripAtTheLimit();
    void saveToUnwritablePlaceFails_data();
    void saveToUnwritablePlaceFails();
    void failedSaveLeavesEarlierFile();

    // Reading: what the parser accepts, what it refuses as a whole, and how a refusal leaves the
    // loaded report.
    void readsWhatItAccepts_data();
    void readsWhatItAccepts();
    void refusesAsAWhole_data();
    void refusesAsAWhole();
    void missingOrUnreadableFileIsRefused();
    void failedLoadKeepsTheLoadedReport();
    void shorterFileLeavesNothingOfTheLonger();
    void refusesOneSampleTooMany();

    // The trailer of key=value lines after the samples: how it is written and read, and how
    // strictly it is judged.
    void trailerWrittenByteForByte();
    void trailerLeavesOutWhatIsUnknown_data();
    void trailerLeavesOutWhatIsUnknown();
    void trailerReadsBackEqual_data();
    void trailerReadsBackEqual();
    void readerThatStopsAtTheCountSkipsTrailer();
    void fileWithoutTrailerReadsAsBefore();
    void trailerKeysAreLenient();
    void malformedTrailerValueIsRefused_data();
    void malformedTrailerValueIsRefused();
    void decimalCommasAreNamed_data();
    void decimalCommasAreNamed();
    void linesNotReadAreReported_data();
    void linesNotReadAreReported();
    void loadTakesInfoAndNameOnlyWithTheSamples();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

// Each sample is written as SP and PV, separated by a comma, on its own CR LF line after a count
// line. Values take their shortest form, so 45.0 is written as 45 and 100.0 as 100, and a negative
// zero is written as plain 0.
void TestReportFile::writesFileByteForByte_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("three samples") << Samples{{45.3f, 44.9f}, {45.3f, 45.0f}, {0.0f, 0.0f}}
                                   << QByteArray("3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n");
    QTest::newRow("empty recording") << Samples{} << QByteArray("0\r\n");
    QTest::newRow("below one, whole, halves")
        << Samples{{0.5f, 100.0f}, {37.5f, 0.1f}} << QByteArray("2\r\n0.5,100\r\n37.5,0.1\r\n");
    QTest::newRow("tenths from the wire") << Samples{{float(999 / 10.0), float(123 / 10.0)}}
                                          << QByteArray("1\r\n99.9,12.3\r\n");
    QTest::newRow("negative zero reads as zero") << Samples{{-0.0f, 1.0f}} << QByteArray("1\r\n0,1\r\n");
}

void TestReportFile::writesFileByteForByte()
{
    QFETCH(Samples, samples);
    QFETCH(QByteArray, expected);
    Recording m;
    fill(m, samples);
    // recordFileText alone gives the bare samples. writeRecordFile adds the marker and a period
    // line even for a default info, whose period is 0.1 s.
    QCOMPARE(recordFileText(m.data(), m.count()), expected);
    // A saved recording always says where it came from, after the same samples.
    const QString path = m_dir.filePath(QStringLiteral("rec.txt"));
    QVERIFY(writeRecordFile(path, m));
    QCOMPARE(readBytes(path), expected + "# trellmar record\r\nsample_period_s=0.1\r\n");
}

void TestReportFile::roundTripAtTheLimit()
{
    Recording m;
    // The count line reads 75001, so that is the capacity. CR LFs come from that many sample
    // lines, the count line, the marker line and the period line: 75002 + 2.
    fillRamp(m, Recording::Capacity);
    const QString path = m_dir.filePath(QStringLiteral("full.txt"));
    QVERIFY(writeRecordFile(path, m));
    const QByteArray text = readBytes(path);
    QVERIFY(text.startsWith("75001\r\n0,0\r\n0.1,0.7\r\n"));
    QCOMPARE(text.count("\r\n"), 75002 + 2);

    Recording read;
    // Exact float equality below shows that the written text gives back every value. The loader
    // also records the path it read.
    QVERIFY(LoadRecording(path, read));
    QCOMPARE(read.count(), Recording::Capacity);
    QCOMPARE(read.file, path);
    for (int i = 0; i < Recording::Capacity; ++i) {
        if (read.samples[size_t(i)].SP != m.samples[size_t(i)].SP || read.samples[size_t(i)].PV != m.samples[size_t(i)].PV)
            QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
    }
}

void TestReportFile::saveToUnwritablePlaceFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    // An empty name is refused with its own reason. A missing folder reports the system's ENOENT
    // text in the local 8-bit encoding. An existing folder in place of the file gets its own
    // reason.
    QTest::newRow("empty name") << QString() << QStringLiteral("no file name");
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/rec.txt")
                                    << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("it is a folder");
}

void TestReportFile::saveToUnwritablePlaceFails()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    // mkpath succeeds again when the folder already exists, so every row runs with the folder in
    // place.
    QDir(m_dir.path()).mkpath(QStringLiteral("folder"));
    Recording m;
    fill(m, {{1.0f, 2.0f}});
    QString got;
    // An empty name is passed on as it is. Joining it with the folder would give the folder's
    // path, which is the third row's case.
    QVERIFY(!writeRecordFile(name.isEmpty() ? name : m_dir.filePath(name), m, &got));
    QCOMPARE(got, why);
}

void TestReportFile::failedSaveLeavesEarlierFile()
{
    // A folder of its own, so the listing below sees only this test's files and not the shared
    // folder's.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.txt"));
    const QByteArray good("1\r\n45.3,44.9\r\n");
    QVERIFY(writeBytes(path, good));

    Recording m;
    // A full-capacity recording has tens of thousands of lines, far more than the 4 KiB allowed,
    // so the write breaks off part of the way through.
    fillRamp(m, Recording::Capacity);
    {
        // The disk "fills up" after 4 KiB: the write fails half-way through.
        FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
            QString why;
        QVERIFY(!writeRecordFile(path, m, &why));
        QCOMPARE(why, QString::fromLocal8Bit(std::strerror(EFBIG)));
    }
    // The earlier file is byte for byte as it was after the failed write.
    QCOMPARE(readBytes(path), good);
    // No temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("rec.txt")});
    // Once there is room again the same recording is written in full.
    QVERIFY(writeRecordFile(path, m));
    // The limit has left scope here, so the same write succeeds and starts with the full count.
    QVERIFY(readBytes(path).startsWith("75001\r\n"));
}

void TestReportFile::readsWhatItAccepts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Samples>("expected");

    // The reader is lenient about layout. Commas and any line end (CR LF, LF or CR) separate
    // items, and blank lines and blanks around items are skipped. A count may have leading zeros,
    // and one byte-order mark at the start is skipped. Lines after the announced samples are not
    // an error.
    QTest::newRow("as written") << QByteArray("3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n")
                                << Samples{{45.3f, 44.9f}, {45.3f, 45.0f}, {0.0f, 0.0f}};
    QTest::newRow("empty recording") << QByteArray("0\r\n") << Samples{};
    QTest::newRow("count alone, no line end") << QByteArray("0") << Samples{};
    QTest::newRow("no leading zero") << QByteArray("2\r\n.5,0.5\r\n.25,100.\r\n")
                                     << Samples{{0.5f, 0.5f}, {0.25f, 100.0f}};
    QTest::newRow("LF line ends") << QByteArray("2\n1,2\n3,4\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("CR line ends") << QByteArray("2\r1,2\r3,4\r") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("one item a line") << QByteArray("2\r\n1\r\n2\r\n3\r\n4\r\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("blanks around items") << QByteArray(" 2 \r\n 1 ,\t2\r\n3, 4 \r\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("blank lines between") << QByteArray("2\r\n\r\n1,2\r\n\r\n3,4") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("leading zeros in the count") << QByteArray("0002\r\n1,2\r\n3,4\r\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("signed values") << QByteArray("1\r\n-.5,+105\r\n") << Samples{{-0.5f, 105.0f}};
    QTest::newRow("more lines than announced") << QByteArray("1\r\n1,2\r\n3,4\r\nnotes\r\n") << Samples{{1, 2}};
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "2\r\n1,2\r\n3,4\r\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("byte-order mark, then a trailer")
        << QByteArray("\xEF\xBB\xBF" "1\r\n1,2\r\n# trellmar record\r\nmodel=M\r\n") << Samples{{1, 2}};
}

// parseRecordFile works on the bytes directly, with no file involved.
void TestReportFile::readsWhatItAccepts()
{
    QFETCH(QByteArray, text);
    QFETCH(Samples, expected);
    std::vector<RecSample> samples;
    QCOMPARE(parseRecordFile(text, samples), RecordReadError::None);
    QCOMPARE(qsizetype(samples.size()), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(samples[size_t(i)].SP, expected[i].first);
        QCOMPARE(samples[size_t(i)].PV, expected[i].second);
    }
}

// Each row maps to exactly one error. A count past 32 bits is TooMany, not BadCount. A sample line
// with more than two values is TooManyValues, and so is a count line with more than one. Only one
// byte-order mark is skipped, so a second one spoils the count. 1 followed by 50 zeros is beyond
// float range. The NUL row gives its length explicitly so the bytes after the embedded NUL are
// kept.
void TestReportFile::refusesAsAWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<RecordReadError>("error");

    QTest::newRow("empty file") << QByteArray() << RecordReadError::EndsEarly;
    QTest::newRow("only blank lines") << QByteArray("\r\n\r\n") << RecordReadError::EndsEarly;
    QTest::newRow("count not a number") << QByteArray("abc\r\n") << RecordReadError::BadCount;
    QTest::newRow("count negative") << QByteArray("-1\r\n") << RecordReadError::BadCount;
    QTest::newRow("count with a fraction") << QByteArray("2.5\r\n1,2\r\n3,4\r\n") << RecordReadError::BadCount;
    QTest::newRow("count with text after it") << QByteArray("2 samples\r\n") << RecordReadError::BadCount;
    QTest::newRow("count missing") << QByteArray(",1,2\r\n") << RecordReadError::BadCount;
    QTest::newRow("count past capacity") << QByteArray("75002\r\n") << RecordReadError::TooMany;
    QTest::newRow("count past 32 bits") << QByteArray("99999999999999999999\r\n") << RecordReadError::TooMany;
    QTest::newRow("ends after SP") << QByteArray("1\r\n45.3") << RecordReadError::EndsEarly;
    QTest::newRow("ends after a comma") << QByteArray("1\r\n45.3,") << RecordReadError::EndsEarly;
    QTest::newRow("a sample line short") << QByteArray("2\r\n1,2\r\n") << RecordReadError::EndsEarly;
    QTest::newRow("SP not a number") << QByteArray("1\r\nx,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("PV with text after it") << QByteArray("1\r\n45.3,44.9V\r\n") << RecordReadError::BadSample;
    QTest::newRow("empty item") << QByteArray("1\r\n45.3,,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("comma ends the line") << QByteArray("1\r\n45.3,\r\n44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("line starts with a comma") << QByteArray("1\r\n,45.3,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("blank inside a number") << QByteArray("1\r\n45 .3,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("exponent") << QByteArray("1\r\n1e2,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("two points") << QByteArray("1\r\n1.2.3,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("lone point") << QByteArray("1\r\n.,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("lone sign") << QByteArray("1\r\n-,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("nan") << QByteArray("1\r\nnan,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("hex") << QByteArray("1\r\n0x10,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("decimal comma") << QByteArray("1\r\n45;3,44.9\r\n") << RecordReadError::BadSample;
    QTest::newRow("beyond float range") << (QByteArray("1\r\n1") + QByteArray(50, '0') + ",1\r\n")
                                        << RecordReadError::BadSample;
    QTest::newRow("NUL byte") << QByteArray("1\r\n4\0005,1\r\n", 11) << RecordReadError::BadSample;
    QTest::newRow("decimal commas") << QByteArray("1\r\n30,30,5\r\n") << RecordReadError::TooManyValues;
    QTest::newRow("all on one line") << QByteArray("2,1,2,3,4") << RecordReadError::TooManyValues;
    QTest::newRow("a trailing comma") << QByteArray("1\r\n1,2,\r\n") << RecordReadError::TooManyValues;
    QTest::newRow("a byte-order mark twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "0\r\n")
                                             << RecordReadError::BadCount;
    QTest::newRow("a bad trailer value") << QByteArray("1\r\n1,2\r\n# trellmar record\r\nsensor_samples=1\r\n")
                                         << RecordReadError::BadTrailer;
}

// Every refused text is checked twice: by the parser, and through LoadRecording on a file.
void TestReportFile::refusesAsAWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(RecordReadError, error);
    std::vector<RecSample> samples;
    QCOMPARE(parseRecordFile(text, samples), error);

    // Through the file, a refusal leaves the report exactly as it was.
    RecAndReport m;
    // One known sample that any partial load would overwrite or append to.
    m.report.samples = {{12.5f, 7.5f}};
    const QString path = m_dir.filePath(QStringLiteral("bad.txt"));
    QVERIFY(writeBytes(path, text));
    QVERIFY(!LoadRecording(path, m.report));
    QCOMPARE(m.report.count(), 1);
    QCOMPARE(m.report.samples[0].SP, 12.5f);
    QCOMPARE(m.report.samples[0].PV, 7.5f);
}

// An empty path, a missing file and a folder all give Unreadable, and the report stays empty.
void TestReportFile::missingOrUnreadableFileIsRefused()
{
    RecAndReport m;
    QCOMPARE(readRecording(QString(), m.report), RecordReadError::Unreadable);
    QCOMPARE(readRecording(m_dir.filePath(QStringLiteral("missing.txt")), m.report), RecordReadError::Unreadable);
    QCOMPARE(readRecording(m_dir.path(), m.report), RecordReadError::Unreadable);
    QCOMPARE(m.report.count(), 0);
}

void TestReportFile::failedLoadKeepsTheLoadedReport()
{
    RecAndReport m;
    const QString good = m_dir.filePath(QStringLiteral("good.txt"));
    const QString bad = m_dir.filePath(QStringLiteral("bad-late.txt"));
    QVERIFY(writeBytes(good, "3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n"));
    // Fails on its last item, after it has read nearly everything.
    QVERIFY(writeBytes(bad, "5\r\n1,1\r\n2,2\r\n3,3\r\n4,4\r\n5,x\r\n"));
    // The report holds the good file's three samples before the failing load.
    QVERIFY(LoadRecording(good, m.report));
    QVERIFY(!LoadRecording(bad, m.report));
    // The four samples that were read correctly before the bad item do not reach the report.
    QCOMPARE(m.report.count(), 3);
    QCOMPARE(m.report.samples[0].SP, 45.3f);
    QCOMPARE(m.report.samples[1].PV, 45.0f);
    QCOMPARE(m.report.samples[2].SP, 0.0f);
}

void TestReportFile::shorterFileLeavesNothingOfTheLonger()
{
    RecAndReport m;
    const QString longer = m_dir.filePath(QStringLiteral("long.txt"));
    const QString shorter = m_dir.filePath(QStringLiteral("short.txt"));
    QVERIFY(writeBytes(longer, "3\r\n9,9\r\n9,9\r\n9,9\r\n"));
    QVERIFY(writeBytes(shorter, "1\r\n1,2\r\n"));
    QVERIFY(LoadRecording(longer, m.report));
    // Loading three samples and then one must leave the vector itself at size 1, not only the
    // count, with no stale tail.
    QVERIFY(LoadRecording(shorter, m.report));
    QCOMPARE(m.report.count(), 1);
    QCOMPARE(m.report.samples.size(), size_t(1));
    QCOMPARE(m.report.samples[0].SP, 1.0f);
}

void TestReportFile::refusesOneSampleTooMany()
{
    RecAndReport m;
    // Default samples, enough to fill the recording; only the count line and line total matter
    // here.
    m.rec.samples.resize(size_t(Recording::Capacity));
    QByteArray text = recordFileText(m.rec.data(), Recording::Capacity);
    // The count line's five digits become one past capacity, and one more sample follows. The file
    // therefore agrees with its own count and can only fail as TooMany, not as EndsEarly.
    text.replace(0, 5, "75002");
    text.append("1,1\r\n");
    const QString path = m_dir.filePath(QStringLiteral("75002.txt"));
    QVERIFY(writeBytes(path, text));
    QCOMPARE(readRecording(path, m.report), RecordReadError::TooMany);
    QCOMPARE(m.report.count(), 0);
}

namespace {

// The whole of a trailer that says everything, as the program writes it.
RecordInfo everythingKnown()
{
    // Covers every field, so the trailer written from it has every kind of line. An offset of 3600
    // s is written as +01:00, and sensor samples 12, 13 and 14 collapse into one run. Gap index
    // 1200 and sensor index 80 fit only because the recordings paired with it have 1300 samples.
    RecordInfo info;
    info.model = QStringLiteral("XXXX-YYYY");
    info.serial = QStringLiteral("B001");
    info.firmware = QStringLiteral("V123");
    info.start = QDateTime(QDate(2026, 12, 13), QTime(4, 5, 9, 300), Qt::OffsetFromUTC, 3600);
    info.samplePeriodSeconds = 0.1;
    info.origin = QStringLiteral("step test");
    info.settings = {{QStringLiteral("set_points"), QStringLiteral("25,75,25")}, {QStringLiteral("hold_s"), QStringLiteral("10")}};
    info.sensorSamples = {12, 13, 14, 80};
    info.gaps = {{340, 3.2}, {1200, 5}};
    return info;
}

// The order of the lines is fixed: model, serial, firmware, start, period, origin, the settings in
// their own order, sensor samples, and gaps.
const QByteArray EverythingKnownTrailer = "# trellmar record\r\n"
                                          "model=XXXX-YYYY\r\n"
                                          "serial=B001\r\n"
                                          "firmware=V123\r\n"
                                          "start=2026-12-13T04:05:09.300+01:00\r\n"
                                          "sample_period_s=0.1\r\n"
                                          "origin=step test\r\n"
                                          "set_points=25,75,25\r\n"
                                          "hold_s=10\r\n"
                                          "sensor_samples=12-14,80\r\n"
                                          "gaps=340:3.2,1200:5\r\n";

// The rule the report read files by before they had a trailer: the count, then SP and PV items
// separated by commas or line ends, up to the count; nothing after it is looked at.
bool oldParse(QByteArrayView text, std::vector<RecSample> &samples)
{
    // Items are collected until the number announced by the first item is reached. The loop runs
    // one index past the end with a made-up line end so that a last item without one is still
    // taken. A blank item is kept only when a comma ends it. In "2\r\n1,2\r\n3,4" the count 2 sets
    // needed to 5, and scanning stops after the item 4.
    QList<QByteArray> items;
    QByteArray item;
    qsizetype needed = -1;
    for (qsizetype i = 0; i <= text.size() && (needed < 0 || items.size() < needed); ++i) {
        const char c = i < text.size() ? text[i] : '\n';
        if (c == ',' || c == '\r' || c == '\n') {
            if (!item.trimmed().isEmpty() || c == ',')
                items.append(item.trimmed());
            item.clear();
            if (items.size() == 1 && needed < 0)
                needed = 1 + 2 * items[0].toLongLong();
        } else {
            item += c;
        }
    }
    if (needed < 0 || items.size() < needed)
        return false;
    // Samples are cleared only once enough items have been found, so a file that ends early leaves
    // them as they were.
    samples.clear();
    for (qsizetype i = 1; i + 1 < needed; i += 2) {
        bool okSp = false, okPv = false;
        samples.push_back({items[i].toFloat(&okSp), items[i + 1].toFloat(&okPv)});
        if (!okSp || !okPv)
            return false;
    }
    return true;
}

} // namespace

// The saved file and recordFileText with the same info must be identical: the bare samples
// followed by the expected trailer.
void TestReportFile::trailerWrittenByteForByte()
{
    RecAndReport m;
    fillRamp(m.rec, 1300);
    m.rec.info = everythingKnown();
    const QString path = m_dir.filePath(QStringLiteral("trailer.txt"));
    QString why;
    QVERIFY2(writeRecordFile(path, m.rec, &why), qPrintable(why));
    const QByteArray bare = recordFileText(m.rec.data(), m.rec.count());
    QCOMPARE(readBytes(path), bare + EverythingKnownTrailer);
    QCOMPARE(recordFileText(m.rec.data(), m.rec.count(), &m.rec.info), bare + EverythingKnownTrailer);
}

void TestReportFile::trailerLeavesOutWhatIsUnknown_data()
{
    QTest::addColumn<RecordInfo>("info");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("lines");

    // The default info has a 0.1 s period, so its trailer is the period line alone. With the
    // period set to 0, only the marker remains.
    QTest::newRow("nothing known") << RecordInfo{} << 5 << QByteArray("sample_period_s=0.1\r\n");
    RecordInfo i;
    i.samplePeriodSeconds = 0;
    QTest::newRow("no period either") << i << 5 << QByteArray();
    i = {};
    // A blank model is left out. Line ends inside the serial become spaces and trailing blanks are
    // trimmed, which gives "B  7". A setting is dropped when its value is empty, its key is a
    // known key, or its key holds "=". Blanks around a key are trimmed. An origin may hold "=".
    i.model = QStringLiteral("  ");
    i.serial = QStringLiteral("B\r\n7 ");
    i.origin = QStringLiteral("trellmar-cli record --port /dev/ttyUSB0 --seconds=60");
    i.settings = {{QStringLiteral("empty"), QString()}, {QStringLiteral("model"), QStringLiteral("shadow")},
                  {QStringLiteral("a=b"), QStringLiteral("c")}, {QStringLiteral(" seconds "), QStringLiteral("60")}};
    QTest::newRow("blank, broken and clashing values")
        << i << 5
        << QByteArray("serial=B  7\r\nsample_period_s=0.1\r\norigin=trellmar-cli record --port /dev/ttyUSB0 --seconds=60\r\n"
                      "seconds=60\r\n");
    i = {};
    // With 10 samples the valid indices are 0 to 9. Sorting, dropping duplicates and dropping -1
    // and 10 leaves 1, 2, 3, 4, 5, 7 and 9. Consecutive indices are written as a run, which gives
    // "1-5,7,9".
    i.sensorSamples = {7, 3, 1, 2, 2, -1, 5, 4, 9, 10};
    QTest::newRow("sensor samples: sorted, runs, outside left out")
        << i << 10 << QByteArray("sample_period_s=0.1\r\nsensor_samples=1-5,7,9\r\n");
    i = {};
    // The two gaps at index 2 are summed, 0.25 + 0.5 = 0.75. Negative and NaN seconds are dropped,
    // and so is index 11. Index 10, equal to the count, is kept, so a gap may sit after the last
    // sample.
    i.gaps = {{9, 1.5}, {2, 0.25}, {11, 1}, {2, 0.5}, {4, -1}, {5, std::nan("")}, {10, 2}};
    QTest::newRow("gaps: sorted, one a sample, outside left out")
        << i << 10 << QByteArray("sample_period_s=0.1\r\ngaps=2:0.75,9:1.5,10:2\r\n");
    i = {};
    i.start = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    // Milliseconds are always written with three digits, as .006 or .000. UTC is written as
    // +00:00, and an offset of -19800 s as -05:30.
    QTest::newRow("start in UTC") << i << 0 << QByteArray("start=2026-01-02T03:04:05.006+00:00\r\nsample_period_s=0.1\r\n");
    i.start = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -(5 * 3600 + 30 * 60));
    QTest::newRow("start west of UTC")
        << i << 0 << QByteArray("start=2026-01-02T03:04:05.000-05:30\r\nsample_period_s=0.1\r\n");
}

void TestReportFile::trailerLeavesOutWhatIsUnknown()
{
    QFETCH(RecordInfo, info);
    QFETCH(int, count);
    QFETCH(QByteArray, lines);
    // count default samples; only the trailer lines are under test.
    std::vector<RecSample> samples(static_cast<size_t>(count));
    const QByteArray bare = recordFileText(samples.data(), count);
    QCOMPARE(recordFileText(samples.data(), count, &info), bare + "# trellmar record\r\n" + lines);
}

// The local-time row sets the milliseconds to 123 so they must survive. It uses a model with
// non-ASCII text and "=", and puts a sensor sample at index 0 and a gap at index 5, equal to the
// count, so both ends of the valid ranges are read back.
void TestReportFile::trailerReadsBackEqual_data()
{
    QTest::addColumn<RecordInfo>("info");
    QTest::addColumn<int>("count");
    QTest::newRow("everything known") << everythingKnown() << 1300;
    RecordInfo i;
    QTest::newRow("nothing known") << i << 0;
    i.start = QDateTime::currentDateTime(); // this computer's zone, whatever it is
    i.start.setTime(QTime(i.start.time().hour(), i.start.time().minute(), i.start.time().second(), 123));
    i.samplePeriodSeconds = 0.05;
    i.origin = QStringLiteral("REC");
    i.model = QStringLiteral("Ünit ⚙ = 7");
    i.sensorSamples = {0, 2, 3, 4};
    i.gaps = {{0, 0.125}, {5, 3600.5}};
    QTest::newRow("local time, every sample at an edge") << i << 5;
}

void TestReportFile::trailerReadsBackEqual()
{
    QFETCH(RecordInfo, info);
    QFETCH(int, count);
    RecAndReport m;
    fillRamp(m.rec, count);
    m.rec.info = info;
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.txt"));
    QVERIFY(writeRecordFile(path, m.rec));
    std::vector<RecSample> samples;
    RecordInfo read;
    // readRecordFile reports its outcome in a result object instead of a bare error;
    // recordReadReason turns a failure into text.
    const RecordReadResult r = readRecordFile(path, samples, &read);
    QVERIFY2(r.ok(), qPrintable(recordReadReason(r)));
    // Lines in a valid trailer are not counted as unread.
    QCOMPARE(r.extraLines, 0);
    QCOMPARE(samples.size(), size_t(count));
    for (int k = 0; k < count; ++k)
        QCOMPARE(samples[size_t(k)].PV, m.rec.samples[size_t(k)].PV);
    // Start and settings are compared on their own before the whole struct, so a failure names the
    // field.
    QCOMPARE(read.start, info.start);
    QCOMPARE(read.settings, info.settings);
    QCOMPARE(read, info);
}

void TestReportFile::readerThatStopsAtTheCountSkipsTrailer()
{
    RecAndReport m;
    fillRamp(m.rec, 1300);
    m.rec.info = everythingKnown();
    const QByteArray withTrailer = recordFileText(m.rec.data(), m.rec.count(), &m.rec.info);
    const QByteArray bare = recordFileText(m.rec.data(), m.rec.count());
    QVERIFY(withTrailer.size() > bare.size());

    std::vector<RecSample> old, oldBare;
    // The old rule stops at the announced count, so the trailer after it cannot change what that
    // rule reads.
    QVERIFY(oldParse(withTrailer, old));
    QVERIFY(oldParse(bare, oldBare));
    QCOMPARE(old.size(), size_t(1300));
    QCOMPARE(old.size(), oldBare.size());
    for (size_t k = 0; k < old.size(); ++k) {
        QCOMPARE(old[k].SP, oldBare[k].SP);
        QCOMPARE(old[k].PV, m.rec.samples[k].PV);
    }
    // The rule itself is strict enough to fail: one sample short is no file.
    QVERIFY(!oldParse(bare.left(bare.size() - 6), old));
}

void TestReportFile::fileWithoutTrailerReadsAsBefore()
{
    RecAndReport m;
    // Info from an earlier load, which a bare file must replace.
    m.report.info = everythingKnown();
    const QString path = m_dir.filePath(QStringLiteral("bare.txt"));
    QVERIFY(writeBytes(path, "2\r\n45.3,44.9\r\n45.3,45\r\n"));
    RecordReadResult r;
    QVERIFY(LoadRecording(path, m.report, &r));
    QCOMPARE(m.report.count(), 2);
    QCOMPARE(m.report.samples[1].PV, 45.0f);
    // Nothing known, the loaded report's earlier info gone with its samples.
    QCOMPARE(m.report.info, RecordInfo{});
    QCOMPARE(r.extraLines, 0);
    // No unread lines means no warning text at all.
    QCOMPARE(recordReadWarning(r), QString());
}

void TestReportFile::trailerKeysAreLenient()
{
    // The marker may have blanks around it. Keys and values are trimmed, and blank lines before
    // and inside the trailer are skipped. Unknown keys go to settings.
    const QByteArray text = "2\n1,2\n3,4\n\n"
                            "  # trellmar record  \n"
                            "model = XXXX-YYYY \n"
                            "color=blue\n"            // a key a later version may write
                            "serial=\n"               // no value: unknown
                            "origin=a=b\n"            // the first "=" splits
                            "\n"
                            "sensor_samples= 0 - 1 \n"
                            "gaps=1:0.5 , 2:.5\n"
                            "model=ZZ\n";             // the last one counts
    std::vector<RecSample> samples;
    RecordInfo info;
    RecordReadResult r;
    QCOMPARE(parseRecordFile(text, samples, &r, &info), RecordReadError::None);
    QCOMPARE(r.extraLines, 0);
    QCOMPARE(info.model, QStringLiteral("ZZ"));
    QCOMPARE(info.serial, QString());
    QCOMPARE(info.origin, QStringLiteral("a=b"));
    QCOMPARE(info.settings, (QList<std::pair<QString, QString>>{{QStringLiteral("color"), QStringLiteral("blue")}}));
    QCOMPARE(info.sensorSamples, (std::vector<int32_t>{0, 1}));
    QCOMPARE(info.gaps, (std::vector<RecordGap>{{1, 0.5}, {2, 0.5}}));
    // Without a period line, the period keeps its default of 0.1.
    QCOMPARE(info.samplePeriodSeconds, 0.1);
}

void TestReportFile::malformedTrailerValueIsRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("why");
    // The reason text is fixed for each key, whatever is wrong with the value.
    const QString start = QStringLiteral("the start is not a date and time with its UTC offset");
    const QString period = QStringLiteral("the sample period is not a number of seconds above 0");
    const QString sensor = QStringLiteral("sensor samples are ascending sample indices of this recording");
    const QString gaps = QStringLiteral("gaps are ascending sample indices of this recording, each with \":\" and the "
                                        "seconds the link was down");
    QTest::newRow("start not a date") << QByteArray("start=yesterday") << start;
    QTest::newRow("start without its offset") << QByteArray("start=2026-12-13T04:05:09.300") << start;
    QTest::newRow("period 0") << QByteArray("sample_period_s=0") << period;
    QTest::newRow("period negative") << QByteArray("sample_period_s=-0.1") << period;
    QTest::newRow("period with a comma") << QByteArray("sample_period_s=0,1") << period;
    QTest::newRow("period with an exponent") << QByteArray("sample_period_s=1e-1") << period;
    // With three samples the valid sensor indices are 0 to 2, so 3 is past the end. A gap at 4 is
    // past the end too, while a gap may sit at 3.
    QTest::newRow("sensor sample past the end") << QByteArray("sensor_samples=3") << sensor;
    QTest::newRow("sensor samples descending") << QByteArray("sensor_samples=2,1") << sensor;
    QTest::newRow("sensor samples twice") << QByteArray("sensor_samples=0-1,1") << sensor;
    QTest::newRow("sensor range backwards") << QByteArray("sensor_samples=2-1") << sensor;
    QTest::newRow("sensor sample negative") << QByteArray("sensor_samples=-1") << sensor;
    QTest::newRow("sensor sample empty item") << QByteArray("sensor_samples=0,,2") << sensor;
    QTest::newRow("gap without seconds") << QByteArray("gaps=1") << gaps;
    QTest::newRow("gap seconds not a number") << QByteArray("gaps=1:x") << gaps;
    QTest::newRow("gap seconds negative") << QByteArray("gaps=1:-2") << gaps;
    QTest::newRow("gap past the end") << QByteArray("gaps=4:1") << gaps;
    QTest::newRow("gaps descending") << QByteArray("gaps=2:1,1:1") << gaps;
}

void TestReportFile::malformedTrailerValueIsRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, why);
    // Three samples; the bad line is line 7 of the file.
    const QByteArray text = "3\r\n1,1\r\n2,2\r\n3,3\r\n# trellmar record\r\nmodel=M\r\n" + line + "\r\norigin=REC\r\n";
    std::vector<RecSample> samples;
    RecordInfo info;
    info.model = QStringLiteral("before");
    RecordReadResult r;
    QCOMPARE(parseRecordFile(text, samples, &r, &info), RecordReadError::BadTrailer);
    QCOMPARE(r.line, 7);
    QCOMPARE(r.why, why);
    // The model line comes before the bad line, yet info keeps its old value. Info is taken only
    // from a trailer that is valid as a whole.
    QCOMPARE(info.model, QStringLiteral("before"));
    const QString reason = recordReadReason(r);
    // The reason names the line and quotes up to its first 40 characters.
    QVERIFY2(reason.startsWith(QStringLiteral("Line 7 (\"%1").arg(QString::fromLatin1(line.left(40)))), qPrintable(reason));
    QVERIFY(reason.endsWith(why));

    // The same line with LF or CR line ends is still line 7.
    QByteArray lf = text;
    // A CR LF counts as one line end, just as a lone LF or a lone CR does, so the line number
    // stays the same.
    lf.replace("\r\n", "\n");
    QCOMPARE(parseRecordFile(lf, samples, &r), RecordReadError::BadTrailer);
    QCOMPARE(r.line, 7);
    QByteArray cr = text;
    cr.replace("\r\n", "\r");
    QCOMPARE(parseRecordFile(cr, samples, &r), RecordReadError::BadTrailer);
    QCOMPARE(r.line, 7);
}

void TestReportFile::decimalCommasAreNamed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    // Samples are numbered from 1 in the message. The value count includes empty values, so "1,2,"
    // has 3.
    QTest::newRow("the issue's file") << QByteArray("4\r\n1,1\r\n2,2\r\n3,3\r\n30,30,5\r\n")
                                      << QStringLiteral("Sample 4 has 3 values; is the file written with decimal commas?");
    QTest::newRow("both values with commas") << QByteArray("2\r\n30,5,30,5\r\n31,5,31,5\r\n")
                                             << QStringLiteral("Sample 1 has 4 values; is the file written with decimal commas?");
    QTest::newRow("a trailing comma counts an empty value")
        << QByteArray("1\r\n1,2,\r\n") << QStringLiteral("Sample 1 has 3 values; is the file written with decimal commas?");
}

void TestReportFile::decimalCommasAreNamed()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    RecAndReport m;
    const QString path = m_dir.filePath(QStringLiteral("commas.txt"));
    QVERIFY(writeBytes(path, text));
    RecordReadResult r;
    QCOMPARE(readRecording(path, m.report, &r), RecordReadError::TooManyValues);
    QCOMPARE(recordReadReason(r), reason);
    // The message for a refused file is the reason, a colon and a line break, then the path.
    QCOMPARE(recordRefusedMessage(r, path), reason + QStringLiteral(":\n") + path);
    QCOMPARE(m.report.count(), 0);
}

void TestReportFile::linesNotReadAreReported_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("extra");
    QTest::addColumn<QString>("warning");

    // Each value of twelveMore's twelve extra lines is a well-formed sample, yet the lines are
    // counted as unread, not read.
    QByteArray ten = "10\r\n";
    for (int i = 0; i < 10; ++i)
        ten += "1,2\r\n";
    QByteArray twelveMore = ten;
    for (int i = 0; i < 12; ++i)
        twelveMore += "3,4\r\n";
    QTest::newRow("12 samples more than announced")
        << twelveMore << 12 << QStringLiteral("The file holds 12 more lines after its 10 announced samples; they were not read.");
    QTest::newRow("one line more") << QByteArray("1\r\n1,2\r\n3,4\r\n") << 1
                                   << QStringLiteral("The file holds 1 more line after its 1 announced sample; it was not read.");
    // Blank and whitespace-only lines are not counted, and neither are the lines of a valid
    // trailer.
    QTest::newRow("blank lines only") << QByteArray("1\r\n1,2\r\n\r\n \t\r\n\n\r") << 0 << QString();
    QTest::newRow("a trailer only") << QByteArray("1\r\n1,2\r\n# trellmar record\r\nmodel=M\r\n") << 0 << QString();
    // Four lines count: "notes" before the marker, a trailer line with no "=", one with an empty
    // key, and a second marker.
    QTest::newRow("before the trailer and in it")
        << QByteArray("1\r\n1,2\r\nnotes\r\n# trellmar record\r\nmodel=M\r\njust words\r\n=x\r\n# trellmar record\r\n") << 4
        << QStringLiteral("The file holds 4 more lines after its 1 announced sample; they were not read.");
    // A line that only resembles the marker starts no trailer, so it and the line after it count.
    QTest::newRow("a comment that looks like a marker") << QByteArray("0\r\n# trellmar records\r\nmodel=M\r\n") << 2
                                                        << QStringLiteral("The file holds 2 more lines after its 0 announced samples; they were not read.");
    // The second item on the count's line counts as one unread line. The wording changes with the
    // numbers: "1 more line ... it was" but "they were", and "1 announced sample" but "0 announced
    // samples".
    QTest::newRow("the count's line goes on") << QByteArray("0,5\r\n") << 1
                                              << QStringLiteral("The file holds 1 more line after its 0 announced samples; it was not read.");
}

void TestReportFile::linesNotReadAreReported()
{
    QFETCH(QByteArray, text);
    QFETCH(int, extra);
    QFETCH(QString, warning);
    RecAndReport m;
    const QString path = m_dir.filePath(QStringLiteral("extra.txt"));
    QVERIFY(writeBytes(path, text));
    RecordReadResult r;
    QVERIFY(LoadRecording(path, m.report, &r));
    QCOMPARE(r.extraLines, extra);
    QCOMPARE(recordReadWarning(r), warning);
}

void TestReportFile::loadTakesInfoAndNameOnlyWithTheSamples()
{
    RecAndReport m;
    fillRamp(m.rec, 1300);
    m.rec.info = everythingKnown();
    const QString good = m_dir.filePath(QStringLiteral("with-info.txt"));
    QVERIFY(writeRecordFile(good, m.rec));
    QVERIFY(LoadRecording(good, m.report));
    QCOMPARE(m.report.count(), 1300);
    QCOMPARE(m.report.info, everythingKnown());
    QCOMPARE(m.report.file, good);

    // A refused file changes none of the three.
    const QString bad = m_dir.filePath(QStringLiteral("bad-trailer.txt"));
    // The bad gaps value makes the whole trailer refused, so the model line before it is not
    // applied.
    QVERIFY(writeBytes(bad, "1\r\n1,2\r\n# trellmar record\r\nmodel=Other\r\ngaps=x\r\n"));
    QVERIFY(!LoadRecording(bad, m.report));
    // Samples, info and file name change together on a successful load, and none of them changes
    // on a refusal.
    QCOMPARE(m.report.count(), 1300);
    QCOMPARE(m.report.info, everythingKnown());
    QCOMPARE(m.report.file, good);
}

QTEST_GUILESS_MAIN(TestReportFile)
#include "test_report_file.moc"
