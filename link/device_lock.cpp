#include "link/device_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace trellmar {

QString DeviceLock::folder()
{
    const QString chosen = qEnvironmentVariable("TRELLMAR_LOCK_DIR");
    if (!chosen.isEmpty())
        return chosen;
    // Shared by every user, so that two users' programs see one another's locks.
    const QFileInfo runLock(QStringLiteral("/run/lock"));
    if (runLock.isDir() && runLock.isWritable())
        return runLock.filePath();
    return QDir::tempPath();
}

QString DeviceLock::deviceKey(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("c%1-%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    return QStringLiteral("i%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

std::unique_ptr<DeviceLock> DeviceLock::take(const QString &path, Refusal *refusal)
{
    Refusal r;
    const QString key = deviceKey(path);
    if (key.isEmpty()) {
        r.why = QString::fromLocal8Bit(std::strerror(ENOENT));
        if (refusal)
            *refusal = r;
        return nullptr;
    }
    const QByteArray file = QFile::encodeName(QDir(folder()).filePath(QStringLiteral("trellmar-%1.lock").arg(key)));
    // A holder removes the file as it lets go; a file locked after that removal is a file no
    // one else will ever look at again, so the lock is taken afresh on the one at the path.
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            r.why = QString::fromLocal8Bit(std::strerror(errno));
            if (refusal)
                *refusal = r;
            return nullptr;
        }
        // Any user's program may take it next, whatever this one's umask.
        ::fchmod(fd, 0666);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                char buf[32] = {};
                const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
                r.holder = n > 0 ? QByteArray(buf, int(n)).trimmed().toLongLong() : 0;
            } else {
                r.why = QString::fromLocal8Bit(std::strerror(error));
            }
            ::close(fd);
            if (refusal)
                *refusal = r;
            return nullptr;
        }
        struct stat held {}, named {};
        const bool same = ::fstat(fd, &held) == 0 && ::stat(file.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (!same) {
            ::close(fd);
            if (attempt < 16)
                continue;
            r.why = QStringLiteral("the lock file keeps changing");
            if (refusal)
                *refusal = r;
            return nullptr;
        }
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
            // The lock holds without the id; a second program then cannot say who has the port.
        }
        return std::unique_ptr<DeviceLock>(new DeviceLock(key, fd, file));
    }
}

DeviceLock::~DeviceLock()
{
    if (m_fd < 0)
        return;
    // Still held: no one can be between its open and its lock on this file. A program that
    // ends without this (a kill) leaves a file that holds no lock and is taken as it stands.
    ::unlink(m_file.constData());
    ::close(m_fd);
}

} // namespace trellmar
