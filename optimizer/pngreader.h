#ifndef PNGREADER_H
#define PNGREADER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"
#include "optimizer/pngchunks.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// What a browser shows of a PNG, read from its chunks and decoded by
// libspng: the still picture, or every frame of an APNG composed on its
// canvas as the APNG rules have it.

// One frame of an APNG as the file holds it.
struct ApngFrame
{
    // fcTL's 26 bytes, its sequence number first.
    QByteArrayView control;
    // The frame's image as a PNG of its own would hold it: its header (the
    // frame's size) and its zlib stream, the IDAT or fdAT payloads in order.
    PngHeader header;
    std::vector<QByteArrayView> data;
    // Whether the frame is the default image, held in IDAT.
    bool isDefaultImage = false;
};

struct PngReading
{
    PngFile file;
    PictureLook look;
    // For an APNG, its frames in order; empty for a still picture.
    std::vector<ApngFrame> frames;
    // acTL's 8 bytes, for an APNG.
    QByteArrayView animationControl;
};

// Reads `png` whole, every frame decoded; none when it cannot be read, is
// over the limits, or holds what no result could be proven to keep (`why`
// says which).
std::optional<PngReading> readPng(QByteArrayView png, KeptReason *why);

// Decodes one image, `header` and its zlib stream in `data`'s pieces, with
// the palette and transparency given, into straight RGBA of 8 bits or, for
// a 16-bit image, 16 bits in the machine's byte order; none when libspng
// refuses it.
std::optional<QByteArray> decodePngImage(const PngHeader &header,
                                         const std::vector<QByteArrayView> &data,
                                         QByteArrayView palette, QByteArrayView transparency);

// The same image in its own pixel format, rows unfiltered and in order
// (not interlaced), samples big-endian; none when libspng refuses it.
std::optional<QByteArray> decodePngRows(const PngHeader &header,
                                        const std::vector<QByteArrayView> &data,
                                        QByteArrayView palette, QByteArrayView transparency);

// The zlib stream of `data`'s pieces inflated: exactly `size` bytes, or none.
std::optional<QByteArray> inflateImageData(const std::vector<QByteArrayView> &data, qint64 size);

// The bytes of the filtered stream of an image with `header`, its passes'
// rows and filter bytes when interlaced.
qint64 filteredStreamBytes(const PngHeader &header);

#endif // PNGREADER_H
