#include "optimizer/pngoptimizer.h"

std::optional<PictureLook> decodePng(QByteArrayView, KeptReason *why)
{
    if (why)
        *why = KeptReason::UnsupportedType;
    return std::nullopt;
}

FormatResult optimizePng(QByteArrayView, const OptimizeControl &)
{
    return FormatResult::kept(KeptReason::UnsupportedType);
}

std::optional<QByteArray> encodePng(const PictureLook &, const OptimizeControl &)
{
    return std::nullopt;
}
