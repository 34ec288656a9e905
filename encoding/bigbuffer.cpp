/*
 * Allocates byte arrays without filling them and gives the kernel advice about their pages, with
 * each range rounded inward so that it covers no memory outside the buffer.
 */
#include "encoding/bigbuffer.h"

#include <cstdint>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
}

void adviseHugePages(char *data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end down, leaving only huge pages wholly inside the buffer: 5
    // MiB starting at address 1 MiB gives 2 to 6 MiB.
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(hugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE); // advice only
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

void faultIn(char *data, std::size_t size)
{
#if defined(__linux__)
    // Linux 5.14; older kernels refuse it and the pages come on first touch.
    const std::uintptr_t pageMask = std::uintptr_t(::sysconf(_SC_PAGESIZE)) - 1;
    // madvise refuses a start that is not page-aligned; partly covered pages at either end are
    // left to first touch.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + pageMask) & ~pageMask;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~pageMask;
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

QByteArray uninitializedBuffer(std::size_t size)
{
    // Compared while unsigned, as a size past qsizetype's range would turn negative in the cast
    // below.
    if (size > std::size_t(std::numeric_limits<qsizetype>::max()) - 64)
        throw std::bad_alloc();
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    if (size >= hugePage)
        adviseHugePages(buffer.data(), size);
    return buffer;
}
