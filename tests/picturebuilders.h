#ifndef PICTUREBUILDERS_H
#define PICTUREBUILDERS_H

// GIF, BMP and WebP files made byte by byte for the fixtures and the
// suites, so that a test can state exactly what a file holds: a disposal
// method, a code size, a palette smaller than its indices, a header that
// lies. GIF's LZW is written uncompressed (a clear code before the table
// would grow), valid for any reader.

#include <QByteArray>

#include <optional>
#include <vector>

// Colours as 0xRRGGBB.
using Colours = std::vector<quint32>;

class GifBuilder
{
public:
    GifBuilder(int width, int height, Colours global = {}, QByteArray version = "GIF89a");

    // NETSCAPE2.0's loop count (0 forever).
    GifBuilder &loop(quint16 count);
    GifBuilder &comment(const QByteArray &text);
    // Any bytes, as they are, where the next block goes.
    GifBuilder &raw(const QByteArray &bytes);
    // A graphic control for the next frame: disposal 0 to 7, the delay in
    // centiseconds, the transparent index or -1.
    GifBuilder &control(int disposal, int delay, int transparent = -1);
    // A frame's indices, row by row from the top; its own palette if
    // `local` is not empty; `codeSize` 0 for the least its palette needs.
    GifBuilder &frame(int left, int top, int width, int height, const std::vector<quint8> &indices,
                      const Colours &local = {}, bool interlaced = false, int codeSize = 0);
    // The file, with its trailer unless `trailer` is false.
    QByteArray bytes(bool trailer = true) const;

private:
    QByteArray out;
    int globalBits = 0;
};

// A BMP of `bits` per pixel with the 40-byte header, uncompressed unless
// `compression` says otherwise. `pixels` are palette indices for up to 8
// bits, else 0xAARRGGBB (the top byte written as a 32-bit pixel's fourth).
QByteArray bmpBytes(int bits, int width, int height, bool topDown,
                    const std::vector<quint32> &pixels, const Colours &palette = {},
                    quint32 compression = 0);

// A still lossless WebP of straight RGBA, at libwebp's fastest and
// weakest setting unless `level` (0 to 9) says otherwise.
QByteArray losslessWebp(int width, int height, const QByteArray &rgba, int level = 0);
QByteArray lossyWebp(int width, int height, const QByteArray &rgba);
// A lossless animation, each frame a whole canvas shown for its delay in
// milliseconds.
QByteArray animatedWebp(int width, int height, const std::vector<QByteArray> &frames,
                        const std::vector<int> &delays, int loops);
// An animation of whole-canvas frames as libwebpmux stores them, one each,
// where WebPAnimEncoder would merge a frame into the one before it.
QByteArray muxedWebp(int width, int height, const std::vector<QByteArray> &frames,
                     const std::vector<int> &delays, int loops);
// `webp` with a chunk set by libwebpmux ("ICCP", "EXIF").
QByteArray withWebpChunk(const QByteArray &webp, const char *fourcc, const QByteArray &chunk);

// An ICC display profile of sRGB's primaries and a gamma of 1.0: shown
// with it, every colour is far from what sRGB shows.
QByteArray linearIccProfile();

// EXIF's TIFF structure holding only an Orientation, little-endian as
// most cameras write it or big-endian as others do.
QByteArray exifOrientation(int orientation, bool bigEndian = false);

// A canvas of `width` x `height` whose colour at (x, y) is `colour(x, y)`
// as 0xAARRGGBB.
template <typename Colour> QByteArray rgbaOf(int width, int height, Colour colour)
{
    QByteArray rgba;
    rgba.reserve(qsizetype(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const quint32 c = colour(x, y);
            rgba.append(char(c >> 16)).append(char(c >> 8)).append(char(c)).append(char(c >> 24));
        }
    }
    return rgba;
}

#endif // PICTUREBUILDERS_H
