#include "forms/picturetype.h"

#include "messages/errors.h"

#include <QByteArrayList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <iterator>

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

// Where the root element starts, past the prolog; -1 when the bytes end
// first.
qsizetype rootElementAt(QByteArrayView bytes)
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
            return -1;
    }
    return at;
}

// The root element decides: an HTML page may hold an <svg> too.
bool isSvg(QByteArrayView bytes)
{
    const qsizetype at = rootElementAt(bytes);
    if (at < 0)
        return false;
    const QByteArrayView root = bytes.sliced(at);
    return root.size() > 4 && root.startsWith("<svg") &&
           (isXmlSpace(root[4]) || root[4] == '>' || root[4] == '/');
}

bool isPng(QByteArrayView bytes)
{
    return bytes.startsWith("\x89PNG\r\n\x1A\n");
}

bool isJpeg(QByteArrayView bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

bool isGif(QByteArrayView bytes)
{
    return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

bool isWebp(QByteArrayView bytes)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP";
}

bool isTiff(QByteArrayView bytes)
{
    return bytes.startsWith(bytesOf("II*\0")) || bytes.startsWith(bytesOf("MM\0*"));
}

// Sizes from headers. Each reads only within the bytes it is given.

std::optional<PictureSize> sized(quint64 width, quint64 height)
{
    if (width == 0 || height == 0)
        return std::nullopt;
    return PictureSize{double(width), double(height)};
}

std::optional<PictureSize> pngSize(QByteArrayView bytes)
{
    if (bytes.size() < 24 || bytes.sliced(12, 4) != "IHDR")
        return std::nullopt;
    return sized(qFromBigEndian<quint32>(bytes.data() + 16),
                 qFromBigEndian<quint32>(bytes.data() + 20));
}

std::optional<PictureSize> gifSize(QByteArrayView bytes)
{
    if (bytes.size() < 10)
        return std::nullopt;
    return sized(qFromLittleEndian<quint16>(bytes.data() + 6),
                 qFromLittleEndian<quint16>(bytes.data() + 8));
}

// The first frame header among the segments; none once the scan data
// starts.
std::optional<PictureSize> jpegSize(QByteArrayView bytes)
{
    qsizetype at = 2;
    while (at + 4 <= bytes.size()) {
        if (uchar(bytes[at]) != 0xFF)
            return std::nullopt;
        const uchar marker = uchar(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size())
                return std::nullopt;
            return sized(qFromBigEndian<quint16>(bytes.data() + at + 7),
                         qFromBigEndian<quint16>(bytes.data() + at + 5));
        }
        at += 2 + qFromBigEndian<quint16>(bytes.data() + at + 2);
    }
    return std::nullopt;
}

quint32 littleEndian24(const char *data)
{
    return uchar(data[0]) | uchar(data[1]) << 8 | quint32(uchar(data[2])) << 16;
}

std::optional<PictureSize> webpSize(QByteArrayView bytes)
{
    if (bytes.size() < 25)
        return std::nullopt;
    const QByteArrayView chunk = bytes.sliced(12, 4);
    if (chunk == "VP8L" && uchar(bytes[20]) == 0x2F) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.data() + 21);
        return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (bytes.size() < 30)
        return std::nullopt;
    if (chunk == "VP8 " && bytes.sliced(23, 3) == "\x9D\x01\x2A") {
        return sized(qFromLittleEndian<quint16>(bytes.data() + 26) & 0x3FFF,
                     qFromLittleEndian<quint16>(bytes.data() + 28) & 0x3FFF);
    }
    if (chunk == "VP8X")
        return sized(littleEndian24(bytes.data() + 24) + 1, littleEndian24(bytes.data() + 27) + 1);
    return std::nullopt;
}

