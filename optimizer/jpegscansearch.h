#ifndef JPEGSCANSEARCH_H
#define JPEGSCANSEARCH_H

#include "optimizer/jpegwriter.h"

#include <QByteArrayView>

#include <vector>

// The smallest rewrite found of a JPEG's coefficients, lossless: sequential
// with Huffman tables made for it (one scan of every component, one per
// component, or the luma apart from the chroma), and progressive scripts
// searched as the field's best JPEG optimisers do, besides libjpeg's own
// progressive script: the DC coefficients in
// one scan or several, with successive approximation or without; for each
// component, the successive approximation level of its AC coefficients,
// then the split of its spectrum into two bands. The size of each
// candidate scan is measured by libjpeg writing it in a trial script (a
// scan's size does not depend on the others around it), and the smallest
// combination is written whole. Not proven here: the caller decodes it
// again. None when nothing could be written or it was cancelled.
std::optional<QByteArray> smallestJpeg(JpegReader &source, jvirt_barray_ptr *coefficients,
                                       const JpegMarkers &markers, const OptimizeControl &control);

// One scan of a JPEG as libjpeg writes it, and the bytes it takes: the
// Huffman tables defined just before it, its header and its entropy-coded
// data.
struct JpegScanCost
{
    std::vector<int> componentIds;
    int Ss = 0;
    int Se = 0;
    int Ah = 0;
    int Al = 0;
    qint64 bytes = 0;
};

// The scans of `jpeg`, in order.
std::vector<JpegScanCost> scanCosts(QByteArrayView jpeg);

#endif // JPEGSCANSEARCH_H
