#ifndef TEXTPICTURE_H
#define TEXTPICTURE_H

#include "encoding/base64decode.h"
#include "encoding/memorysource.h"
#include "encoding/mimeencoder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The picture a pasted or dropped text holds: a data URI, alone or in an
// HTML or CSS snippet, or bare Base64 whose type its bytes show. Its bytes
// are read as a Source, so that the encoder makes the picture's canonical
// Base64 straight into its form, a piece at a time: a 100 MiB text needs no
// buffer of its decoded bytes. A text that is no picture is refused with a
// PastedTextError that says what is wrong and where, before anything
// changes or, for Base64 that goes wrong part-way, while it is read.
class TextPicture final : public MimeEncoder::Source
{
public:
    // Throws PastedTextError, or std::bad_alloc.
    explicit TextPicture(QByteArray text);
    ~TextPicture();
    TextPicture(const TextPicture &) = delete;
    TextPicture &operator=(const TextPicture &) = delete;

    // The subtype after "image/": as the data URI names it, or the one
    // conventional for what the bytes show.
    const QByteArray &imageType() const { return m_imageType; }

    // The picture's bytes, read once; a fault in its Base64 found while
    // reading throws PastedTextError.
    qint64 sizeHint() const override { return m_length; }
    qsizetype read(char *buffer, qsizetype size) override;

private:
    QByteArray m_text;
    QByteArray m_imageType;
    qint64 m_length = 0;
    // Base64 in m_text, from m_offset on, or (no decoder) the bytes themselves.
    std::optional<base64::Decoder> m_decoder;
    std::optional<MemorySource> m_bytes;
    qsizetype m_offset = 0;
    bool m_unescaped = false;
};

// "The pasted text is not Base64: '*' at character 1,024", for a fault at
// byte `error.position` of Base64 that starts at byte `offset` of `whole`:
// the pasted text, or, `unescaped`, a data URI's data with its %-escapes
// decoded.
QString notBase64Message(QByteArrayView whole, qsizetype offset, const base64::DecodeError &error,
                         bool unescaped = false);

#endif // TEXTPICTURE_H
