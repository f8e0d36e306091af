// Saves onto a real full file system: a small tmpfs mounted for each case. A save that does
// not fit leaves the old file byte for byte and says why; once there is room it succeeds.
#include "core/file_io.h"
#include "core/recording.h"
#include "params/parameter_file.h"
#include "report/record_file.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

using namespace trellmar;
using trellmar::test::readBytes;
using trellmar::test::writeBytes;

namespace {

// The filler is written one page at a time, and tmpfs counts its space in pages.
constexpr qint64 Page = 4096;

// The exact text the saves are expected to give as the reason for a system error.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A recording as the technician made it: 1350 samples and where they came from.
Recording recording(int samples)
{
    Recording m;
    for (int i = 0; i < samples; ++i)
        m.append(float((i % 1001) / 10.0), float(((i * 7) % 1001) / 10.0));
    m.info.model = QStringLiteral("XXXX-YYYY");
    m.info.serial = QStringLiteral("B001");
    m.info.origin = QStringLiteral("REC");
    return m;
}

} // namespace

// init mounts a fresh small tmpfs before each test function and cleanup removes it after, so no
// test sees what another left on the disk.
class TestFullDisk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void saveOnFullDiskKeepsOldFile_data();
    void saveOnFullDiskKeepsOldFile();
    void saveOnReadOnlyDiskKeepsOldFile();

private:
    // Fills the file system up, then frees `room` bytes of it again.
    void fill(qint64 room);

    // Owns the folder that holds the mount point; it is removed only after cleanup has unmounted.
    std::unique_ptr<QTemporaryDir> m_base;
    QString m_mount;
    QString m_filler;
};

void TestFullDisk::init()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root (the CI runs this suite as root)");
    m_base = std::make_unique<QTemporaryDir>();
    QVERIFY(m_base->isValid());
    m_mount = m_base->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(m_mount));
    // 24k is six pages of 4096 bytes, so a few writes fill the disk.
    if (::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, "size=24k,mode=0755") != 0)
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: %1").arg(systemReason(errno))));
    m_filler = QDir(m_mount).filePath(QStringLiteral("filler"));
}

void TestFullDisk::cleanup()
{
    if (!m_mount.isEmpty())
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    m_mount.clear();
    m_base.reset();
}

void TestFullDisk::fill(qint64 room)
{
    const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    const QByteArray page(Page, 'f');
    qint64 size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, page.constData(), size_t(page.size()));
        if (n < 0) {
            // Filling stops only at ENOSPC; any other error fails the test.
            QCOMPARE(errno, ENOSPC);
            break;
        }
        size += n;
    }
    // Shrinking the filler by room frees that many bytes, e.g. one page for the Page row; max
    // keeps the size from going below zero.
    QVERIFY(::ftruncate(fd, std::max<qint64>(0, size - room)) == 0);
    ::close(fd);
}

void TestFullDisk::saveOnFullDiskKeepsOldFile_data()
{
    QTest::addColumn<bool>("recordFile");
    QTest::addColumn<qint64>("room");
    QTest::newRow("record file, no room at all") << true << qint64(0);
    QTest::newRow("record file, room for a part of it") << true << Page;
    QTest::newRow("parameter file, no room at all") << false << qint64(0);
}

void TestFullDisk::saveOnFullDiskKeepsOldFile()
{
    QFETCH(bool, recordFile);
    QFETCH(qint64, room);
    const QString path = QDir(m_mount).filePath(QStringLiteral("saved.txt"));
    const auto old = recording(50);
    const auto newer = recording(1350);
    // 3000 bytes of parameters, more than a completely full disk can take.
    const QByteArray newParams = ParameterFileRecord(QByteArray(3000, 'p'));
    auto save = [&](const Recording &m, QString *why) {
        return recordFile ? writeRecordFile(path, m, why) : WriteParameterFile(path, newParams, why);
    };

    QString why;
    // The old file is saved before fill, while there is still room for it.
    QVERIFY2(recordFile ? writeRecordFile(path, old, &why) : WriteParameterFile(path, "\"{'ModelNo': 'old'}\"\r\n", &why),
             qPrintable(why));
    const QByteArray before = readBytes(path);
    QVERIFY(before.size() > 10);
    fill(room);

    QVERIFY(!save(newer, &why));
    QCOMPARE(why, systemReason(ENOSPC));
    QCOMPARE(readBytes(path), before);
    // Only the filler and the old file remain: the failed save left no temporary file taking
    // space.
    QCOMPARE(QDir(m_mount).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QStringLiteral("filler"), QStringLiteral("saved.txt")}));

    // Room again: the same save goes through in full.
    QVERIFY(QFile::remove(m_filler));
    QVERIFY2(save(newer, &why), qPrintable(why));
    if (recordFile) {
        std::vector<RecSample> samples;
        RecordInfo info;
        QVERIFY(readRecordFile(path, samples, &info).ok());
        QCOMPARE(samples.size(), size_t(1350));
        // Comparing the info shows the model, serial and origin were saved along with the 1350
        // samples.
        QCOMPARE(info, newer.info);
    } else {
        QCOMPARE(readBytes(path), newParams);
    }
}

void TestFullDisk::saveOnReadOnlyDiskKeepsOldFile()
{
    const QString path = QDir(m_mount).filePath(QStringLiteral("saved.txt"));
    const auto old = recording(50);
    QVERIFY(writeRecordFile(path, old));
    const QByteArray before = readBytes(path);
    const QByteArray mount = QFile::encodeName(m_mount);
    // MS_REMOUNT with MS_RDONLY makes the same tmpfs read-only while keeping the file already on
    // it.
    QCOMPARE(::mount("tmpfs", mount.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=24k"), 0);

    QString why;
    QVERIFY(!writeRecordFile(path, recording(1350), &why));
    QCOMPARE(why, systemReason(EROFS));
    QCOMPARE(readBytes(path), before);
    // Creating a new file on the read-only disk fails with the same reason.
    QVERIFY(!writeRecordFile(QDir(m_mount).filePath(QStringLiteral("new.txt")), recording(10), &why));
    QCOMPARE(why, systemReason(EROFS));
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "test_full_disk.moc"
