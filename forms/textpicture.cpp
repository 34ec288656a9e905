#include "forms/textpicture.h"

#include "encoding/utf8.h"
#include "forms/picturetype.h"

#include <algorithm>
#include <cstring>

namespace {

// The first bytes that decide whether a text is bare Base64.
constexpr qsizetype bareWindow = qsizetype(128) << 10;
// The text is read this much at a time.
constexpr qsizetype readStep = qsizetype(1) << 20;
// Kept before the next byte to read: what stands before a data URI tells
// where it ends.
constexpr qsizetype lookBehind = 4096;
// A data URI's type and parameters, before its comma.
constexpr qsizetype longestHeader = qsizetype(64) << 10;

bool isAsciiWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAsciiAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isBareByte(char c)
{
    return isAsciiAlphanumeric(c) || c == '+' || c == '/' || c == '=' || isAsciiWhitespace(c);
}

// No text holds one: a NUL or another control byte, but whitespace.
bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !isAsciiWhitespace(c)) || byte == 0x7F;
}

// "data:" right after one of these ends another scheme, as in "metadata:".
bool isSchemeByte(char c)
{
    return isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.';
}

// "url(" right after one of these ends another CSS function's name.
bool isCssNameByte(char c)
{
    return isAsciiAlphanumeric(c) || c == '-' || c == '_' || c == '\\' || uchar(c) >= 0x80;
}

// What a MIME type's type and subtype may hold.
bool isTokenByte(char c)
{
    return isAsciiAlphanumeric(c) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// For an ASCII `name`, Qt's folding of Latin-1 letters matches nothing else.
bool equalsIgnoringCase(QByteArrayView bytes, QByteArrayView name)
{
    return bytes.compare(name, Qt::CaseInsensitive) == 0;
}

QByteArrayView trimmed(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && isAsciiWhitespace(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && isAsciiWhitespace(bytes.back()))
        bytes.chop(1);
    return bytes;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-escapes undone a piece at a time: a "%" or "%X" at a piece's end
// waits for the next.
class Unescaper
{
public:
    void add(QByteArrayView piece, QByteArray &out)
    {
        for (const char c : piece) {
            if (m_held.isEmpty()) {
                if (c == '%')
                    m_held += c;
                else
                    out += c;
                continue;
            }
            m_held += c;
            if (hexValue(c) < 0) {
                // Not an escape: the "%" stands for itself, the rest is read anew.
                out += '%';
                const QByteArray rest = m_held.mid(1);
                m_held.clear();
                add(rest, out);
            } else if (m_held.size() == 3) {
                out += char(hexValue(m_held[1]) * 16 + hexValue(m_held[2]));
                m_held.clear();
            }
        }
    }
    void finish(QByteArray &out)
    {
        out += m_held;
        m_held.clear();
    }

private:
    QByteArray m_held;
};

// A "%" that does not start two hex digits stands for itself, as in browsers.
QByteArray percentDecoded(QByteArrayView encoded)
{
    QByteArray decoded;
    Unescaper unescaper;
    unescaper.add(encoded, decoded);
    unescaper.finish(decoded);
    return decoded;
}

// Drops a final ";base64" (spaces allowed around it) from the trimmed type and
// parameters, saying whether there was one.
bool takeBase64Marker(QByteArrayView &mediaType)
{
    if (mediaType.size() < 6 || !equalsIgnoringCase(mediaType.last(6), "base64"))
        return false;
    qsizetype semicolon = mediaType.size() - 6;
    while (semicolon > 0 && isAsciiWhitespace(mediaType[semicolon - 1]))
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
    if (!equalsIgnoringCase(slash < 0 ? essence : essence.first(slash), "image"))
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
        if (equalsIgnoringCase(trimmed(parameters.first(next)), "base64"))
            throw TextError::base64NotLast();
        parameters = parameters.sliced(next);
    }
    return percentDecoded(subtype);
}

} // namespace

class TextPicture::Reader
{
public:
    Reader(MimeEncoder::Source &text, const TextSubject &subject);

    const QByteArray &imageType() const { return m_imageType; }
    qsizetype read(char *buffer, qsizetype size);

private:
    enum class Kind { Bare, Base64, PercentEncoded };
    // What ends the data URI, from what stands before it.
    enum class Closing { TextEnd, Quote, CssParenthesis, LinkParenthesis, Unquoted, AngleBracket };

