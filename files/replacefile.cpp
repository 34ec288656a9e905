#include "files/replacefile.h"

#include "files/extendedattributes.h"
#include "messages/errors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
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

// Copies the first `size` bytes of `from` over those of `to`, in the
// kernel where both file systems allow it, else through the write call.
int copyBytes(int from, int to, qint64 size)
{
    loff_t in = 0;
    loff_t out = 0;
    while (!writeCall && in < size) {
        const ssize_t done = ::copy_file_range(from, &in, to, &out, std::size_t(size - in), 0);
        if (done > 0)
            continue;
        if (done == 0)
            return EIO; // the held bytes are gone
        if (errno == EINTR)
            continue;
        if (in > 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
            return errno;
        break;
    }
    if (in == size)
        return 0;
    QByteArray buffer(qsizetype(1) << 20, Qt::Uninitialized);
    if (::lseek(to, 0, SEEK_SET) != 0)
        return errno;
    for (qint64 at = 0; at < size;) {
        const ssize_t got = ::pread(from, buffer.data(),
                                    std::size_t(std::min<qint64>(buffer.size(), size - at)), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        const Written written = writeRange(to, buffer.constData(), 0, got);
        if (written.error != 0)
            return written.error;
        at += got;
    }
    return 0;
}

// Where a file that cannot take a new file beside it has its bytes held.
QByteArray temporaryFolder()
{
    return QFile::encodeName(QDir::tempPath()) + '/';
}

} // namespace

class FileReplacement::Private
{
public:
    explicit Private(const QByteArray &path);
    ~Private();

    void findTarget();
    void makeNewFile(const QByteArray &beside);
    QByteArray linkNewFile();
    bool carryIdentity();
    void writeInPlace(int from);
    void putInPlace();
    void writeInBackground();
    void stopBackground();
    void throwFailure() const;
    void throwWriteFailure(int error) const;

    const QByteArray m_path;
    const QString m_refusal;
    // Where the new file goes, once links are followed.
    QByteArray m_destination;
    // The regular file a name a user gave leads to, open for writing: kept
    // when it must keep its identity.
    int m_targetFd = -1;
    // Written into directly: a device or a pipe.
    bool m_direct = false;
    // The new file lies in the temporary folder, to be written over the
    // target: its own folder took none.
    bool m_heldElsewhere = false;
    // The new file, unnamed until commit(), or named `m_newName` until it
    // takes the target's place.
    bool m_unnamed = false;
    QByteArray m_newName;
    int m_pendingSlot = -1;
    int m_fd = -1;
    int m_createError = 0;

    // Shared with the background writer.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const char *m_data = nullptr;
    qint64 m_end = 0;
    qint64 m_written = 0;
    qint64 m_startedWriteBack = 0;
    int m_error = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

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

FileReplacement::Private::Private(const QByteArray &path)
    : m_path(path)
    , m_refusal(nameRefusal(path))
    , m_destination(path)
{}

FileReplacement::FileReplacement(const QByteArray &path, qint64 expectedSize, Target target)
    : d(std::make_unique<Private>(path))
{
    if (!d->m_refusal.isEmpty())
        return;
    if (path.isEmpty()) {
        d->m_createError = ENOENT;
        return;
    }
    if (target == Target::AsNamed)
        d->findTarget();
    if (d->m_createError != 0 || d->m_direct)
        return;
    d->makeNewFile(d->m_destination);
    const int error = d->m_createError;
    if (d->m_targetFd >= 0 && (error == EACCES || error == EPERM)) {
        d->m_createError = 0;
        d->m_heldElsewhere = true;
        d->makeNewFile(temporaryFolder() + baseNameOf(d->m_destination));
    }
    if (d->m_fd >= 0 && expectedSize >= backgroundFrom)
        d->m_thread = std::thread(&Private::writeInBackground, d.get());
}

// Follows the name as a shell's ">" does: to what it names in the end.
void FileReplacement::Private::findTarget()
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
            // Refused as ">" refuses it, by the system's own rules; not
            // emptied until the new bytes are whole.
            m_targetFd = ::open(m_destination.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (m_targetFd < 0)
                m_createError = errno;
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

// Read back when the bytes are written over the target in place.
void FileReplacement::Private::makeNewFile(const QByteArray &beside)
{
    if (unnamedFiles) {
        m_fd = ::open(openableDirectory(directoryOf(beside)).constData(),
                      O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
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
    m_newName =
        makeHiddenFile(hiddenNamePrefix(beside), m_pendingSlot, [this](const QByteArray &name) {
            m_fd =
                ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            return m_fd >= 0;
        });
    if (m_newName.isEmpty())
        m_createError = errno;
}

FileReplacement::~FileReplacement() = default;

FileReplacement::Private::~Private()
{
    stopBackground();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_targetFd >= 0)
        ::close(m_targetFd);
    if (!m_newName.isEmpty())
        ::unlink(m_newName.constData());
    forgetPending(m_pendingSlot);
}

void FileReplacement::extend(const char *data, qint64 end)
{
    const std::lock_guard lock(d->m_mutex);
    d->throwWriteFailure(d->m_error);
    d->m_data = data;
    d->m_end = end;
    d->m_changed.notify_all();
}

void FileReplacement::drain()
{
    std::unique_lock lock(d->m_mutex);
    if (d->m_thread.joinable()) {
        d->m_changed.wait(
            lock, [this] { return d->m_error != 0 || (!d->m_busy && d->m_written >= d->m_end); });
        return;
    }
    if (d->m_fd >= 0 && d->m_error == 0 && d->m_written < d->m_end) {
        const Written written = writeRange(d->m_fd, d->m_data, d->m_written, d->m_end);
        d->m_written = written.end;
        d->m_error = written.error;
    }
}

void FileReplacement::write(const char *data, qsizetype size)
{
    if (d->m_fd < 0)
        return;
    d->throwWriteFailure(d->m_error);
    d->m_error = writeRange(d->m_fd, data, 0, size).error;
    d->throwWriteFailure(d->m_error);
}

void FileReplacement::throwFailure() const
{
    d->throwFailure();
}

bool FileReplacement::writesDirectly() const
{
    return d->m_direct;
}

void FileReplacement::Private::throwFailure() const
{
    if (!m_refusal.isEmpty())
        throw FileCreateError(shownName(m_path), m_refusal);
    if (m_createError != 0)
        throw FileCreateError(shownName(m_path), systemReason(m_createError));
    throwWriteFailure(m_error);
}

void FileReplacement::Private::throwWriteFailure(int error) const
{
    if (error != 0)
        throw FileWriteError(shownName(m_path), systemReason(error));
}

// Whether the new file can be all the target was, made so: its owner and
// group, its extended attributes and ACL, its mode, and no other name.
bool FileReplacement::Private::carryIdentity()
{
    struct stat target
    {};
    if (::fstat(m_targetFd, &target) != 0 || target.st_nlink > 1)
        return false;
    // The mode last: a change of owner clears set-user-ID bits, and an
    // ACL's mask is the mode's group bits.
    if (::fchown(m_fd, target.st_uid, target.st_gid) != 0 ||
        !copyExtendedAttributes(m_targetFd, m_fd) || ::fchmod(m_fd, target.st_mode & 07777) != 0)
        return false;
    // The system drops a set-group-ID bit the user may not set, and says
    // nothing.
    struct stat made
    {};
    return ::fstat(m_fd, &made) == 0 && (made.st_mode & 07777) == (target.st_mode & 07777);
}

// Writes the bytes held in `from` over the target's, which keeps its
// identity, as ">" writes. Room for all of them is taken first, so that a
// full disk leaves the target as it was.
void FileReplacement::Private::writeInPlace(int from)
{
    struct stat held
    {};
    if (::fstat(from, &held) != 0)
        throwWriteFailure(errno);
    if (held.st_size > 0 && ::fallocate(m_targetFd, FALLOC_FL_KEEP_SIZE, 0, held.st_size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        throwWriteFailure(errno);
    throwWriteFailure(copyBytes(from, m_targetFd, held.st_size));
    if (::ftruncate(m_targetFd, held.st_size) != 0)
        throwWriteFailure(errno);
    const int closed = closeFile(m_targetFd);
    m_targetFd = -1;
    if (closed != 0)
        throwWriteFailure(errno);
}

// Gives an unnamed new file a name of its own beside the target, kept for
// removal until it takes the target's place.
QByteArray FileReplacement::Private::linkNewFile()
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
    d->stopBackground();
    d->throwFailure();
    if (d->m_direct) {
        const int closed = closeFile(d->m_fd);
        d->m_fd = -1;
        if (closed != 0)
            d->throwWriteFailure(errno);
        return;
    }
    if (d->m_targetFd >= 0 && (d->m_heldElsewhere || !d->carryIdentity())) {
        d->writeInPlace(d->m_fd);
        return;
    }
    d->putInPlace();
}

// Names the new file, closes it and renames it over the target.
void FileReplacement::Private::putInPlace()
{
    if (m_unnamed) {
        m_newName = linkNewFile();
        if (m_newName.isEmpty())
            throw FileCreateError(shownName(m_path), systemReason(errno));
    }
    const int closed = closeFile(m_fd);
    m_fd = -1;
    if (closed != 0)
        throwWriteFailure(errno);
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
    m_newName.clear();
    forgetPending(m_pendingSlot);
    if (m_targetFd >= 0) {
        ::close(m_targetFd);
        m_targetFd = -1;
    }
    if (replaced >= 0) {
        struct stat st
        {};
        if (::fstat(replaced, &st) == 0 && st.st_size >= backgroundFrom)
            std::thread([replaced] { ::close(replaced); }).detach();
        else
            ::close(replaced);
    }
}

void FileReplacement::Private::writeInBackground()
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

void FileReplacement::Private::stopBackground()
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
