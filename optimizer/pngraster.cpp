/*
 * Finds the PNG pixel formats that hold an RGBA canvas with nothing visible lost, and packs the
 * canvas into them. planReductions gathers facts about the pixels and turns them into plans;
 * makeRaster carries out one plan, giving the rows and the PLTE and tRNS data. A plan fits only
 * the canvas it was made from, as its palette, key and depth rest on that canvas's pixels. Both
 * read 8-bit pixels through pixelAt, so they agree on what counts as one colour, while 16-bit
 * canvases take a separate path in each.
 */
#include "optimizer/pngraster.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Packs red into the lowest byte and alpha into the highest, whatever the machine's byte order:
// opaque red is 0xFF0000FF. The four functions below take it apart again.
quint32 pixelAt(const char *rgba, qsizetype index)
{
    const auto *p = reinterpret_cast<const unsigned char *>(rgba) + 4 * index;
    // A transparent pixel's colour shows nowhere: all of them are one.
    if (p[3] == 0)
        return 0;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint8 red(quint32 c)
{
    return quint8(c);
}
quint8 green(quint32 c)
{
    return quint8(c >> 8);
}
quint8 blue(quint32 c)
{
    return quint8(c >> 16);
}
quint8 alpha(quint32 c)
{
    return quint8(c >> 24);
}

// The step between the levels of a grey of `depth` bits, in 8-bit values.
int greyStep(int depth)
{
    // Depths 1, 2, 4 and 8 give 255, 85, 17 and 1, with no remainder. Each step divides the one
    // before, so a grey that fits a depth also fits the deeper ones.
    return 255 / ((1 << depth) - 1);
}

// How many pixels have a colour and the index of the first. That index differs for each colour,
// which lets it break ties when the palette is sorted.
struct ColourUse
{
    qint64 count = 0;
    qint64 first = 0;
};

// What the reductions need to know of an 8-bit canvas, in one pass.
struct CanvasFacts
{
    // The flags start out true and pixels can only disprove them, so one pass in any order settles
    // them.
    bool opaque = true;
    bool binaryAlpha = true;
    bool grey = true;
    // The fewest bits every visible grey fits in.
    int greyDepth = 1;
    // Partly transparent greys are not entered: the table serves the search for a key, which is
    // made only when alpha is 0 or 255 throughout.
    bool opaqueGreyUsed[256] = {};
    // Its colours and their use, while there are no more than 256.
    std::unordered_map<quint32, ColourUse> colours;
    bool fewColours = true;
};

CanvasFacts factsOf(const QByteArray &rgba, qint64 pixels)
{
    CanvasFacts facts;
    quint32 last = 0;
    ColourUse *lastUse = nullptr;
    for (qint64 i = 0; i < pixels; ++i) {
        const quint32 c = pixelAt(rgba.constData(), i);
        // A run of one colour is examined once, at its first pixel; the rest of the run only adds
        // to the count below.
        if (i == 0 || c != last) {
            last = c;
            const quint8 a = alpha(c);
            if (a != 255) {
                facts.opaque = false;
                if (a != 0)
                    facts.binaryAlpha = false;
            }
            // Transparent pixels show no colour, so they can spoil neither the grey nor its depth.
            if (a != 0) {
                if (red(c) != green(c) || green(c) != blue(c)) {
                    facts.grey = false;
                } else {
                    const int v = red(c);
                    // Doubles the depth until the grey is one of its levels: 85 fails at 1 bit and
                    // fits at 2, 100 fails at 2 and 4 and ends at 8. The depth never goes back
                    // down, so it suits the greys already seen.
                    while (facts.greyDepth < 8 && v % greyStep(facts.greyDepth) != 0)
                        facts.greyDepth *= 2;
                    if (a == 255)
                        facts.opaqueGreyUsed[v] = true;
                }
            }
            if (facts.fewColours) {
                // The pointer outlives later insertions, since an unordered_map does not move its
                // elements when it grows.
                lastUse = &facts.colours[c];
                if (lastUse->count == 0)
                    lastUse->first = i;
                // The 257th colour rules a palette out. Clearing the map leaves `lastUse`
                // dangling, and `fewColours` being false keeps it from being used again.
                if (facts.colours.size() > 256) {
                    facts.fewColours = false;
                    facts.colours.clear();
                }
            }
        }
        if (facts.fewColours)
            ++lastUse->count;
    }
    return facts;
}

// A colour no opaque pixel has, for the transparent ones to be keyed by.
std::optional<quint32> unusedOpaqueColour(const QByteArray &rgba, qint64 pixels)
{
    // One flag for each 24-bit colour. The lowest unused one is returned with its alpha bits 0, so
    // callers should read just its three colour bytes; there is none when opaque pixels use all
    // 16777216.
    std::vector<bool> used(1 << 24);
    for (qint64 i = 0; i < pixels; ++i) {
        const quint32 c = pixelAt(rgba.constData(), i);
        if (alpha(c) == 255)
            used[c & 0xFFFFFF] = true;
    }
    for (quint32 c = 0; c < (1u << 24); ++c) {
        if (!used[c])
            return c;
    }
    return std::nullopt;
}

// Offers the same palette in up to three orders. The order decides the index bytes in the rows,
// and so how well they compress, which is left to the encoder to measure.
void addPaletteOrders(const CanvasFacts &facts, std::vector<RasterPlan> &plans)
{
    std::vector<std::pair<quint32, ColourUse>> entries(facts.colours.begin(), facts.colours.end());
    // The smallest depth whose indices reach every entry: 5 colours need 4 bits, 17 need 8.
    const quint8 depth = entries.size() <= 2    ? 1
                         : entries.size() <= 4  ? 2
                         : entries.size() <= 16 ? 4
                                                : 8;
    // tRNS ends at the last entry that is not opaque: those come first.
    const auto byAlphaThen = [](auto key) {
        // When just one of the two is opaque, the other goes first. Otherwise the key decides, and
        // as each key has the first pixel's index in it, the result does not depend on the map's
        // order.
        return [key](const auto &a, const auto &b) {
            const bool aOpaque = alpha(a.first) == 255;
            const bool bOpaque = alpha(b.first) == 255;
            if (aOpaque != bOpaque)
                return bOpaque;
            return key(a) < key(b);
        };
    };
    // The count is negated so that the most used colours get the lowest indices.
    const auto byUse = [](const auto &e) {
        return std::make_pair(-e.second.count, e.second.first);
    };
    const auto byFirst = [](const auto &e) { return e.second.first; };
    const auto byLuma = [](const auto &e) {
        const quint32 c = e.first;
        // The usual luma weights in thousandths, which keeps the key a whole number of at most
        // 255000.
        return std::make_pair(299 * red(c) + 587 * green(c) + 114 * blue(c), e.second.first);
    };
    std::vector<std::vector<quint32>> orders;
    const auto add = [&](auto compare) {
        std::sort(entries.begin(), entries.end(), compare);
        std::vector<quint32> order;
        for (const auto &e : entries)
            order.push_back(e.first);
        // Equal orders would give equal rasters and be tried for nothing; with a single colour all
        // three are the same.
        if (std::find(orders.begin(), orders.end(), order) == orders.end())
            orders.push_back(order);
    };
    add(byAlphaThen(byUse));
    add(byAlphaThen(byFirst));
    add(byAlphaThen(byLuma));
    for (std::vector<quint32> &order : orders) {
        RasterPlan plan;
        plan.colourType = PngPalette;
        plan.bitDepth = depth;
        plan.colours = std::move(order);
        plans.push_back(std::move(plan));
    }
}

// Adds one plan, the cheapest that fits: plain grey when opaque, grey with one level keyed as
// transparent, or grey with alpha.
void addGrey(const CanvasFacts &facts, std::vector<RasterPlan> &plans)
{
    RasterPlan plan;
    plan.colourType = PngGray;
    plan.bitDepth = quint8(facts.greyDepth);
    if (facts.opaque) {
        plans.push_back(plan);
        return;
    }
    if (facts.binaryAlpha) {
        // Looks for a level no opaque pixel uses, going deeper when a depth is full. With black
        // and white both used, 1 bit has none left, but at 2 bits level 1 (grey 85) is free, so
        // the plan is 2 bits with key 1. If all 256 levels are used, alpha is needed.
        for (int depth = facts.greyDepth; depth <= 8; depth *= 2) {
            for (int level = 0; level < (1 << depth); ++level) {
                if (!facts.opaqueGreyUsed[level * greyStep(depth)]) {
                    plan.bitDepth = quint8(depth);
                    // The key is a level at the plan's depth, not an 8-bit grey.
                    plan.key[0] = level;
                    plans.push_back(plan);
                    return;
                }
            }
        }
    }
    // PNG allows grey with alpha at 8 and 16 bits only, so a smaller greyDepth gains nothing here.
    plan.colourType = PngGrayAlpha;
    plan.bitDepth = 8;
    plans.push_back(plan);
}

// The same choice as addGrey for canvases with colour: RGB, RGB with a key, or RGBA when some
// alpha is partial or no colour is free.
void addColour(const CanvasFacts &facts, const QByteArray &rgba, qint64 pixels,
               std::vector<RasterPlan> &plans)
{
    RasterPlan plan;
    plan.colourType = PngRgb;
    if (facts.opaque) {
        plans.push_back(plan);
        return;
    }
    if (facts.binaryAlpha) {
        // The search reads the whole canvas again, so it waits until a key is known to be usable.
        if (const std::optional<quint32> key = unusedOpaqueColour(rgba, pixels)) {
            plan.key[0] = red(*key);
            plan.key[1] = green(*key);
            plan.key[2] = blue(*key);
            plans.push_back(plan);
            return;
        }
    }
    plan.colourType = PngRgba;
    plans.push_back(plan);
}

// 16-bit canvases: grey or colour, with or without alpha. A colour key is
// not used: decoders that take 16 bits to 8 before they read tRNS would
// key more colours than the one named.
void addDeep(const QByteArray &rgba, qint64 pixels, std::vector<RasterPlan> &plans)
{
    const auto *s = reinterpret_cast<const quint16 *>(rgba.constData());
    bool opaque = true;
    bool grey = true;
    // Stops early once both flags are false, as nothing can set them again.
    for (qint64 i = 0; i < pixels && (opaque || grey); ++i, s += 4) {
        if (s[3] != 0xFFFF)
            opaque = false;
        // The colour under zero alpha is ignored here, which is sound because makeRaster writes it
        // as 0.
        if (s[3] != 0 && (s[0] != s[1] || s[1] != s[2]))
            grey = false;
    }
    RasterPlan plan;
    plan.bitDepth = 16;
    plan.colourType = grey ? (opaque ? PngGray : PngGrayAlpha) : (opaque ? PngRgb : PngRgba);
    plans.push_back(plan);
}

// Packs `samples` of `depth` bits, the first in the highest bits.
void packRow(const quint8 *samples, quint32 count, int depth, char *out)
{
    if (depth == 8) {
        std::memcpy(out, samples, count);
        return;
    }
    const int perByte = 8 / depth;
    // Three samples 1, 2, 3 at 2 bits become 01 10 11 00, or 0x6C: samples past the end of the row
    // count as 0, so the last byte is padded.
    for (quint32 i = 0; i < count; i += quint32(perByte)) {
        quint8 byte = 0;
        for (int j = 0; j < perByte; ++j) {
            const quint8 v = i + quint32(j) < count ? samples[i + quint32(j)] : 0;
            byte = quint8(byte | v << (8 - depth * (j + 1)));
        }
        out[i / quint32(perByte)] = char(byte);
    }
}

} // namespace

