/*
 * Builds small GIF, WebP and BMP pictures in memory for the optimiser's tests and pairs them with
 * the result types expected. Helpers compute colours or palette indices from a pixel's position,
 * and the builders of picturebuilders.h turn those into file bytes. gifWebpBmpFixtures() gathers
 * them into the rows that the suites run through.
 */
#include "tests/optimizerfixtures.h"
#include "tests/picturebuilders.h"

namespace {

// A smooth picture: GIF's LZW does poorly on it, lossless WebP's
// predictors very well, so that its smallest result is a WebP.
quint32 gradient(int x, int y)
{
    // Holds for x and y below 64, as 64 * 4 would spill into the next channel. At (1, 2) it gives
    // 0xFF040880.
    return 0xFF000000u | quint32(x * 4) << 16 | quint32(y * 4) << 8 | 0x80;
}

// Spreads `count` greys evenly from black to white. Of 16, entry 1 is 1 * 255 / 15 = 17, which the
// multiplication repeats in three channels as 0x111111. The std::max keeps a single grey from
// dividing by zero.
Colours grays(int count)
{
    Colours colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(quint32(i * 255 / std::max(1, count - 1)) * 0x010101u);
    return colours;
}

// A still GIF of the gradient on a 256-colour global palette: 16 x 16
// pixels, one colour each.
GifBuilder gradientGif()
{
    Colours palette;
    std::vector<quint8> indices;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Taken before the push, the size is the index of the colour about to be added. The
            // 256 pixels use 0 to 255, just what a quint8 holds.
            indices.push_back(quint8(palette.size()));
            palette.push_back(gradient(x, y) & 0xFFFFFF);
        }
    }
    GifBuilder gif(16, 16, palette);
    gif.frame(0, 0, 16, 16, indices);
    return gif;
}

// Frames of 12 x 12 on 256-colour local palettes, each a square that
// moves over a background of its own colour.
QByteArray zeroDelayAnimation()
{
    GifBuilder gif(12, 12);
    gif.loop(0);
    for (int frame = 0; frame < 3; ++frame) {
        Colours local = grays(256);
        // One step of blue apart, 0x3366CC to 0x3366CE, so that no two frames have the same
        // palette.
        local[0] = 0x3366CC + quint32(frame);
        std::vector<quint8> indices(144, 0);
        for (int y = 2; y < 6; ++y) {
            for (int x = 2 + frame * 2; x < 6 + frame * 2; ++x)
                indices[std::size_t(y * 12 + x)] = 200;
        }
        gif.control(0, 0).frame(0, 0, 12, 12, indices, local);
    }
    return gif.bytes();
}

// A first frame, then one restored to it after showing, then a third over
// what the restore left.
QByteArray disposalToPrevious()
{
    const Colours palette = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    GifBuilder gif(10, 10, grays(256));
    // Index 255 is the last of the 256 greys, white.
    std::vector<quint8> white(100, 255);
    gif.loop(3).control(1, 20).frame(0, 0, 10, 10, white);
    // Disposal 3 takes the red square, pixels 2 to 5 each way, away again before the green one is
    // drawn at 5 to 8. A decoder that skips the restore leaves red on the white.
    gif.control(3, 20).frame(2, 2, 4, 4, std::vector<quint8>(16, 1), palette);
    gif.control(1, 20).frame(5, 5, 4, 4, std::vector<quint8>(16, 2), palette);
    return gif.bytes();
}

QByteArray gradientRgba(int width, int height)
{
    return rgbaOf(width, height, gradient);
}

// A lossless WebP at libwebp's weakest setting, with some transparency.
QByteArray weakLosslessWebp()
{
    // Diagonals where x + y is a multiple of 7 are fully transparent, the rest opaque.
    return losslessWebp(32, 32, rgbaOf(32, 32, [](int x, int y) {
                            return (x + y) % 7 == 0 ? 0u : gradient(x, y);
                        }));
}

QByteArray animationWebp()
{
    std::vector<QByteArray> frames;
    for (int frame = 0; frame < 3; ++frame) {
        frames.push_back(rgbaOf(24, 24, [frame](int x, int y) {
            // A red bar four pixels wide moves right by its own width: columns 4 to 7, then 8 to
            // 11, then 12 to 15.
            return x / 4 == frame + 1 ? 0xFFFF0000u : gradient(x, y);
        }));
    }
    return animatedWebp(24, 24, frames, {100, 0, 250}, 2);
}

// `fourth` becomes the top byte of each pixel, in place of the gradient's own 0xFF, which is
// masked off first.
std::vector<quint32> gradientPixels(int width, int height, quint32 fourth)
{
    std::vector<quint32> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.push_back((gradient(x, y) & 0xFFFFFF) | fourth << 24);
    }
    return pixels;
}

// Indices run along diagonals and wrap at `count`. At 20 x 12 the highest sum is 19 + 11 = 30, so
// a palette of 40 is not used to its end; at 21 x 9 with 16 colours they wrap.
std::vector<quint32> paletteIndices(int width, int height, int count)
{
    std::vector<quint32> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.push_back(quint32((x + y) % count));
    }
    return pixels;
}

} // namespace

QList<OptimizerFixture> gifWebpBmpFixtures()
{
    GifBuilder commented = gradientGif();
    // A GIF sub-block holds at most 255 bytes, so this comment needs more than one.
    commented.comment(QByteArray(300, 'c'));
    // The two types in a row are those of the same-type result and of the smallest; an empty one
    // expects the picture back unchanged. Widths of 21 at 4 bits and 33 at 1 bit end a BMP row
    // within a byte, 10.5 and 4.125 bytes, before its padding to a multiple of four.
    return {
        {"GIF animated, zero delays and local palettes", zeroDelayAnimation(), "gif", "gif"},
        {"GIF still, with a comment to drop", commented.bytes(), "gif", "webp"},
        {"GIF still, 256 colours", gradientGif().bytes(), "gif", "webp"},
        {"GIF disposal to previous", disposalToPrevious(), "gif", "gif"},
        {"WebP lossless", weakLosslessWebp(), "webp", "webp"},
        {"WebP lossy, kept", lossyWebp(32, 32, gradientRgba(32, 32)), "", ""},
        {"WebP with an ICC profile", withWebpChunk(weakLosslessWebp(), "ICCP", linearIccProfile()),
         "webp", "webp"},
        {"WebP animated", animationWebp(), "webp", "webp"},
        {"BMP 24 bits, bottom-up", bmpBytes(24, 20, 12, false, gradientPixels(20, 12, 0)), "",
         "webp"},
        {"BMP 8 bits, top-down", bmpBytes(8, 20, 12, true, paletteIndices(20, 12, 40), grays(40)),
         "", "webp"},
        {"BMP 4 bits", bmpBytes(4, 21, 9, false, paletteIndices(21, 9, 16), grays(16)), "", "webp"},
        {"BMP 1 bit", bmpBytes(1, 33, 7, false, paletteIndices(33, 7, 2), {0x000000, 0xFFFFFF}), "",
         "webp"},
        {"BMP 32 bits, fourth byte 0", bmpBytes(32, 20, 12, false, gradientPixels(20, 12, 0)), "",
         "webp"},
        {"BMP 32 bits, fourth byte varying, kept",
         bmpBytes(32, 2, 1, false, {0x80FF0000, 0xFF00FF00}), "", ""},
    };
}