std::optional<PictureSize> bmpSize(QByteArrayView bytes)
{
    if (qFromLittleEndian<quint32>(bytes.data() + 14) == 12) {
        if (bytes.size() < 22)
            return std::nullopt;
        return sized(qFromLittleEndian<quint16>(bytes.data() + 18),
                     qFromLittleEndian<quint16>(bytes.data() + 20));
    }
    if (bytes.size() < 26)
        return std::nullopt;
    // A negative height is a picture stored top down.
    const qint32 width = qFromLittleEndian<qint32>(bytes.data() + 18);
    const qint32 height = qFromLittleEndian<qint32>(bytes.data() + 22);
    return sized(quint64(std::abs(qint64(width))), quint64(std::abs(qint64(height))));
}

// An icon holds several pictures: the largest is its size.
std::optional<PictureSize> iconSize(QByteArrayView bytes)
{
    const int count = qFromLittleEndian<quint16>(bytes.data() + 4);
    std::optional<PictureSize> largest;
    for (int i = 0; i < count && 6 + 16 * qsizetype(i) + 2 <= bytes.size(); ++i) {
        const qsizetype entry = 6 + 16 * qsizetype(i);
        // 0 stands for 256.
        const int width = uchar(bytes[entry]) ? uchar(bytes[entry]) : 256;
        const int height = uchar(bytes[entry + 1]) ? uchar(bytes[entry + 1]) : 256;
        if (!largest || double(width) * height > largest->width * largest->height)
            largest = PictureSize{double(width), double(height)};
    }
    return largest;
}

