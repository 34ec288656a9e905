#ifndef PNGOPTIMIZER_H
#define PNGOPTIMIZER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// PNG: decoded and read with libspng, written with IDAT compressed by
// libdeflate and, within the time budget, zopfli.

// What a browser shows of the PNG; none when it cannot be read or is over
// the limits (`why` then says which).
std::optional<PictureLook> decodePng(QByteArrayView png, KeptReason *why = nullptr);

// The smallest PNG found that shows as `png` does, proven.
FormatResult optimizePng(QByteArrayView png, const OptimizeControl &control);

// A PNG of a still picture's look (a still GIF's, a BMP's), as small as
// optimizePng makes it; none when the look cannot be a PNG. Not proven
// here: the caller decodes it again.
std::optional<QByteArray> encodePng(const PictureLook &look, const OptimizeControl &control);

#endif // PNGOPTIMIZER_H
