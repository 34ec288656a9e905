#include "forms/picturetype.h"

#include "forms/exif.h"
#include "forms/xmlsyntax.h"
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
    // N counts the literal's closing NUL, hence the minus one. A plain conversion to
    // QByteArrayView would stop at the first NUL, leaving "\0\0\1\0" empty, and an empty prefix
    // matches everything.
    return QByteArrayView(literal, N - 1);
}

bool isBmp(QByteArrayView bytes)
{
    // Two letters alone would match ordinary text that begins with "BM", so the header size at
    // bytes 14 to 17 has to be known too; 18 bytes are needed to read it.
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
    // The picture count at byte 4 must not be zero: four bytes this plain are a weak signature by
    // themselves.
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
    // The layout is box size at 0, "ftyp" at 4, major brand at 8, minor version at 12, then
    // compatible brands of four bytes each from 16.
    if (bytes.size() < 16 || bytes.sliced(4, 4) != "ftyp")
        return false;
    const quint32 boxSize = qFromBigEndian<quint32>(bytes.data());
    if (boxSize < 16)
        return false;
    if (isAvifBrand(bytes.sliced(8, 4)))
        return true;
    // The list ends with the box or with the bytes at hand, whichever comes first. A box of 24
    // bytes holds two compatible brands, at 16 and 20.
    const qsizetype boxEnd = std::min<qsizetype>(boxSize, bytes.size());
    for (qsizetype brand = 16; brand + 4 <= boxEnd; brand += 4) {
        if (isAvifBrand(bytes.sliced(brand, 4)))
            return true;
    }
    return false;
}

// Just past the first `closing` at or after `from`; -1 when the bytes end first.
qsizetype after(QByteArrayView bytes, qsizetype from, QByteArrayView closing)
{
    // The result may equal the size of `bytes`, which is still a valid start for sliced() and
    // indexOf().
    const qsizetype at = bytes.indexOf(closing, from);
    return at < 0 ? -1 : at + closing.size();
}

