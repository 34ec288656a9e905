#include "optimizer/webpoptimizer.h"

std::optional<PictureLook> decodeWebp(QByteArrayView, KeptReason *why)
{
    if (why)
        *why = KeptReason::UnsupportedType;
    return std::nullopt;
}

FormatResult optimizeWebp(QByteArrayView, const OptimizeControl &)
{
    return FormatResult::kept(KeptReason::UnsupportedType);
}

std::optional<QByteArray> encodeLosslessWebp(const PictureLook &, const OptimizeControl &)
{
    return std::nullopt;
}