    qsizetype available() const { return m_size - m_at; }
    qint64 position() const { return m_base + m_at; }
    bool fill(qsizetype wanted);
    void countCharactersTo(qint64 position);
    qint64 findUri(bool *stoppedByControl);
    void startUri(qint64 start);
    void readHeader();
    void step();
    void takeBase64(QByteArrayView data);
    void takeEscaped(QByteArrayView data);
    void finishData();
    qint64 dataEnd(qsizetype from, qsizetype to);
    [[noreturn]] void throwFault(const base64::DecodeError &error, QByteArrayView unescaped,
                                 qint64 unescapedStart);
    [[noreturn]] void throwUnclosed() const;

    MimeEncoder::Source &m_text;
    TextSubject m_subject;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qsizetype m_size = 0;
    qint64 m_base = 0;
    bool m_end = false;
    // How much is read at a time: small for a short text, which is most.
    qsizetype m_step = qsizetype(4) << 10;

    // Characters counted before m_countedTo, while what comes before the
    // data is read: a fault in Base64 is told by its character's number.
    bool m_counting = true;
    qint64 m_countedTo = 0;
    qint64 m_characters = 0;

    Kind m_kind = Kind::Bare;
    Closing m_closing = Closing::TextEnd;
    char m_quote = 0;
    bool m_srcset = false;
    int m_depth = 0;
    QByteArray m_imageType;

    qint64 m_dataStart = 0;
    qint64 m_charactersBeforeData = 0;
    base64::StreamDecoder m_decoder;
    bool m_escaped = false;
    qint64 m_unescapedLength = 0;
    Unescaper m_unescaper;
    bool m_sawData = false;
    QByteArray m_heldSpace;
    qint64 m_written = 0;

    // The picture's bytes made and not yet read.
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
    bool m_dataDone = false;
    bool m_done = false;
};

TextPicture::Reader::Reader(MimeEncoder::Source &text, const TextSubject &subject)
    : m_text(text)
    , m_subject(subject)
{
    const qint64 length = text.sizeHint();
    if (length > 0 && length < m_step)
        m_step = qsizetype(length) + 1;
    // Its leading whitespace is nothing.
    while (fill(1)) {
        while (m_at < m_size && isAsciiWhitespace(m_buffer[m_at]))
            ++m_at;
        if (m_at < m_size)
            break;
    }
    if (available() == 0)
        throw TextError::emptyText(m_subject);
    // Read as far as a byte that bare Base64 cannot hold, or the window's end.
    qsizetype scanned = 0;
    for (;;) {
        while (scanned < available() && isBareByte(m_buffer[m_at + scanned]))
            ++scanned;
        if (scanned < available() || m_end || scanned >= bareWindow)
            break;
        fill(available() + 1);
    }
    const qsizetype odd = m_at + scanned;
    m_dataStart = position();
    // Whitespace before it, one character a byte.
    m_charactersBeforeData = position();
    if (scanned >= bareWindow || odd == m_size) {
        // Bare Base64: its first bytes tell its type, and a fault among them
        // is told before anything else is done.
        m_counting = false;
        while (m_pending.size() < pictureSignatureLength && !m_dataDone)
            step();
        m_imageType = pictureSubtypeOf(m_pending);
        if (m_imageType.isEmpty())
            throw TextError::unknownPicture(m_subject, knownPictureTypeNames());
        return;
    }

    // Not bare Base64: a data URI must be in it. Should none be, the text
    // is refused at its first fault as Base64.
    base64::StreamDecoder bare;
    QByteArray scratch(base64::StreamDecoder::mostDecoded(scanned + 1), Qt::Uninitialized);
    bare.add(QByteArrayView(m_buffer).sliced(m_at, scanned + 1), scratch.data());
    const base64::DecodeError fault = bare.error();
    // The whole of the character it is, when it takes more bytes.
    fill(fault.position + 4);
    const qsizetype faultAt = m_at + fault.position;
    const QString described =
        describedCharacter(QByteArrayView(m_buffer).first(m_size), faultAt, '\'');
    const qint64 number =
        m_base + characterNumberAt(QByteArrayView(m_buffer).first(m_size), faultAt);
    bool control = false;
    const qint64 start = findUri(&control);
    if (start < 0)
        throw TextError::notBase64(m_subject, described, number, false, false);
    startUri(start);
}

const QByteArray &TextPicture::imageType() const
{
    return m_reader->imageType();
}