// The boxes inside [from, to): each child's type and its contents' place.
template <typename Visit>
void forEachBox(QByteArrayView bytes, qsizetype from, qsizetype to, Visit visit)
{
    qsizetype at = from;
    while (at + 8 <= to) {
        quint64 size = qFromBigEndian<quint32>(bytes.data() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (at + 16 > to)
                return;
            size = qFromBigEndian<quint64>(bytes.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(to - at);
        }
        if (size < quint64(header) || size > quint64(to - at))
            return;
        if (!visit(bytes.sliced(at + 4, 4), at + header, at + qsizetype(size)))
            return;
        at += qsizetype(size);
    }
}

// The image spatial extents property of the largest picture the file
// holds: its others are thumbnails or of the same size.
std::optional<PictureSize> avifSize(QByteArrayView bytes)
{
    std::optional<PictureSize> largest;
    const auto children = [&](QByteArrayView type, qsizetype from, qsizetype to) -> bool {
        if (type == "ispe" && to - from >= 12) {
            const std::optional<PictureSize> size =
                sized(qFromBigEndian<quint32>(bytes.data() + from + 4),
                      qFromBigEndian<quint32>(bytes.data() + from + 8));
            if (size && (!largest || size->width * size->height > largest->width * largest->height))
                largest = size;
        }
        return true;
    };
    const auto properties = [&](QByteArrayView type, qsizetype from, qsizetype to) -> bool {
        if (type == "ipco")
            forEachBox(bytes, from, to, children);
        return true;
    };
    const auto meta = [&](QByteArrayView type, qsizetype from, qsizetype to) -> bool {
        if (type == "iprp")
            forEachBox(bytes, from, to, properties);
        return true;
    };
    forEachBox(bytes, 0, bytes.size(), [&](QByteArrayView type, qsizetype from, qsizetype to) {
        // A full box: its version and flags come first.
        if (type == "meta" && to - from >= 4)
            forEachBox(bytes, from + 4, to, meta);
        return type != "meta";
    });
    return largest;
}

std::optional<PictureSize> tiffSize(QByteArrayView bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    const bool little = bytes[0] == 'I';
    const auto u16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(bytes.data() + at)
                      : qFromBigEndian<quint16>(bytes.data() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(bytes.data() + at)
                      : qFromBigEndian<quint32>(bytes.data() + at);
    };
    const quint32 directory = u32(4);
    if (directory + quint64(2) > quint64(bytes.size()))
        return std::nullopt;
    const int entries = u16(directory);
    quint64 width = 0;
    quint64 height = 0;
    for (int i = 0; i < entries; ++i) {
        const qsizetype entry = qsizetype(directory) + 2 + 12 * qsizetype(i);
        if (entry + 12 > bytes.size())
            break;
        const int tag = u16(entry);
        const int type = u16(entry + 2);
        if (tag != 256 && tag != 257)
            continue;
        // SHORT or LONG, one value, held in the entry itself.
        const quint64 value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        (tag == 256 ? width : height) = value;
    }
    return sized(width, height);
}

// A length as a browser takes it for an SVG's own size, in CSS pixels;
// none for a relative one ("%", "em") or anything it cannot read.
std::optional<double> svgLength(QByteArrayView text)
{
    const QByteArray value = text.trimmed().toByteArray();
    static const std::pair<const char *, double> units[] = {
        {"px", 1}, {"in", 96}, {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"pt", 96.0 / 72}, {"pc", 16}};
    QByteArray number = value;
    double scale = 1;
    for (const auto &[unit, factor] : units) {
        if (value.endsWith(unit)) {
            number = value.chopped(2);
            scale = factor;
            break;
        }
    }
    bool ok = false;
    const double length = number.toDouble(&ok);
    if (!ok || !(length > 0) || !std::isfinite(length))
        return std::nullopt;
    return length * scale;
}

// The value of the attribute `name` in the start tag `tag`, if it has one.
std::optional<QByteArrayView> attributeValue(QByteArrayView tag, QByteArrayView name)
{
    for (qsizetype at = tag.indexOf(name); at >= 0; at = tag.indexOf(name, at + 1)) {
        if (!isXmlSpace(tag[at - 1]))
            continue;
        qsizetype next = at + name.size();
        while (next < tag.size() && isXmlSpace(tag[next]))
            ++next;
        if (next >= tag.size() || tag[next] != '=')
            continue;
        ++next;
        while (next < tag.size() && isXmlSpace(tag[next]))
            ++next;
        if (next >= tag.size() || (tag[next] != '"' && tag[next] != '\''))
            continue;
        const qsizetype end = tag.indexOf(tag[next], next + 1);
        if (end < 0)
            return std::nullopt;
        return tag.sliced(next + 1, end - next - 1);
    }
    return std::nullopt;
}

// Its width and height where both are absolute lengths, else its viewBox's.
std::optional<PictureSize> svgSize(QByteArrayView bytes)
{
    const qsizetype root = rootElementAt(bytes);
    const qsizetype end = bytes.indexOf('>', root);
    if (root < 0 || end < 0)
        return std::nullopt;
    const QByteArrayView tag = bytes.sliced(root, end - root);
    const std::optional<QByteArrayView> width = attributeValue(tag, "width");
    const std::optional<QByteArrayView> height = attributeValue(tag, "height");
    if (width && height) {
        const std::optional<double> w = svgLength(*width);
        const std::optional<double> h = svgLength(*height);
        if (w && h)
            return PictureSize{*w, *h};
    }
    const std::optional<QByteArrayView> viewBox = attributeValue(tag, "viewBox");
    if (!viewBox)
        return std::nullopt;
    QByteArray numbers = viewBox->toByteArray();
    numbers.replace(',', ' ');
    const QList<QByteArray> parts = numbers.simplified().split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    bool widthOk = false;
    bool heightOk = false;
    const double w = parts[2].toDouble(&widthOk);
    const double h = parts[3].toDouble(&heightOk);
    if (!widthOk || !heightOk || !(w > 0) || !(h > 0))
        return std::nullopt;
    return PictureSize{w, h};
}

const char *const pngExtensions[] = {"png", nullptr};
const char *const jpegExtensions[] = {"jpg", "jpeg", "jpe", "jfif", nullptr};
const char *const gifExtensions[] = {"gif", nullptr};
const char *const webpExtensions[] = {"webp", nullptr};
const char *const bmpExtensions[] = {"bmp", "dib", nullptr};
const char *const iconExtensions[] = {"ico", nullptr};
const char *const avifExtensions[] = {"avif", nullptr};
const char *const tiffExtensions[] = {"tif", "tiff", nullptr};
const char *const svgExtensions[] = {"svg", nullptr};

// The table. Its order is the order signatures are tried in and names
// are listed in.
const PictureType types[] = {
    {"png", nullptr, "PNG", pngExtensions, isPng, pngSize, true},
    {"jpeg", nullptr, "JPEG", jpegExtensions, isJpeg, jpegSize, true},
    {"gif", nullptr, "GIF", gifExtensions, isGif, gifSize, true},
    {"webp", nullptr, "WebP", webpExtensions, isWebp, webpSize, true},
    {"bmp", nullptr, "BMP", bmpExtensions, isBmp, bmpSize, true},
    {"x-icon", "vnd.microsoft.icon", "ICO", iconExtensions, isIcon, iconSize, false},
    {"avif", nullptr, "AVIF", avifExtensions, isAvif, avifSize, false},
    {"tiff", nullptr, "TIFF", tiffExtensions, isTiff, tiffSize, false},
    {"svg+xml", nullptr, "SVG", svgExtensions, isSvg, svgSize, false},
};

bool isExtensionByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '_';
}

} // namespace

