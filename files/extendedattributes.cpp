#include "files/extendedattributes.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cerrno>
#include <optional>
#include <sys/xattr.h>

namespace {

// What a call that fills a buffer of unknown size gives: the size asked
// first, then the bytes, again when they grew meanwhile.
template <typename Call> std::optional<QByteArray> sized(Call call)
{
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = call(bytes.data(), std::size_t(size));
        if (got >= 0) {
            bytes.truncate(qsizetype(got));
            return bytes;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

// A file system that keeps none has none.
std::optional<QByteArrayList> namesOf(int fd)
{
    const std::optional<QByteArray> list =
        sized([fd](char *buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
    if (!list)
        return errno == ENOTSUP ? std::optional(QByteArrayList()) : std::nullopt;
    QByteArrayList names = list->split('\0');
    names.removeAll(QByteArray());
    return names;
}

std::optional<QByteArray> valueOf(int fd, const QByteArray &name)
{
    return sized([fd, &name](char *buffer, std::size_t size) {
        return ::fgetxattr(fd, name.constData(), buffer, size);
    });
}

} // namespace

bool copyExtendedAttributes(int from, int to)
{
    const std::optional<QByteArrayList> names = namesOf(from);
    const std::optional<QByteArrayList> present = namesOf(to);
    if (!names || !present)
        return false;
    for (const QByteArray &name : *present) {
        if (!names->contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    }
    for (const QByteArray &name : *names) {
        const std::optional<QByteArray> value = valueOf(from, name);
        if (!value)
            return false;
        // One the user may not set, such as a security label, may be there
        // already.
        if (present->contains(name) && valueOf(to, name) == value)
            continue;
        if (::fsetxattr(to, name.constData(), value->constData(), std::size_t(value->size()), 0) !=
            0)
            return false;
    }
    return true;
}
