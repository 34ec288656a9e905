/*
 * Supplies named PNG pictures for tests, each with its own mix of sample layout, colour
 * information, transparency or extra chunks. A generator fills an Image with raw samples by fixed
 * formulas, and png() turns it into a file by way of header(), filtered(), zlibStored() and
 * chunk(), with extra chunks placed before or after the pixel data. apng() joins the same pieces
 * itself, as it needs a second frame. pngFixtures() gathers the results.
 */
#include "tests/optimizerfixtures.h"
#include "tests/picturebuilders.h"

#include <QList>

#include <zlib.h>

// PNGs made here byte by byte with zlib alone, stored rather than
// compressed and unfiltered, so that every one can be made smaller.

namespace {

// Most significant byte first, as PNG and ICC both want, whatever the host's order: 2835 gives 00
// 00 0B 13.
QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray be16(quint16 v)
{
    const char b[2] = {char(v >> 8), char(v)};
    return QByteArray(b, 2);
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray typed = QByteArray(type, 4) + data;
    // The CRC covers the type and the data, while the length counts the data alone: IEND has
    // length 0 but still a CRC over its four letters.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()));
    return be32(quint32(data.size())) + typed + be32(quint32(crc));
}

QByteArray zlibAt(const QByteArray &data, int level)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    // compress2() overwrites `size`, at first the most the stream can take, with the length
    // written; the resize then cuts off the uninitialised tail.
    compress2(reinterpret_cast<Bytef *>(out.data()), &size,
              reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), level);
    out.resize(qsizetype(size));
    return out;
}

QByteArray zlibStored(const QByteArray &data)
{
    return zlibAt(data, 0);
}

// An image as PNG samples, rows unfiltered; whole bytes per pixel.
struct Image
{
    quint32 width = 0;
    quint32 height = 0;
    quint8 depth = 8;
    quint8 colourType = 2;
    // Has to agree with depth and colourType, as nothing derives it from them: 3 for 8-bit RGB, 6
    // for 16-bit RGB, 1 for palette indices.
    int pixelBytes = 3;
    QByteArray rows;
};

QByteArray header(const Image &image, bool interlaced)
{
    // The two zeros are the compression and filter methods, for which PNG defines only 0.
    return chunk("IHDR", be32(image.width) + be32(image.height) + char(image.depth) +
                             char(image.colourType) + QByteArray(2, '\0') +
                             char(interlaced ? 1 : 0));
}

// The rows as IDAT holds them, each with filter type 0; Adam7's passes in
// order when interlaced.
QByteArray filtered(const Image &image, bool interlaced)
{
    QByteArray stream;
    const qsizetype rowBytes = image.width * image.pixelBytes;
    if (!interlaced) {
        for (quint32 y = 0; y < image.height; ++y)
            stream += '\0' + image.rows.mid(y * rowBytes, rowBytes);
        return stream;
    }
    // A pass takes every dx-th column from x0 and every dy-th row from y0. Of 33 x 17 pixels the
    // first pass takes columns 0, 8, 16, 24, 32 and rows 0, 8, 16: three rows of a filter byte and
    // five pixels.
    static constexpr quint32 x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr quint32 dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
        for (quint32 y = y0[pass]; y < image.height; y += dy[pass]) {
            // A pass without columns must not leave filter bytes either: a picture 4 pixels wide
            // has nothing in the second pass, which starts at column 4.
            if (x0[pass] >= image.width)
                break;
            stream += '\0';
            for (quint32 x = x0[pass]; x < image.width; x += dx[pass])
                stream += image.rows.mid(y * rowBytes + x * image.pixelBytes, image.pixelBytes);
        }
    }
    return stream;
}

// `beforeData` and `afterData` are whole chunks, lengths and CRCs included. Those that PNG wants
// ahead of the pixels, such as PLTE and iCCP, belong in `beforeData`.
QByteArray png(const Image &image, const QByteArray &beforeData = {},
               const QByteArray &afterData = {}, bool interlaced = false)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + header(image, interlaced) + beforeData +
           chunk("IDAT", zlibStored(filtered(image, interlaced))) + afterData + chunk("IEND", {});
}

// A photo's gentle gradients with some texture: many colours.
Image colourful(quint32 width, quint32 height)
{
    Image image{width, height, 8, 2, 3, {}};
    for (quint32 y = 0; y < height; ++y) {
        for (quint32 x = 0; x < width; ++x) {
            image.rows += char(x * 255 / width);
            image.rows += char(y * 255 / height);
            image.rows += char((x * y) % 251);
        }
    }
    return image;
}

// 16-bit RGB, each sample v * 257 when exact, a few levels off when not.
Image deep(bool exact)
{
    Image image{24, 16, 16, 2, 6, {}};
    for (quint32 y = 0; y < image.height; ++y) {
        for (quint32 x = 0; x < image.width; ++x) {
            for (const quint32 v : {x * 10, y * 15, (x + y) * 5}) {
                // v * 257 repeats the byte v in both halves, so 10 becomes 0x0A0A and 8 bits can
                // hold it without loss. The largest v is 230, and 230 * 257 + 2 = 59112 still fits
                // 16 bits.
                image.rows += be16(quint16(v * 257 + (exact ? 0 : (x + y) % 3)));
            }
        }
    }
    return image;
}

