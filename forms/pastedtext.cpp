#include "forms/pastedtext.h"

#include "encoding/utf8.h"
#include "forms/picturetype.h"

#include <QLocale>

#include <cstring>

namespace {

bool isAsciiWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAsciiAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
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

bool equalsIgnoringCase(QByteArrayView bytes, QByteArrayView lowerCase)
{
    if (bytes.size() != lowerCase.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if ((c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c) != lowerCase[i])
            return false;
    }
    return true;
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

// A "%" that does not start two hex digits stands for itself, as in browsers.
QByteArray percentDecoded(QByteArrayView encoded)
{
    QByteArray decoded(encoded.size(), Qt::Uninitialized);
    char *out = decoded.data();
    qsizetype at = 0;
    while (at < encoded.size()) {
        qsizetype percent = encoded.indexOf('%', at);
        if (percent < 0)
            percent = encoded.size();
        std::memcpy(out, encoded.data() + at, std::size_t(percent - at));
        out += percent - at;
        at = percent;
        if (at == encoded.size())
            break;
        const int high = at + 2 < encoded.size() ? hexValue(encoded[at + 1]) : -1;
        const int low = high < 0 ? -1 : hexValue(encoded[at + 2]);
        if (low < 0) {
            *out++ = '%';
            ++at;
        } else {
            *out++ = char(high * 16 + low);
            at += 3;
        }
    }
    decoded.truncate(out - decoded.constData());
    return decoded;
}

// Where the first data URI whose "data:" lies in [from, to) starts; -1 if none.
// Base64 has no ":", so a long text is passed over at memchr's pace.
qsizetype findDataUri(QByteArrayView text, qsizetype from, qsizetype to)
{
    const QByteArrayView searched = text.first(to);
    for (qsizetype colon = searched.indexOf(':', from + 4); colon >= 0;
         colon = searched.indexOf(':', colon + 1)) {
        const qsizetype start = colon - 4;
        if (equalsIgnoringCase(text.sliced(start, 4), "data") &&
            (start == 0 || !isSchemeByte(text[start - 1])))
            return start;
    }
    return -1;
}

// Whether the "(" at `paren` closes the name of CSS's url() function.
bool opensUrlFunction(QByteArrayView text, qsizetype first, qsizetype paren)
{
    const qsizetype name = paren - 3;
    return name >= first && equalsIgnoringCase(text.sliced(name, 3), "url") &&
           (name == first || !isCssNameByte(text[name - 1]));
}

// A type quoted in a message: the pasted text may put megabytes before a
// comma, and anything in it.
QString shown(QByteArrayView bytes)
{
    constexpr qsizetype longest = 60;
    if (bytes.size() <= longest)
        return visibleText(QString::fromUtf8(bytes));
    qsizetype cut = longest;
    while (cut > 0 && utf8::isContinuationByte(bytes[cut]))
        --cut;
    return visibleText(QString::fromUtf8(bytes.first(cut))) + QChar(0x2026);
}

bool isAllWhitespace(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (!isAsciiWhitespace(c))
            return false;
    }
    return true;
}

// Browsers would show nothing; the program would replace its picture with
// an empty one.
[[noreturn]] void refuseEmptyData()
{
    throw PastedTextError(QStringLiteral("The data URI's data is empty"));
}

[[noreturn]] void refuse(const QString &message)
{
    throw PastedTextError(message);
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
    // Browsers take a data URI without a type as text.
    if (essence.isEmpty())
        refuse(QStringLiteral("The data URI's type is text/plain, not a picture"));
    const qsizetype slash = essence.indexOf('/');
    if (!equalsIgnoringCase(slash < 0 ? essence : essence.first(slash), "image"))
        refuse(QStringLiteral("The data URI's type is %1, not a picture").arg(shown(essence)));
    // "image/" alone is the program's own form of a picture whose name has
    // no extension.
    if (slash < 0)
        refuse(QStringLiteral("The data URI's type %1 has no subtype").arg(shown(essence)));
    const QByteArrayView subtype = essence.sliced(slash + 1);
    for (qsizetype i = 0; i < subtype.size(); ++i) {
        if (!isTokenByte(subtype[i]))
            refuse(QStringLiteral("The data URI's type %1 contains %2, which no type may contain")
                       .arg(shown(essence), describedCharacter(subtype, i, '"')));
    }
    // Browsers would read the data as text rather than Base64.
    for (QByteArrayView parameters = mediaType.sliced(semicolon); !parameters.isEmpty();) {
        parameters = parameters.sliced(1);
        qsizetype next = parameters.indexOf(';');
        if (next < 0)
            next = parameters.size();
        if (equalsIgnoringCase(trimmed(parameters.first(next)), "base64"))
            refuse(QStringLiteral("The data URI's ;base64 must come last, right before its comma"));
        parameters = parameters.sliced(next);
    }
    return percentDecoded(subtype);
}

} // namespace

PastedTextError::PastedTextError(const QString &message)
    : PlatformError(message)
{}

PastedTextError PastedTextError::emptyText()
{
    return PastedTextError(QStringLiteral("The pasted text is empty"));
}

PastedTextError PastedTextError::emptyPictureData()
{
    return PastedTextError(QStringLiteral("The pasted picture data is empty"));
}

