/*
 * Decides whether a profile amounts to sRGB by measuring its contents, not by reading its name or
 * description. The header and tag table are checked first, and views of the six primary and curve
 * tags are collected in one pass, so tags may come in any order. Each channel's primary is then
 * compared with the D50 figures, and its curve is sampled and re-encoded to see how far it strays.
 * Whatever fails a check or cannot be read ends in no value, so a caller gets an intent only after
 * every test passed.
 */
#include "optimizer/iccprofile.h"

#include "optimizer/pngchunks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// sRGB's primaries as ICC profiles state them, adapted to D50.
constexpr double srgbPrimaries[3][3] = {
    {0.4360747, 0.2225045, 0.0139322},
    {0.3850649, 0.7168786, 0.0971045},
    {0.1430804, 0.0606169, 0.7141733},
};
// Profiles round them differently, within a few 10,000ths; a difference
// this small moves no 8-bit value by more than a third of a level.
constexpr double primaryTolerance = 0.001;
// How far, in levels of 8 bits, a curve may stray from sRGB's.
constexpr double curveTolerance = 0.25;

double linearToSrgb(double linear)
{
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// The view borrows the profile's bytes, so it must not outlive them; several tags may point at the
// same bytes.
struct Tag
{
    QByteArrayView data;
    bool found = false;
};

// Signed 16.16 fixed point: 0x00010000 gives 1.0, and the cast to qint32 makes 0xFFFF0000 give
// -1.0.
double s15Fixed16(const char *bytes)
{
    return qint32(readBigEndian32(bytes)) / 65536.0;
}

quint16 bigEndian16(const char *bytes)
{
    // Without the quint8 casts, a byte of 0x80 or more could sign-extend where char is signed.
    return quint16(quint8(bytes[0]) << 8 | quint8(bytes[1]));
}

// A tone curve ('curv' or 'para') at `x`, 0 to 1; NaN where it cannot be read.
double curveAt(QByteArrayView curve, double x)
{
    if (curve.size() < 12)
        return NAN;
    const char *b = curve.data();
    if (curve.startsWith("curv")) {
        const quint32 count = readBigEndian32(b + 8);
        // None or one entry is a pure power law, never sRGB's curve.
        if (count < 2 || qint64(count) * 2 > curve.size() - 12)
            return NAN;
        const double at = x * (count - 1);
        // Capped at count - 2 so that low + 1 stays in the table: with 1024 entries, x = 1 gives
        // at = 1023 and low = 1022, and the interpolation lands on the last entry.
        const quint32 low = std::min(quint32(at), count - 2);
        const double a = bigEndian16(b + 12 + 2 * low) / 65535.0;
        const double c = bigEndian16(b + 12 + 2 * (low + 1)) / 65535.0;
        return a + (c - a) * (at - low);
    }
    if (curve.startsWith("para")) {
        static constexpr int parameterCount[5] = {1, 3, 4, 5, 7};
        const quint16 function = bigEndian16(b + 8);
        // The function number is checked before it indexes parameterCount; function 4 needs 12 + 4
        // * 7 = 40 bytes.
        if (function > 4 || curve.size() < 12 + 4 * parameterCount[function])
            return NAN;
        std::array<double, 7> p{};
        for (int i = 0; i < parameterCount[function]; ++i)
            p[std::size_t(i)] = s15Fixed16(b + 12 + 4 * i);
        const double g = p[0], a = p[1], bb = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
        switch (function) {
        case 0:
            return std::pow(x, g);
        case 1:
            // The a != 0 test comes first because the threshold divides by a.
            return a != 0 && x >= -bb / a ? std::pow(a * x + bb, g) : 0;
        case 2:
            return a != 0 && x >= -bb / a ? std::pow(a * x + bb, g) + c : c;
        case 3:
            return x >= d ? std::pow(a * x + bb, g) : c * x;
        case 4:
            return x >= d ? std::pow(a * x + bb, g) + e : c * x + f;
        }
    }
    return NAN;
}

bool isSrgbCurve(QByteArrayView curve)
{
    // The error is measured after encoding back, in 8-bit levels. A plain 2.2 power law brings
    // level 128 back as about 129, well past the tolerance, and is refused.
    for (int level = 0; level < 256; ++level) {
        const double linear = curveAt(curve, level / 255.0);
        // This also catches curveAt's NaN; a slight overshoot passes and is clamped below.
        if (!std::isfinite(linear) || linear < -0.001 || linear > 1.001)
            return false;
        const double back = linearToSrgb(std::clamp(linear, 0.0, 1.0)) * 255;
        if (std::abs(back - level) > curveTolerance)
            return false;
    }
    return true;
}

bool isSrgbPrimary(QByteArrayView xyz, int which)
{
    if (xyz.size() < 20 || !xyz.startsWith("XYZ "))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(s15Fixed16(xyz.data() + 8 + 4 * i) - srgbPrimaries[which][i]) >
            primaryTolerance)
            return false;
    }
    return true;
}

} // namespace

std::optional<quint8> srgbIntentOfProfile(QByteArrayView profile)
{
    // The length test must stay first, since the reads after it rely on the 128-byte header and
    // the 4-byte tag count.
    if (profile.size() < 132 || readBigEndian32(profile.data()) > quint32(profile.size()) ||
        profile.sliced(12, 4) != "mntr" || profile.sliced(16, 4) != "RGB " ||
        profile.sliced(20, 4) != "XYZ ")
        return std::nullopt;
    const quint32 count = readBigEndian32(profile.data() + 128);
    // Dividing keeps a huge count from overflowing: 240 bytes leave room for (240 - 132) / 12 = 9
    // entries.
    if (count > quint32((profile.size() - 132) / 12))
        return std::nullopt;
    static constexpr const char *names[6] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
    std::array<Tag, 6> tags;
    for (quint32 i = 0; i < count; ++i) {
        const char *entry = profile.data() + 132 + 12 * i;
        const QByteArrayView signature(entry, 4);
        const quint32 offset = readBigEndian32(entry + 4);
        const quint32 size = readBigEndian32(entry + 8);
        // Lookup tables, which colour managers take over the curves.
        if (signature.startsWith("A2B") || signature.startsWith("B2A") ||
            signature.startsWith("D2B") || signature.startsWith("B2D"))
            return std::nullopt;
        // Compared by subtraction, because offset + size could wrap around in 32 bits.
        if (offset > quint32(profile.size()) || size > quint32(profile.size()) - offset)
            return std::nullopt;
        for (std::size_t t = 0; t < tags.size(); ++t) {
            // If a signature is repeated, the last entry wins.
            if (signature == QByteArrayView(names[t], 4))
                tags[t] = {profile.sliced(offset, size), true};
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!tags[std::size_t(i)].found || !tags[std::size_t(i) + 3].found ||
            !isSrgbPrimary(tags[std::size_t(i)].data, i) ||
            !isSrgbCurve(tags[std::size_t(i) + 3].data))
            return std::nullopt;
    }
    // An intent outside 0 to 3 is returned as 0, perceptual, and does not reject the profile.
    const quint32 intent = readBigEndian32(profile.data() + 64);
    return quint8(intent <= 3 ? intent : 0);
}
