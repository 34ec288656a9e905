#include "optimizer/gifoptimizer.h"
#include "optimizer/gifreader.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

// A GIF written again from what its frames show: each frame cut to the
// pixels that change, over the canvas that the previous frame's disposal
// leaves (kept, cleared or restored, whichever makes this frame smallest),
// unchanged pixels written transparent where that makes the LZW smaller,
// each frame on the global palette or a local one of only its colours,
// every palette the smallest power of two. Delays and the loop count are
// written as they were; comments and extensions that show nothing are
// not. giflib compresses; the result is decoded again and compared.

namespace {

// A canvas pixel as one value: 0 for transparent (its colour shows
// nowhere), else opaque RGB with the top byte set.
using Pixel = quint32;
constexpr Pixel clearPixel = 0;

std::vector<Pixel> pixelsOf(const QByteArray &rgba)
{
    std::vector<Pixel> pixels(std::size_t(rgba.size() / 4));
    const auto *p = reinterpret_cast<const uchar *>(rgba.constData());
    for (Pixel &pixel : pixels) {
        pixel = p[3] == 0 ? clearPixel : 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
        p += 4;
    }
    return pixels;
}

struct Rect
{
    int left = 0, top = 0, width = 0, height = 0;
};

enum class Disposal { Keep, Clear, Restore };

// A palette: its colours (without the transparent one), where each sits,
// and the index kept for transparency, if any.
struct Palette
{
    std::vector<Pixel> colours;
    std::unordered_map<Pixel, int> index;
    int transparent = -1;

    // The indices the LZW codes must reach: a power of two from 2 to 256.
    int codeSize() const { return powerOfTwoFor(int(colours.size()) + (transparent >= 0 ? 1 : 0)); }
    // The table written: the transparent index, which names no colour, may
    // lie past it (both Chromium and Firefox read such a file), so that 64
    // colours and transparency take a table of 64, not 128.
    int tableSize() const { return powerOfTwoFor(int(colours.size())); }
    static int powerOfTwoFor(int count)
    {
        int size = 2;
        while (size < count)
            size *= 2;
        return size;
    }
    bool holds(const std::vector<Pixel> &wanted, bool needsTransparent) const
    {
        if (needsTransparent && transparent < 0)
            return false;
        return std::all_of(wanted.begin(), wanted.end(),
                           [this](Pixel p) { return index.count(p) != 0; });
    }
};

// The orders a palette's colours are tried in: the order of the indices
// matters to the LZW as much as the colours do (a gradient's neighbours
// compress best as neighbouring indices).
enum class Order { Original, Frequency, Brightness, FirstSeen };

struct ColourCount
{
    // Its place in the original's palettes; past them when it has none.
    qint64 rank = 0;
    qint64 count = 0;
    // Where the colour is first seen, in the frames' raster order.
    qint64 first = 0;
};

using ColourCounts = std::unordered_map<Pixel, ColourCount>;

// Each colour's place in the original's palettes.
using Ranks = std::unordered_map<Pixel, qint64>;

void countColour(ColourCounts &counts, const Ranks &ranks, Pixel p, qint64 at)
{
    auto [entry, added] = counts.try_emplace(p, ColourCount{0, 0, at});
    if (added) {
        const auto rank = ranks.find(p);
        entry->second.rank = rank != ranks.end() ? rank->second : qint64(ranks.size());
    }
    ++entry->second.count;
}

int brightness(Pixel p)
{
    return 299 * int((p >> 16) & 0xFF) + 587 * int((p >> 8) & 0xFF) + 114 * int(p & 0xFF);
}

// Sorted by `order`, ties broken by the colour itself, so that nothing
// depends on a hash table's order.
std::vector<std::pair<Pixel, ColourCount>> sortedColours(const ColourCounts &counts, Order order)
{
    std::vector<std::pair<Pixel, ColourCount>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(), [order](const auto &a, const auto &b) {
        switch (order) {
        case Order::Original:
            if (a.second.rank != b.second.rank)
                return a.second.rank < b.second.rank;
            break;
        case Order::Frequency:
            if (a.second.count != b.second.count)
                return a.second.count > b.second.count;
            break;
        case Order::Brightness:
            if (brightness(a.first) != brightness(b.first))
                return brightness(a.first) > brightness(b.first);
            break;
        case Order::FirstSeen:
            if (a.second.first != b.second.first)
                return a.second.first < b.second.first;
            break;
        }
        return a.first < b.first;
    });
    return sorted;
}

