/*
 * Copies an array out in successive reads, m_at keeping the place between them.
 */
#include "encoding/memorysource.h"

#include <algorithm>
#include <cstring>
#include <utility>

MemorySource::MemorySource(QByteArray bytes)
    : m_bytes(std::move(bytes))
{}

qsizetype MemorySource::read(char *buffer, qsizetype size)
{
    // 0 once all is read, which readPieces takes as the end.
    const qsizetype got = std::min(size, m_bytes.size() - m_at);
    if (got > 0)
        std::memcpy(buffer, m_bytes.constData() + m_at, std::size_t(got));
    m_at += got;
    return got;
}
