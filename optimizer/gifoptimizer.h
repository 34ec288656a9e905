#ifndef GIFOPTIMIZER_H
#define GIFOPTIMIZER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArrayView>

#include <optional>

// GIF: decoded with giflib into every frame as the canvas shows it, and
// rewritten with smaller frames and palettes, every frame and timing kept.

std::optional<PictureLook> decodeGif(QByteArrayView gif, KeptReason *why = nullptr);

FormatResult optimizeGif(QByteArrayView gif, const OptimizeControl &control);

#endif // GIFOPTIMIZER_H
