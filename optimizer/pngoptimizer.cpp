#include "optimizer/pngoptimizer.h"

#include "optimizer/pngencoder.h"
#include "optimizer/pngreader.h"
#include "optimizer/zlibstreams.h"

#include <algorithm>

namespace {

// HDR's mastering display and light levels: kept as they are, beside the
// colour chunks they go with.
bool isLightChunk(const PngChunk &chunk)
{
    return chunk.is("mDCv") || chunk.is("cLLi");
}

// The chunks that say how the colours show, as the look states them; an
// ICC profile compressed again, under a name of one letter.
QByteArray colourChunks(const PictureColour &colour, const OptimizeControl &control)
{
    QByteArray chunks;
    if (colour.cicp)
        appendPngChunk(chunks, "cICP", *colour.cicp);
    if (colour.iccProfile) {
        QByteArray zlib = libdeflateZlib(*colour.iccProfile, 12);
        if (std::optional<QByteArray> zopfli = zopfliZlib(*colour.iccProfile, 15, control, 1);
            zopfli && zopfli->size() < zlib.size())
            zlib = *zopfli;
        appendPngChunk(chunks, "iCCP", QByteArray("p\0\0", 3) + zlib);
    }
    if (colour.srgbIntent)
        appendPngChunk(chunks, "sRGB", QByteArray(1, char(*colour.srgbIntent)));
    if (colour.gamma) {
        QByteArray gamma;
        appendBigEndian32(gamma, *colour.gamma);
        appendPngChunk(chunks, "gAMA", gamma);
    }
    if (colour.chromaticities)
        appendPngChunk(chunks, "cHRM", *colour.chromaticities);
    return chunks;
}

// What a PNG holds besides its pixels and colour chunks: chunks kept as
// they are, before and after the image data.
struct KeptChunks
{
    std::vector<PngChunk> beforePalette;
    std::vector<PngChunk> beforeData;
    std::vector<PngChunk> afterData;
};

QByteArray assemble(const EncodedImage &image, const QByteArray &colour, const KeptChunks &kept)
{
    QByteArray png;
    png.reserve(image.zlib.size() + 1024);
    png.append(pngSignature.data(), pngSignature.size());
    appendPngChunk(png, "IHDR", image.header.bytes());
    png.append(colour);
    for (const PngChunk &chunk : kept.beforePalette)
        appendPngChunk(png, chunk.type, chunk.data);
    if (!image.palette.isEmpty())
        appendPngChunk(png, "PLTE", image.palette);
    if (!image.transparency.isEmpty())
        appendPngChunk(png, "tRNS", image.transparency);
    for (const PngChunk &chunk : kept.beforeData)
        appendPngChunk(png, chunk.type, chunk.data);
    constexpr qsizetype largestChunk = 0x7FFFFFFF;
    for (qsizetype at = 0; at < image.zlib.size(); at += largestChunk) {
        appendPngChunk(
            png, "IDAT",
            QByteArrayView(image.zlib).sliced(at, std::min(largestChunk, image.zlib.size() - at)));
    }
    for (const PngChunk &chunk : kept.afterData)
        appendPngChunk(png, chunk.type, chunk.data);
    appendPngChunk(png, "IEND", {});
    return png;
}

// The chunks of `file` that show, but for those the look states.
KeptChunks keptChunksOf(const PngFile &file)
{
    KeptChunks kept;
    bool afterData = false;
    for (const PngChunk &chunk : file.chunks) {
        if (chunk.is("IDAT"))
            afterData = true;
        else if (isLightChunk(chunk))
            kept.beforePalette.push_back(chunk);
        else if (chunk.is("eXIf"))
            (afterData ? kept.afterData : kept.beforeData).push_back(chunk);
    }
    return kept;
}

// What to try for a still look's canvas, its 16-bit samples made 8 where
// they are exactly 8-bit values (`reduced` then holds them).
EncodeChoices choicesFor(const PictureLook &look, std::optional<PictureLook> &reduced)
{
    const PictureLook *still = &look;
    if (look.bitsPerSample == 16) {
        reduced = look;
        reduced->reduceExactDepth();
        still = &*reduced;
    }
    EncodeChoices choices;
    choices.rgba = &still->frames.front().rgba;
    choices.width = still->width;
    choices.height = still->height;
    choices.bitsPerSample = still->bitsPerSample;
    return choices;
}

} // namespace

