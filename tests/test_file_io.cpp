// The one writer and the safe reader: every failure leaves the old file byte for byte and
// says why; odd files are refused at once instead of read without end or waited on.
#include "core/file_io.h"
#include "core/recording.h"
#include "params/parameter_file.h"
#include "report/record_file.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace trellmar;
using trellmar::test::readBytes;
using trellmar::test::writeBytes;

// Lets the fault's step and kind be stored in QTest data columns and read back with QFETCH;
// addColumn needs a registered metatype for these enum types.
Q_DECLARE_METATYPE(FileWriteFault::Step)
Q_DECLARE_METATYPE(FileWriteFault::Kind)

namespace {

// A node of the null device (1, 3) at `path`, in the test's own folder; false where only root
// may make one.
bool makeNullDevice(const QString &path)
{
    // mknod returns 0 only on success, and an unprivileged process is normally refused, so callers
    // turn false into a skip rather than a failure.
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

// The exact text a test expects as the reason for a system error, so a row can name an errno and
// compare strings with no knowledge of the message; strerror text follows the locale, hence
// fromLocal8Bit.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Everything in a folder, hidden files included: a temporary file left behind shows here.
QStringList everything(const QString &folder)
{
    // Sorting by name makes two listings of the same entries compare equal whatever order the
    // directory returns them in, and NoDotAndDotDot keeps . and .. out of every list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Several write calls' worth, so the n-th write can fail in the middle of the file.
QByteArray largeText()
{
    QByteArray b;
    // The loop stops as soon as the size reaches 3 * WriteChunk + 100, so the text ends at most
    // one short line past that mark; failureLeavesOldFile checks that this comes to four write
    // calls.
    for (int i = 0; b.size() < 3 * WriteChunk + 100; ++i)
        b += QByteArray::number(i) + ",line\r\n";
    return b;
}

mode_t modeOf(const QString &path)
{
    struct stat st{};
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file type;
    // mode_t(-1) after a failed stat never equals a real mode, so the comparison fails rather than
    // passing by accident.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

mode_t currentUmask()
{
    // umask cannot be read without being set, so a mask is set for a moment and the old one put
    // back at once; the value returned is the mask in force before and after.
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies rows to the slot
// of the same name, which then runs once per row.
class TestFileIo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesNewAndReplacesOld();
    void keepsPermissionBits();
    void writesThroughSymbolicLinks();
    void refusesWhatItCannotReplace_data();
    void refusesWhatItCannotReplace();
    void failureLeavesOldFile_data();
    void failureLeavesOldFile();
    void shortAndInterruptedWritesComplete_data();
    void shortAndInterruptedWritesComplete();
    void recordAndParameterSavesGiveTheReason();

    void readsRegularFiles();
    void refusesOddFilesAtOnce_data();
    void refusesOddFilesAtOnce();
    void readsNoMoreThanTheBound();
};

void TestFileIo::writesNewAndReplacesOld()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QString why;
    // The longer text goes first so that a shorter write that reused the old file in place without
    // truncating it would leave a visible tail after "second".
    QVERIFY(writeFileAtomically(path, "first, and longer than what follows", &why));
    QCOMPARE(readBytes(path), QByteArray("first, and longer than what follows"));
    // A new file gets 0666 less the umask, e.g. 0644 under umask 022.
    QCOMPARE(modeOf(path), mode_t(0666 & ~currentUmask()));
    QVERIFY(writeFileAtomically(path, "second", &why));
    QCOMPARE(readBytes(path), QByteArray("second"));
    const QByteArray large = largeText();
    QVERIFY(writeFileAtomically(path, large, &why));
    QCOMPARE(readBytes(path), large);
    // An empty content still replaces the file and leaves it with zero bytes.
    QVERIFY(writeFileAtomically(path, "", &why));
    QCOMPARE(readBytes(path), QByteArray());
    // After four replacements only the file itself is in the folder: no temporary file is left
    // behind.
    QCOMPARE(everything(dir.path()), QStringList{QStringLiteral("out.txt")});
}

void TestFileIo::keepsPermissionBits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeBytes(path, "old"));
    // 0640 is a mode the umask would not give a new file, so seeing it afterwards shows the writer
    // took the old file's mode.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QVERIFY(writeFileAtomically(path, "new", nullptr));
    QCOMPARE(modeOf(path), mode_t(0640));
    // A second, different mode shows the bits are read from the file at each write and not
    // remembered from the last one.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    QVERIFY(writeFileAtomically(path, "newer", nullptr));
    QCOMPARE(modeOf(path), mode_t(0604));
    QCOMPARE(readBytes(path), QByteArray("newer"));
}

void TestFileIo::writesThroughSymbolicLinks()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/data.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    const QString chain = dir.filePath(QStringLiteral("chain.txt"));
    QVERIFY(writeBytes(target, "old"));
    // A relative link, and a link to that link.
    QCOMPARE(::symlink("real/data.txt", QFile::encodeName(link).constData()), 0);
    QCOMPARE(::symlink("link.txt", QFile::encodeName(chain).constData()), 0);