Palette paletteOf(const ColourCounts &counts, Order order, bool withTransparent)
{
    Palette palette;
    for (const auto &entry : sortedColours(counts, order)) {
        palette.index.emplace(entry.first, int(palette.colours.size()));
        palette.colours.push_back(entry.first);
    }
    if (withTransparent)
        palette.transparent = int(palette.colours.size());
    return palette;
}

struct FreeMap
{
    void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};
using MapPointer = std::unique_ptr<ColorMapObject, FreeMap>;

MapPointer mapOf(const Palette &palette)
{
    std::vector<GifColorType> colours(std::size_t(palette.codeSize()), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.colours.size(); ++i) {
        const Pixel p = palette.colours[i];
        colours[i] = GifColorType{GifByteType(p >> 16), GifByteType(p >> 8), GifByteType(p)};
    }
    return MapPointer(GifMakeMapObject(int(colours.size()), colours.data()));
}

struct CloseEncoder
{
    void operator()(GifFileType *gif) const { EGifCloseFile(gif, nullptr); }
};

int writeOutput(GifFileType *gif, const GifByteType *bytes, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), length);
    return length;
}

// One frame as it is written: where, its indices row by row, its local
// palette if it has one, and its control's fields.
struct FrameBlock
{
    Rect rect;
    std::vector<GifPixelType> indices;
    std::optional<Palette> local;
    int transparent = -1;
    quint16 delay = 0;
    Disposal disposal = Disposal::Keep;
};

class GifWriter
{
public:
    GifWriter(const PictureLook &look, const Palette *global)
        : look(look)
        , global(global)
    {}

    // The whole file; none if giflib refuses.
    std::optional<QByteArray> write(const std::vector<FrameBlock> &frames) const
    {
        // A global palette no frame uses would only cost its bytes.
        const bool used = std::any_of(frames.begin(), frames.end(),
                                      [](const FrameBlock &frame) { return !frame.local; });
        QByteArray out;
        int error = 0;
        std::unique_ptr<GifFileType, CloseEncoder> gif(EGifOpen(&out, writeOutput, &error));
        if (!gif)
            return std::nullopt;
        EGifSetGifVersion(gif.get(), true);
        const MapPointer globalMap = global && used ? mapOf(*global) : nullptr;
        if (EGifPutScreenDesc(gif.get(), int(look.width), int(look.height), 8, 0,
                              globalMap.get()) != GIF_OK)
            return std::nullopt;
        if (look.animated && look.loopCount != 1) {
            const quint32 repeats = look.loopCount == 0 ? 0 : look.loopCount - 1;
            if (repeats > 0xFFFF)
                return std::nullopt;
            const GifByteType loop[] = {1, GifByteType(repeats & 0xFF), GifByteType(repeats >> 8)};
            if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
                EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") != GIF_OK ||
                EGifPutExtensionBlock(gif.get(), 3, loop) != GIF_OK ||
                EGifPutExtensionTrailer(gif.get()) != GIF_OK)
                return std::nullopt;
        }
        // Where each table giflib wrote larger than needed begins.
        // (A screen's flags are three bytes before its table, a frame's just
        // before.)
        std::vector<Table> tables;
        if (globalMap)
            tables.push_back({10, 13, global});
        for (const FrameBlock &frame : frames) {
            if (frame.local) {
                const qsizetype packed = out.size() + (needsControl(frame) ? 8 : 0) + 9;
                tables.push_back({packed, packed + 1, &*frame.local});
            }
            if (!putFrame(gif.get(), frame))
                return std::nullopt;
        }
        if (EGifCloseFile(gif.release(), &error) != GIF_OK)
            return std::nullopt;
        for (auto table = tables.rbegin(); table != tables.rend(); ++table)
            trimTable(out, *table);
        return out;
    }

    // The bytes one frame adds to the file.
    qsizetype frameCost(const FrameBlock &frame) const
    {
        QByteArray out;
        int error = 0;
        std::unique_ptr<GifFileType, CloseEncoder> gif(EGifOpen(&out, writeOutput, &error));
        if (!gif)
            return -1;
        EGifSetGifVersion(gif.get(), true);
        const MapPointer globalMap = global ? mapOf(*global) : nullptr;
        if (EGifPutScreenDesc(gif.get(), int(look.width), int(look.height), 8, 0,
                              globalMap.get()) != GIF_OK)
            return -1;
        const qsizetype start = out.size();
        if (!putFrame(gif.get(), frame))
            return -1;
        if (EGifCloseFile(gif.release(), &error) != GIF_OK)
            return -1;
        const int trimmed = frame.local ? frame.local->codeSize() - frame.local->tableSize() : 0;
        return out.size() - start - 3 * trimmed;
    }