// An ICC display profile of three primaries (XYZ, adapted to D50) and one
// tone curve for all three channels: sRGB's parametric curve or a gamma.
QByteArray iccProfile(const double primaries[3][3], bool srgbCurve, double gamma = 2.2)
{
    // Signed fixed point with 16 fractional bits: 2.4 becomes 157286, or 0x00026666.
    const auto s15 = [](double v) { return be32(quint32(qint32(qRound(v * 65536)))); };
    const auto xyz = [&](const double *v) {
        return QByteArray("XYZ \0\0\0\0", 8) + s15(v[0]) + s15(v[1]) + s15(v[2]);
    };
    QByteArray curve;
    if (srgbCurve) {
        curve = QByteArray("para\0\0\0\0", 8) + be16(3) + be16(0) + s15(2.4) + s15(1 / 1.055) +
                s15(0.055 / 1.055) + s15(1 / 12.92) + s15(0.04045);
    } else {
        // A count of 1 means a single gamma with 8 fractional bits instead of a table: 2.2 becomes
        // 563. The two zeros bring the tag to 16 bytes, so that the next one stays aligned to
        // four.
        curve = QByteArray("curv\0\0\0\0", 8) + be32(1) + be16(quint16(qRound(gamma * 256))) +
                QByteArray(2, '\0');
    }
    // The count of 8 includes the text's closing null. The whole comes to 98 bytes, which the loop
    // below pads to 100.
    QByteArray description = QByteArray("desc\0\0\0\0", 8) + be32(8) + QByteArray("fixture\0", 8) +
                             QByteArray(4 + 4 + 2 + 1 + 67, '\0');
    while (description.size() % 4)
        description += '\0';
    const double d50[3] = {0.9642, 1.0, 0.8249};
    const QList<QPair<QByteArray, QByteArray>> tags = {
        {"desc", description},
        {"wtpt", xyz(d50)},
        {"rXYZ", xyz(primaries[0])},
        {"gXYZ", xyz(primaries[1])},
        {"bXYZ", xyz(primaries[2])},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    QByteArray table = be32(quint32(tags.size()));
    QByteArray data;
    // Offsets count from the profile's start, past the header, the tag count and 12 bytes for each
    // tag. With eight tags the data starts at 228, so "desc" lies there and "wtpt", after its 100
    // bytes, at 328.
    const quint32 dataStart = 128 + 4 + 12 * quint32(tags.size());
    for (const auto &[signature, bytes] : tags) {
        table += signature + be32(dataStart + quint32(data.size())) + be32(quint32(bytes.size()));
        data += bytes;
    }
    QByteArray head(128, '\0');
    const QByteArray fields = be32(quint32(128 + table.size() + data.size())) + QByteArray("none") +
                              be32(0x02100000) + "mntrRGB XYZ ";
    // Each replacement is as long as what it covers, so the header stays 128 bytes and the offsets
    // in the table hold.
    head.replace(0, fields.size(), fields);
    head.replace(36, 4, "acsp");
    head.replace(68, 12, s15(d50[0]) + s15(d50[1]) + s15(d50[2]));
    return head + table + data;
}

QByteArray iccpChunk(const QByteArray &profile)
{
    // The first null ends the name, the second is compression method 0. At level 1 the profile is
    // really compressed, unlike the pixel data.
    return chunk("iCCP", QByteArray("a profile\0\0", 11) + zlibAt(profile, 1));
}

constexpr double srgbPrimaries[3][3] = {
    {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
constexpr double adobePrimaries[3][3] = {
    {0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}};

// Overwrites `chunks` with the PLTE and tRNS that the returned indices need; the caller has to
// pass them to png() as `beforeData`.
Image palettedWithAlpha(QByteArray &chunks)
{
    Image image{40, 24, 8, 3, 1, {}};
    QByteArray palette;
    QByteArray alpha;
    for (int i = 0; i < 12; ++i) {
        // The middle byte is a QByteArray because two chars would be added as numbers, not joined.
        palette += char(i * 20) + QByteArray(1, char(255 - i * 20)) + char(i * 7);
        alpha += char(i < 4 ? i * 60 : 255);
    }
    for (quint32 y = 0; y < image.height; ++y) {
        for (quint32 x = 0; x < image.width; ++x)
            image.rows += char((x / 4 + y / 3) % 12);
    }
    chunks = chunk("PLTE", palette) + chunk("tRNS", alpha);
    return image;
}

Image greyWithAlpha()
{
    Image image{32, 32, 8, 4, 2, {}};
    for (quint32 y = 0; y < image.height; ++y) {
        for (quint32 x = 0; x < image.width; ++x) {
            image.rows += char((x * 8) & 0xFF);
            image.rows += char(y * 8);
        }
    }
    return image;
}

Image rgbaPattern(quint32 width, quint32 height, quint32 seed)
{
    Image image{width, height, 8, 6, 4, {}};
    for (quint32 y = 0; y < height; ++y) {
        for (quint32 x = 0; x < width; ++x) {
            const bool clear = (x + y + seed) % 7 == 0;
            image.rows += char(x * 9 + seed);
            image.rows += char(y * 13);
            image.rows += char((x ^ y) * 5);
            // Clear pixels keep their colours. The others have alpha 128 to 252, so none is fully
            // opaque.
            image.rows += char(clear ? 0 : 128 + (x * 4) % 128);
        }
    }
    return image;
}

// Pixels opaque or fully transparent, as an icon's cut-out is: a disc.
Image cutOut(int width, int height)
{
    const Image rgb = colourful(quint32(width), quint32(height));
    Image image{quint32(width), quint32(height), 8, 6, 4, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 2;
            const int dy = y - height / 2;
            image.rows += rgb.rows.mid((y * width + x) * 3, 3);
            // For 48 x 32 the limit is 1536 / 5 = 307, a radius of about 17.5 around (24, 16), so
            // the disc reaches the top and bottom edges.
            image.rows += char(dx * dx + dy * dy < width * height / 5 ? 255 : 0);
        }
    }
    return image;
}

QByteArray frameControl(quint32 sequence, quint32 width, quint32 height, quint32 x, quint32 y,
                        quint16 delayNumerator, quint16 delayDenominator, quint8 dispose,
                        quint8 blend)
{
    return chunk("fcTL", be32(sequence) + be32(width) + be32(height) + be32(x) + be32(y) +
                             be16(delayNumerator) + be16(delayDenominator) + char(dispose) +
                             char(blend));
}

// Two frames: the default image, then a smaller one drawn over it.
QByteArray apng()
{
    const Image first = rgbaPattern(16, 16, 1);
    const Image second = rgbaPattern(8, 6, 3);
    // The fcTL ahead of IDAT makes the default image the first frame. fcTL and fdAT share one run
    // of sequence numbers, here 0, 1, 2. The second frame, 8 x 6 at (4, 5), ends at (12, 11),
    // inside the 16 x 16 canvas as APNG requires.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + header(first, false) +
           chunk("acTL", be32(2) + be32(3)) + frameControl(0, 16, 16, 0, 0, 1, 10, 0, 0) +
           chunk("IDAT", zlibStored(filtered(first, false))) +
           frameControl(1, 8, 6, 4, 5, 25, 100, 1, 1) +
           chunk("fdAT", be32(2) + zlibStored(filtered(second, false))) + chunk("IEND", {});
}

} // namespace

QList<OptimizerFixture> pngFixtures()
{
    const Image photo = colourful(48, 32);
    QByteArray paletteChunks;
    const Image paletted = palettedWithAlpha(paletteChunks);
    // gAMA holds the gamma times 100000, so this states 1.0, far from the 45455 that goes with
    // sRGB.
    const QByteArray gamma = chunk("gAMA", be32(100000));
    // Lengths are spelled out because the data holds nulls, at which a plain C string would end.
    const QByteArray text = chunk("tEXt", QByteArray("Comment\0made by a fixture", 25)) +
                            chunk("zTXt", QByteArray("Title\0\0", 7) + zlibStored("a title")) +
                            chunk("iTXt", QByteArray("Author\0\0\0\0\0someone", 18)) +
                            chunk("tIME", QByteArray("\x07\xe8\x01\x02\x03\x04\x05", 7)) +
                            chunk("pHYs", be32(2835) + be32(2835) + '\1') +
                            chunk("bKGD", be16(0) + be16(0) + be16(0));
    return {
        {"gAMA alone", png(photo, gamma), "png", "png"},
        {"gAMA with sRGB", png(photo, gamma + chunk("sRGB", QByteArray(1, '\0'))), "png", "png"},
        {"non-sRGB iCCP", png(photo, iccpChunk(iccProfile(adobePrimaries, false))), "png", "png"},
        {"sRGB iCCP", png(photo, iccpChunk(iccProfile(srgbPrimaries, true))), "png", "webp"},
        {"16-bit exact", png(deep(true)), "png", "webp"},
        {"16-bit not exact", png(deep(false)), "png", "png"},
        // Partly transparent pixels draw otherwise as WebP in Chromium, which
        // premultiplies a WebP's alpha with libwebp's arithmetic.
        {"palette with tRNS", png(paletted, paletteChunks), "png", "png"},
        {"grey with alpha", png(greyWithAlpha()), "png", "png"},
        {"interlaced", png(rgbaPattern(33, 17, 0), {}, {}, true), "png", "png"},
        {"opaque and fully transparent pixels, as WebP", png(cutOut(48, 32)), "png", "webp"},
        {"APNG", apng(), {}, {}},
        {"EXIF Orientation 6 in eXIf", png(photo, chunk("eXIf", exifOrientation(6, true))), "png",
         "png"},
        {"text chunks to drop", png(photo, text, chunk("tEXt", QByteArray("After\0data", 10))),
         "png", "webp"},
    };
}
