/*
 * Repeats the system write until the whole buffer is taken, moving on by each partial count; a
 * write of nothing ends it as ENOSPC instead of looping.
 */
#include "files/descriptoroutput.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

void DescriptorOutput::write(const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t done = ::write(m_fd, data, std::size_t(size));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw OutputWriteError(errno);
        }
        if (done == 0)
            throw OutputWriteError(ENOSPC);
        data += done;
        size -= qsizetype(done);
    }
}
