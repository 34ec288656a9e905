#ifndef DESCRIPTORSOURCE_H
#define DESCRIPTORSOURCE_H

#include "encoding/mimeencoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reads up to `size` bytes from `fd`, again when interrupted; 0 at the end.
// Throws FileReadError naming `shownName`.
qsizetype readDescriptor(int fd, char *buffer, qsizetype size, const QString &shownName);

// A picture read from an open descriptor, such as standard input, which
// may be a pipe: its size is not known, and its first bytes can be looked
// at before it is read.
class DescriptorSource final : public MimeEncoder::Source
{
public:
    // `shownName` names it in errors.
    DescriptorSource(int fd, const QString &shownName);

    // Up to `size` first bytes, fewer only when there are no more; they
    // are kept and read() gives them again. Throws FileReadError.
    QByteArrayView peek(qsizetype size);

    qint64 sizeHint() const override { return 0; }
    // Throws FileReadError.
    qsizetype read(char *buffer, qsizetype size) override;

private:
    int m_fd;
    QString m_shownName;
    QByteArray m_ahead;
    qsizetype m_aheadAt = 0;
};

#endif // DESCRIPTORSOURCE_H
