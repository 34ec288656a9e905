#include "optimizer/bmpreader.h"

#include <cstring>

// The BMPs read are those every browser shows alike: uncompressed
// (BI_RGB), 1, 4 and 8 bits through a palette, 24 bits, and 32 bits where
// the fourth byte of every pixel is 0 or of every pixel 255 (Chromium and
// Firefox then both show it opaque; where it varies, each has its own rule
// for whether it is alpha). Bottom-up or top-down, with the 40-byte header
// or the V4 and V5 ones when they state sRGB or the system's colours.
// Everything else (RLE, bit fields, 16 bits, OS/2 headers, a calibrated
// colour space or an embedded profile, a pixel naming no colour, a file cut
// short) is left as it is.

namespace {

quint32 le32(QByteArrayView bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(QByteArrayView bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data() + at);
    return quint16(p[0] | p[1] << 8);
}

std::nullopt_t refuse(KeptReason reason, KeptReason *why)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

constexpr quint32 srgbSpace = 0x73524742;    // 'sRGB'
constexpr quint32 windowsSpace = 0x57696E20; // 'Win '

} // namespace

std::optional<PictureLook> decodeBmp(QByteArrayView bmp, KeptReason *why)
{
    constexpr qsizetype fileHeader = 14;
    if (bmp.size() < fileHeader + 40 || !bmp.startsWith("BM"))
        return refuse(KeptReason::Unreadable, why);
    const quint32 pixelsAt = le32(bmp, 10);
    const quint32 headerSize = le32(bmp, 14);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return refuse(KeptReason::CannotVerify, why);
    if (bmp.size() < fileHeader + qsizetype(headerSize))
        return refuse(KeptReason::Unreadable, why);
    const qint64 width = qint32(le32(bmp, 18));
    const qint64 signedHeight = qint32(le32(bmp, 22));
    const quint16 planes = le16(bmp, 26);
    const quint16 bits = le16(bmp, 28);
    const quint32 compression = le32(bmp, 30);
    const quint32 coloursUsed = le32(bmp, 46);
    if (headerSize >= 108) {
        const quint32 space = le32(bmp, 14 + 56);
        if (space != srgbSpace && space != windowsSpace)
            return refuse(KeptReason::CannotVerify, why);
    }
    const bool topDown = signedHeight < 0;
    const qint64 height = topDown ? -signedHeight : signedHeight;
    if (width <= 0 || height <= 0 || planes != 1)
        return refuse(KeptReason::Unreadable, why);
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return refuse(KeptReason::CannotVerify, why);
    if (width * height > largestPixelCount)
        return refuse(KeptReason::TooManyPixels, why);

    // The palette, four bytes a colour (blue, green, red, unused).
    std::vector<quint32> palette;
    if (bits <= 8) {
        const quint32 largest = 1u << bits;
        const quint32 count = coloursUsed == 0 ? largest : coloursUsed;
        if (count > largest)
            return refuse(KeptReason::CannotVerify, why);
        const qsizetype at = fileHeader + qsizetype(headerSize);
        if (at + qsizetype(count) * 4 > bmp.size())
            return refuse(KeptReason::Unreadable, why);
        for (quint32 i = 0; i < count; ++i) {
            const auto *p = reinterpret_cast<const uchar *>(bmp.data() + at + i * 4);
            palette.push_back(quint32(p[2]) | quint32(p[1]) << 8 | quint32(p[0]) << 16);
        }
    }
    const qint64 rowBytes = (width * bits + 31) / 32 * 4;
    if (pixelsAt > quint32(bmp.size()) || rowBytes * height > bmp.size() - qint64(pixelsAt))
        return refuse(KeptReason::Unreadable, why);

    if (bits == 32) {
        // Whether the fourth bytes agree: all 0, or all 255.
        int fourth = -1;
        for (qint64 y = 0; y < height; ++y) {
            const uchar *row =
                reinterpret_cast<const uchar *>(bmp.data() + pixelsAt + y * rowBytes);
            for (qint64 x = 0; x < width; ++x) {
                const int value = row[x * 4 + 3];
                if (value != 0 && value != 255)
                    return refuse(KeptReason::CannotVerify, why);
                if (fourth < 0)
                    fourth = value;
                else if (value != fourth)
                    return refuse(KeptReason::CannotVerify, why);
            }
        }
    }

    PictureLook look;
    look.width = quint32(width);
    look.height = quint32(height);
    QByteArray rgba(look.pixelCount() * 4, Qt::Uninitialized);
    for (qint64 y = 0; y < height; ++y) {
        const qint64 stored = topDown ? y : height - 1 - y;
        const uchar *row =
            reinterpret_cast<const uchar *>(bmp.data() + pixelsAt + stored * rowBytes);
        char *out = rgba.data() + y * width * 4;
        for (qint64 x = 0; x < width; ++x) {
            quint8 r = 0, g = 0, b = 0;
            if (bits <= 8) {
                const int perByte = 8 / bits;
                const int shift = 8 - bits * (1 + int(x % perByte));
                const quint32 index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
                if (index >= palette.size())
                    return refuse(KeptReason::CannotVerify, why);
                const quint32 colour = palette[index];
                r = quint8(colour);
                g = quint8(colour >> 8);
                b = quint8(colour >> 16);
            } else {
                const uchar *p = row + x * (bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            }
            out[x * 4] = char(r);
            out[x * 4 + 1] = char(g);
            out[x * 4 + 2] = char(b);
            out[x * 4 + 3] = char(0xFF);
        }
    }
    look.frames.push_back({rgba, 0, 1});
    if (why)
        *why = KeptReason::None;
    return look;
}
