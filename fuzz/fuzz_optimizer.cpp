// Fuzzes the optimiser's input side: any bytes go to each format's decoder
// and to optimizePicture. Nothing may crash or fault, a decoded look must
// be as large as it says and within the limits, and any result must be
// smaller than the input and decode, by its own type's decoder, to what
// the input shows.
//
// A look past 65,536 pixels, every frame counted, is decoded but not
// optimised: libwebp's strongest method and zopfli are slow on large
// pictures, and a fuzzing run must stay short. zopfli gets a token budget.

#include "forms/picturetype.h"
#include "optimizer/bmpreader.h"
#include "optimizer/gifoptimizer.h"
#include "optimizer/jpegoptimizer.h"
#include "optimizer/optimizer.h"
#include "optimizer/pngoptimizer.h"
#include "optimizer/webpoptimizer.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qint64 largestOptimized = 65536;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_optimizer: %s\n", what);
        std::abort();
    }
}

using Decoder = std::optional<PictureLook> (*)(QByteArrayView, KeptReason *);

// A look is what it says it is: every frame a whole canvas at its depth,
// within the limits every decoder keeps.
void checkLook(const PictureLook &look)
{
    check(look.width > 0 && look.height > 0, "a look with no canvas");
    check(look.pixelCount() <= largestPixelCount, "a look over the pixel limit");
    check(look.decodedBytes() <= largestDecodedBytes, "a look over the memory bound");
    check(!look.frames.empty(), "a look with no frame");
    check(look.animated || look.frames.size() == 1, "a still look of several frames");
    check(look.bitsPerSample == 8 || look.bitsPerSample == 16, "a look of another depth");
    const qint64 frameBytes = look.pixelCount() * 4 * (look.bitsPerSample / 8);
    for (const LookFrame &frame : look.frames) {
        check(frame.rgba.size() == frameBytes, "a frame not the canvas's size");
        check(frame.delayDenominator > 0, "a delay over zero");
    }
    check(look.orientation >= 1 && look.orientation <= 8, "an orientation out of range");
}

void checkResult(const OptimizedPicture &result, const QByteArray &input, const PictureLook &look)
{
    if (result.original) {
        check(result.bytes == input, "the original is not the input");
        return;
    }
    check(result.bytes.size() < input.size(), "a result not smaller");
    check(pictureSubtypeOf(result.bytes) == result.subtype, "a result not of its stated type");
    const std::optional<PictureLook> back = decodePicture(result.bytes);
    check(back.has_value(), "a result that does not decode");
    check(showsTheSame(look, *back), "a result that shows otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const Decoder decoder : {decodeGif, decodeWebp, decodePng, decodeJpeg, decodeBmp}) {
        KeptReason why = KeptReason::None;
        const std::optional<PictureLook> look = decoder(input, &why);
        if (look)
            checkLook(*look);
        else
            check(why != KeptReason::None, "a refusal without its reason");
    }

    const std::optional<PictureLook> look = decodePicture(input);
    // An SVG's compact text is proven by its own rules and fuzzed with the forms.
    if (!look || look->pixelCount() * qint64(look->frames.size()) > largestOptimized)
        return 0;
    OptimizeControl control;
    control.zopfliSeconds = 0.01;
    const Optimization result = optimizePicture(input, control);
    checkResult(result.sameType, input, *look);
    checkResult(result.smallest, input, *look);
    check(result.smallest.bytes.size() <= result.sameType.bytes.size(),
          "the smallest larger than the same type");
    check((result.keptReason == KeptReason::None) == !result.sameType.original,
          "a kept reason that disagrees with the result");
    return 0;
}
