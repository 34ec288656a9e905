#include "files/picturefile.h"

#include "files/descriptorsource.h"
#include "messages/errors.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PictureFile::PictureFile(const QString &path)
    : PictureFile(QFile::encodeName(path), path)
{}

PictureFile::PictureFile(const QByteArray &name, const QString &shownName, Accepts accepts)
    : m_path(shownName)
{
    if (name.isEmpty())
        throw FileOpenError(m_path, systemReason(ENOENT));
    if (const QString refusal = nameRefusal(name); !refusal.isEmpty())
        throw FileOpenError(m_path, refusal);
    // For the window, non-blocking, so that opening a FIFO with no writer
    // returns at once; it is refused below before anything is read. A
    // script waits for the writer, as cat does.
    const int blocking = accepts == Accepts::Streams ? 0 : O_NONBLOCK;
    m_fd = ::open(name.constData(), O_RDONLY | blocking | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        throw FileOpenError(m_path, systemReason(errno));
    struct stat st
    {};
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw FileOpenError(m_path, systemReason(error));
    }
    m_regular = S_ISREG(st.st_mode);
    const bool stream = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
    if (!m_regular && !(stream && accepts == Accepts::Streams)) {
        ::close(m_fd);
        throw FileOpenError(m_path, notARegularFileReason(st.st_mode));
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    m_sizeHint = m_regular ? st.st_size : 0;
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL); // read once, front to back
}

PictureFile::~PictureFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qsizetype PictureFile::read(char *buffer, qsizetype size)
{
    return readDescriptor(m_fd, buffer, size, m_path);
}

qsizetype PictureFile::readAt(qint64 offset, char *buffer, qsizetype size)
{
    return readDescriptor(m_fd, buffer, size, m_path, offset);
}
