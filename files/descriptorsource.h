#ifndef DESCRIPTORSOURCE_H
#define DESCRIPTORSOURCE_H

#include "encoding/mimeencoder.h"

#include <QString>

// Reads up to `size` bytes from `fd`, again when interrupted; 0 at the end.
// From `offset` when one is given, the descriptor's own place unmoved.
// Throws FileReadError naming `shownName`.
qsizetype readDescriptor(int fd, char *buffer, qsizetype size, const QString &shownName,
                         qint64 offset = -1);

// A picture read from an open descriptor, such as standard input, which
// may be a pipe: its size is not known.
class DescriptorSource final : public MimeEncoder::Source
{
public:
    // `shownName` names it in errors.
    DescriptorSource(int fd, const QString &shownName);

    qint64 sizeHint() const override { return 0; }
    // Throws FileReadError.
    qsizetype read(char *buffer, qsizetype size) override;

private:
    int m_fd;
    QString m_shownName;
};

#endif // DESCRIPTORSOURCE_H
