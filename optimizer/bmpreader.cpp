#include "optimizer/bmpreader.h"

std::optional<PictureLook> decodeBmp(QByteArrayView, KeptReason *why)
{
    if (why)
        *why = KeptReason::UnsupportedType;
    return std::nullopt;
}