// At least `wanted` bytes from m_at on, unless the text ends first; what
// was read before is dropped but for the look-behind.
bool TextPicture::Reader::fill(qsizetype wanted)
{
    if (available() >= wanted || m_end)
        return available() > 0;
    qsizetype keepFrom = std::max<qsizetype>(0, m_at - lookBehind);
    if (m_counting) {
        countCharactersTo(m_base + keepFrom);
        keepFrom = qsizetype(m_countedTo - m_base);
    }
    if (keepFrom > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + keepFrom,
                     std::size_t(m_size - keepFrom));
        m_base += keepFrom;
        m_at -= keepFrom;
        m_size -= keepFrom;
    }
    const qsizetype needed = m_at + std::max(wanted, m_step);
    if (m_buffer.size() < needed)
        m_buffer.resize(needed);
    while (available() < wanted && !m_end) {
        const qsizetype got = m_text.read(m_buffer.data() + m_size, m_buffer.size() - m_size);
        if (got == 0)
            m_end = true;
        m_size += got;
    }
    // A text that fills what is read at a time is read in larger steps.
    if (m_size == m_buffer.size() && m_step < readStep)
        m_step *= 2;
    return available() > 0;
}

// Counts the characters before `to`, or just past it where a character
// holds it, as characterNumberAt() counts them.
void TextPicture::Reader::countCharactersTo(qint64 to)
{
    const char *const data = m_buffer.constData();
    qsizetype at = qsizetype(m_countedTo - m_base);
    const qsizetype stop = std::min<qsizetype>(qsizetype(to - m_base), m_size);
    while (at < stop) {
        if (uchar(data[at]) < 0x80) {
            ++at;
        } else {
            const utf8::Character character = utf8::decodeAt(data + at, data + m_size);
            // A character cut by what is read so far is counted with the rest.
            if (at + 4 > m_size && !m_end && character.length == 1)
                break;
            at += character.length;
        }
        ++m_characters;
    }
    m_countedTo = m_base + at;
}

// Where the next "data:" starts, its scheme read; -1 when the text ends, or
// holds a control byte, first.
qint64 TextPicture::Reader::findUri(bool *stoppedByControl)
{
    *stoppedByControl = false;
    while (fill(1)) {
        const char *const data = m_buffer.constData();
        for (; m_at < m_size; ++m_at) {
            const char c = data[m_at];
            if (isControl(c)) {
                *stoppedByControl = true;
                return -1;
            }
            if (c != ':')
                continue;
            const qsizetype start = m_at - 4;
            const qint64 absolute = m_base + start;
            if (start >= 0 && equalsIgnoringCase(QByteArrayView(data + start, 4), "data") &&
                (absolute == 0 || (start > 0 && !isSchemeByte(data[start - 1])))) {
                ++m_at;
                return absolute;
            }
        }
    }
    return -1;
}

// Decides, from what stands before the URI starting at `start`, what ends
// it, then reads its type.
void TextPicture::Reader::startUri(qint64 start)
{
    const char *const data = m_buffer.constData();
    qsizetype opener = qsizetype(start - m_base);
    while (opener > 0 && isAsciiWhitespace(data[opener - 1]))
        --opener;
    --opener;
    const char c = opener >= 0 ? data[opener] : 0;
    if (c == '"' || c == '\'') {
        m_closing = Closing::Quote;
        m_quote = c;
        // srcset="data:... 1x": its descriptors end the URI.
        qsizetype at = opener;
        while (at > 0 && isAsciiWhitespace(data[at - 1]))
            --at;
        if (at > 0 && data[at - 1] == '=') {
            --at;
            while (at > 0 && isAsciiWhitespace(data[at - 1]))
                --at;
            m_srcset = at >= 6 && equalsIgnoringCase(QByteArrayView(data + at - 6, 6), "srcset") &&
                       (at == 6 || !isAsciiAlphanumeric(data[at - 7]) || data[at - 7] == 'e');
        }
    } else if (c == '(') {
        const qsizetype name = opener - 3;
        if (name >= 0 && equalsIgnoringCase(QByteArrayView(data + name, 3), "url") &&
            (name == 0 || !isCssNameByte(data[name - 1]))) {
            m_closing = Closing::CssParenthesis;
        } else if (opener > 0 && data[opener - 1] == ']') {
            m_closing = Closing::LinkParenthesis;
        }
    } else if (c == '=') {
        m_closing = Closing::Unquoted;
    } else if (c == '<') {
        m_closing = Closing::AngleBracket;
    }
    readHeader();
}

void TextPicture::Reader::throwUnclosed() const
{
    switch (m_closing) {
    case Closing::Quote:
        throw TextError::noClosingQuote(m_quote);
    case Closing::CssParenthesis:
        throw TextError::noClosingCssParenthesis();
    case Closing::LinkParenthesis:
        throw TextError::noClosingLinkParenthesis();
    case Closing::AngleBracket:
        throw TextError::noClosingAngleBracket();
    case Closing::TextEnd:
    case Closing::Unquoted:
        break;
    }
    throw TextError::noComma();
}

