#ifndef BIGBUFFER_H
#define BIGBUFFER_H

#include <QByteArray>

#include <cstddef>

// A byte array of `size` bytes whose contents are not yet written. Large
// ones ask the kernel for huge pages before their first touch: faulting in
// fresh 4 KiB pages one by one costs far more than the work done on them.
// Throws std::bad_alloc when the size cannot be held.
QByteArray uninitializedBuffer(std::size_t size);

// The same advice for a buffer that is about to be filled, such as one that
// has just grown.
void adviseHugePages(char *data, std::size_t size);

// Faults in the pages of a buffer about to be written, in one call: page by
// page, on first touch, took fourteen times as long on a virtual machine.
// Advice only; the buffer is usable whatever it does.
void faultIn(char *data, std::size_t size);

#endif // BIGBUFFER_H
