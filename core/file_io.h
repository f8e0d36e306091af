#pragma once
// Every file the program writes goes through writeFileAtomically, and every file it reads
// through readRegularFile. The writer trusts nothing it has not checked: Qt 6.4's
// QSaveFile::commit() reports success over a short file on a full disk, so each step is
// done and checked here by hand.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cerrno>

namespace trellmar {

// Writes `bytes` to `path` through a temporary file in the same folder, then lets it take the
// target's place. Every write is checked (short writes and interruptions continued), the data
// is synced to the disk and its size on disk compared with `bytes` before the rename. An
// existing target keeps its permission bits; a symbolic link is written through to the file it
// names and stays a link. False on any failure, with the reason in `why` as the system words it
// ("No space left on device"); the target is then exactly as it was and no temporary file
// stays behind.
bool writeFileAtomically(const QString &path, QByteArrayView bytes, QString *why);

// Reads a whole file of at most `maxBytes`. Only a regular file is opened, and never in a way
// that can block: a folder, a device, a pipe or a socket is refused at once, as is a file
// larger than `maxBytes`. False, with the reason in `why` ("it is a folder", "No such file or
// directory"), when the file cannot be read.
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *why);

// Test seam: while one of these lives, the writer meets the fault it describes, as if the
// system had caused it. Only tests create one.
struct FileWriteFault {
    enum class Step {
        Create, // the temporary file cannot be created
        Write,  // the n-th write call (data goes out in pieces of WriteChunk bytes)
        Sync,   // the fsync of the data
        Close,  // the close of the temporary file
        Rename, // the rename over the target
    };
    enum class Kind {
        Fails,     // the call fails with `error`
        WritesHalf, // Write only: the call writes half its bytes and says so
        Lies,       // Write only: the call writes nothing and claims it wrote everything
    };
    Step step = Step::Write;
    int nth = 1;
    int error = ENOSPC;
    Kind kind = Kind::Fails;
};

// The most one write call is given; a larger file takes several.
inline constexpr qsizetype WriteChunk = 64 * 1024;

class ScopedFileWriteFault {
public:
    explicit ScopedFileWriteFault(const FileWriteFault &fault);
    ~ScopedFileWriteFault();
    ScopedFileWriteFault(const ScopedFileWriteFault &) = delete;
    ScopedFileWriteFault &operator=(const ScopedFileWriteFault &) = delete;
    // How often the fault struck.
    int struck() const;
};

} // namespace trellmar