    QString why;
    // QVERIFY2 prints the writer's reason if the write fails.
    QVERIFY2(writeFileAtomically(chain, "through two links", &why), qPrintable(why));
    // Both links are still links: the new content replaced the target they lead to, not the links
    // themselves.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(chain).isSymLink());
    QCOMPARE(readBytes(target), QByteArray("through two links"));
    // The temporary file was made beside the file, not beside the link.
    QCOMPARE(everything(dir.filePath(QStringLiteral("real"))), QStringList{QStringLiteral("data.txt")});

    // A link to a file not there yet makes that file.
    const QString dangling = dir.filePath(QStringLiteral("dangling.txt"));
    QCOMPARE(::symlink("real/new.txt", QFile::encodeName(dangling).constData()), 0);
    // With the link's target absent, the write creates real/new.txt and leaves the link in place.
    QVERIFY2(writeFileAtomically(dangling, "made", &why), qPrintable(why));
    QVERIFY(QFileInfo(dangling).isSymLink());
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("real/new.txt"))), QByteArray("made"));

    // A loop of links names no file.
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    QCOMPARE(::symlink("b", QFile::encodeName(a).constData()), 0);
    QCOMPARE(::symlink("a", QFile::encodeName(b).constData()), 0);
    QVERIFY(!writeFileAtomically(a, "x", &why));
    // Resolving two links that name each other ends in ELOOP, and the writer passes that system
    // reason on.
    QCOMPARE(why, systemReason(ELOOP));
}

void TestFileIo::refusesWhatItCannotReplace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    // An empty path is refused by the writer's own check with its own wording, not a system
    // message.
    QTest::newRow("no name") << QString() << QStringLiteral("no file name");
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/f.txt") << systemReason(ENOENT);
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("it is a folder");
    QTest::newRow("a pipe") << QStringLiteral("fifo") << QStringLiteral("it is not a regular file (a pipe)");
    QTest::newRow("a device") << QStringLiteral("null") << QStringLiteral("it is not a regular file (a device)");
    QTest::newRow("a link to a device") << QStringLiteral("null-link")
                                        << QStringLiteral("it is not a regular file (a device)");
    // "plain" is a regular file, so a path below it fails with ENOTDIR.
    QTest::newRow("a file in a file") << QStringLiteral("plain/f.txt") << systemReason(ENOTDIR);
}

void TestFileIo::refusesWhatItCannotReplace()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    // A device of the test's own, never the system's: a writer that replaced it would harm
    // nothing but this folder.
    const bool device = name.contains(QStringLiteral("null"));
    // Only the rows that need the device skip without root; every other row runs for any user.
    if (device && !makeNullDevice(dir.filePath(QStringLiteral("null"))))
        QSKIP("making a device node needs root");
    if (device)
        QCOMPARE(::symlink("null", QFile::encodeName(dir.filePath(QStringLiteral("null-link"))).constData()), 0);
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "p"));
    // A snapshot taken after every fixture is made, so the check below shows the failed write
    // added, removed or renamed nothing.
    const QStringList before = everything(dir.path());

    QString got;
    // An empty name is passed unchanged so that the writer sees no file name at all.
    QVERIFY(!writeFileAtomically(name.isEmpty() ? name : dir.filePath(name), "data", &got));
    QCOMPARE(got, why);
    QCOMPARE(everything(dir.path()), before);
    // The link must still be a link and the node still a character device: the writer replaced
    // neither with a regular file.
    if (device) {
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("null-link"))).isSymLink());
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(dir.filePath(QStringLiteral("null"))).constData(), &st), 0);
        QVERIFY(S_ISCHR(st.st_mode));
    }
}

