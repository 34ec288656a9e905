/*
 * Writes the data to a new file beside the target and renames it over the target only once writing
 * and closing have succeeded. Until the rename the target keeps its old content; on failure
 * PendingFile removes the new file and the caller gets a FileCreateError.
 */
#include "replacefile.h"

#include "errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Null selects systemWrite(). replaceFile() reads this once per call, so a change counts from the
// next call.
WriteCall writeCall = nullptr;

long systemWrite(int fd, const void *buffer, unsigned long count)
{
    return ::write(fd, buffer, count);
}

// Takes the error by value, so errno is read before the calls made here can change it. The message
// names the target, not the temporary file.
[[noreturn]] void fail(const QByteArray &path, int error)
{
    throw FileCreateError(QFile::decodeName(path), systemReason(error));
}

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return path.left(slash + 1);
}

QByteArray baseNameOf(const QByteArray &path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

// Removes the new file unless it was renamed into place.
class PendingFile
{
public:
    explicit PendingFile(QByteArray name)
        : m_name(std::move(name))
    {}
    ~PendingFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    void setDescriptor(int fd) { m_fd = fd; }
    int descriptor() const { return m_fd; }
    int close()
    {
        const int result = ::close(m_fd);
        // Cleared even when close() failed, so that the destructor does not close the same number
        // again.
        m_fd = -1;
        return result;
    }
    const QByteArray &name() const { return m_name; }
    void release() { m_name.clear(); }

private:
    QByteArray m_name;
    int m_fd = -1;
};

} // namespace

void setWriteCallForTesting(WriteCall call)
{
    writeCall = call;
}

void replaceFile(const QByteArray &path, const QByteArray &data)
{
    // For "pics/a.png" the prefix is "pics/.a.png."; staying in the target's directory lets
    // rename() work within one file system.
    const QByteArray prefix = directoryOf(path) + '.' + baseNameOf(path) + '.';
    int fd = -1;
    QByteArray name;
    // A hidden name of our own beside the target; O_EXCL never reuses one.
    for (int attempt = 0; fd < 0; ++attempt) {
        name = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Only a name already taken is worth another try with a new random number, and not without
        // end; other errors are reported at once.
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            fail(path, errno);
    }
    // Takes charge only after open() succeeded, so it never unlinks a file that this call did not
    // create.
    PendingFile pending(name);
    pending.setDescriptor(fd);

    const WriteCall write = writeCall ? writeCall : systemWrite;
    const char *at = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        // write() may accept fewer bytes than asked, so the loop advances by what was done; an
        // interrupted call is repeated from the same place.
        const long done = write(fd, at, static_cast<unsigned long>(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        // No progress is reported as a full disk; going on would loop forever.
        if (done == 0)
            fail(path, ENOSPC);
        at += done;
        left -= done;
    }
    // Closed before the rename because close() can still report a failed write, and the target
    // must not be replaced then.
    if (pending.close() != 0)
        fail(path, errno);
    if (::rename(name.constData(), path.constData()) != 0)
        fail(path, errno);
    pending.release();
}
