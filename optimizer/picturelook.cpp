/*
 * Decides whether two decoded pictures show the same, and holds the looser notions of equality
 * this needs. showsTheSame works on its own copies: it first brings exact 16-bit samples down to
 * 8, then compares the canvas, colour and playback properties, and only then walks the frames.
 * Stored bytes may differ where nothing shows, as in the colour of a fully transparent pixel.
 */
#include "optimizer/picturelook.h"

#include <cstring>

bool PictureColour::isSrgb() const
{
    // srgbIntent is left out on purpose: a picture that states only that is still sRGB.
    return !iccProfile && !gamma && !chromaticities && !cicp && !adobeTransform;
}

bool PictureColour::operator==(const PictureColour &other) const
{
    // Browsers read the rendering intent of neither.
    if (isSrgb() && other.isSrgb())
        return true;
    // Once either side states more than sRGB, every field counts, the rendering intent included.
    return iccProfile == other.iccProfile && gamma == other.gamma &&
           chromaticities == other.chromaticities && srgbIntent == other.srgbIntent &&
           cicp == other.cicp && adobeTransform == other.adobeTransform;
}

qint64 PictureLook::decodedBytes() const
{
    // Widened to 64 bits before multiplying. Two 16-bit frames of 1000 by 1000 take 2 * 1000000 *
    // 4 * 2 = 16000000 bytes.
    return qint64(frames.size()) * pixelCount() * 4 * (bitsPerSample / 8);
}

void PictureLook::reduceExactDepth()
{
    if (bitsPerSample != 16)
        return;
    // Every frame is checked before one is changed, as they share a single bitsPerSample: one
    // inexact sample keeps them all at 16 bits.
    for (const LookFrame &frame : frames) {
        const auto *samples = reinterpret_cast<const quint16 *>(frame.rgba.constData());
        const qsizetype count = frame.rgba.size() / 2;
        for (qsizetype i = 0; i < count; ++i) {
            // v * 257 repeats v in both bytes: 0xABAB reduces to 0xAB, while 0xAB00 does not. The
            // test holds in either byte order.
            if ((samples[i] >> 8) != (samples[i] & 0xFF))
                return;
        }
    }
    for (LookFrame &frame : frames) {
        const auto *samples = reinterpret_cast<const quint16 *>(frame.rgba.constData());
        const qsizetype count = frame.rgba.size() / 2;
        QByteArray reduced(count, Qt::Uninitialized);
        for (qsizetype i = 0; i < count; ++i)
            reduced[i] = char(samples[i] & 0xFF);
        frame.rgba = reduced;
    }
    bitsPerSample = 8;
}

bool PictureLook::hasPartialAlpha() const
{
    const int sampleBytes = bitsPerSample / 8;
    for (const LookFrame &frame : frames) {
        const char *const rgba = frame.rgba.constData();
        // Steps from alpha to alpha: offsets 3, 7, 11 at 8 bits, and 6, 14, 22 at 16.
        for (qsizetype at = 3 * sampleBytes; at < frame.rgba.size(); at += 4 * sampleBytes) {
            bool clear = true;
            bool opaque = true;
            // Both bytes of a 16-bit alpha must agree: 0x00FF is neither clear nor opaque, so it
            // counts as partial.
            for (int i = 0; i < sampleBytes; ++i) {
                clear = clear && rgba[at + i] == 0;
                opaque = opaque && uchar(rgba[at + i]) == 0xFF;
            }
            if (!clear && !opaque)
                return true;
        }
    }
    return false;
}

namespace {

// Whether two canvases show the same, a transparent pixel's colour aside.
bool sameCanvas(const QByteArray &a, const QByteArray &b, int bitsPerSample)
{
    if (a.size() != b.size())
        return false;
    if (std::memcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0)
        return true;
    const qsizetype pixelBytes = 4 * (bitsPerSample / 8);
    const qsizetype alphaAt = 3 * (bitsPerSample / 8);
    for (qsizetype at = 0; at < a.size(); at += pixelBytes) {
        const char *p = a.constData() + at;
        const char *q = b.constData() + at;
        if (std::memcmp(p, q, std::size_t(pixelBytes)) == 0)
            continue;
        // Both pixels must be fully transparent for their difference to be ignored; one clear and
        // one visible differ.
        const bool clear = bitsPerSample == 8 ? p[alphaAt] == 0 && q[alphaAt] == 0
                                              : p[alphaAt] == 0 && p[alphaAt + 1] == 0 &&
                                                    q[alphaAt] == 0 && q[alphaAt + 1] == 0;
        if (!clear)
            return false;
    }
    return true;
}

} // namespace

bool showsTheSame(PictureLook a, PictureLook b)
{
    // Has to come before the depths are compared, or an exact 16-bit picture would never match its
    // 8-bit form.
    a.reduceExactDepth();
    b.reduceExactDepth();
    if (a.width != b.width || a.height != b.height || a.bitsPerSample != b.bitsPerSample ||
        a.frames.size() != b.frames.size() || a.animated != b.animated || a.colour != b.colour ||
        a.orientation != b.orientation || a.displayedSize != b.displayedSize)
        return false;
    if (a.animated && a.loopCount != b.loopCount)
        return false;
    // Alpha is scanned only when the two premultiply differently, as it makes no difference
    // otherwise.
    if (a.premultiplied != b.premultiplied && (a.hasPartialAlpha() || b.hasPartialAlpha()))
        return false;
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const LookFrame &p = a.frames[i];
        const LookFrame &q = b.frames[i];
        // Cross-multiplied, so equal times match whatever their units: 10/100 and 100/1000 both
        // give 10000. 64 bits hold the product of two 32-bit values.
        if (quint64(p.delayNumerator) * q.delayDenominator !=
            quint64(q.delayNumerator) * p.delayDenominator)
            return false;
        if (!sameCanvas(p.rgba, q.rgba, a.bitsPerSample))
            return false;
    }
    return true;
}