private:
    // A colour table in the file, and the flags that state its size.
    struct Table
    {
        qsizetype packed;
        qsizetype start;
        const Palette *palette;
    };

    // Cut to the palette's colours.
    static void trimTable(QByteArray &gif, const Table &table)
    {
        const int entries = table.palette->tableSize();
        const int extra = table.palette->codeSize() - entries;
        if (extra <= 0)
            return;
        int bits = 1;
        while ((1 << bits) < entries)
            ++bits;
        gif[table.packed] = char((uchar(gif[table.packed]) & ~7) | (bits - 1));
        gif.remove(table.start + 3 * entries, 3 * extra);
    }

    static bool needsControl(const FrameBlock &frame)
    {
        return frame.transparent >= 0 || frame.delay != 0 || frame.disposal != Disposal::Keep;
    }

    bool putFrame(GifFileType *gif, const FrameBlock &frame) const
    {
        if (needsControl(frame)) {
            const int method = frame.disposal == Disposal::Clear     ? 2
                               : frame.disposal == Disposal::Restore ? 3
                                                                     : 0;
            const GifByteType control[] = {
                GifByteType((method << 2) | (frame.transparent >= 0 ? 1 : 0)),
                GifByteType(frame.delay & 0xFF), GifByteType(frame.delay >> 8),
                GifByteType(frame.transparent >= 0 ? frame.transparent : 0)};
            if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK)
                return false;
        }
        const MapPointer localMap = frame.local ? mapOf(*frame.local) : nullptr;
        const Rect &r = frame.rect;
        if (EGifPutImageDesc(gif, r.left, r.top, r.width, r.height, false, localMap.get()) !=
            GIF_OK)
            return false;
        // giflib masks the line it is given in place.
        std::vector<GifPixelType> line(std::size_t(r.width));
        for (int y = 0; y < r.height; ++y) {
            std::memcpy(line.data(), frame.indices.data() + std::size_t(y) * r.width, line.size());
            if (EGifPutLine(gif, line.data(), r.width) != GIF_OK)
                return false;
        }
        return true;
    }

    const PictureLook &look;
    const Palette *global;
};

// The smallest palette every frame can share, if one can hold every
// colour; else the commonest colours, for the frames they suffice for.
Palette globalPalette(const PictureLook &look, const Ranks &ranks, Order order)
{
    ColourCounts counts;
    bool anyClear = false;
    qint64 at = 0;
    for (const LookFrame &frame : look.frames) {
        for (const Pixel p : pixelsOf(frame.rgba)) {
            if (p == clearPixel)
                anyClear = true;
            else
                countColour(counts, ranks, p, at);
            ++at;
        }
    }
    // Transparency serves unchanged pixels of later frames too.
    const bool withTransparent = anyClear || look.frames.size() > 1;
    const std::size_t room = withTransparent ? 255 : 256;
    if (counts.size() > room) {
        std::vector<std::pair<Pixel, ColourCount>> kept = sortedColours(counts, Order::Frequency);
        kept.resize(room);
        counts = ColourCounts(kept.begin(), kept.end());
    }
    return paletteOf(counts, order, withTransparent);
}