// The type and parameters up to the comma.
void TextPicture::Reader::readHeader()
{
    QByteArray header;
    for (;;) {
        if (!fill(1))
            throwUnclosed();
        const qsizetype end = dataEnd(m_at, m_size);
        const qsizetype comma = QByteArrayView(m_buffer).first(end).indexOf(',', m_at);
        if (comma >= 0) {
            header += QByteArrayView(m_buffer).sliced(m_at, comma - m_at);
            m_at = comma + 1;
            break;
        }
        header += QByteArrayView(m_buffer).sliced(m_at, end - m_at);
        m_at = end;
        if (end < m_size || header.size() > longestHeader)
            throw TextError::noComma();
    }
    QByteArrayView mediaType = trimmed(header);
    const bool isBase64 = takeBase64Marker(mediaType);
    m_imageType = imageSubtypeOf(mediaType);
    m_kind = isBase64 ? Kind::Base64 : Kind::PercentEncoded;
    countCharactersTo(position());
    m_counting = false;
    m_dataStart = position();
    m_charactersBeforeData = m_characters;
}

// Where in [from, to) the data ends: the first byte that closes what
// stands before the URI; `to` when none does.
qint64 TextPicture::Reader::dataEnd(qsizetype from, qsizetype to)
{
    const char *const data = m_buffer.constData();
    switch (m_closing) {
    case Closing::TextEnd:
        return to;
    case Closing::Quote:
        if (!m_srcset) {
            const void *found = std::memchr(data + from, m_quote, std::size_t(to - from));
            return found ? static_cast<const char *>(found) - data : to;
        }
        for (qsizetype at = from; at < to; ++at) {
            if (data[at] == m_quote || isAsciiWhitespace(data[at]))
                return at;
        }
        return to;
    case Closing::CssParenthesis: {
        const void *found = std::memchr(data + from, ')', std::size_t(to - from));
        return found ? static_cast<const char *>(found) - data : to;
    }
    case Closing::AngleBracket: {
        const void *found = std::memchr(data + from, '>', std::size_t(to - from));
        return found ? static_cast<const char *>(found) - data : to;
    }
    case Closing::Unquoted:
        for (qsizetype at = from; at < to; ++at) {
            if (data[at] == '>' || isAsciiWhitespace(data[at]))
                return at;
        }
        return to;
    case Closing::LinkParenthesis:
        // Parentheses that balance are the destination's own.
        for (qsizetype at = from; at < to; ++at) {
            if (data[at] == '(') {
                ++m_depth;
            } else if (data[at] == ')') {
                if (m_depth == 0)
                    return at;
                --m_depth;
            }
        }
        return to;
    }
    return to;
}

[[noreturn]] void TextPicture::Reader::throwFault(const base64::DecodeError &error,
                                                  QByteArrayView unescaped, qint64 unescapedStart)
{
    const bool lone = error.kind == base64::DecodeError::Kind::LoneCharacter;
    QString described;
    if (m_escaped) {
        const qint64 at = error.position - unescapedStart;
        described =
            at >= 0 && at < unescaped.size()
                ? describedCharacter(unescaped, qsizetype(at), '\'')
                : describedCharacter(QByteArrayView(reinterpret_cast<const char *>(&error.byte), 1),
                                     0, '\'');
        throw TextError::notBase64(m_subject, described, error.position + 1, lone, true);
    }
    const qint64 absolute = m_dataStart + error.position;
    // Another data URI where this one's Base64 goes on.
    if (m_kind == Kind::Base64 && error.byte == ':' && absolute - m_base >= 4) {
        const qsizetype at = qsizetype(absolute - m_base);
        if (equalsIgnoringCase(QByteArrayView(m_buffer).sliced(at - 4, 4), "data") &&
            (at == 4 || !isSchemeByte(m_buffer[at - 5])))
            throw TextError::severalUris(m_subject);
    }
    if (absolute >= m_base && absolute < m_base + m_size) {
        described = describedCharacter(QByteArrayView(m_buffer).first(m_size),
                                       qsizetype(absolute - m_base), '\'');
    } else {
        described = describedCharacter(
            QByteArrayView(reinterpret_cast<const char *>(&error.byte), 1), 0, '\'');
    }
    throw TextError::notBase64(m_subject, described, m_charactersBeforeData + error.position + 1,
                               lone, false);
}

