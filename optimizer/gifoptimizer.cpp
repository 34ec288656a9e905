#include "optimizer/gifoptimizer.h"

std::optional<PictureLook> decodeGif(QByteArrayView, KeptReason *why)
{
    if (why)
        *why = KeptReason::UnsupportedType;
    return std::nullopt;
}

FormatResult optimizeGif(QByteArrayView, const OptimizeControl &)
{
    return FormatResult::kept(KeptReason::UnsupportedType);
}