// Just past the DOCTYPE whose name starts at `from`: its internal subset may
// hold ">" in quoted values and comments.
qsizetype afterDoctype(QByteArrayView bytes, qsizetype from)
{
    // Tracks two states: inside a quoted value nothing but the same quote counts, and inside [...]
    // a ">" closes only a declaration. In `svg [<!ENTITY a "]>">]>` the quoted "]>" is passed over
    // and the last ">" ends the DOCTYPE.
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
            // Comments are jumped over whole, since an apostrophe in one would otherwise open a
            // quoted value that never closes.
            at = after(bytes, at + 4, "-->");
            if (at < 0)
                return -1;
            // The loop's own increment then lands on the first byte past the comment.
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

// Only letters of `bytes` are folded, and only ASCII ones, so `upperCase` must be given in
// capitals or it cannot match.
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
        while (at < bytes.size() && xml::isSpace(bytes[at]))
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

// The root element decides: an HTML page may hold an <svg> too. A root
// "svg" without a prefix is taken whatever its namespace, one with a
// prefix when its own attributes bind that prefix to SVG's.
bool isSvg(QByteArrayView bytes)
{
    const qsizetype at = rootElementAt(bytes);
    if (at < 0)
        return false;
    const QByteArrayView root = bytes.sliced(at);
    if (root.size() > 4 && root.startsWith("<svg") &&
        (xml::isSpace(root[4]) || root[4] == '>' || root[4] == '/'))
        return true;
    const std::optional<xml::StartTag> tag = xml::readStartTag(bytes, at);
    if (!tag || xml::localNameOf(tag->name) != "svg")
        return false;
    const QByteArrayView prefix = xml::prefixOf(tag->name);
    return !prefix.isEmpty() && tag->declaredNamespace(prefix) == xml::svgNamespace;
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
    // RIFF is a container that WAV and AVI files use as well; the form type at byte 8 tells them
    // apart.
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP";
}

bool isTiff(QByteArrayView bytes)
{
    // The two byte orders of the same header: "II" is little endian, "MM" big endian, each
    // followed by the number 42 ('*') in that order. tiffSize() reads the order from the first
    // letter again.
    return bytes.startsWith(bytesOf("II*\0")) || bytes.startsWith(bytesOf("MM\0*"));
}

// Sizes from headers. Each reads only within the bytes it is given.

std::optional<PictureSize> sized(quint64 width, quint64 height)
{
    // A zero side means the header does not tell a usable size. The parameters are 64 bits wide so
    // that 32-bit header fields fit without change of sign.
    if (width == 0 || height == 0)
        return std::nullopt;
    return PictureSize{double(width), double(height)};
}

std::optional<PictureSize> pngSize(QByteArrayView bytes)
{
    // IHDR has to be the first chunk: after the 8-byte signature come its length at 8, its type at
    // 12, the width at 16 and the height at 20.
    if (bytes.size() < 24 || bytes.sliced(12, 4) != "IHDR")
        return std::nullopt;
    return sized(qFromBigEndian<quint32>(bytes.data() + 16),
                 qFromBigEndian<quint32>(bytes.data() + 20));
}

std::optional<PictureSize> gifSize(QByteArrayView bytes)
{
    if (bytes.size() < 10)
        return std::nullopt;
    // This is the logical screen, the canvas the frames are drawn on, not the size of a single
    // frame.
    return sized(qFromLittleEndian<quint16>(bytes.data() + 6),
                 qFromLittleEndian<quint16>(bytes.data() + 8));
}

// Up to `size` of the picture's bytes from `offset`: from its first bytes
// where they hold them, else read on where a reader is given.
QByteArray bytesAt(QByteArrayView first, const PictureReadAt &readAt, qint64 offset, qsizetype size)
{
    if (offset + size <= first.size() || !readAt) {
        if (offset >= first.size())
            return {};
        return first.sliced(offset, std::min<qint64>(size, first.size() - offset)).toByteArray();
    }
    QByteArray read(size, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < size) {
        const qsizetype more = readAt(offset + got, read.data() + got, size - got);
        if (more <= 0)
            break;
        got += more;
    }
    read.truncate(got);
    return read;
}

bool isJpegFrame(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments up to the scan, each one's header read and its body
// skipped: the first frame header's size, and the orientation of the first
// EXIF segment, which browsers turn the picture by.
PictureHeader jpegHeader(QByteArrayView first, const PictureReadAt &readAt)
{
    std::optional<PictureSize> stored;
    std::optional<int> orientation;
    qint64 at = 2;
    for (;;) {
        const QByteArray segment = bytesAt(first, readAt, at, 4);
        if (segment.size() < 2 || uchar(segment[0]) != 0xFF)
            break;
        const uchar marker = uchar(segment[1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || segment.size() < 4)
            break;
        const quint16 length = qFromBigEndian<quint16>(segment.data() + 2);
        if (length < 2)
            break;
        if (isJpegFrame(marker) && !stored) {
            const QByteArray frame = bytesAt(first, readAt, at + 4, 5);
            if (frame.size() < 5)
                break;
            stored = sized(qFromBigEndian<quint16>(frame.data() + 3),
                           qFromBigEndian<quint16>(frame.data() + 1));
        } else if (marker == 0xE1 && !orientation) {
            const QByteArray payload = bytesAt(first, readAt, at + 4, length - 2);
            if (payload.startsWith(jpegExifMarker))
                orientation =
                    readExif(QByteArrayView(payload).sliced(jpegExifMarker.size())).orientation;
        }
        at += 2 + qint64(length);
    }
    PictureHeader header;
    header.orientation = orientation.value_or(1);
    // Orientations 5 to 8 turn it a quarter.
    if (stored && *header.orientation >= 5)
        header.size = PictureSize{stored->height, stored->width};
    else
        header.size = stored;
    return header;
}

quint32 littleEndian24(const char *data)
{
    return uchar(data[0]) | uchar(data[1]) << 8 | quint32(uchar(data[2])) << 16;
}

std::optional<PictureSize> webpSize(QByteArrayView bytes)
{
    // The lossless form needs 25 bytes and is tried first; the other two need 30, so a tiny
    // lossless picture is not turned away by the stricter check below.
    if (bytes.size() < 25)
        return std::nullopt;
    const QByteArrayView chunk = bytes.sliced(12, 4);
    if (chunk == "VP8L" && uchar(bytes[20]) == 0x2F) {
        // Two 14-bit fields, each holding its side less one: width in the low bits, height above
        // it. A field of 99 means 100 pixels.
        const quint32 bits = qFromLittleEndian<quint32>(bytes.data() + 21);
        return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (bytes.size() < 30)
        return std::nullopt;
    // The three bytes are the start code of a key frame. In the 16-bit fields after it the top two
    // bits are a scaling hint, which the mask removes.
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
    // Bytes 14 to 17 can be read unchecked because isBmp() has accepted the picture. Header size
    // 12 is the oldest version, whose sides are 16 bits wide; later ones use signed 32-bit sides.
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
    // Widened before abs(): the lowest 32-bit value has no positive counterpart in 32 bits.
    return sized(quint64(std::abs(qint64(width))), quint64(std::abs(qint64(height))));
}

// An icon holds several pictures: the largest is its size.
std::optional<PictureSize> iconSize(QByteArrayView bytes)
{
    // Directory entries are 16 bytes each from byte 6, and their first two bytes are width and
    // height. The loop also stops where the bytes end, so a count larger than the directory at
    // hand does no harm. Of equal areas the first entry stays.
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
    // `visit` gets the type and the range of the contents without the header, and returns false to
    // stop the walk. Ranges handed on lie within [from, to), which lets the walks be nested
    // without further checks against the end of the bytes.
    qsizetype at = from;
    while (at + 8 <= to) {
        quint64 size = qFromBigEndian<quint32>(bytes.data() + at);
        qsizetype header = 8;
        // A size of 1 means the real one follows in 64 bits; 0 means the box runs to the end of
        // its parent.
        if (size == 1) {
            if (at + 16 > to)
                return;
            size = qFromBigEndian<quint64>(bytes.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(to - at);
        }
        // A size smaller than the header would stall the walk or step into the header; a larger
        // one than what is left is a damaged or cut-off box. Either ends the walk, and that box is
        // not visited.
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
    // Descends by type through meta, iprp and ipco to the ispe boxes, one lambda a level, each
    // defined before the one that calls it. An ispe holds four bytes of version and flags, then
    // width and height.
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
        // Stops after the first meta box, since the size is looked for nowhere else.
        return type != "meta";
    });
    return largest;
}

std::optional<PictureSize> tiffSize(QByteArrayView bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    // isTiff() has checked the first letter, so anything but 'I' is big endian.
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
    // The sum is made in 64 bits, as an offset near 4 GiB would wrap around in 32 and pass the
    // check.
    if (directory + quint64(2) > quint64(bytes.size()))
        return std::nullopt;
    // An entry is 12 bytes: tag, type, count, value. A SHORT sits in the first two bytes of the
    // value field in either byte order, so it must be read as 16 bits: a big-endian 100 read as 32
    // bits would be 6,553,600.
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

// A number as SVG's attributes write one: an optional sign, digits with
// an optional fraction (or a fraction alone), an optional exponent; `at`
// is moved past it. An "e" that starts a unit ("1em") is no exponent.
std::optional<double> svgNumber(QByteArrayView text, qsizetype &at)
{
    const auto isDigit = [&](qsizetype i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    qsizetype end = at;
    if (end < text.size() && (text[end] == '+' || text[end] == '-'))
        ++end;
    const qsizetype integer = end;
    while (isDigit(end))
        ++end;
    bool digits = end > integer;
    if (end < text.size() && text[end] == '.') {
        const qsizetype fraction = ++end;
        while (isDigit(end))
            ++end;
        digits = digits || end > fraction;
    }
    if (!digits)
        return std::nullopt;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        qsizetype exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (isDigit(exponent)) {
            end = exponent;
            while (isDigit(end))
                ++end;
        }
    }
    bool ok = false;
    const double value = text.sliced(at, end - at).toByteArray().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    at = end;
    return value;
}

// One of an SVG root's width and height, as Chromium reads it for the
// picture's natural size.
struct SvgDimension
{
    enum class Kind {
        // None stated: missing, invalid or a percentage.
        Auto,
        Pixels,
        // A length whose size this reading cannot know: one relative to a
        // font whose size a style may set, to the viewport, or a function.
        Unknown
    };
    Kind kind = Kind::Auto;
    double pixels = 0;
};

// The attribute's value read as CSS reads a length for an SVG attribute:
// units in any letter case, none meaning pixels, a negative length taken
// as 0, "em" and "rem" at the default font's 16 pixels.
SvgDimension svgDimension(std::optional<QByteArrayView> written, bool fontSizeKnown)
{
    using Kind = SvgDimension::Kind;
    if (!written)
        return {};
    const std::optional<QByteArray> value = xml::attributeValue(*written);
    if (!value)
        return {Kind::Unknown};
    const QByteArray text = QByteArray(*value).replace('\f', ' ').trimmed();
    qsizetype at = 0;
    const std::optional<double> number = svgNumber(text, at);
    if (!number) {
        // calc(), min(), var() and their like.
        return text.contains('(') ? SvgDimension{Kind::Unknown} : SvgDimension{};
    }
    const QByteArray unit = text.sliced(at).toLower();
    static const std::pair<const char *, double> absolute[] = {
        {"", 1},           {"px", 1},         {"in", 96},        {"cm", 96 / 2.54},
        {"mm", 96 / 25.4}, {"q", 96 / 101.6}, {"pt", 96.0 / 72}, {"pc", 16}};
    double scale = 0;
    for (const auto &[name, factor] : absolute) {
        if (unit == name)
            scale = factor;
    }
    if (scale == 0 && (unit == "em" || unit == "rem")) {
        if (!fontSizeKnown)
            return {Kind::Unknown};
        scale = 16;
    }
    if (scale == 0) {
        // Another unit (ex, ch, vw, ...) is a length of a size not known
        // here; anything else, "%" too, states none.
        const bool letters = !unit.isEmpty() && std::all_of(unit.begin(), unit.end(), [](char c) {
            return c >= 'a' && c <= 'z';
        });
        return letters ? SvgDimension{Kind::Unknown} : SvgDimension{};
    }
    return {Kind::Pixels, std::max(0.0, *number * scale)};
}

// A viewBox's aspect ratio: four numbers, separated by whitespace, a comma
// or both, the last two positive; none for any other value.
std::optional<double> viewBoxRatio(std::optional<QByteArrayView> written)
{
    if (!written)
        return std::nullopt;
    const std::optional<QByteArray> value = xml::attributeValue(*written);
    if (!value)
        return std::nullopt;
    const QByteArrayView text = *value;
    double numbers[4];
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && (xml::isSpace(text[at]) || text[at] == '\f'))
            ++at;
    };
    for (int i = 0; i < 4; ++i) {
        skipSpace();
        const std::optional<double> number = svgNumber(text, at);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
        skipSpace();
        if (i < 3 && at < text.size() && text[at] == ',')
            ++at;
    }
    if (at != text.size() || !(numbers[2] > 0) || !(numbers[3] > 0))
        return std::nullopt;
    return numbers[2] / numbers[3];
}

// The size Chromium gives an SVG in an img element: its root's width and
// height; one of them, and the other from the aspect ratio (the two's, or
// else the viewBox's); or, for what is missing, the default object size of
// 300 x 150, the ratio alone fitted inside it; each rounded to a pixel.
// None for a root that is not SVG's, which shows nothing, or a length whose
// size cannot be known here.
std::optional<PictureSize> svgSize(QByteArrayView bytes)
{
    const qsizetype root = rootElementAt(bytes);
    if (root < 0)
        return std::nullopt;
    const std::optional<xml::StartTag> tag = xml::readStartTag(bytes, root);
    if (!tag || tag->declaredNamespace(xml::prefixOf(tag->name)) != xml::svgNamespace)
        return std::nullopt;
    // The root's font size, which "em" is relative to, is the default's
    // unless it or a style sheet sets it.
    const bool fontSizeKnown = !tag->value("font-size") && !tag->value("style") &&
                               !bytes.contains("<style") && !bytes.contains(":style") &&
                               !bytes.contains("xml-stylesheet");
    const SvgDimension width = svgDimension(tag->value("width"), fontSizeKnown);
    const SvgDimension height = svgDimension(tag->value("height"), fontSizeKnown);
    using Kind = SvgDimension::Kind;
    if (width.kind == Kind::Unknown || height.kind == Kind::Unknown)
        return std::nullopt;
    const bool hasWidth = width.kind == Kind::Pixels;
    const bool hasHeight = height.kind == Kind::Pixels;
    std::optional<double> ratio;
    if (hasWidth && hasHeight && width.pixels > 0 && height.pixels > 0)
        ratio = width.pixels / height.pixels;
    else
        ratio = viewBoxRatio(tag->value("viewBox"));

    constexpr double defaultWidth = 300;
    constexpr double defaultHeight = 150;
    PictureSize size{defaultWidth, defaultHeight};
    if (hasWidth && hasHeight) {
        size = {width.pixels, height.pixels};
    } else if (hasWidth) {
        size = {width.pixels, ratio ? width.pixels / *ratio : defaultHeight};
    } else if (hasHeight) {
        size = {ratio ? height.pixels * *ratio : defaultWidth, height.pixels};
    } else if (ratio) {
        size = *ratio >= defaultWidth / defaultHeight
                   ? PictureSize{defaultWidth, defaultWidth / *ratio}
                   : PictureSize{defaultHeight * *ratio, defaultHeight};
    }
    return PictureSize{std::round(size.width), std::round(size.height)};
}

// The header of a type whose first bytes state its size and nothing else.
template <std::optional<PictureSize> (*sizeOf)(QByteArrayView)>
PictureHeader sizeInFirstBytes(QByteArrayView first, const PictureReadAt &)
{
    return {sizeOf(first.first(std::min(first.size(), pictureHeaderLength))), std::nullopt};
}

// An SVG's text is read whole where it is at hand: a style sheet anywhere
// in it may size the root.
PictureHeader svgHeader(QByteArrayView text, const PictureReadAt &)
{
    return {svgSize(text), std::nullopt};
}

// Each list ends with nullptr, which pictureTypeNamed() needs to stop at. The first entry is the
// one savedPictureName() writes, so order matters and no list may be empty.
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
    {"png", nullptr, "PNG", pngExtensions, isPng, sizeInFirstBytes<pngSize>, true},
    {"jpeg", nullptr, "JPEG", jpegExtensions, isJpeg, jpegHeader, true},
    {"gif", nullptr, "GIF", gifExtensions, isGif, sizeInFirstBytes<gifSize>, true},
    {"webp", nullptr, "WebP", webpExtensions, isWebp, sizeInFirstBytes<webpSize>, true},
    {"bmp", nullptr, "BMP", bmpExtensions, isBmp, sizeInFirstBytes<bmpSize>, true},
    {"x-icon", "vnd.microsoft.icon", "ICO", iconExtensions, isIcon, sizeInFirstBytes<iconSize>,
     false},
    {"avif", nullptr, "AVIF", avifExtensions, isAvif, sizeInFirstBytes<avifSize>, false},
    {"tiff", nullptr, "TIFF", tiffExtensions, isTiff, sizeInFirstBytes<tiffSize>, false},
    {"svg+xml", nullptr, "SVG", svgExtensions, isSvg, svgHeader, false},
};

// Neither "." nor "/" is among them, nor any byte outside ASCII.
bool isExtensionByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '_';
}

} // namespace

QByteArray imageTypeOf(const QByteArray &fileName)
{
    // Takes what follows the last dot, letter case kept: "a.tar.GZ" gives "GZ". With a "/" after
    // that dot, it belongs to a directory, as in "v1.2/photo", and the file has no type.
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
    // Clipped so that the answer is the same whether a caller passes a short start or the whole
    // picture.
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
        // `otherSubtype` is null in most rows, hence the test for null.
        return name && extensionOrSubtype.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0;
    };
    for (const PictureType &type : types) {
        // Subtypes and extensions are searched together, so "x-icon", "vnd.microsoft.icon" and
        // "ICO" all find one row. An empty or unknown name finds none.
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

PictureHeader pictureHeaderOf(QByteArrayView firstBytes, const PictureReadAt &readAt)
{
    const PictureType *type = pictureTypeOf(firstBytes);
    if (!type)
        return {};
    return type->headerOf(firstBytes, readAt);
}

// The result is "picture" with or without an extension: "jpeg" gives picture.jpg, "tiff"
// picture.tif, while "JPG", being no subtype, is kept as picture.JPG. A type such as "a/b" gives
// plain "picture".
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
