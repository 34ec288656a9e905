#ifndef REPLACEFILE_H
#define REPLACEFILE_H

#include <QByteArray>

// Replaces the file named `path` (the name's bytes as the system takes
// them) by one holding exactly `data`, all or nothing: the bytes go to a
// new file in the same directory, which is then renamed over the name. A
// failed or interrupted write leaves the earlier file whole, and a symbolic
// link standing at the name is replaced, never written through.
// Throws FileCreateError naming `path`, with the system's reason.
void replaceFile(const QByteArray &path, const QByteArray &data);

// Test seam: the call that writes the new file's bytes, so that a test can
// make a write fail part-way. Null restores ::write.
using WriteCall = long (*)(int fd, const void *buffer, unsigned long count);
void setWriteCallForTesting(WriteCall call);

#endif // REPLACEFILE_H
