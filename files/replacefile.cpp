#include "files/replacefile.h"

#include "messages/errors.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

WriteCall writeCall = nullptr;
CloseCall closeCall = nullptr;
bool unnamedFiles = true;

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
// As the kernel follows them.
constexpr int mostLinksFollowed = 40;

// The names of new files to remove should the program be killed before
// they take their place: kept where a signal handler can read them.
constexpr int pendingSlots = 8;
char pendingNames[pendingSlots][PATH_MAX];
volatile std::sig_atomic_t pendingUsed[pendingSlots];
std::mutex pendingMutex;

extern "C" void removePendingAndDie(int signal)
{
    for (int slot = 0; slot < pendingSlots; ++slot) {
        if (pendingUsed[slot])
            ::unlink(pendingNames[slot]);
    }
    struct sigaction standard
    {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

// Only where nobody else handles them: a handler of the program's own, or
// an ignored signal, is left alone. Asked each time, as the program may
// have set or reset its own meanwhile.
void handleKillingSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current
        {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler
        {};
        handler.sa_handler = removePendingAndDie;
        sigemptyset(&handler.sa_mask);
        ::sigaction(signal, &handler, nullptr);
    }
}

// The slot that keeps `name`, or -1 when it cannot be kept.
int keepPending(const QByteArray &name)
{
    QByteArray absolute = name;
    if (!name.startsWith('/')) {
        char directory[PATH_MAX];
        if (!::getcwd(directory, sizeof directory))
            return -1;
        absolute = QByteArray(directory) + '/' + name;
    }
    if (absolute.size() >= PATH_MAX)
        return -1;
    handleKillingSignals();
    const std::lock_guard lock(pendingMutex);
    for (int slot = 0; slot < pendingSlots; ++slot) {
        if (!pendingUsed[slot]) {
            std::memcpy(pendingNames[slot], absolute.constData(), std::size_t(absolute.size()) + 1);
            pendingUsed[slot] = 1;
            return slot;
        }
    }
    return -1;
}

void forgetPending(int &slot)
{
    if (slot < 0)
        return;
    const std::lock_guard lock(pendingMutex);
    pendingUsed[slot] = 0;
    slot = -1;
}

long systemWrite(int fd, const void *buffer, unsigned long count)
{
    return ::write(fd, buffer, count);
}

// The directory part of `path`, with its slash, and the name after it.
QByteArray directoryOf(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

QByteArray baseNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray openableDirectory(const QByteArray &directory)
{
    return directory.isEmpty() ? QByteArrayLiteral(".") : directory;
}

QByteArray randomPart()
{
    return QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// A hidden name of our own beside `path` is this and a random part, within
// the longest name the directory takes: the target's own name may already
// be that long, so the part of it that ours repeats is cut short instead.
QByteArray hiddenNamePrefix(const QByteArray &path)
{
    const QByteArray directory = directoryOf(path);
    const long longest = ::pathconf(openableDirectory(directory).constData(), _PC_NAME_MAX);
    const qsizetype room = (longest > 0 ? qsizetype(longest) : NAME_MAX) - 2 - randomPartLength;
    return directory + '.' + baseNameOf(path).left(std::max<qsizetype>(room, 0)) + '.';
}

// Tries names of `prefix` and a random part until `make` makes a file of
// one, each kept for removal (in `slot`) from before it is tried; a name
// taken already is tried again, never reused. The name made, or empty,
// errno saying why, when `make` fails otherwise.
template <typename Make> QByteArray makeHiddenFile(const QByteArray &prefix, int &slot, Make make)
{
    for (int attempt = 0;; ++attempt) {
        const QByteArray name = prefix + randomPart();
        slot = keepPending(name);
        if (make(name))
            return name;
        const int error = errno;
        forgetPending(slot);
        if (error != EEXIST || attempt > 100) {
            errno = error;
            return {};
        }
    }
}

int closeFile(int fd)
{
    return closeCall ? closeCall(fd) : ::close(fd);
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

void setUnnamedFilesForTesting(bool allowed)
{
    unnamedFiles = allowed;
}

FileReplacement::FileReplacement(const QByteArray &path, qint64 expectedSize, Target target)
    : m_path(path)
    , m_target(target)
    , m_refusal(nameRefusal(path))
    , m_destination(path)
{
    if (!m_refusal.isEmpty())
        return;
    if (path.isEmpty()) {
        m_createError = ENOENT;
        return;
    }
    if (m_target == Target::AsNamed)
        findTarget();
    if (m_createError != 0 || m_direct)
        return;
    makeNewFile();
    if (m_fd >= 0 && expectedSize >= backgroundFrom)
        m_thread = std::thread(&FileReplacement::writeInBackground, this);
}

// Follows the name as a shell's ">" does: to what it names in the end.
void FileReplacement::findTarget()
{
    // Only a directory can be named with a slash at the end.
    if (m_path.endsWith('/')) {
        m_createError = EISDIR;
        return;
    }
    struct stat st
    {};
    if (::stat(m_path.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            // Replaced where it lies; a link to it stays a link.
            char *const real = ::realpath(m_path.constData(), nullptr);
            if (!real) {
                m_createError = errno;
                return;
            }
            m_destination = real;
            std::free(real);
            m_replacesRegular = true;
            m_replaced = st;
            return;
        }
        // A device, a pipe, /dev/stdout: written into, as ">" writes.
        m_fd = ::open(m_path.constData(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            m_createError = errno;
        m_direct = true;
        return;
    }
    if (errno != ENOENT) {
        m_createError = errno;
        return;
    }
    // A link that leads nowhere yet: the file is made where it leads.
    for (int followed = 0;; ++followed) {
        char link[PATH_MAX];
        const ssize_t length = ::readlink(m_destination.constData(), link, sizeof link - 1);
        if (length < 0)
            return; // no link: the name itself
        if (followed == mostLinksFollowed) {
            m_createError = ELOOP;
            return;
        }
        const QByteArray leadsTo(link, qsizetype(length));
        m_destination = leadsTo.startsWith('/') ? leadsTo : directoryOf(m_destination) + leadsTo;
    }
}

void FileReplacement::makeNewFile()
{
    if (unnamedFiles) {
        m_fd = ::open(openableDirectory(directoryOf(m_destination)).constData(),
                      O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_unnamed = true;
            return;
        }
        // Where the file system makes no unnamed files, a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            m_createError = errno;
            return;
        }
    }
    m_newName = makeHiddenFile(
        hiddenNamePrefix(m_destination), m_pendingSlot, [this](const QByteArray &name) {
            m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0666);
            return m_fd >= 0;
        });
    if (m_newName.isEmpty())
        m_createError = errno;
}

FileReplacement::~FileReplacement()
{
    stopBackground();
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_newName.isEmpty())
        ::unlink(m_newName.constData());
    forgetPending(m_pendingSlot);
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
    if (m_fd >= 0 && m_error == 0 && m_written < m_end) {
        const Written written = writeRange(m_fd, m_data, m_written, m_end);
        m_written = written.end;
        m_error = written.error;
    }
}

void FileReplacement::write(const char *data, qsizetype size)
{
    if (m_fd < 0 || m_error != 0)
        return;
    m_error = writeRange(m_fd, data, 0, size).error;
}

// The replaced file's owner, group and mode, as far as the user may set
// them: the group alone where the owner may not be given away.
void FileReplacement::keepOwnerAndMode()
{
    if (!m_replacesRegular)
        return;
    // What cannot be kept is left as a new file's.
    const bool owned = ::fchown(m_fd, m_replaced.st_uid, m_replaced.st_gid) == 0 ||
                       ::fchown(m_fd, uid_t(-1), m_replaced.st_gid) == 0;
    // After the owner: a change of owner clears set-user-ID bits.
    const bool moded = ::fchmod(m_fd, m_replaced.st_mode & 07777) == 0;
    Q_UNUSED(owned);
    Q_UNUSED(moded);
}

// Gives an unnamed new file a name of its own beside the target, kept for
// removal until it takes the target's place.
QByteArray FileReplacement::linkNewFile()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    return makeHiddenFile(
        hiddenNamePrefix(m_destination), m_pendingSlot, [this, &self](const QByteArray &name) {
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                return true;
            // Without /proc, the descriptor itself, which takes a
            // privilege.
            return errno == ENOENT &&
                   ::linkat(m_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0;
        });
}

void FileReplacement::commit()
{
    drain();
    stopBackground();
    if (!m_refusal.isEmpty())
        throw FileCreateError(shownName(m_path), m_refusal);
    if (m_createError != 0)
        throw FileCreateError(shownName(m_path), systemReason(m_createError));
    const auto failWrite = [this](int error) {
        throw FileWriteError(shownName(m_path), systemReason(error));
    };
    if (m_error != 0)
        failWrite(m_error);
    if (m_direct) {
        const int closed = closeFile(m_fd);
        m_fd = -1;
        m_committed = true;
        if (closed != 0)
            failWrite(errno);
        return;
    }
    keepOwnerAndMode();
    if (m_unnamed) {
        m_newName = linkNewFile();
        if (m_newName.isEmpty())
            throw FileCreateError(shownName(m_path), systemReason(errno));
    }
    const int closed = closeFile(m_fd);
    m_fd = -1;
    if (closed != 0)
        failWrite(errno);
    // The file replaced is freed with its last name or descriptor, which
    // for a large one is slow enough to show (bench_first_preview;
    // bench/README.md). Held across the rename, it is freed on a thread of
    // its own instead. O_PATH opens nothing, whatever stands at the name.
    const int replaced = ::open(m_destination.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (::rename(m_newName.constData(), m_destination.constData()) != 0) {
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        throw FileCreateError(shownName(m_path), systemReason(error));
    }
    m_committed = true;
    forgetPending(m_pendingSlot);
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

void replaceFile(const QByteArray &path, const QByteArray &data, FileReplacement::Target target)
{
    FileReplacement replacement(path, data.size(), target);
    replacement.extend(data.constData(), data.size());
    replacement.commit();
}
