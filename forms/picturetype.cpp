#include "forms/picturetype.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace {

// The literal's bytes, NULs included.
template <qsizetype N> constexpr QByteArrayView bytesOf(const char (&literal)[N])
{
    return QByteArrayView(literal, N - 1);
}

bool isBmp(QByteArrayView bytes)
{
    if (bytes.size() < 18 || !bytes.startsWith("BM"))
        return false;
    // The DIB header's own size tells its version; other values are not BMP.
    switch (qFromLittleEndian<quint32>(bytes.data() + 14)) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

// A cursor file differs only in its type field (2).
bool isIcon(QByteArrayView bytes)
{
    return bytes.size() >= 6 && bytes.startsWith(bytesOf("\0\0\1\0")) &&
           qFromLittleEndian<quint16>(bytes.data() + 4) != 0;
}

bool isAvifBrand(QByteArrayView brand)
{
    return brand == "avif" || brand == "avis";
}

// Videos and HEIF photos share the ftyp box; only its brands tell AVIF.
bool isAvif(QByteArrayView bytes)
{
    if (bytes.size() < 16 || bytes.sliced(4, 4) != "ftyp")
        return false;
    const quint32 boxSize = qFromBigEndian<quint32>(bytes.data());
    if (boxSize < 16)
        return false;
    if (isAvifBrand(bytes.sliced(8, 4)))
        return true;
    const qsizetype boxEnd = std::min<qsizetype>(boxSize, bytes.size());
    for (qsizetype brand = 16; brand + 4 <= boxEnd; brand += 4) {
        if (isAvifBrand(bytes.sliced(brand, 4)))
            return true;
    }
    return false;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Just past the first `closing` at or after `from`; -1 when the bytes end first.
qsizetype after(QByteArrayView bytes, qsizetype from, QByteArrayView closing)
{
    const qsizetype at = bytes.indexOf(closing, from);
    return at < 0 ? -1 : at + closing.size();
}

// Just past the DOCTYPE whose name starts at `from`: its internal subset may
// hold ">" in quoted values and comments.
qsizetype afterDoctype(QByteArrayView bytes, qsizetype from)
{
    char quote = 0;
    bool inSubset = false;
    for (qsizetype at = from; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (inSubset && bytes.sliced(at).startsWith("<!--")) {
            at = after(bytes, at + 4, "-->");
            if (at < 0)
                return -1;
            --at;
        } else if (c == '[') {
            inSubset = true;
        } else if (c == ']') {
            inSubset = false;
        } else if (c == '>' && !inSubset) {
            return at + 1;
        }
    }
    return -1;
}

bool startsWithIgnoringCase(QByteArrayView bytes, QByteArrayView upperCase)
{
    if (bytes.size() < upperCase.size())
        return false;
    for (qsizetype i = 0; i < upperCase.size(); ++i) {
        const char c = bytes[i];
        if ((c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c) != upperCase[i])
            return false;
    }
    return true;
}

// The root element decides: an HTML page may hold an <svg> too.
bool isSvg(QByteArrayView bytes)
{
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        while (at < bytes.size() && isXmlSpace(bytes[at]))
            ++at;
        const QByteArrayView rest = bytes.sliced(at);
        if (rest.startsWith("<?"))
            at = after(bytes, at + 2, "?>");
        else if (rest.startsWith("<!--"))
            at = after(bytes, at + 4, "-->");
        else if (startsWithIgnoringCase(rest, "<!DOCTYPE"))
            at = afterDoctype(bytes, at + 9);
        else
            break;
        if (at < 0)
            return false;
    }
    const QByteArrayView root = bytes.sliced(at);
    return root.size() > 4 && root.startsWith("<svg") &&
           (isXmlSpace(root[4]) || root[4] == '>' || root[4] == '/');
}

} // namespace

QByteArray pictureSubtypeOf(QByteArrayView firstBytes)
{
    const QByteArrayView bytes =
        firstBytes.first(std::min(firstBytes.size(), pictureSignatureLength));
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP")
        return "webp";
    if (isBmp(bytes))
        return "bmp";
    if (isIcon(bytes))
        return "x-icon";
    if (isAvif(bytes))
        return "avif";
    if (bytes.startsWith(bytesOf("II*\0")) || bytes.startsWith(bytesOf("MM\0*")))
        return "tiff";
    if (isSvg(bytes))
        return "svg+xml";
    return {};
}

QByteArray savedPictureName(QByteArrayView imageType)
{
    static const std::pair<const char *, const char *> usual[] = {
        {"jpeg", "jpg"}, {"svg+xml", "svg"}, {"x-icon", "ico"}, {"vnd.microsoft.icon", "ico"}};
    QByteArray name = QByteArrayLiteral("picture");
    for (const auto &[type, extension] : usual) {
        if (imageType.compare(QByteArrayView(type), Qt::CaseInsensitive) == 0)
            return name + '.' + extension;
    }
    // A pasted type can hold any byte: only one that cannot hide, turn or
    // end the name, nor make it too long, becomes its extension.
    constexpr qsizetype longestExtension = 16;
    const auto isExtensionByte = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '_';
    };
    if (imageType.isEmpty() || imageType.size() > longestExtension ||
        !std::all_of(imageType.begin(), imageType.end(), isExtensionByte))
        return name;
    return name + '.' + imageType.toByteArray();
}
