/*
 * Turns failed system reads into exceptions, in one loop that serves both sequential and
 * positioned reads.
 */
#include "files/descriptorsource.h"

#include "messages/errors.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

DescriptorSource::DescriptorSource(int fd, const QString &shownName)
    : m_fd(fd)
    , m_shownName(shownName)
{}

qsizetype readDescriptor(int fd, char *buffer, qsizetype size, const QString &shownName,
                         qint64 offset)
{
    for (;;) {
        // A negative offset, the default, picks read(), which also works on pipes, where pread()
        // fails with ESPIPE.
        const ssize_t got = offset < 0 ? ::read(fd, buffer, std::size_t(size))
                                       : ::pread(fd, buffer, std::size_t(size), off_t(offset));
        if (got >= 0)
            return qsizetype(got);
        // EINTR means no byte was taken yet, so trying again loses nothing.
        if (errno != EINTR)
            throw FileReadError(shownName, systemReason(errno));
    }
}

qsizetype DescriptorSource::read(char *buffer, qsizetype size)
{
    return readDescriptor(m_fd, buffer, size, m_shownName);
}
