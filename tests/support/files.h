#pragma once
// A file's bytes in one call, for checking what the program wrote and planting what it reads.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace trellmar::test {

// "<unreadable>" when the file cannot be opened, so that it never equals real content.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace trellmar::test
