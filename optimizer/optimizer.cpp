/*
 * Picks an optimiser by the picture's content, then looks for a still smaller form in another
 * type, and words the outcome as data URIs and facts. optimizePicture first settles the same-type
 * result, then uses it as the size to beat for PNG and lossless WebP, comparing each candidate
 * with the look decoded from the original. An original result carries no subtype, so the functions
 * that read an Optimization take the type from the caller in that case. The same choice between
 * text and Base64 for an SVG has to be made in both smallestDataUri and addOptimizationFacts, or
 * the length told would not match the URI given.
 */
#include "optimizer/optimizer.h"

#include "encoding/mimeencoder.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "forms/svgtext.h"
#include "optimizer/bmpreader.h"
#include "optimizer/gifoptimizer.h"
#include "optimizer/jpegoptimizer.h"
#include "optimizer/pngoptimizer.h"
#include "optimizer/webpoptimizer.h"

namespace {

// A still picture as another type, decoded again by that type's own
// decoder and taken only if it shows exactly as `look` and is smaller
// than `best`.
template <typename Encode, typename Decode>
void tryAs(const PictureLook &look, const QByteArray &subtype, Encode encode, Decode decode,
           const OptimizeControl &control, OptimizedPicture &best)
{
    // Checked before encoding, the first costly step, so a cancel between two candidates skips the
    // second.
    if (control.isCancelled())
        return;
    // The size is compared before decoding, so a candidate that is too large costs no proof. A tie
    // loses too: against a best of 700 bytes, 700 is dropped and 699 goes on to be decoded.
    const std::optional<QByteArray> made = encode(look, control);
    if (!made || made->size() >= best.bytes.size())
        return;
    // No reason is asked for: a candidate that fails to decode just leaves best as it was.
    const std::optional<PictureLook> back = decode(*made, nullptr);
    if (!back || !showsTheSame(look, *back))
        return;
    best = {*made, subtype, false};
}

std::optional<PictureLook> stillLook(std::optional<PictureLook> look)
{
    // An animation of a single frame is refused as well, since a still picture would not show the
    // same by showsTheSame.
    if (!look || look->animated || look->frames.size() != 1)
        return std::nullopt;
    return look;
}

// The data URI of a result the optimiser made: its Base64 under its
// subtype, or, for an SVG, the shorter of that and its compact text's.
QByteArray optimizedDataUri(const OptimizedPicture &picture)
{
    if (isSvgType(picture.subtype))
        return svgDataUri(picture.bytes);
    return base64UriStart(picture.subtype) + picture.bytes.toBase64();
}

} // namespace

Optimization optimizePicture(const QByteArray &bytes, const OptimizeControl &control)
{
    Optimization result;
    // The original stands as the result from the start, so whichever branch below finds nothing
    // still leaves a usable picture.
    result.sameType = {bytes, {}, true};
    const QByteArray type = pictureSubtypeOf(bytes);

    // Stays as it is when no branch below matches the type.
    FormatResult same = FormatResult::kept(KeptReason::UnsupportedType);
    std::optional<PictureLook> still;
    // The partial control keeps a pointer to `control` for its progress, so it must not outlive
    // this call. A step that is half done is told as 0.3 of the whole.
    const OptimizeControl first = control.part(0, 0.6);
    if (type == "png") {
        same = optimizePng(bytes, first);
    } else if (type == "jpeg") {
        same = optimizeJpeg(bytes, first);
    } else if (type == "gif") {
        same = optimizeGif(bytes, first);
    } else if (type == "webp") {
        same = optimizeWebp(bytes, first);
    } else if (type == "bmp") {
        // A BMP is never rewritten as a BMP. It is decoded only to give the trials below a look to
        // compare with, and its own result is kept either way.
        KeptReason why = KeptReason::UnsupportedType;
        still = stillLook(decodeBmp(bytes, &why));
        same = FormatResult::kept(still ? KeptReason::NotSmaller : why);
    } else if (type == "svg+xml") {
        // The compact text is proven by its own rules: what it cannot
        // prove, it leaves whole.
        const QByteArray compact = compactSvgText(bytes);
        // No look is given for an SVG, so `still` stays empty and it is never tried as PNG or
        // WebP.
        same = compact.size() < bytes.size() ? FormatResult::made(compact)
                                             : FormatResult::kept(KeptReason::NotSmaller);
    }
    // What the format's optimiser decoded; a picture it left before
    // decoding (an animation, one over the limits) is no still one.
    if (same.look)
        still = stillLook(std::move(same.look));
    // Drops even a finished result, so that the reason told is the cancel.
    if (control.isCancelled())
        same = FormatResult::kept(KeptReason::Cancelled);
    // Never larger, whatever a format's optimiser gave.
    if (same.bytes && same.bytes->size() >= bytes.size())
        same = FormatResult::kept(KeptReason::NotSmaller);
    if (same.bytes)
        result.sameType = {std::move(*same.bytes), type, false};
    // Still valid after the bytes were moved out: the reason is a field of its own.
    result.keptReason = same.reason;
    control.report(0.6);

    // The trials start from the same-type result, not the original. If 900 bytes became 700, a PNG
    // must be under 700; if it comes to 650, the WebP must then be under 650.
    result.smallest = result.sameType;
    if (still && !control.isCancelled()) {
        const OptimizeControl rest = control.part(0.6, 1);
        // A PNG already had its chance as its own type above.
        if (type != "png")
            tryAs(*still, "png", encodePng, decodePng, rest, result.smallest);
        tryAs(*still, "webp", encodeLosslessWebp, decodeWebp, rest, result.smallest);
    }
    control.report(1);
    return result;
}

