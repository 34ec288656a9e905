#ifndef WEBPOPTIMIZER_H
#define WEBPOPTIMIZER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// WebP through libwebp's advanced API: lossless and exact, the ICC profile
// in its chunk. A lossless WebP is encoded again; a lossy one is left as
// it is.

std::optional<PictureLook> decodeWebp(QByteArrayView webp, KeptReason *why = nullptr);

FormatResult optimizeWebp(QByteArrayView webp, const OptimizeControl &control);

// A lossless WebP of a still picture's look; none when WebP cannot show it
// the same (16-bit samples that are not exact, a colour it has no chunk
// for, an orientation, a canvas over 16383 pixels a side). Not proven
// here: the caller decodes it again.
std::optional<QByteArray> encodeLosslessWebp(const PictureLook &look,
                                             const OptimizeControl &control);

#endif // WEBPOPTIMIZER_H
