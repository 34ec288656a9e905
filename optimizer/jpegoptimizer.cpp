#include "optimizer/jpegoptimizer.h"

FormatResult optimizeJpeg(QByteArrayView, const OptimizeControl &)
{
    return FormatResult::kept(KeptReason::UnsupportedType);
}