QByteArray imageTypeOf(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0 || fileName.indexOf('/', dot) >= 0)
        return {};
    return fileName.mid(dot + 1);
}

const PictureType *pictureTypesBegin()
{
    return std::begin(types);
}

const PictureType *pictureTypesEnd()
{
    return std::end(types);
}

const PictureType *pictureTypeOf(QByteArrayView firstBytes)
{
    const QByteArrayView bytes =
        firstBytes.first(std::min(firstBytes.size(), pictureSignatureLength));
    for (const PictureType &type : types) {
        if (type.matches(bytes))
            return &type;
    }
    return nullptr;
}

QByteArray pictureSubtypeOf(QByteArrayView firstBytes)
{
    const PictureType *type = pictureTypeOf(firstBytes);
    return type ? QByteArray(type->subtype) : QByteArray();
}

const PictureType *pictureTypeNamed(QByteArrayView extensionOrSubtype)
{
    const auto same = [extensionOrSubtype](const char *name) {
        return name && extensionOrSubtype.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0;
    };
    for (const PictureType &type : types) {
        if (same(type.subtype) || same(type.otherSubtype))
            return &type;
        for (const char *const *extension = type.extensions; *extension; ++extension) {
            if (same(*extension))
                return &type;
        }
    }
    return nullptr;
}

QString knownPictureTypeNames()
{
    QStringList names;
    for (const PictureType &type : types)
        names << QLatin1String(type.name);
    return alternatives(names);
}

std::optional<PictureSize> pictureSizeOf(QByteArrayView firstBytes)
{
    const PictureType *type = pictureTypeOf(firstBytes);
    if (!type || !type->sizeOf)
        return std::nullopt;
    return type->sizeOf(firstBytes.first(std::min(firstBytes.size(), pictureHeaderLength)));
}

QByteArray savedPictureName(QByteArrayView imageType)
{
    QByteArray name = QByteArrayLiteral("picture");
    // A subtype takes its type's usual extension; an extension stands.
    for (const PictureType &type : types) {
        if (imageType.compare(QByteArrayView(type.subtype), Qt::CaseInsensitive) == 0 ||
            (type.otherSubtype &&
             imageType.compare(QByteArrayView(type.otherSubtype), Qt::CaseInsensitive) == 0))
            return name + '.' + type.extensions[0];
    }
    // A pasted type can hold any byte: only one that cannot hide, turn or
    // end the name, nor make it too long, becomes its extension.
    constexpr qsizetype longestExtension = 16;
    if (imageType.isEmpty() || imageType.size() > longestExtension ||
        !std::all_of(imageType.begin(), imageType.end(), isExtensionByte))
        return name;
    return name + '.' + imageType.toByteArray();
}
