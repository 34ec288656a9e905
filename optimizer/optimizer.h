#ifndef OPTIMIZER_H
#define OPTIMIZER_H

#include "forms/picturefacts.h"
#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArray>
#include <QString>

// The smallest picture that shows the same as the one given, made only
// when asked: lossless throughout, every result decoded again and compared
// with the original before it is used, and never larger. What is told as
// its type is what a data URI names it by.
//
// - The same type, smaller: a PNG stays PNG, a JPEG JPEG, a GIF GIF, a
//   WebP WebP, an SVG SVG (its compact text).
// - The smallest that browsers show the same: that, or a lossless WebP,
//   or for a still GIF or a BMP a PNG, whichever is smallest.
//
// Safe on any bytes and from any thread: a picture that promises too much,
// or cannot be read, is left as it is at once, and says why.

struct OptimizedPicture
{
    QByteArray bytes;
    // Its media subtype ("png", "webp", "svg+xml"); empty when `original`.
    QByteArray subtype;
    // The picture itself: nothing smaller was proven.
    bool original = true;
};

struct Optimization
{
    OptimizedPicture sameType;
    OptimizedPicture smallest;
    // Why the same-type result is the picture itself; None when it is not.
    KeptReason keptReason = KeptReason::None;
};

// Optimises the picture in `bytes`, its type told by its content.
Optimization optimizePicture(const QByteArray &bytes, const OptimizeControl &control = {});

// What a browser shows of the picture in `bytes`, by the decoder its
// content calls for; none for a type without one (SVG among them) or a
// picture its decoder refuses, `why` then saying why.
std::optional<PictureLook> decodePicture(QByteArrayView bytes, KeptReason *why = nullptr);

// The smallest data URI of a picture, `bytes` of `imageType` (as a name
// or its content gives it), whose optimisation is `result`: the smallest
// result's, or where nothing smaller was proven the picture's own, an SVG's
// as its text where that is shorter than its Base64.
QByteArray smallestDataUri(const Optimization &result, const QByteArray &bytes,
                           const QByteArray &imageType);

// Adds to `facts`, a picture's own, the facts of its optimisation `result`:
// each result's type as its data URI names it, its bytes and its data URI's
// length (the same type's as Base64, the smallest's as smallestDataUri
// gives it), and why the picture was kept, as --info and "图片信息…" tell
// them. Counted without making a Base64 text.
void addOptimizationFacts(PictureFacts &facts, const Optimization &result);

// A short English phrase for --info and the picture's facts: "not smaller",
// "animated", ...; empty for None.
QString keptReasonText(KeptReason reason);

#endif // OPTIMIZER_H
