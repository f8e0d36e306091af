#include "core/file_io.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellmar {

namespace {

struct FaultState {
    FileWriteFault fault;
    int calls = 0;
    int struck = 0;
};
FaultState *activeFault = nullptr;

// Whether the installed fault strikes this call of `step`.
bool strikes(FileWriteFault::Step step)
{
    if (!activeFault || activeFault->fault.step != step)
        return false;
    if (++activeFault->calls != activeFault->fault.nth)
        return false;
    ++activeFault->struck;
    return true;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file of this type is not one to read or replace; empty for a regular file.
QString notRegularReason(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is not a regular file (a device)");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is not a regular file (a pipe)");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is not a regular file (a socket)");
    return QStringLiteral("it is not a regular file");
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a path finally names, through any symbolic links; a link that names nothing yet
// gives the path the new file will have.
bool followLinks(QByteArray &path, int &error)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno == ENOENT)
                return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
        if (n < 0 || size_t(n) >= sizeof buf) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        QByteArray target(buf, n);
        if (!target.startsWith('/'))
            target = folderOf(path) + '/' + target;
        path = target;
    }
    error = ELOOP;
    return false;
}

// A new, empty temporary file beside `target`, hidden from a folder listing.
int createTemporary(const QByteArray &target, QByteArray &tempPath, mode_t mode, int &error)
{
    const QByteArray folder = folderOf(target);
    // Short enough that the name stays within the file system's limit.
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1).left(100);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36)
                   + ".tmp";
        if (strikes(FileWriteFault::Step::Create)) {
            error = activeFault->fault.error;
            return -1;
        }
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST && errno != EINTR) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

ssize_t writeOnce(int fd, const char *p, size_t len)
{
    if (!strikes(FileWriteFault::Step::Write))
        return ::write(fd, p, len);
    switch (activeFault->fault.kind) {
    case FileWriteFault::Kind::Fails:
        break;
    case FileWriteFault::Kind::WritesHalf:
        return ::write(fd, p, std::max<size_t>(len / 2, 1));
    case FileWriteFault::Kind::Lies:
        return ssize_t(len);
    }
    errno = activeFault->fault.error;
    return -1;
}

bool writeAll(int fd, QByteArrayView bytes, int &error)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = writeOnce(fd, p, size_t(std::min(left, WriteChunk)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            // A regular file that takes nothing and says no more has no room left.
            error = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

int syncFile(int fd)
{
    if (strikes(FileWriteFault::Step::Sync)) {
        errno = activeFault->fault.error;
        return -1;
    }
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r;
}

int closeFile(int fd)
{
    if (strikes(FileWriteFault::Step::Close)) {
        ::close(fd);
        errno = activeFault->fault.error;
        return -1;
    }
    // After EINTR Linux has released the descriptor; the fsync before has already made the
    // data safe, so it is no failure.
    const int r = ::close(fd);
    return r != 0 && errno == EINTR ? 0 : r;
}

int renameFile(const QByteArray &from, const QByteArray &to)
{
    if (strikes(FileWriteFault::Step::Rename)) {
        errno = activeFault->fault.error;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the data is safe in
// the file by now, so this is done as well as the system allows.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool writeFileAtomically(const QString &path, QByteArrayView bytes, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));

    QByteArray target = QFile::encodeName(path);
    int error = 0;
    if (!followLinks(target, error))
        return fail(systemReason(error));

    struct stat old{};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return fail(systemReason(errno));
    if (exists) {
        if (const QString r = notRegularReason(old.st_mode); !r.isEmpty())
            return fail(r);
        // The rename would replace a file the technician may not write; refuse as writing it would.
        if (::access(target.constData(), W_OK) != 0)
            return fail(systemReason(errno));
    }

    QByteArray temp;
    // A new file gets the usual permissions less the umask; an existing one keeps its own.
    const int fd = createTemporary(target, temp, exists ? 0600 : 0666, error);
    if (fd < 0)
        return fail(systemReason(error));

    QString reason;
    bool closed = false;
    auto step = [&]() -> bool {
        if (exists) {
            if (::fchmod(fd, old.st_mode & 07777) != 0) {
                reason = systemReason(errno);
                return false;
            }
            // Best effort: only the owner or root may hand a file to its earlier owner.
            struct stat now{};
            if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
                (void)!::fchown(fd, old.st_uid, old.st_gid);
        }
        if (!writeAll(fd, bytes, error)) {
            reason = systemReason(error);
            return false;
        }
        if (syncFile(fd) != 0) {
            reason = systemReason(errno);
            return false;
        }
        struct stat written{};
        if (::fstat(fd, &written) != 0) {
            reason = systemReason(errno);
            return false;
        }
        if (qint64(written.st_size) != qint64(bytes.size())) {
            reason = QStringLiteral("only %1 of %2 bytes reached the disk").arg(qint64(written.st_size)).arg(bytes.size());
            return false;
        }
        closed = true;
        if (closeFile(fd) != 0) {
            reason = systemReason(errno);
            return false;
        }
        if (renameFile(temp, target) != 0) {
            reason = systemReason(errno);
            return false;
        }
        return true;
    };
    if (!step()) {
        if (!closed)
            ::close(fd);
        ::unlink(temp.constData());
        return fail(reason);
    }
    syncFolder(folderOf(target));
    return true;
}

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    const QByteArray name = QFile::encodeName(path);

    // Looked at before it is opened: opening a device can have effects of its own (a serial
    // port raises its modem lines), and a socket cannot be opened at all.
    struct stat st{};
    if (::stat(name.constData(), &st) != 0)
        return fail(systemReason(errno));
    if (const QString r = notRegularReason(st.st_mode); !r.isEmpty())
        return fail(r);

    // O_NONBLOCK: should a pipe take the file's place after the look above, open() still
    // returns at once instead of waiting for a writer.
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(systemReason(errno));

    QString reason;
    QByteArray data;
    auto read = [&]() -> bool {
        if (::fstat(fd, &st) != 0) {
            reason = systemReason(errno);
            return false;
        }
        if (reason = notRegularReason(st.st_mode); !reason.isEmpty())
            return false;
        auto tooLarge = [&](qint64 size) {
            reason = QStringLiteral("it is %1 bytes long; a valid file holds at most %2").arg(size).arg(maxBytes);
            return false;
        };
        if (qint64(st.st_size) > maxBytes)
            return tooLarge(qint64(st.st_size));
        // One byte beyond the bound tells a file that grew past it since the look above.
        data.resize(qsizetype(std::min<qint64>(maxBytes, qint64(st.st_size)) + 1));
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                reason = systemReason(errno);
                return false;
            }
            if (n == 0)
                break;
            got += n;
            if (got == data.size() && got <= maxBytes)
                data.resize(std::min<qsizetype>(qsizetype(maxBytes) + 1, data.size() * 2));
        }
        if (got > maxBytes)
            return tooLarge(got);
        data.resize(got);
        return true;
    };
    const bool ok = read();
    ::close(fd);
    if (!ok)
        return fail(reason);
    if (bytes)
        *bytes = std::move(data);
    return true;
}

ScopedFileWriteFault::ScopedFileWriteFault(const FileWriteFault &fault)
{
    Q_ASSERT(!activeFault);
    activeFault = new FaultState{fault, 0, 0};
}

ScopedFileWriteFault::~ScopedFileWriteFault()
{
    delete activeFault;
    activeFault = nullptr;
}

int ScopedFileWriteFault::struck() const
{
    return activeFault ? activeFault->struck : 0;
}

} // namespace trellmar