void TextPicture::Reader::takeBase64(QByteArrayView data)
{
    const qsizetype had = m_pending.size();
    m_pending.resize(had + base64::StreamDecoder::mostDecoded(data.size()));
    const qsizetype got = m_decoder.add(data, m_pending.data() + had);
    m_pending.truncate(had + got);
    if (!m_sawData) {
        for (const char c : data) {
            if (!isAsciiWhitespace(c)) {
                m_sawData = true;
                break;
            }
        }
    }
}

void TextPicture::Reader::takeEscaped(QByteArrayView data)
{
    QByteArray unescaped;
    m_unescaper.add(data, unescaped);
    const qint64 start = m_decoder.consumed();
    takeBase64(unescaped);
    if (m_decoder.failed())
        throwFault(m_decoder.error(), unescaped, start);
}

void TextPicture::Reader::finishData()
{
    m_dataDone = true;
    if (m_kind == Kind::PercentEncoded) {
        QByteArray rest;
        m_unescaper.finish(rest);
        m_pending += rest;
        m_written += rest.size();
        if (m_written == 0)
            throw TextError::emptyData();
        return;
    }
    if (m_escaped) {
        QByteArray rest;
        m_unescaper.finish(rest);
        const qint64 start = m_decoder.consumed();
        takeBase64(rest);
        if (m_decoder.failed())
            throwFault(m_decoder.error(), rest, start);
    }
    char last[2];
    const qsizetype got = m_decoder.finish(last);
    if (m_decoder.failed())
        throwFault(m_decoder.error(), {}, 0);
    m_pending.append(last, got);
    if (m_kind == Kind::Base64 && !m_sawData)
        throw TextError::emptyData();
}

// Reads on: a piece of the data, or, once it has ended, the rest of the
// text, which must hold no other data URI.
void TextPicture::Reader::step()
{
    if (m_dataDone) {
        bool control = false;
        if (m_closing != Closing::TextEnd && findUri(&control) >= 0)
            throw TextError::severalUris(m_subject);
        m_done = true;
        return;
    }
    if (!fill(1)) {
        if (m_closing != Closing::TextEnd && m_closing != Closing::Unquoted)
            throwUnclosed();
        finishData();
        return;
    }
    const qsizetype end = qsizetype(dataEnd(m_at, m_size));
    QByteArrayView data = QByteArrayView(m_buffer).sliced(m_at, end - m_at);
    m_at = end;
    if (m_kind == Kind::PercentEncoded) {
        // Whitespace at the data's end is not the picture's: held until
        // more data follows.
        qsizetype keep = data.size();
        while (keep > 0 && isAsciiWhitespace(data[keep - 1]))
            --keep;
        QByteArray made;
        if (keep > 0) {
            m_unescaper.add(m_heldSpace, made);
            m_heldSpace.clear();
        }
        m_unescaper.add(data.first(keep), made);
        m_heldSpace += data.sliced(keep);
        m_pending += made;
        m_written += made.size();
    } else if (m_escaped) {
        takeEscaped(data);
    } else {
        // Bare Base64 has no escapes: a "%" there is a fault.
        const qsizetype percent = m_kind == Kind::Base64 ? data.indexOf('%') : -1;
        takeBase64(percent < 0 ? data : data.first(percent));
        if (m_decoder.failed())
            throwFault(m_decoder.error(), {}, 0);
        if (percent >= 0 && m_kind == Kind::Base64) {
            m_escaped = true;
            takeEscaped(data.sliced(percent));
        }
    }
    if (end < m_size) {
        ++m_at; // what closes the URI
        finishData();
    }
}

qsizetype TextPicture::Reader::read(char *buffer, qsizetype size)
{
    while (m_pendingAt == m_pending.size() && !m_done) {
        m_pending.clear();
        m_pendingAt = 0;
        step();
    }
    const qsizetype got = std::min(size, m_pending.size() - m_pendingAt);
    std::memcpy(buffer, m_pending.constData() + m_pendingAt, std::size_t(got));
    m_pendingAt += got;
    return got;
}

TextPicture::TextPicture(MimeEncoder::Source &text, const TextSubject &subject)
    : m_reader(std::make_unique<Reader>(text, subject))
{}

TextPicture::TextPicture(const QByteArray &text, const TextSubject &subject)
{
    {
        MemorySource first(text);
        Reader whole(first, subject);
        QByteArray piece(readStep, Qt::Uninitialized);
        while (const qsizetype got = whole.read(piece.data(), piece.size()))
            m_length += got;
    }
    m_memory.emplace(text);
    m_reader = std::make_unique<Reader>(*m_memory, subject);
}

TextPicture::~TextPicture() = default;

qsizetype TextPicture::read(char *buffer, qsizetype size)
{
    return m_reader->read(buffer, size);
}
