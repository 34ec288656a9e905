#ifndef JPEGFIXTURES_H
#define JPEGFIXTURES_H

// How the JPEG fixtures are made, for the suites that make more of them:
// hostile ones, or one with a marker dropped by hand.

#include "tests/optimizerfixtures.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <utility>
#include <vector>

#include <jpeglib.h>

struct JpegRecipe
{
    int width = 64;
    int height = 48;
    // 1 gray, 3 RGB, 4 CMYK samples.
    int components = 3;
    // The colour space written, where not libjpeg's default for the samples.
    J_COLOR_SPACE space = JCS_UNKNOWN;
    int quality = 90;
    // 4:4:4 rather than libjpeg's 4:2:0.
    bool fullChroma = false;
    bool progressive = false;
    bool arithmetic = false;
    // A scan script of its own, progressive or not.
    std::vector<jpeg_scan_info> script;
    // APPn and COM segments written after libjpeg's own markers.
    QList<std::pair<int, QByteArray>> markers;
};

// A picture libjpeg encodes as `recipe` says, with its default Huffman tables.
QByteArray makeJpeg(const JpegRecipe &recipe);

// One TIFF entry, its value inline or, for a RATIONAL (type 5), value /
// denominator.
struct ExifEntry
{
    quint16 tag;
    quint16 type;
    quint32 value;
    quint32 denominator = 1;
};

// An APP1 payload: "Exif\0\0" and a little-endian TIFF structure of IFD0
// with `first` and, when `exif` has entries, an EXIF IFD with them.
QByteArray exifPayload(const QList<ExifEntry> &first, const QList<ExifEntry> &exif = {});

// `profile` in `parts` APP2 segments.
QList<std::pair<int, QByteArray>> iccSegments(const QByteArray &profile, int parts);

// The JPEG fixture of that name; empty if there is none.
QByteArray jpegFixture(const QByteArray &name);
// Where each segment before the first scan starts: {offset, marker}.
QList<std::pair<qsizetype, int>> jpegSegments(const QByteArray &jpeg);
// `jpeg` without its segments of `marker`, or only the `which`th of them.
QByteArray withoutSegments(const QByteArray &jpeg, int marker, int which = -1);

#endif // JPEGFIXTURES_H