std::optional<PictureLook> decodePng(QByteArrayView png, KeptReason *why)
{
    std::optional<PngReading> reading = readPng(png, why);
    if (!reading)
        return std::nullopt;
    return std::move(reading->look);
}

FormatResult optimizePng(QByteArrayView png, const OptimizeControl &control)
{
    KeptReason why = KeptReason::Unreadable;
    std::optional<PngReading> reading = readPng(png, &why);
    if (!reading)
        return FormatResult::kept(why);
    if (reading->look.animated)
        return FormatResult::kept(KeptReason::Animation);
    if (control.isCancelled())
        return FormatResult::kept(KeptReason::Cancelled);

    const PngFile &file = reading->file;
    PictureLook &look = reading->look;
    std::optional<PictureLook> reduced;
    EncodeChoices choices = choicesFor(look, reduced);

    // The file's own pixel format, and its own filtering, in case either
    // does better than ours.
    QByteArrayView palette;
    QByteArrayView transparency;
    std::vector<QByteArrayView> data;
    for (const PngChunk &chunk : file.chunks) {
        if (chunk.is("PLTE"))
            palette = chunk.data;
        else if (chunk.is("tRNS"))
            transparency = chunk.data;
        else if (chunk.is("IDAT"))
            data.push_back(chunk.data);
    }
    PngRaster own;
    own.header = file.header;
    own.header.interlace = 0;
    own.palette = palette.toByteArray();
    own.transparency = transparency.toByteArray();
    if (std::optional<QByteArray> rows = decodePngRows(file.header, data, palette, transparency)) {
        own.rows = std::move(*rows);
        if (file.header.interlace == 0) {
            if (std::optional<QByteArray> stream =
                    inflateImageData(data, file.header.filteredBytes())) {
                choices.streams.push_back(
                    {own.header, own.palette, own.transparency, std::move(*stream)});
            }
        }
        choices.rasters.push_back(std::move(own));
    }

    const std::optional<EncodedImage> image = encodeImage(std::move(choices), control);
    if (control.isCancelled())
        return FormatResult::kept(KeptReason::Cancelled);
    if (!image)
        return FormatResult::kept(KeptReason::NotSmaller, std::move(look));
    QByteArray result = assemble(*image, colourChunks(look.colour, control), keptChunksOf(file));
    if (result.size() >= png.size())
        return FormatResult::kept(KeptReason::NotSmaller, std::move(look));
    // Proven: read again as the original was, and shown the same.
    const std::optional<PngReading> back = readPng(result, nullptr);
    if (!back || !showsTheSame(look, back->look))
        return FormatResult::kept(KeptReason::CannotVerify, std::move(look));
    return FormatResult::made(std::move(result), std::move(look));
}

std::optional<QByteArray> encodePng(const PictureLook &look, const OptimizeControl &control)
{
    // What a PNG made from a look alone cannot carry: EXIF that is not
    // there to keep, a JPEG's Adobe transform.
    if (look.animated || look.frames.size() != 1 || look.width == 0 || look.height == 0 ||
        look.orientation != 1 || !look.displayedSize.isEmpty() || look.colour.adobeTransform ||
        look.pixelCount() > largestPixelCount)
        return std::nullopt;
    std::optional<PictureLook> reduced;
    const std::optional<EncodedImage> image = encodeImage(choicesFor(look, reduced), control);
    if (!image)
        return std::nullopt;
    return assemble(*image, colourChunks(look.colour, control), {});
}
