#pragma once
// One program per port: a lock on the device a port name reaches, whatever path reaches it (a
// symlink, /dev/serial/by-path/..., the device itself). It is an advisory lock on a small file
// named after the device's number, so the system drops it when the process ends, however it
// ends: no stale lock is ever left behind, and the holder removes the file as it lets go. The
// file holds the holder's process id, so a second program can say who has the port.

#include <QString>
#include <memory>

namespace trellmar {

class DeviceLock {
public:
    ~DeviceLock();
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // What a refused lock says: held by another process (its id, or 0 when it cannot be told),
    // or the lock could not be taken at all.
    struct Refusal {
        qint64 holder = 0;
        QString why; // empty when another process holds it
    };
    // Locks the device `path` reaches; null, with the refusal, when it cannot.
    static std::unique_ptr<DeviceLock> take(const QString &path, Refusal *refusal = nullptr);

    // The device's identity: "c188-0" for a character device (major, minor), else the file's
    // file-system and inode numbers. Empty when the path reaches nothing.
    static QString deviceKey(const QString &path);
    const QString &key() const { return m_key; }

    // Where the lock files are: $TRELLMAR_LOCK_DIR, else /run/lock, else the temporary folder.
    static QString folder();

private:
    DeviceLock(QString key, int fd, QByteArray file) : m_key(std::move(key)), m_fd(fd), m_file(std::move(file)) {}
    QString m_key;
    int m_fd = -1;
    QByteArray m_file;
};

} // namespace trellmar
