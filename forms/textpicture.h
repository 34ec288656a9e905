#ifndef TEXTPICTURE_H
#define TEXTPICTURE_H

#include "encoding/base64decode.h"
#include "encoding/memorysource.h"
#include "encoding/mimeencoder.h"
#include "forms/pastedtext.h"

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
    QByteArray sniffedType(QByteArrayView base64) const;
    PastedTextError fault(const base64::DecodeError &error) const;

    PastedPicture::Kind m_kind;
    // The pasted text, where Base64 read in place starts at m_offset.
    QByteArray m_text;
    qsizetype m_offset = 0;
    // A data URI's Base64 with its %-escapes decoded, where faults are
    // counted instead: it no longer lines up with the text.
    QByteArray m_unescaped;
    QByteArray m_imageType;
    qint64 m_length = 0;
    // The picture's bytes, from Base64 or as the data URI spells them.
    std::optional<base64::Decoder> m_decoder;
    std::optional<MemorySource> m_bytes;
};

#endif // TEXTPICTURE_H
