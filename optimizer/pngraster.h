#ifndef PNGRASTER_H
#define PNGRASTER_H

#include "optimizer/pngchunks.h"

#include <QByteArray>

#include <vector>

// A picture's pixels in one of PNG's pixel formats, unfiltered, and the
// lossless reductions of an RGBA canvas into the smaller formats: a
// palette, grey, fewer bits, alpha as a tRNS colour key, 16 bits to 8.

struct PngRaster
{
    // Its size and pixel format; never interlaced.
    PngHeader header;
    // PLTE's and tRNS's data; empty when there is none.
    QByteArray palette;
    QByteArray transparency;
    // header.height rows of header.rowBytes(header.width) bytes, samples
    // big-endian as in the file.
    QByteArray rows;

    // Whether a pixel's colour may change where its alpha is 0: the pixel
    // shows nothing whatever its colour.
    bool hasFreeColour() const
    {
        return header.colourType == PngGrayAlpha || header.colourType == PngRgba;
    }
};

// How one reduction writes a canvas, made before any pixel is written so
// that only one raster is held at a time.
struct RasterPlan
{
    quint8 colourType = PngRgba;
    quint8 bitDepth = 8;
    // A palette's colours as RGBA, in the order written.
    std::vector<quint32> colours;
    // The colour key tRNS names, as samples at bitDepth (grey, or R, G, B);
    // -1 for none.
    int key[3] = {-1, -1, -1};
};

// The reductions worth trying for a canvas of straight RGBA, 8 bits or 16
// in the machine's byte order: each that holds it exactly, the smallest of
// its kind, a palette in a few orders.
std::vector<RasterPlan> planReductions(const QByteArray &rgba, quint32 width, quint32 height,
                                       int bitsPerSample);

// The canvas written as `plan` says.
PngRaster makeRaster(const RasterPlan &plan, const QByteArray &rgba, quint32 width, quint32 height,
                     int bitsPerSample);

#endif // PNGRASTER_H
