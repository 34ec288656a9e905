#include "optimizer/jpegoptimizer.h"

std::optional<PictureLook> decodeJpeg(QByteArrayView, KeptReason *why)
{
    if (why)
        *why = KeptReason::UnsupportedType;
    return std::nullopt;
}

FormatResult optimizeJpeg(QByteArrayView, const OptimizeControl &)
{
    return FormatResult::kept(KeptReason::UnsupportedType);
}
