#ifndef DESCRIPTOROUTPUT_H
#define DESCRIPTOROUTPUT_H

#include "encoding/mimeencoder.h"
#include "messages/errors.h"

#include <QString>

// Standard output, or any open descriptor, written whole: a short write or
// an interrupted one goes on where it stopped.
class DescriptorOutput final : public MimeEncoder::Output
{
public:
    explicit DescriptorOutput(int fd)
        : m_fd(fd)
    {}

    // Throws OutputWriteError.
    void write(const char *data, qsizetype size) override;

private:
    int m_fd;
};

#endif // DESCRIPTOROUTPUT_H
