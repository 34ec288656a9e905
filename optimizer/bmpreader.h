#ifndef BMPREADER_H
#define BMPREADER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArrayView>

#include <optional>

// What a browser shows of a BMP, for the kinds whose showing is certain;
// none for the rest, which are left as they are.
std::optional<PictureLook> decodeBmp(QByteArrayView bmp, KeptReason *why = nullptr);

#endif // BMPREADER_H
