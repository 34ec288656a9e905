#include "forms/textpicture.h"

#include "forms/pastedtext.h"
#include "forms/picturetype.h"

#include <QLocale>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

QString counted(qsizetype number)
{
    return QLocale(QLocale::English).toString(qlonglong(number));
}

// The type bare Base64's first bytes show. A fault among them is told
// before anything else is done.
QByteArray sniffedType(QByteArrayView whole, qsizetype offset, QByteArrayView base64,
                       bool unescaped)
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
        throw PastedTextError(notBase64Message(whole, offset, decoder.error(), unescaped));
    const QByteArray type = pictureSubtypeOf(QByteArrayView(first).first(got));
    if (type.isEmpty()) {
        throw PastedTextError(QStringLiteral(
            "The pasted Base64 is not a picture of a known type: PNG, JPEG, GIF, WebP, BMP, "
            "ICO, AVIF, TIFF or SVG"));
    }
    return type;
}

} // namespace

QString notBase64Message(QByteArrayView whole, qsizetype offset, const base64::DecodeError &error,
                         bool unescaped)
{
    const qsizetype at = offset + error.position;
    QString where =
        QStringLiteral("%1 at character %2")
            .arg(describedCharacter(whole, at, '\''), counted(characterNumberAt(whole, at)));
    if (unescaped)
        where += QStringLiteral(" of the data URI's data, its %-escapes decoded");
    if (error.kind == base64::DecodeError::Kind::LoneCharacter)
        return QStringLiteral("The pasted text is not Base64: it ends with a group of one "
                              "character, %1")
            .arg(where);
    return QStringLiteral("The pasted text is not Base64: %1").arg(where);
}

TextPicture::TextPicture(QByteArray text)
    : m_text(std::move(text))
{
    const PastedPicture found = readPastedText(m_text);
    if (found.isBare && found.dataStart == found.dataEnd)
        throw PastedTextError(QStringLiteral("The pasted text is empty"));
    if (!found.isBase64) {
        m_length = found.bytes.size();
        m_bytes.emplace(found.bytes);
        m_imageType = found.imageType;
        return;
    }
    // Escapes decoded, the Base64 no longer lines up with the pasted text:
    // faults are counted in the decoded data instead.
    QByteArrayView base64 =
        QByteArrayView(m_text).sliced(found.dataStart, found.dataEnd - found.dataStart);
    m_offset = found.dataStart;
    if (found.percentDecoded) {
        m_text = found.bytes;
        base64 = m_text;
        m_offset = 0;
        m_unescaped = true;
    }
    m_imageType =
        found.isBare ? sniffedType(m_text, m_offset, base64, m_unescaped) : found.imageType;
    m_length = base64::decodedLength(base64);
    m_decoder.emplace(base64);
}

TextPicture::~TextPicture() = default;

qsizetype TextPicture::read(char *buffer, qsizetype size)
{
    if (m_bytes)
        return m_bytes->read(buffer, size);
    const qsizetype got = m_decoder->read(buffer, size);
    if (got == 0 && m_decoder->error().kind != base64::DecodeError::Kind::None)
        throw PastedTextError(notBase64Message(m_text, m_offset, m_decoder->error(), m_unescaped));
    return got;
}
