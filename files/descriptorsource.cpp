/*
 * Reads a descriptor without seeking, yet lets its first bytes be seen early: peek() gathers them
 * in m_ahead, and read() hands those out before it turns to the descriptor. peek() must come
 * before the first read(), as it appends whatever the descriptor gives next.
 */
#include "files/descriptorsource.h"

#include "messages/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <unistd.h>

DescriptorSource::DescriptorSource(int fd, const QString &shownName)
    : m_fd(fd)
    , m_shownName(shownName)
{}

qsizetype readDescriptor(int fd, char *buffer, qsizetype size, const QString &shownName)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, std::size_t(size));
        if (got >= 0)
            return qsizetype(got);
        if (errno != EINTR)
            throw FileReadError(shownName, systemReason(errno));
    }
}

QByteArrayView DescriptorSource::peek(qsizetype size)
{
    // A pipe may give fewer bytes than asked, so one read is not enough.
    while (m_ahead.size() < size) {
        const qsizetype had = m_ahead.size();
        m_ahead.resize(size);
        const qsizetype got = readDescriptor(m_fd, m_ahead.data() + had, size - had, m_shownName);
        m_ahead.truncate(had + got);
        if (got == 0)
            break;
    }
    return QByteArrayView(m_ahead).first(std::min(size, m_ahead.size()));
}

qsizetype DescriptorSource::read(char *buffer, qsizetype size)
{
    if (m_aheadAt < m_ahead.size()) {
        // Can be less than `size` with more to come; the rest follows on later calls.
        const qsizetype got = std::min(size, m_ahead.size() - m_aheadAt);
        std::memcpy(buffer, m_ahead.constData() + m_aheadAt, std::size_t(got));
        m_aheadAt += got;
        return got;
    }
    return readDescriptor(m_fd, buffer, size, m_shownName);
}