std::optional<PictureLook> decodePicture(QByteArrayView bytes, KeptReason *why)
{
    // The content decides, not a name, and the decoder's own reason passes through `why`
    // unchanged.
    const QByteArray type = pictureSubtypeOf(bytes);
    if (type == "png")
        return decodePng(bytes, why);
    if (type == "jpeg")
        return decodeJpeg(bytes, why);
    if (type == "gif")
        return decodeGif(bytes, why);
    if (type == "webp")
        return decodeWebp(bytes, why);
    if (type == "bmp")
        return decodeBmp(bytes, why);
    if (why)
        *why = KeptReason::UnsupportedType;
    return std::nullopt;
}

QByteArray smallestDataUri(const Optimization &result, const QByteArray &bytes,
                           const QByteArray &imageType)
{
    // Only a new result carries its own bytes' subtype; for the original, the caller's bytes and
    // type are used.
    if (!result.smallest.original)
        return optimizedDataUri(result.smallest);
    if (isSvgType(imageType))
        return svgDataUri(bytes);
    return base64UriStart(imageType) + bytes.toBase64();
}

void addOptimizationFacts(PictureFacts &facts, const Optimization &result)
{
    const QByteArray ownType = mediaSubtypeOf(facts.imageType);
    const OptimizedPicture &same = result.sameType;
    // The Base64 length follows from the byte count alone, as three bytes become four characters
    // with the last group padded: 100 bytes give 136 characters after the URI's start.
    facts.optimized =
        same.original
            ? PictureFacts::Optimized{ownType, facts.bytes, facts.dataUriLength}
            : PictureFacts::Optimized{
                  same.subtype, same.bytes.size(),
                  MimeEncoder::framedLength(same.bytes.size(), base64UriStart(same.subtype), {})};
    const OptimizedPicture &smallest = result.smallest;
    if (smallest.original) {
        // An SVG's own data URI as its text or Base64, whichever is shorter.
        facts.smallest = {ownType, facts.bytes,
                          isSvgType(facts.imageType)
                              ? facts.svgTextUriLength.value_or(facts.dataUriLength)
                              : facts.dataUriLength};
    } else {
        // An SVG's URI is built whole just to be measured, because which of its two forms is
        // shorter depends on the text itself.
        facts.smallest = {smallest.subtype, smallest.bytes.size(),
                          isSvgType(smallest.subtype)
                              ? svgDataUri(smallest.bytes).size()
                              : MimeEncoder::framedLength(smallest.bytes.size(),
                                                          base64UriStart(smallest.subtype), {})};
    }
    facts.keptReason = keptReasonText(result.keptReason);
}

QString keptReasonText(KeptReason reason)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new KeptReason without a phrase.
    switch (reason) {
    case KeptReason::None:
        return {};
    case KeptReason::NotSmaller:
        return QStringLiteral("not smaller");
    case KeptReason::UnsupportedType:
        return QStringLiteral("not a type the optimiser rewrites");
    case KeptReason::TooManyPixels:
        // Repeats largestPixelCount in words; the two must change together.
        return QStringLiteral("more than 100 million pixels");
    case KeptReason::TooMuchMemory:
        return QStringLiteral("too large to decode");
    case KeptReason::Unreadable:
        return QStringLiteral("cannot be decoded");
    case KeptReason::Animation:
        return QStringLiteral("an animation that cannot be proven the same");
    case KeptReason::Lossy:
        return QStringLiteral("lossy WebP");
    case KeptReason::CannotVerify:
        return QStringLiteral("holds what cannot be proven to show the same");
    case KeptReason::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}
