#ifndef WEBPPARTS_H
#define WEBPPARTS_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// A WebP as the optimiser reads it: its look, and what a result written
// again must know of it besides.
struct WebpFile
{
    PictureLook look;
    // Every frame VP8L: only then is encoding it again lossless.
    bool lossless = false;
    // The ICCP and EXIF chunks, as stored.
    std::optional<QByteArray> iccProfile;
    std::optional<QByteArray> exif;
    // An animation's stated background, which browsers do not show but a
    // result keeps all the same.
    quint32 background = 0xFFFFFFFF;
};

// decodeWebp's reading, with the file's parts. With `losslessOnly`, a lossy
// WebP is refused (KeptReason::Lossy) before its pixels are decoded.
std::optional<WebpFile> readWebp(QByteArrayView webp, KeptReason *why, bool losslessOnly = false);

#endif // WEBPPARTS_H