void TestFileIo::failureLeavesOldFile_data()
{
    using Step = FileWriteFault::Step;
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("error");
    QTest::addColumn<FileWriteFault::Kind>("kind");
    QTest::addColumn<QString>("why");
    const auto fails = FileWriteFault::Kind::Fails;

    // Each row names the step to fail, which call of that step fails (counting from 1), the errno
    // it fails with and the reason the writer must give.
    QTest::newRow("first write: disk full") << Step::Write << 1 << ENOSPC << fails << systemReason(ENOSPC);
    QTest::newRow("third write: disk full") << Step::Write << 3 << ENOSPC << fails << systemReason(ENOSPC);
    // The fourth write is the last of the four calls that largeText needs.
    QTest::newRow("last write: quota") << Step::Write << 4 << EDQUOT << fails << systemReason(EDQUOT);
    QTest::newRow("write: I/O error") << Step::Write << 2 << EIO << fails << systemReason(EIO);
    QTest::newRow("create: read-only file system") << Step::Create << 1 << EROFS << fails << systemReason(EROFS);
    QTest::newRow("create: permission") << Step::Create << 1 << EACCES << fails << systemReason(EACCES);
    QTest::newRow("fsync: disk full") << Step::Sync << 1 << ENOSPC << fails << systemReason(ENOSPC);
    QTest::newRow("fsync: I/O error") << Step::Sync << 1 << EIO << fails << systemReason(EIO);
    QTest::newRow("close: I/O error") << Step::Close << 1 << EIO << fails << systemReason(EIO);
    QTest::newRow("rename: permission") << Step::Rename << 1 << EPERM << fails << systemReason(EPERM);
    QTest::newRow("rename: busy") << Step::Rename << 1 << EBUSY << fails << systemReason(EBUSY);
    // The second write reports success without writing, so one WriteChunk is missing: the reason
    // counts largeText().size() - WriteChunk bytes out of largeText().size().
    QTest::newRow("a write that claims what it did not write")
        << Step::Write << 2 << 0 << FileWriteFault::Kind::Lies
        << QStringLiteral("only %1 of %2 bytes reached the disk").arg(largeText().size() - WriteChunk).arg(largeText().size());
}