PastedTextError PastedTextError::unknownPicture()
{
    return PastedTextError(QStringLiteral("The pasted Base64 is not a picture of a known type: %1")
                               .arg(knownPictureTypeNames()));
}

PastedTextError PastedTextError::notBase64(QByteArrayView whole, qsizetype offset,
                                           const base64::DecodeError &error, bool unescaped)
{
    const qsizetype at = offset + error.position;
    QString where =
        QStringLiteral("%1 at character %2")
            .arg(describedCharacter(whole, at, '\''),
                 QLocale(QLocale::English).toString(qlonglong(characterNumberAt(whole, at))));
    if (unescaped)
        where += QStringLiteral(" of the data URI's data, its %-escapes decoded");
    if (error.kind == base64::DecodeError::Kind::LoneCharacter) {
        return PastedTextError(
            QStringLiteral("The pasted text is not Base64: it ends with a group of one "
                           "character, %1")
                .arg(where));
    }
    return PastedTextError(QStringLiteral("The pasted text is not Base64: %1").arg(where));
}

PastedPicture readPastedText(QByteArrayView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isAsciiWhitespace(text[first]))
        ++first;
    while (last > first && isAsciiWhitespace(text[last - 1]))
        --last;

    PastedPicture picture;
    const qsizetype start = findDataUri(text, first, last);
    if (start < 0) {
        picture.dataStart = first;
        picture.dataEnd = last;
        return picture;
    }
    const qsizetype afterScheme = start + 5;

    // The URI ends where the quote or url( before it is closed, else with
    // the text; browsers ignore the whitespace around it.
    qsizetype opener = start;
    while (opener > first && isAsciiWhitespace(text[opener - 1]))
        --opener;
    --opener;
    qsizetype end = last;
    qsizetype rest = last;
    if (opener >= first && (text[opener] == '"' || text[opener] == '\'')) {
        end = text.first(last).indexOf(text[opener], afterScheme);
        if (end < 0)
            refuse(QStringLiteral("The data URI has no closing quote (%1)")
                       .arg(QLatin1Char(text[opener])));
        rest = end + 1;
    } else if (opener >= first && text[opener] == '(' && opensUrlFunction(text, first, opener)) {
        end = text.first(last).indexOf(')', afterScheme);
        if (end < 0)
            refuse(QStringLiteral("The url( before the data URI has no closing parenthesis"));
        rest = end + 1;
    }
    while (end > afterScheme && isAsciiWhitespace(text[end - 1]))
        --end;

    const qsizetype comma = text.first(end).indexOf(',', afterScheme);
    QByteArrayView mediaType;
    bool isBase64 = false;
    if (comma >= 0) {
        mediaType = trimmed(text.sliced(afterScheme, comma - afterScheme));
        isBase64 = takeBase64Marker(mediaType);
    }
    // Another URI may follow this one's context, or lie inside its Base64,
    // which has no ":" of its own. Any other data is the picture's own: an
    // SVG may hold a data URI.
    if (findDataUri(text, comma >= 0 && !isBase64 ? rest : afterScheme, last) >= 0)
        refuse(QStringLiteral("Several data URIs in the pasted text"));
    if (comma < 0)
        refuse(QStringLiteral("The data URI has no comma between its type and its data"));

    picture.imageType = imageSubtypeOf(mediaType);
    picture.kind = PastedPicture::Kind::Base64;
    picture.dataStart = comma + 1;
    picture.dataEnd = end;
    const QByteArrayView data = text.sliced(comma + 1, end - comma - 1);
    if (!isBase64) {
        picture.kind = PastedPicture::Kind::PercentEncoded;
        picture.bytes = percentDecoded(data);
        if (picture.bytes.isEmpty())
            refuseEmptyData();
    } else if (data.contains('%')) {
        picture.kind = PastedPicture::Kind::EscapedBase64;
        picture.bytes = percentDecoded(data);
        if (isAllWhitespace(picture.bytes))
            refuseEmptyData();
    } else if (isAllWhitespace(data)) {
        // Base64 with no character to decode; anything else in it is
        // either data or a fault the decoder names.
        refuseEmptyData();
    }
    return picture;
}

qsizetype characterNumberAt(QByteArrayView text, qsizetype offset)
{
    qsizetype number = 1;
    for (qsizetype at = 0; at < offset && at < text.size(); ++number) {
        if (uchar(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const utf8::Character character =
            utf8::decodeAt(text.data() + at, text.data() + text.size());
        if (at + character.length > offset)
            break;
        at += character.length;
    }
    return number;
}

QString describedCharacter(QByteArrayView text, qsizetype at, char quote)
{
    const utf8::Character character = utf8::decodeAt(text.data() + at, text.data() + text.size());
    if (character.codePoint == ' ')
        return QStringLiteral("a space");
    if (character.codePoint == utf8::replacementCharacter && character.length == 1)
        return QStringLiteral("the byte 0x%1").arg(uchar(text[at]), 2, 16, QLatin1Char('0'));
    if (isInvisible(character.codePoint))
        return codePointName(character.codePoint);
    return QLatin1Char(quote) + QString::fromUcs4(&character.codePoint, 1) + QLatin1Char(quote);
}