Rect changedRect(const std::vector<Pixel> &before, const std::vector<Pixel> &after, int width,
                 int height)
{
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const Pixel *a = before.data() + std::size_t(y) * width;
        const Pixel *b = after.data() + std::size_t(y) * width;
        if (std::memcmp(a, b, std::size_t(width) * sizeof(Pixel)) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        for (int x = 0; x < width; ++x) {
            if (a[x] != b[x]) {
                left = std::min(left, x);
                break;
            }
        }
        for (int x = width - 1; x >= 0; --x) {
            if (a[x] != b[x]) {
                right = std::max(right, x);
                break;
            }
        }
    }
    // A frame that changes nothing still shows for its delay: one pixel.
    if (bottom < 0)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

class GifOptimizer
{
public:
    // `share` is the part of the whole progress this run takes.
    GifOptimizer(const PictureLook &look, const Ranks &ranks, Order order,
                 const OptimizeControl &control, std::pair<double, double> share)
        : look(look)
        , ranks(ranks)
        , control(control)
        , share(share)
        , order(order)
        , width(int(look.width))
        , height(int(look.height))
        , global(globalPalette(look, ranks, order))
        , writer(look, &global)
    {}

    std::optional<QByteArray> run();

private:
    // The cheapest block for `target` drawn over `under`; none if it cannot
    // be drawn there (a pixel it shows clear that `under` shows opaque).
    std::optional<FrameBlock> bestOver(const std::vector<Pixel> &under,
                                       const std::vector<Pixel> &target, qsizetype &cost) const;
    std::optional<FrameBlock> blockFor(const std::vector<Pixel> &under,
                                       const std::vector<Pixel> &target, const Rect &rect,
                                       bool unchangedClear, bool local) const;

    const PictureLook &look;
    const Ranks &ranks;
    const OptimizeControl &control;
    const std::pair<double, double> share;
    const Order order;
    const int width, height;
    const Palette global;
    const GifWriter writer;
};

std::optional<FrameBlock> GifOptimizer::blockFor(const std::vector<Pixel> &under,
                                                 const std::vector<Pixel> &target, const Rect &rect,
                                                 bool unchangedClear, bool local) const
{
    // What each pixel of the rectangle must be: a colour, or transparent.
    std::vector<Pixel> wanted;
    wanted.reserve(std::size_t(rect.width) * rect.height);
    ColourCounts counts;
    bool needsTransparent = false;
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        for (int x = rect.left; x < rect.left + rect.width; ++x) {
            const std::size_t at = std::size_t(y) * width + x;
            const Pixel p = target[at];
            if (p == clearPixel || (unchangedClear && p == under[at])) {
                wanted.push_back(clearPixel);
                needsTransparent = true;
            } else {
                countColour(counts, ranks, p, qint64(wanted.size()));
                wanted.push_back(p);
            }
        }
    }
    FrameBlock block;
    block.rect = rect;
    const Palette *palette = &global;
    if (local) {
        if (counts.size() + (needsTransparent ? 1 : 0) > 256)
            return std::nullopt;
        block.local = paletteOf(counts, order, needsTransparent);
        palette = &*block.local;
    } else {
        std::vector<Pixel> colours;
        colours.reserve(counts.size());
        for (const auto &entry : counts)
            colours.push_back(entry.first);
        if (!global.holds(colours, needsTransparent))
            return std::nullopt;
    }
    block.transparent = needsTransparent ? palette->transparent : -1;
    block.indices.resize(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        block.indices[i] = GifPixelType(wanted[i] == clearPixel ? palette->transparent
                                                                : palette->index.at(wanted[i]));
    }
    return block;
}

std::optional<FrameBlock> GifOptimizer::bestOver(const std::vector<Pixel> &under,
                                                 const std::vector<Pixel> &target,
                                                 qsizetype &cost) const
{
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == clearPixel && under[i] != clearPixel)
            return std::nullopt;
    }
    const Rect rect = changedRect(under, target, width, height);
    std::optional<FrameBlock> best;
    for (const bool unchangedClear : {true, false}) {
        for (const bool local : {false, true}) {
            std::optional<FrameBlock> block = blockFor(under, target, rect, unchangedClear, local);
            if (!block)
                continue;
            const qsizetype size = writer.frameCost(*block);
            if (size >= 0 && (!best || size < cost)) {
                cost = size;
                best = std::move(block);
            }
        }
    }
    return best;
}

