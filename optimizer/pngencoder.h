#ifndef PNGENCODER_H
#define PNGENCODER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/pngraster.h"

#include <QByteArray>

#include <optional>
#include <vector>

// The smallest IDAT found for an image: every reduction and filter
// strategy tried and measured with libdeflate, the best one or two then
// compressed at libdeflate's strongest and by zopfli within its budget.

// An image as IHDR, PLTE, tRNS and IDAT hold it.
struct EncodedImage
{
    PngHeader header;
    QByteArray palette;
    QByteArray transparency;
    QByteArray zlib;
};

// An image already filtered, as a file holds it (interlaced or not), to be
// compressed again as it is.
struct FilteredImage
{
    PngHeader header;
    QByteArray palette;
    QByteArray transparency;
    QByteArray stream;
};

// What to try: the canvas's reductions, rasters and filtered streams
// besides (the file's own pixel format and filtering).
struct EncodeChoices
{
    const QByteArray *rgba = nullptr;
    quint32 width = 0;
    quint32 height = 0;
    int bitsPerSample = 8;
    std::vector<PngRaster> rasters;
    std::vector<FilteredImage> streams;
};

// The smallest found; none when cancelled.
std::optional<EncodedImage> encodeImage(EncodeChoices choices, const OptimizeControl &control);

#endif // PNGENCODER_H