void TestFileIo::failureLeavesOldFile()
{
    QFETCH(FileWriteFault::Step, step);
    QFETCH(int, nth);
    QFETCH(int, error);
    QFETCH(FileWriteFault::Kind, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    // An old content that differs from largeText, so any trace of the new bytes in the file would
    // show.
    const QByteArray old("3\r\n45.3,44.9\r\n45.3,45\r\n0,0\r\n");
    QVERIFY(writeBytes(path, old));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QByteArray large = largeText();
    // The size lies between 3 * WriteChunk + 100 and one short line more, so integer division
    // gives 3 and the last partial chunk makes four calls.
    QCOMPARE(large.size() / WriteChunk + 1, 4); // four write calls

    QString got;
    {
        // The fault lasts only for this block, so the retry below runs with no fault; struck()
        // equal to 1 shows the row's nth call was reached and failed exactly once.
        ScopedFileWriteFault fault({step, nth, error, kind});
        QVERIFY(!writeFileAtomically(path, large, &got));
        QCOMPARE(fault.struck(), 1);
    }
    QCOMPARE(got, why);
    QCOMPARE(readBytes(path), old);
    QCOMPARE(modeOf(path), mode_t(0640));
    // A failure at any step, rename included, leaves no temporary file beside the old one.
    QCOMPARE(everything(dir.path()), QStringList{QStringLiteral("old.txt")});

    // The fault gone, the same write succeeds.
    QVERIFY(writeFileAtomically(path, large, &got));
    QCOMPARE(readBytes(path), large);
}

void TestFileIo::shortAndInterruptedWritesComplete_data()
{
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("error");
    QTest::addColumn<FileWriteFault::Kind>("kind");
    // With error 0, WritesHalf makes one call write only part of its bytes; the save must send the
    // rest and succeed.
    QTest::newRow("first write half done") << 1 << 0 << FileWriteFault::Kind::WritesHalf;
    QTest::newRow("last write half done") << 4 << 0 << FileWriteFault::Kind::WritesHalf;
    // EINTR is not a failure of the save: the interrupted call must be made again.
    QTest::newRow("second write interrupted") << 2 << EINTR << FileWriteFault::Kind::Fails;
}

void TestFileIo::shortAndInterruptedWritesComplete()
{
    QFETCH(int, nth);
    QFETCH(int, error);
    QFETCH(FileWriteFault::Kind, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QVERIFY(writeBytes(path, "old"));
    const QByteArray large = largeText();
    QString why;
    ScopedFileWriteFault fault({FileWriteFault::Step::Write, nth, error, kind});
    QVERIFY2(writeFileAtomically(path, large, &why), qPrintable(why));
    QCOMPARE(fault.struck(), 1);
    QCOMPARE(readBytes(path), large);
}

void TestFileIo::recordAndParameterSavesGiveTheReason()
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("rec.txt"));
    const QString params = dir.filePath(QStringLiteral("params.txt"));
    const QByteArray oldRecord("1\r\n45.3,44.9\r\n");
    const QByteArray oldParams("\"{'ModelNo': 'old'}\"\r\n");
    QVERIFY(writeBytes(record, oldRecord));
    QVERIFY(writeBytes(params, oldParams));

    Recording m;
    // 20000 samples make the record file large enough for a second write call, which the fault
    // below makes fail.
    m.samples.resize(20000);
    QString why;
    {
        ScopedFileWriteFault fault({FileWriteFault::Step::Write, 2, ENOSPC});
        QVERIFY(!writeRecordFile(record, m, &why));
    }
    QCOMPARE(why, systemReason(ENOSPC));
    QCOMPARE(readBytes(record), oldRecord);
    // The caller that asks for no reason still learns of the failure.
    {
        ScopedFileWriteFault fault({FileWriteFault::Step::Sync, 1, EIO});
        // With no reason pointer the result is still false, and the old file stays.
        QVERIFY(!writeRecordFile(record, m));
    }
    QCOMPARE(readBytes(record), oldRecord);

    {
        ScopedFileWriteFault fault({FileWriteFault::Step::Create, 1, EROFS});
        QVERIFY(!WriteParameterFile(params, ParameterFileRecord("{'ModelNo': 'new'}"), &why));
    }
    QCOMPARE(why, systemReason(EROFS));
    QCOMPARE(readBytes(params), oldParams);
    // None of the three failed saves left a temporary file in the folder.
    QCOMPARE(everything(dir.path()), (QStringList{QStringLiteral("params.txt"), QStringLiteral("rec.txt")}));
}

void TestFileIo::readsRegularFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.txt"));
    const QByteArray large = largeText();
    QVERIFY(writeBytes(path, large));
    QByteArray got;
    QString why;
    // A bound equal to the file's size is accepted.
    QVERIFY2(readRegularFile(path, large.size(), &got, &why), qPrintable(why));
    QCOMPARE(got, large);

    // Through a link, and an empty file.
    const QString link = dir.filePath(QStringLiteral("link"));
    QCOMPARE(::symlink("r.txt", QFile::encodeName(link).constData()), 0);
    QVERIFY(readRegularFile(link, large.size(), &got, &why));
    QCOMPARE(got, large);
    const QString empty = dir.filePath(QStringLiteral("empty"));
    QVERIFY(writeBytes(empty, QByteArray()));
    // An empty file reads as zero bytes and succeeds under any bound.
    QVERIFY(readRegularFile(empty, 10, &got, &why));
    QCOMPARE(got, QByteArray());

    // A file the system reports with no size still reads in full.
    QVERIFY(readRegularFile(QStringLiteral("/proc/self/status"), 1 << 20, &got, &why));
    QVERIFY(got.contains("Pid:"));
}

