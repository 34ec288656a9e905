#include "files/replacefile.h"

#include "files/errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

WriteCall writeCall = nullptr;
CloseCall closeCall = nullptr;

// Smaller files are written in one go by commit(): a thread would cost
// more than it saves.
constexpr qint64 backgroundFrom = qint64(4) << 20;
// Each write of the background thread: small enough to follow the bytes
// closely as they come.
constexpr qint64 writeStep = qint64(4) << 20;
// How much is written before its write-back is started. Replacing a file by
// renaming makes ext4 start the write-back of all of it at once, on the
// thread that renames (bench_conversion --steps; bench/README.md).
constexpr qint64 writeBackStep = qint64(16) << 20;

// The most characters a 32-bit number takes in base 36.
constexpr qsizetype randomPartLength = 7;

long systemWrite(int fd, const void *buffer, unsigned long count)
{
    return ::write(fd, buffer, count);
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
    return path.mid(path.lastIndexOf('/') + 1);
}

struct Written
{
    qint64 end;
    int error;
};

// Writes [from, end) of `data`; stops at the first failure.
Written writeRange(int fd, const char *data, qint64 from, qint64 end)
{
    const WriteCall write = writeCall ? writeCall : systemWrite;
    while (from < end) {
        const long done = write(fd, data + from, static_cast<unsigned long>(end - from));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return {from, errno};
        }
        if (done == 0)
            return {from, ENOSPC};
        from += done;
    }
    return {from, 0};
}

} // namespace

void setWriteCallForTesting(WriteCall call)
{
    writeCall = call;
}

void setCloseCallForTesting(CloseCall call)
{
    closeCall = call;
}

FileReplacement::FileReplacement(const QByteArray &path, qint64 expectedSize)
    : m_path(path)
    , m_refusal(nameRefusal(path))
{
    if (!m_refusal.isEmpty())
        return;
    const QByteArray directory = directoryOf(path);
    // A hidden name of our own beside the target, within the longest name
    // the directory takes: the target's own name may already be that long,
    // so the part of it that ours repeats is cut short instead.
    const long longest = ::pathconf(directory.constData(), _PC_NAME_MAX);
    const qsizetype room = (longest > 0 ? qsizetype(longest) : 255) - 2 - randomPartLength;
    const QByteArray prefix =
        directory + '.' + baseNameOf(path).left(std::max<qsizetype>(room, 0)) + '.';
    // O_EXCL never reuses one.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_newName = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0666);
        if (m_fd < 0 && (errno != EEXIST || attempt > 100)) {
            m_error = errno;
            m_newName.clear();
            return;
        }
    }
    if (expectedSize >= backgroundFrom)
        m_thread = std::thread(&FileReplacement::writeInBackground, this);
}

FileReplacement::~FileReplacement()
{
    stopBackground();
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_newName.isEmpty())
        ::unlink(m_newName.constData());
}

void FileReplacement::extend(const char *data, qint64 end)
{
    const std::lock_guard lock(m_mutex);
    m_data = data;
    m_end = end;
    m_changed.notify_all();
}

void FileReplacement::drain()
{
    std::unique_lock lock(m_mutex);
    if (m_thread.joinable()) {
        m_changed.wait(lock, [this] { return m_error != 0 || (!m_busy && m_written >= m_end); });
        return;
    }
    if (m_error == 0 && m_written < m_end) {
        const Written written = writeRange(m_fd, m_data, m_written, m_end);
        m_written = written.end;
        m_error = written.error;
    }
}

void FileReplacement::commit()
{
    drain();
    stopBackground();
    if (!m_refusal.isEmpty())
        throw FileCreateError(QFile::decodeName(m_path), m_refusal);
    const auto fail = [this](int error) {
        throw FileCreateError(QFile::decodeName(m_path), systemReason(error));
    };
    if (m_error != 0)
        fail(m_error);
    const int closed = closeCall ? closeCall(m_fd) : ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        fail(errno);
    // The file replaced is freed with its last name or descriptor, which
    // for a large one is slow enough to show (bench_first_preview;
    // bench/README.md). Held across the rename, it is freed on a thread of
    // its own instead. O_PATH opens nothing, whatever stands at the name.
    const int replaced = ::open(m_path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (::rename(m_newName.constData(), m_path.constData()) != 0) {
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        fail(error);
    }
    m_committed = true;
    if (replaced >= 0) {
        struct stat st
        {};
        if (::fstat(replaced, &st) == 0 && st.st_size >= backgroundFrom)
            std::thread([replaced] { ::close(replaced); }).detach();
        else
            ::close(replaced);
    }
}

void FileReplacement::writeInBackground()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || (m_error == 0 && m_written < m_end); });
        if (m_stop)
            return;
        const char *const data = m_data;
        const qint64 from = m_written;
        const qint64 end = std::min(m_end, from + writeStep);
        m_busy = true;
        lock.unlock();
        const Written written = writeRange(m_fd, data, from, end);
        if (written.end - m_startedWriteBack >= writeBackStep) {
            // Only started here, not waited for: the pages go to disk while
            // the rest is produced.
            ::sync_file_range(m_fd, m_startedWriteBack, written.end - m_startedWriteBack,
                              SYNC_FILE_RANGE_WRITE);
            m_startedWriteBack = written.end;
        }
        lock.lock();
        m_busy = false;
        m_written = written.end;
        m_error = written.error;
        m_changed.notify_all();
    }
}

void FileReplacement::stopBackground()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    m_thread.join();
}

void replaceFile(const QByteArray &path, const QByteArray &data)
{
    FileReplacement replacement(path, data.size());
    replacement.extend(data.constData(), data.size());
    replacement.commit();
}
