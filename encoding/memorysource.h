#ifndef MEMORYSOURCE_H
#define MEMORYSOURCE_H

#include "encoding/mimeencoder.h"

#include <QByteArray>

// A picture's bytes already in memory, read as a Source: picture data
// pasted from another program, or a data URI's percent-decoded bytes. Its
// size is exact.
class MemorySource final : public MimeEncoder::Source
{
public:
    explicit MemorySource(QByteArray bytes);

    qint64 sizeHint() const override { return m_bytes.size(); }
    qsizetype read(char *buffer, qsizetype size) override;

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

#endif // MEMORYSOURCE_H
