#include "forms/textpicture.h"

#include "forms/picturetype.h"

#include <utility>

TextPicture::TextPicture(QByteArray text)
    : m_text(std::move(text))
{
    const PastedPicture found = readPastedText(m_text);
    m_kind = found.kind;
    m_imageType = found.imageType;
    QByteArrayView base64;
    switch (found.kind) {
    case PastedPicture::Kind::PercentEncoded:
        m_length = found.bytes.size();
        m_bytes.emplace(found.bytes);
        return;
    case PastedPicture::Kind::EscapedBase64:
        m_unescaped = found.bytes;
        base64 = m_unescaped;
        break;
    case PastedPicture::Kind::BareBase64:
        if (found.dataStart == found.dataEnd)
            throw PastedTextError::emptyText();
        [[fallthrough]];
    case PastedPicture::Kind::Base64:
        m_offset = found.dataStart;
        base64 = QByteArrayView(m_text).sliced(found.dataStart, found.dataEnd - found.dataStart);
        break;
    }
    if (m_kind == PastedPicture::Kind::BareBase64)
        m_imageType = sniffedType(base64);
    m_length = base64::decodedLength(base64);
    m_decoder.emplace(base64);
}

TextPicture::~TextPicture() = default;

// The type bare Base64's first bytes show. A fault among them is told
// before anything else is done.
QByteArray TextPicture::sniffedType(QByteArrayView base64) const
{
    QByteArray first(pictureSignatureLength, Qt::Uninitialized);
    base64::Decoder decoder(base64);
    qsizetype got = 0;
    while (got + 3 <= first.size()) {
        const qsizetype more = decoder.read(first.data() + got, first.size() - got);
        if (more == 0)
            break;
        got += more;
    }
    if (decoder.error().kind != base64::DecodeError::Kind::None)
        throw fault(decoder.error());
    const QByteArray type = pictureSubtypeOf(QByteArrayView(first).first(got));
    if (type.isEmpty())
        throw PastedTextError::unknownPicture();
    return type;
}

PastedTextError TextPicture::fault(const base64::DecodeError &error) const
{
    if (m_kind == PastedPicture::Kind::EscapedBase64)
        return PastedTextError::notBase64(m_unescaped, 0, error, true);
    return PastedTextError::notBase64(m_text, m_offset, error, false);
}

qsizetype TextPicture::read(char *buffer, qsizetype size)
{
    if (m_bytes)
        return m_bytes->read(buffer, size);
    const qsizetype got = m_decoder->read(buffer, size);
    if (got == 0 && m_decoder->error().kind != base64::DecodeError::Kind::None)
        throw fault(m_decoder->error());
    return got;
}
