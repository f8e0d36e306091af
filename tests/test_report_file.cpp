// The record file: what SaveRecording writes, what LoadRecording takes and what it refuses.
#include "core/mod_main.h"
#include "report/record_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace trellmar;

using Samples = QList<QPair<float, float>>;
Q_DECLARE_METATYPE(RecordReadError)

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void fill(ModMain &m, const Samples &s)
{
    m.RecCount = int32_t(s.size());
    for (qsizetype i = 0; i < s.size(); ++i)
        m.RecBuffer[size_t(i)] = {s[i].first, s[i].second};
}

// A recording of `n` samples with tenths of a percent as the controller sends them.
void fillRamp(ModMain &m, int n)
{
    m.RecCount = n;
    for (int i = 0; i < n; ++i)
        m.RecBuffer[size_t(i)] = {float(double(i % 1001) / 10.0), float(double((i * 7) % 1001) / 10.0)};
}

// Lets writes past `bytes` fail with EFBIG instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

class TestReportFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesFileByteForByte_data();
    void writesFileByteForByte();
    void roundTripAtTheLimit();
    void saveToUnwritablePlaceFails_data();
    void saveToUnwritablePlaceFails();
    void failedSaveLeavesEarlierFile();

    void readsWhatItAccepts_data();
    void readsWhatItAccepts();
    void refusesAsAWhole_data();
    void refusesAsAWhole();
    void missingOrUnreadableFileIsRefused();
    void failedLoadKeepsTheLoadedReport();
    void shorterFileLeavesNothingOfTheLonger();
    void refusesOneSampleTooMany();

private:
    QTemporaryDir m_dir;
};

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
    auto m = std::make_unique<ModMain>();
    fill(*m, samples);
    const QString path = m_dir.filePath(QStringLiteral("rec.txt"));
    QVERIFY(SaveRecording(*m, path));
    QCOMPARE(readBytes(path), expected);
    // The text function and the file agree.
    QCOMPARE(recordFileText(m->RecBuffer.data(), m->RecCount), expected);
}

void TestReportFile::roundTripAtTheLimit()
{
    auto m = std::make_unique<ModMain>();
    fillRamp(*m, ModMain::RecCapacity);
    const QString path = m_dir.filePath(QStringLiteral("full.txt"));
    QVERIFY(SaveRecording(*m, path));
    const QByteArray text = readBytes(path);
    QVERIFY(text.startsWith("75001\r\n0,0\r\n0.1,0.7\r\n"));
    QCOMPARE(text.count("\r\n"), 75002);

    QVERIFY(LoadRecording(*m, path));
    QCOMPARE(m->ReportCount, ModMain::RecCapacity);
    for (int i = 0; i < ModMain::RecCapacity; ++i) {
        if (m->ReportBuffer[size_t(i)].SP != m->RecBuffer[size_t(i)].SP
            || m->ReportBuffer[size_t(i)].PV != m->RecBuffer[size_t(i)].PV)
            QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
    }
}

void TestReportFile::saveToUnwritablePlaceFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty name") << QString();
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/rec.txt");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TestReportFile::saveToUnwritablePlaceFails()
{
    QFETCH(QString, name);
    QDir(m_dir.path()).mkpath(QStringLiteral("folder"));
    auto m = std::make_unique<ModMain>();
    fill(*m, {{1.0f, 2.0f}});
    QVERIFY(!SaveRecording(*m, name.isEmpty() ? name : m_dir.filePath(name)));
}

void TestReportFile::failedSaveLeavesEarlierFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.txt"));
    const QByteArray good("1\r\n45.3,44.9\r\n");
    QVERIFY(writeBytes(path, good));

    auto m = std::make_unique<ModMain>();
    fillRamp(*m, ModMain::RecCapacity);
    {
        // The disk "fills up" after 4 KiB: the write fails half-way through.
        FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        QVERIFY(!SaveRecording(*m, path));
    }
    QCOMPARE(readBytes(path), good);
    // No temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("rec.txt")});
    // Once there is room again the same recording is written in full.
    QVERIFY(SaveRecording(*m, path));
    QVERIFY(readBytes(path).startsWith("75001\r\n"));
}