// An 8-bit canvas gets palette plans if its colours are few enough, and then one grey or colour
// plan besides. A 16-bit canvas gets a single plan.
std::vector<RasterPlan> planReductions(const QByteArray &rgba, quint32 width, quint32 height,
                                       int bitsPerSample)
{
    const qint64 pixels = qint64(width) * height;
    std::vector<RasterPlan> plans;
    if (bitsPerSample == 16) {
        addDeep(rgba, pixels, plans);
        return plans;
    }
    const CanvasFacts facts = factsOf(rgba, pixels);
    if (facts.fewColours)
        addPaletteOrders(facts, plans);
    if (facts.grey)
        addGrey(facts, plans);
    else
        addColour(facts, rgba, pixels, plans);
    return plans;
}

// `plan` must come from planReductions for this same canvas and depth: a colour missing from its
// palette makes the lookup below throw, and a grey that does not fit its depth would be rounded
// down.
PngRaster makeRaster(const RasterPlan &plan, const QByteArray &rgba, quint32 width, quint32 height,
                     int bitsPerSample)
{
    PngRaster raster;
    raster.header.width = width;
    raster.header.height = height;
    raster.header.colourType = plan.colourType;
    raster.header.bitDepth = plan.bitDepth;
    const qint64 rowBytes = raster.header.rowBytes(width);
    // Left unfilled because the loops below write every byte, padding bits included.
    raster.rows = QByteArray(rowBytes * height, Qt::Uninitialized);
    char *out = raster.rows.data();

    if (bitsPerSample == 16) {
        const auto *s = reinterpret_cast<const quint16 *>(rgba.constData());
        const int channels = raster.header.channels();
        const qint64 pixels = qint64(width) * height;
        for (qint64 i = 0; i < pixels; ++i, s += 4) {
            const bool clear = s[3] == 0;
            const quint16 grey[2] = {clear ? quint16(0) : s[0], s[3]};
            const quint16 colour[4] = {clear ? quint16(0) : s[0], clear ? quint16(0) : s[1],
                                       clear ? quint16(0) : s[2], s[3]};
            // One or two channels read from `grey`, three or four from `colour`. Alpha is last in
            // both, so the odd counts, planned for opaque canvases, stop just before it.
            const quint16 *from = channels <= 2 ? grey : colour;
            // PNG stores 16-bit samples high byte first: 0x1234 is written as 0x12, 0x34.
            for (int c = 0; c < channels; ++c) {
                *out++ = char(from[c] >> 8);
                *out++ = char(from[c]);
            }
        }
        return raster;
    }

    std::vector<quint8> samples(std::size_t(width) * 4);
    std::unordered_map<quint32, quint8> indexOf;
    // An index fits in a byte because a palette is planned for at most 256 colours.
    for (std::size_t i = 0; i < plan.colours.size(); ++i)
        indexOf[plan.colours[i]] = quint8(i);
    for (quint32 y = 0; y < height; ++y) {
        const qint64 rowStart = qint64(y) * width;
        quint32 count = 0;
        quint32 last = 0;
        quint8 lastIndex = 0;
        // `last` starts as 0, which is also the value of a transparent pixel. Without this flag a
        // row beginning with one would take index 0, whatever colour stands there.
        bool haveLast = false;
        for (quint32 x = 0; x < width; ++x) {
            const quint32 c = pixelAt(rgba.constData(), rowStart + x);
            const bool clear = alpha(c) == 0;
            switch (plan.colourType) {
            case PngPalette:
                if (!haveLast || c != last) {
                    lastIndex = indexOf.at(c);
                    last = c;
                    haveLast = true;
                }
                samples[count++] = lastIndex;
                break;
            case PngGray:
                // The division turns an 8-bit grey into its level: 170 at 2 bits is 170 / 85 = 2.
                // Transparent pixels take the key, a level no opaque pixel has.
                samples[count++] = quint8(clear ? plan.key[0] : red(c) / greyStep(plan.bitDepth));
                break;
            case PngGrayAlpha:
                samples[count++] = red(c);
                samples[count++] = alpha(c);
                break;
            case PngRgb:
                samples[count++] = quint8(clear ? plan.key[0] : red(c));
                samples[count++] = quint8(clear ? plan.key[1] : green(c));
                samples[count++] = quint8(clear ? plan.key[2] : blue(c));
                break;
            default:
                samples[count++] = red(c);
                samples[count++] = green(c);
                samples[count++] = blue(c);
                samples[count++] = alpha(c);
                break;
            }
        }
        // `count` is in samples, not pixels: a row of 10 RGB pixels passes 30.
        packRow(samples.data(), count, plan.bitDepth, out + rowBytes * y);
    }

    if (plan.colourType == PngPalette) {
        qsizetype lastClear = -1;
        for (std::size_t i = 0; i < plan.colours.size(); ++i) {
            const quint32 c = plan.colours[i];
            raster.palette.append(char(red(c)));
            raster.palette.append(char(green(c)));
            raster.palette.append(char(blue(c)));
            if (alpha(c) != 255)
                lastClear = qsizetype(i);
        }
        // Entries past the end of tRNS are opaque by PNG's rules. With one transparent colour
        // among 200, sorted first, a single byte is written; with none, `lastClear` stays -1 and
        // tRNS is empty.
        for (qsizetype i = 0; i <= lastClear; ++i)
            raster.transparency.append(char(alpha(plan.colours[std::size_t(i)])));
    } else if (plan.key[0] >= 0) {
        // A key takes two bytes per sample at any depth, the high one 0 here: 2 bytes for grey, 6
        // for RGB. It must equal the samples written for transparent pixels above, or they would
        // show.
        const int keys = plan.colourType == PngGray ? 1 : 3;
        for (int k = 0; k < keys; ++k) {
            raster.transparency.append('\0');
            raster.transparency.append(char(plan.key[k]));
        }
    }
    return raster;
}
