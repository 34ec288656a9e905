#ifndef PICTURELOOK_H
#define PICTURELOOK_H

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

// What a browser shows of a picture, decoded: every frame as it is composed
// on the canvas, how long each shows and how often the whole repeats, and
// what decides its colours, orientation and size on the page. Two pictures
// whose looks are the same show the same in a browser; that is how every
// optimised result is proven before it is used.

// What decides the colours shown, as the file states it. A PNG's gAMA,
// cHRM, sRGB, iCCP and cICP chunks; a WebP's or JPEG's ICC profile; a
// JPEG's Adobe marker. A picture that states nothing, or only PNG's sRGB
// chunk, is shown as sRGB.
struct PictureColour
{
    // The ICC profile, decompressed.
    std::optional<QByteArray> iccProfile;
    // gAMA's value, cHRM's 32 bytes, sRGB's rendering intent, cICP's 4 bytes.
    std::optional<quint32> gamma;
    std::optional<QByteArray> chromaticities;
    std::optional<quint8> srgbIntent;
    std::optional<QByteArray> cicp;
    // The Adobe marker's colour transform, which says how a JPEG's samples
    // are colours (a CMYK JPEG's inverted or not, YCCK).
    std::optional<quint8> adobeTransform;

    // Shown as sRGB: nothing stated but, at most, the sRGB chunk.
    bool isSrgb() const;
    bool operator==(const PictureColour &other) const;
    bool operator!=(const PictureColour &other) const { return !(*this == other); }
};

// One frame as the canvas shows it once the frame is drawn (after the
// previous frame's disposal and this frame's blending): the whole canvas,
// straight (not premultiplied) RGBA, rows from the top, each sample 8 bits,
// or 16 bits in the machine's byte order. A CMYK JPEG's four samples stand
// in RGBA's places as decoded; its colour says so.
struct LookFrame
{
    QByteArray rgba;
    // How long it shows, in seconds: numerator / denominator, as the file
    // states it (a GIF's centiseconds are n/100, a WebP's milliseconds
    // n/1000, an APNG's its own fraction). 0/1 for a still picture.
    quint32 delayNumerator = 0;
    quint32 delayDenominator = 1;
};

struct PictureLook
{
    // The canvas, as stored, before any orientation.
    quint32 width = 0;
    quint32 height = 0;
    // 8 or 16.
    int bitsPerSample = 8;
    std::vector<LookFrame> frames;
    // An animation, even of one frame, as opposed to a still picture.
    bool animated = false;
    // How often an animation plays: 0 forever.
    quint32 loopCount = 0;
    PictureColour colour;
    // EXIF's Orientation, 1 to 8: 1 when none is stated.
    int orientation = 1;
    // What else sets the size a page lays it out at, byte for byte as
    // stated (EXIF's resolution and dimensions, as browsers read them);
    // empty when nothing does.
    QByteArray displayedSize;
    // How a browser premultiplies a partly transparent pixel's colour
    // before it draws it: exactly for most types, with libwebp's own
    // arithmetic for a WebP. Chromium's two differ by a level in many such
    // pixels, which its drawing shows.
    enum class Premultiplied { Exactly, ByLibwebp };
    Premultiplied premultiplied = Premultiplied::Exactly;

    qint64 pixelCount() const { return qint64(width) * height; }
    // The bytes the frames' pixels take.
    qint64 decodedBytes() const;
    // 16-bit samples made 8-bit where every one of them is exactly an
    // 8-bit value (v * 257); otherwise unchanged.
    void reduceExactDepth();
    // Whether any pixel of any frame is neither fully opaque nor fully
    // transparent.
    bool hasPartialAlpha() const;
};

// Whether `a` and `b` show the same: the same canvas, the same frames at
// full depth with the same timings and loop count, the same colour,
// orientation and displayed size, and, where a pixel is partly transparent,
// premultiplied alike. The colour of a fully transparent pixel shows
// nowhere and is not compared. 16-bit samples compare with 8-bit ones
// only where they are exact (reduceExactDepth).
bool showsTheSame(PictureLook a, PictureLook b);

// Limits every decoder keeps, so that a hostile picture is left as it is
// at once rather than decoded: its header's promise is checked before
// anything is allocated.
constexpr qint64 largestPixelCount = 100'000'000;
// The decoded pixels of one picture, every frame counted.
constexpr qint64 largestDecodedBytes = qint64(1) << 30;

#endif // PICTURELOOK_H
