#include "forms/dataurl.h"

#include "forms/asciibytes.h"

#include <cstring>

namespace {

// A data URI's type and parameters, before its comma.
constexpr qsizetype longestHeader = qsizetype(64) << 10;

// What a MIME type's type and subtype may hold.
bool isTokenByte(char c)
{
    return asciibytes::isAlphanumeric(c) ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

QByteArrayView trimmed(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && asciibytes::isWhitespace(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && asciibytes::isWhitespace(bytes.back()))
        bytes.chop(1);
    return bytes;
}

// A "%" that does not start two hex digits stands for itself, as in browsers.
QByteArray percentDecoded(QByteArrayView encoded)
{
    QByteArray decoded;
    for (qsizetype at = 0; at < encoded.size(); ++at) {
        if (encoded[at] == '%' && at + 2 < encoded.size() &&
            asciibytes::hexValue(encoded[at + 1]) >= 0 &&
            asciibytes::hexValue(encoded[at + 2]) >= 0) {
            decoded += char(asciibytes::hexValue(encoded[at + 1]) * 16 +
                            asciibytes::hexValue(encoded[at + 2]));
            at += 2;
        } else {
            decoded += encoded[at];
        }
    }
    return decoded;
}

// Drops a last ";base64" from the trimmed type and parameters, saying
// whether there was one: ";", any spaces, "base64" in any case.
bool takeBase64Marker(QByteArrayView &mediaType)
{
    if (mediaType.size() < 6 || !asciibytes::equalsIgnoringCase(mediaType.last(6), "base64"))
        return false;
    qsizetype semicolon = mediaType.size() - 6;
    while (semicolon > 0 && mediaType[semicolon - 1] == ' ')
        --semicolon;
    if (semicolon == 0 || mediaType[semicolon - 1] != ';')
        return false;
    mediaType = trimmed(mediaType.first(semicolon - 1));
    return true;
}

// The subtype after "image/", escapes decoded; refuses any other type.
QByteArray imageSubtypeOf(QByteArrayView mediaType)
{
    qsizetype semicolon = mediaType.indexOf(';');
    if (semicolon < 0)
        semicolon = mediaType.size();
    const QByteArrayView essence = trimmed(mediaType.first(semicolon));
    if (essence.isEmpty())
        throw TextError::notAPicture({});
    const qsizetype slash = essence.indexOf('/');
    if (!asciibytes::equalsIgnoringCase(slash < 0 ? essence : essence.first(slash), "image"))
        throw TextError::notAPicture(essence);
    // "image/" alone is the program's own form of a picture whose name has
    // no extension.
    if (slash < 0)
        throw TextError::noSubtype(essence);
    const QByteArrayView subtype = essence.sliced(slash + 1);
    for (qsizetype i = 0; i < subtype.size(); ++i) {
        if (!isTokenByte(subtype[i]))
            throw TextError::forbiddenInType(essence, subtype, i);
    }
    // Browsers would read the data as text rather than Base64.
    for (QByteArrayView parameters = mediaType.sliced(semicolon); !parameters.isEmpty();) {
        parameters = parameters.sliced(1);
        qsizetype next = parameters.indexOf(';');
        if (next < 0)
            next = parameters.size();
        if (asciibytes::equalsIgnoringCase(trimmed(parameters.first(next)), "base64"))
            throw TextError::base64NotLast();
        parameters = parameters.sliced(next);
    }
    return percentDecoded(subtype);
}

} // namespace

void DataUrl::Appender::take(const Stretch &stretch)
{
    m_picture += stretch.bytes;
    m_written += stretch.bytes.size();
}

DataUrl::DataUrl(const TextSubject &subject, TextPlaces &places, QByteArray &picture)
    : m_base64(subject, places, picture)
    , m_appender(picture)
{}

void DataUrl::take(const Stretch &stretch)
{
    if (m_state == State::Header)
        takeHeader(stretch);
    else
        takeEscaped(stretch);
}

void DataUrl::takeHeader(const Stretch &stretch)
{
    const qsizetype comma = stretch.bytes.indexOf(',');
    m_header += comma < 0 ? stretch.bytes : stretch.bytes.first(comma);
    if (m_header.size() > longestHeader)
        throw TextError::noComma();
    if (comma < 0)
        return;
    readType();
    takeEscaped({stretch.bytes.sliced(comma + 1), stretch.placeOf(comma + 1), stretch.copied});
}

void DataUrl::readType()
{
    QByteArrayView mediaType = trimmed(m_header);
    const bool isBase64 = takeBase64Marker(mediaType);
    m_imageType = imageSubtypeOf(mediaType);
    m_state = isBase64 ? State::Base64 : State::PercentEncoded;
    m_header = QByteArray();
}

StretchSink &DataUrl::decoded()
{
    if (m_state == State::Base64)
        return m_base64;
    return m_appender;
}

// Percent-escapes undone as the stretches come: each byte an escape makes
// goes on at the place of its "%".
void DataUrl::takeEscaped(const Stretch &stretch)
{
    StretchSink &out = decoded();
    const QByteArrayView bytes = stretch.bytes;
    qsizetype from = 0;
    while (from < bytes.size()) {
        if (m_escape.isEmpty()) {
            const void *found =
                std::memchr(bytes.data() + from, '%', std::size_t(bytes.size() - from));
            const qsizetype percent =
                found ? static_cast<const char *>(found) - bytes.data() : bytes.size();
            if (percent > from)
                out.take(
                    {bytes.sliced(from, percent - from), stretch.placeOf(from), stretch.copied});
            if (percent == bytes.size())
                return;
            m_escape = "%";
            m_escapeAt = stretch.placeOf(percent);
            from = percent + 1;
            continue;
        }
        const char c = bytes[from];
        if (asciibytes::hexValue(c) < 0) {
            // Not an escape: the "%" stands for itself, the rest is read anew.
            releaseEscape();
            continue;
        }
        m_escape += c;
        ++from;
        if (m_escape.size() == 3) {
            const char byte =
                char(asciibytes::hexValue(m_escape[1]) * 16 + asciibytes::hexValue(m_escape[2]));
            m_escape.clear();
            out.take({QByteArrayView(&byte, 1), m_escapeAt, false});
        }
    }
}

// A "%" and what followed it as they are, each at its place.
void DataUrl::releaseEscape()
{
    const QByteArray held = m_escape;
    m_escape.clear();
    StretchSink &out = decoded();
    out.take({QByteArrayView(held).first(1), m_escapeAt, false});
    // A hex digit after it was read anew only from the next byte on.
    if (held.size() == 2)
        out.take({QByteArrayView(held).sliced(1), m_escapeAt + 1, false});
}

void DataUrl::end()
{
    if (m_state == State::Header)
        throw TextError::noComma();
    if (!m_escape.isEmpty())
        releaseEscape();
    if (m_state == State::Base64) {
        m_base64.finish();
        if (!m_base64.sawData())
            throw TextError::emptyData();
    } else if (m_appender.written() == 0) {
        throw TextError::emptyData();
    }
}
