#ifndef PNGCHUNKS_H
#define PNGCHUNKS_H

#include "optimizer/optimizecontrol.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// A PNG's chunks as they stand in the file, read without trusting it: the
// header's promise checked against the limits before anything else, every
// length inside the file, every CRC right, IHDR first and IEND last.

constexpr QByteArrayView pngSignature("\x89PNG\r\n\x1a\n", 8);

// PNG's colour types.
enum PngColourType : quint8 {
    PngGray = 0,
    PngRgb = 2,
    PngPalette = 3,
    PngGrayAlpha = 4,
    PngRgba = 6,
};

struct PngHeader
{
    quint32 width = 0;
    quint32 height = 0;
    quint8 bitDepth = 8;
    quint8 colourType = PngRgba;
    quint8 interlace = 0;

    int channels() const;
    int bitsPerPixel() const { return channels() * bitDepth; }
    // The bytes a filter reaches back by: a whole pixel, at least one.
    int filterDistance() const { return (bitsPerPixel() + 7) / 8; }
    // One unfiltered row of `columns` pixels, without its filter byte.
    qint64 rowBytes(quint32 columns) const { return (qint64(columns) * bitsPerPixel() + 7) / 8; }
    // The filtered, uninterlaced stream: each row and its filter byte.
    qint64 filteredBytes() const { return qint64(height) * (rowBytes(width) + 1); }
    // IHDR's 13 bytes.
    QByteArray bytes() const;
};

struct PngChunk
{
    // The four letters, as in the file.
    QByteArrayView type;
    QByteArrayView data;

    bool is(const char *name) const { return type == QByteArrayView(name, 4); }
};

struct PngFile
{
    PngHeader header;
    // Every chunk, IHDR first and IEND last; nothing after IEND.
    std::vector<PngChunk> chunks;
};

// The bytes of one RGBA canvas decoded from an image with `header`.
qint64 decodedCanvasBytes(const PngHeader &header);

// The header of `png`, checked: a valid IHDR, first, whose pixels are within
// largestPixelCount and whose decoded RGBA within largestDecodedBytes. `why`
// says which when it is not.
std::optional<PngHeader> readPngHeader(QByteArrayView png, KeptReason *why);

// Every chunk of `png`, read as above; the views point into `png`.
std::optional<PngFile> readPngChunks(QByteArrayView png, KeptReason *why);

quint32 readBigEndian32(const char *bytes);
void appendBigEndian32(QByteArray &bytes, quint32 value);

// Appends a chunk with its length and CRC.
void appendPngChunk(QByteArray &png, QByteArrayView type, QByteArrayView data);

#endif // PNGCHUNKS_H
