/*
 * Reads and writes the chunk layer of a PNG, without inflating its pixel data. Reading goes
 * through readPngHeader first, which settles the format and the size limits, and readPngChunks
 * then walks the file from the signature on, accepting it only if it reaches IEND with each
 * chunk's length, type and CRC in order. For writing, PngHeader::bytes gives the data of an IHDR
 * chunk, and appendPngChunk frames it, like other chunks, with its length and CRC.
 */
#include "optimizer/pngchunks.h"

#include "optimizer/picturelook.h"

#include <libdeflate.h>

namespace {

// The largest length PNG allows, 2^31 - 1, which is also its limit for a width or height.
constexpr quint32 largestChunkLength = 0x7FFFFFFF;

bool validDepth(quint8 colourType, quint8 depth)
{
    // A colour type outside these cases has no valid depth, so this also rejects unknown types.
    // RGB at depth 4 fails, while gray at depth 4 passes.
    switch (colourType) {
    case PngGray:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case PngPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case PngRgb:
    case PngGrayAlpha:
    case PngRgba:
        return depth == 8 || depth == 16;
    }
    return false;
}

bool validType(QByteArrayView type)
{
    for (const char c : type) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

quint32 crcOf(QByteArrayView typeAndData)
{
    return libdeflate_crc32(0, typeAndData.data(), std::size_t(typeAndData.size()));
}

} // namespace

qint64 decodedCanvasBytes(const PngHeader &header)
{
    // Counted as RGBA whatever the file stores: a 1-bit palette picture of 1000 by 1000 still
    // takes 4000000 bytes, and only 16-bit depth doubles that.
    return qint64(header.width) * header.height * 4 * (header.bitDepth == 16 ? 2 : 1);
}

int PngHeader::channels() const
{
    // Samples stored per pixel, so a palette picture has one, its index.
    switch (colourType) {
    case PngGray:
    case PngPalette:
        return 1;
    case PngGrayAlpha:
        return 2;
    case PngRgb:
        return 3;
    case PngRgba:
        return 4;
    }
    return 0;
}

QByteArray PngHeader::bytes() const
{
    // The order is fixed by PNG and comes to 13 bytes, without the length, type and CRC around
    // them.
    QByteArray ihdr;
    appendBigEndian32(ihdr, width);
    appendBigEndian32(ihdr, height);
    ihdr.append(char(bitDepth));
    ihdr.append(char(colourType));
    ihdr.append('\0'); // deflate
    ihdr.append('\0'); // adaptive filtering
    ihdr.append(char(interlace));
    return ihdr;
}

quint32 readBigEndian32(const char *bytes)
{
    // Read as unsigned, since a plain char of 0x80 or more may be negative and would spoil the
    // upper bits.
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
}

void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    const char b[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    bytes.append(b, 4);
}

void appendPngChunk(QByteArray &png, QByteArrayView type, QByteArrayView data)
{
    appendBigEndian32(png, quint32(data.size()));
    // Taken after the length and before the type, because the CRC covers the type and data but not
    // the length.
    const qsizetype start = png.size();
    png.append(type.data(), 4);
    png.append(data.data(), data.size());
    appendBigEndian32(png, crcOf(QByteArrayView(png).sliced(start)));
}

std::optional<PngHeader> readPngHeader(QByteArrayView png, KeptReason *why)
{
    const auto fail = [why](KeptReason reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Signature, then IHDR's length, type, 13 bytes and CRC.
    if (png.size() < 8 + 8 + 13 + 4 || !png.startsWith(pngSignature) ||
        readBigEndian32(png.data() + 8) != 13 || png.sliced(12, 4) != "IHDR")
        return fail(KeptReason::Unreadable);
    // Past the signature's 8 bytes, the length's 4 and the type's 4. The CRC at ihdr + 13 is
    // within the 33 bytes checked above.
    const char *ihdr = png.data() + 16;
    if (readBigEndian32(ihdr + 13) != crcOf(png.sliced(12, 4 + 13)))
        return fail(KeptReason::Unreadable);
    PngHeader header;
    header.width = readBigEndian32(ihdr);
    header.height = readBigEndian32(ihdr + 4);
    header.bitDepth = quint8(ihdr[8]);
    header.colourType = quint8(ihdr[9]);
    header.interlace = quint8(ihdr[12]);
    if (header.width == 0 || header.height == 0 || header.width > largestChunkLength ||
        header.height > largestChunkLength || !validDepth(header.colourType, header.bitDepth) ||
        ihdr[10] != 0 || ihdr[11] != 0 || header.interlace > 1)
        return fail(KeptReason::Unreadable);
    const qint64 pixels = qint64(header.width) * header.height;
    // Comes before the byte limit so that its product cannot overflow: at 100000000 pixels the
    // canvas takes at most 800000000 bytes.
    if (pixels > largestPixelCount)
        return fail(KeptReason::TooManyPixels);
    if (decodedCanvasBytes(header) > largestDecodedBytes)
        return fail(KeptReason::TooMuchMemory);
    return header;
}

std::optional<PngFile> readPngChunks(QByteArrayView png, KeptReason *why)
{
    PngFile file;
    const std::optional<PngHeader> header = readPngHeader(png, why);
    if (!header)
        return std::nullopt;
    file.header = *header;
    // Starts again just after the signature, so IHDR is in the chunk list too.
    qsizetype at = 8;
    while (true) {
        // 12 bytes are the length, type and CRC, the least a chunk can take.
        if (png.size() - at < 12)
            break;
        const quint32 length = readBigEndian32(png.data() + at);
        // The length is compared with what is left rather than added to `at`: with 50 bytes left,
        // 38 is the longest data that fits.
        if (length > largestChunkLength || qint64(length) > png.size() - at - 12)
            break;
        const QByteArrayView type = png.sliced(at + 4, 4);
        const QByteArrayView data = png.sliced(at + 8, length);
        // The CRC lies just past the end of `data`, but inside `png`, by the length check above.
        if (!validType(type) ||
            readBigEndian32(data.data() + length) != crcOf(png.sliced(at + 4, 4 + length)))
            break;
        // An APNG holds every frame composed on its canvas: their count is
        // a promise to check as soon as it is read.
        if (type == "acTL" && length == 8 &&
            qint64(readBigEndian32(data.data())) * decodedCanvasBytes(file.header) >
                largestDecodedBytes) {
            // At 1000 by 1000 and 8 bits a frame takes 4000000 bytes, so 268 frames pass and 269
            // are refused. Even the largest 32-bit count keeps the product within 64 bits.
            if (why)
                *why = KeptReason::TooMuchMemory;
            return std::nullopt;
        }
        file.chunks.push_back({type, data});
        at += 12 + length;
        // The only way to succeed. Bytes after IEND are not looked at, and a file that ends before
        // it falls through to Unreadable.
        if (type == "IEND")
            return file;
    }
    if (why)
        *why = KeptReason::Unreadable;
    return std::nullopt;
}