void TestFileIo::refusesOddFilesAtOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << QStringLiteral("missing.txt") << systemReason(ENOENT);
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("it is a folder");
    QTest::newRow("a device") << QStringLiteral("null") << QStringLiteral("it is not a regular file (a device)");
    QTest::newRow("a link to a device") << QStringLiteral("null-link")
                                        << QStringLiteral("it is not a regular file (a device)");
    // Nobody writes to it: an open() that waited for a writer would wait for ever.
    QTest::newRow("a pipe with no writer") << QStringLiteral("fifo")
                                           << QStringLiteral("it is not a regular file (a pipe)");
    QTest::newRow("a socket") << QStringLiteral("socket") << QStringLiteral("it is not a regular file (a socket)");
}

// The same refusal through the reader itself, the record file and the parameter file.
void TestFileIo::refusesOddFilesAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    // The device and its link are made only for the rows that use them, so the other rows run
    // without root.
    if (name.contains(QStringLiteral("null"))) {
        if (!makeNullDevice(dir.filePath(QStringLiteral("null"))))
            QSKIP("making a device node needs root");
        QCOMPARE(::symlink("null", QFile::encodeName(dir.filePath(QStringLiteral("null-link"))).constData()), 0);
    }
    // The pipe and the socket are made for every row, so each row sees the same folder apart from
    // the device.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = QFile::encodeName(dir.filePath(QStringLiteral("socket")));
    // sun_path must hold the path and a terminating zero; addr was zero-filled, so the byte after
    // the copied path is that zero.
    QVERIFY(size_t(sockPath.size()) < sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    // Binding creates the socket file at that path, which the "socket" row then reads.
    QCOMPARE(::bind(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    const QString path = name.startsWith(u'/') ? name : dir.filePath(name);

    // The output is seeded so that the check below shows a refused read leaves it untouched.
    QByteArray bytes("untouched");
    QString got;
    QVERIFY(!readRegularFile(path, 1 << 20, &bytes, &got));
    QCOMPARE(got, why);
    QCOMPARE(bytes, QByteArray("untouched"));

    std::vector<RecSample> samples(2);
    // The record reader gives the same reason and leaves the caller's two samples as they were.
    const RecordReadResult r = readRecordFile(path, samples);
    QCOMPARE(r.error, RecordReadError::Unreadable);
    QCOMPARE(r.why, why);
    QCOMPARE(recordReadReason(r), QStringLiteral("The file could not be read (%1)").arg(why));
    QCOMPARE(samples.size(), size_t(2));
    Recording m;
    m.samples.resize(1);
    // LoadRecording also refuses, and the recording keeps its one sample.
    QVERIFY(!LoadRecording(path, m));
    QCOMPARE(m.count(), 1);

    got.clear();
    // The parameter reader gives the same reason as the other two readers.
    QVERIFY(!ReadParameterFile(path, &bytes, &got));
    QCOMPARE(got, why);
    ::close(sock);
}

void TestFileIo::readsNoMoreThanTheBound()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big"));
    QVERIFY(writeBytes(path, QByteArray(101, 'x')));
    QByteArray got;
    QString why;
    // The bound is inclusive: 101 bytes read with a bound of 101 and are refused with 100.
    QVERIFY(readRegularFile(path, 101, &got, &why));
    QCOMPARE(got.size(), 101);
    QVERIFY(!readRegularFile(path, 100, &got, &why));
    QCOMPARE(why, QStringLiteral("it is 101 bytes long; a valid file holds at most 100"));

    // A parameter file one byte over its limit is refused with the reason.
    QVERIFY(writeBytes(path, QByteArray(MaxParameterFileBytes + 1, ' ')));
    QVERIFY(!ReadParameterFile(path, &got, &why));
    QCOMPARE(why, QStringLiteral("it is %1 bytes long; a valid file holds at most %2")
                      .arg(MaxParameterFileBytes + 1)
                      .arg(MaxParameterFileBytes));
    // A parameter file of exactly MaxParameterFileBytes is accepted.
    QVERIFY(writeBytes(path, QByteArray(MaxParameterFileBytes, ' ')));
    QVERIFY(ReadParameterFile(path, &got, &why));
    QCOMPARE(got.size(), MaxParameterFileBytes);
}

// No window is needed, so a core application runs the tests; the .moc include below supplies the
// meta-object code for a Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestFileIo)
#include "test_file_io.moc"
