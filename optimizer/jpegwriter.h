#ifndef JPEGWRITER_H
#define JPEGWRITER_H

#include "optimizer/jpegreader.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>
#include <vector>

// What a rewritten JPEG holds after SOI besides the picture.
struct JpegMarkers
{
    // libjpeg's own JFIF marker, at density 1:1, for where only it says
    // the samples are YCbCr.
    bool jfif = false;
    // APPn segments, each its marker and payload, in order.
    QList<std::pair<int, QByteArray>> segments;
};

using JpegScript = std::vector<jpeg_scan_info>;

// The scans a rewrite is written in: a script, libjpeg's own progressive
// one, or, with neither, one sequential scan of every component.
struct JpegScans
{
    JpegScript script;
    bool libjpegProgression = false;
};

// `coefficients`, read by `source`, written again with the same
// quantisation, sampling and component IDs, and Huffman tables made for
// each scan, in `scans`. None when libjpeg refuses the script or the
// control's cancel stops it.
std::optional<QByteArray> writeJpeg(JpegReader &source, jvirt_barray_ptr *coefficients,
                                    const JpegScans &scans, const JpegMarkers &markers,
                                    const OptimizeControl *control);

#endif // JPEGWRITER_H
