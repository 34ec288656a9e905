#ifndef GIFREADER_H
#define GIFREADER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

// decodeGif, and what the optimiser learns besides from the file as it was
// written: the colours its frames use, in the order of their palettes'
// indices, first frame first. An encoder that ordered its palette well
// (a gradient's neighbours as neighbouring indices) is followed so.
std::optional<PictureLook> readGif(QByteArrayView gif, KeptReason *why,
                                   std::vector<quint32> *paletteOrder);

#endif // GIFREADER_H
