#ifndef JPEGOPTIMIZER_H
#define JPEGOPTIMIZER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArrayView>

#include <optional>

// JPEG: rewritten losslessly through libjpeg-turbo's coefficients, with
// optimised Huffman tables and the smallest of a search over progressive
// scan scripts; what decides how it shows (the ICC profile, the Adobe
// marker, EXIF's orientation and resolution) kept, what shows nothing
// dropped. Proven by decoding both to the same samples.
std::optional<PictureLook> decodeJpeg(QByteArrayView jpeg, KeptReason *why = nullptr);

FormatResult optimizeJpeg(QByteArrayView jpeg, const OptimizeControl &control);

#endif // JPEGOPTIMIZER_H
