#ifndef GUARDEDPAGES_H
#define GUARDEDPAGES_H

// For the suites of the Base64 paths, which read and write raw buffers.

#include <QtGlobal>

#include <cstddef>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>

// Readable and writable pages with an inaccessible page on each side: a
// path that reads or writes one byte past either end of its buffers crashes
// here even without a sanitizer.
class GuardedPages
{
public:
    explicit GuardedPages(std::size_t size)
    {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        usable = (size + page - 1) / page * page;
        mapped = usable + 2 * page;
        void *p = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        base = static_cast<char *>(p);
        if (mprotect(base + page, usable, PROT_READ | PROT_WRITE) != 0) {
            munmap(base, mapped);
            base = nullptr;
            return;
        }
        first = base + page;
    }
    ~GuardedPages()
    {
        if (base)
            munmap(base, mapped);
    }
    GuardedPages(const GuardedPages &) = delete;
    GuardedPages &operator=(const GuardedPages &) = delete;

    char *begin() const { return first; }
    char *end() const { return first + usable; }

private:
    char *base = nullptr;
    char *first = nullptr;
    std::size_t usable = 0;
    std::size_t mapped = 0;
};
#endif

#endif // GUARDEDPAGES_H