void TestReportFile::readsWhatItAccepts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Samples>("expected");

    QTest::newRow("as written") << QByteArray("3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n")
                                << Samples{{45.3f, 44.9f}, {45.3f, 45.0f}, {0.0f, 0.0f}};
    QTest::newRow("empty recording") << QByteArray("0\r\n") << Samples{};
    QTest::newRow("count alone, no line end") << QByteArray("0") << Samples{};
    QTest::newRow("no leading zero") << QByteArray("2\r\n.5,0.5\r\n.25,100.\r\n")
                                     << Samples{{0.5f, 0.5f}, {0.25f, 100.0f}};
    QTest::newRow("LF line ends") << QByteArray("2\n1,2\n3,4\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("CR line ends") << QByteArray("2\r1,2\r3,4\r") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("all on one line") << QByteArray("2,1,2,3,4") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("one item a line") << QByteArray("2\r\n1\r\n2\r\n3\r\n4\r\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("blanks around items") << QByteArray(" 2 \r\n 1 ,\t2\r\n3, 4 \r\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("blank lines between") << QByteArray("2\r\n\r\n1,2\r\n\r\n3,4") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("leading zeros in the count") << QByteArray("0002\r\n1,2\r\n3,4\r\n") << Samples{{1, 2}, {3, 4}};
    QTest::newRow("signed values") << QByteArray("1\r\n-.5,+105\r\n") << Samples{{-0.5f, 105.0f}};
    QTest::newRow("more lines than announced") << QByteArray("1\r\n1,2\r\n3,4\r\nnotes\r\n") << Samples{{1, 2}};
}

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
}

void TestReportFile::refusesAsAWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(RecordReadError, error);
    std::vector<RecSample> samples;
    QCOMPARE(parseRecordFile(text, samples), error);

    // Through the file, a refusal leaves the report exactly as it was.
    auto m = std::make_unique<ModMain>();
    m->ReportCount = 1;
    m->ReportBuffer[0] = {12.5f, 7.5f};
    const QString path = m_dir.filePath(QStringLiteral("bad.txt"));
    QVERIFY(writeBytes(path, text));
    QVERIFY(!LoadRecording(*m, path));
    QCOMPARE(m->ReportCount, 1);
    QCOMPARE(m->ReportBuffer[0].SP, 12.5f);
    QCOMPARE(m->ReportBuffer[0].PV, 7.5f);
}

void TestReportFile::missingOrUnreadableFileIsRefused()
{
    auto m = std::make_unique<ModMain>();
    QCOMPARE(readRecording(*m, QString()), RecordReadError::Unreadable);
    QCOMPARE(readRecording(*m, m_dir.filePath(QStringLiteral("missing.txt"))), RecordReadError::Unreadable);
    QCOMPARE(readRecording(*m, m_dir.path()), RecordReadError::Unreadable);
    QCOMPARE(m->ReportCount, 0);
}

void TestReportFile::failedLoadKeepsTheLoadedReport()
{
    auto m = std::make_unique<ModMain>();
    const QString good = m_dir.filePath(QStringLiteral("good.txt"));
    const QString bad = m_dir.filePath(QStringLiteral("bad-late.txt"));
    QVERIFY(writeBytes(good, "3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n"));
    // Fails on its last item, after it has read nearly everything.
    QVERIFY(writeBytes(bad, "5\r\n1,1\r\n2,2\r\n3,3\r\n4,4\r\n5,x\r\n"));
    QVERIFY(LoadRecording(*m, good));
    QVERIFY(!LoadRecording(*m, bad));
    QCOMPARE(m->ReportCount, 3);
    QCOMPARE(m->ReportBuffer[0].SP, 45.3f);
    QCOMPARE(m->ReportBuffer[1].PV, 45.0f);
    QCOMPARE(m->ReportBuffer[3].SP, 0.0f);
}

void TestReportFile::shorterFileLeavesNothingOfTheLonger()
{
    auto m = std::make_unique<ModMain>();
    const QString longer = m_dir.filePath(QStringLiteral("long.txt"));
    const QString shorter = m_dir.filePath(QStringLiteral("short.txt"));
    QVERIFY(writeBytes(longer, "3\r\n9,9\r\n9,9\r\n9,9\r\n"));
    QVERIFY(writeBytes(shorter, "1\r\n1,2\r\n"));
    QVERIFY(LoadRecording(*m, longer));
    QVERIFY(LoadRecording(*m, shorter));
    QCOMPARE(m->ReportCount, 1);
    QCOMPARE(m->ReportBuffer[1].SP, 0.0f);
    QCOMPARE(m->ReportBuffer[2].PV, 0.0f);
}

void TestReportFile::refusesOneSampleTooMany()
{
    auto m = std::make_unique<ModMain>();
    QByteArray text = recordFileText(m->RecBuffer.data(), ModMain::RecCapacity);
    text.replace(0, 5, "75002");
    text.append("1,1\r\n");
    const QString path = m_dir.filePath(QStringLiteral("75002.txt"));
    QVERIFY(writeBytes(path, text));
    QCOMPARE(readRecording(*m, path), RecordReadError::TooMany);
    QCOMPARE(m->ReportCount, 0);
}

QTEST_GUILESS_MAIN(TestReportFile)
#include "test_report_file.moc"