std::optional<QByteArray> GifOptimizer::run()
{
    std::vector<FrameBlock> blocks;
    const std::vector<Pixel> blank(std::size_t(width) * height, clearPixel);
    // The canvas before the previous frame was drawn, and once it was.
    std::vector<Pixel> beforePrevious = blank;
    std::vector<Pixel> previous;
    for (std::size_t i = 0; i < look.frames.size(); ++i) {
        if (control.isCancelled())
            return std::nullopt;
        const std::vector<Pixel> target = pixelsOf(look.frames[i].rgba);
        std::optional<FrameBlock> best;
        qsizetype bestCost = 0;
        Disposal bestDisposal = Disposal::Keep;
        // Each canvas is looked at where it lies, and only the one chosen
        // is kept: a large picture's canvases are hundreds of megabytes.
        const auto consider = [&](Disposal disposal, const std::vector<Pixel> &under) {
            qsizetype cost = 0;
            std::optional<FrameBlock> block = bestOver(under, target, cost);
            if (block && (!best || cost < bestCost)) {
                best = std::move(block);
                bestCost = cost;
                bestDisposal = disposal;
            }
        };
        std::vector<Pixel> cleared;
        if (i == 0) {
            consider(Disposal::Keep, blank);
        } else {
            consider(Disposal::Keep, previous);
            cleared = previous;
            const Rect &r = blocks.back().rect;
            for (int y = r.top; y < r.top + r.height; ++y)
                std::fill_n(cleared.begin() + std::ptrdiff_t(y) * width + r.left, r.width,
                            clearPixel);
            consider(Disposal::Clear, cleared);
            consider(Disposal::Restore, beforePrevious);
        }
        if (!best)
            return std::nullopt;
        if (i > 0)
            blocks.back().disposal = bestDisposal;
        best->delay = look.animated ? quint16(look.frames[i].delayNumerator) : 0;
        blocks.push_back(std::move(*best));
        // What this frame was drawn over, for the next one's restore.
        if (i == 0 || bestDisposal == Disposal::Keep)
            beforePrevious = i == 0 ? blank : std::move(previous);
        else if (bestDisposal == Disposal::Clear)
            beforePrevious = std::move(cleared);
        previous = target;
        const double done = double(i + 1) / double(look.frames.size());
        control.report(share.first + (share.second - share.first) * done);
    }
    return writer.write(blocks);
}

// Whether the look's timings can be written as a GIF states them.
bool writable(const PictureLook &look)
{
    if (look.width > 0xFFFF || look.height > 0xFFFF || look.frames.empty())
        return false;
    if (look.bitsPerSample != 8 || !look.colour.isSrgb() || look.orientation != 1 ||
        !look.displayedSize.isEmpty())
        return false;
    return std::all_of(look.frames.begin(), look.frames.end(), [&look](const LookFrame &frame) {
        return !look.animated || (frame.delayDenominator == 100 && frame.delayNumerator <= 0xFFFF);
    });
}

} // namespace

FormatResult optimizeGif(QByteArrayView gif, const OptimizeControl &control)
{
    KeptReason why = KeptReason::None;
    std::vector<quint32> paletteOrder;
    std::optional<PictureLook> look = readGif(gif, &why, &paletteOrder);
    if (!look)
        return FormatResult::kept(why);
    Ranks ranks;
    for (const quint32 colour : paletteOrder)
        ranks.try_emplace(colour, qint64(ranks.size()));
    if (!writable(*look))
        return FormatResult::kept(KeptReason::CannotVerify, std::move(look));
    std::optional<QByteArray> made;
    const Order orders[] = {Order::Original, Order::Frequency, Order::Brightness, Order::FirstSeen};
    const double count = double(std::size(orders));
    for (std::size_t i = 0; i < std::size(orders); ++i) {
        const std::pair<double, double> share(double(i) / count, double(i + 1) / count);
        const std::optional<QByteArray> tried =
            GifOptimizer(*look, ranks, orders[i], control, share).run();
        if (control.isCancelled())
            return FormatResult::kept(KeptReason::Cancelled);
        if (tried && (!made || tried->size() < made->size()))
            made = tried;
    }
    if (!made || made->size() >= gif.size())
        return FormatResult::kept(KeptReason::NotSmaller, std::move(look));
    const std::optional<PictureLook> back = decodeGif(*made);
    if (!back || !showsTheSame(*look, *back))
        return FormatResult::kept(KeptReason::NotSmaller, std::move(look));
    return FormatResult::made(std::move(*made), std::move(look));
}
