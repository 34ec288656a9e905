#ifndef EXIF_H
#define EXIF_H

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// What browsers take from a picture's EXIF: its orientation, and the tags
// they lay a picture out by at its density-corrected size. Everything
// else in EXIF shows nothing.
struct ExifFacts
{
    // Orientation, 1 to 8; 1 when absent or out of range.
    int orientation = 1;
    // As stated in the first IFD and the EXIF IFD; none each when absent.
    std::optional<double> xResolution;
    std::optional<double> yResolution;
    std::optional<quint16> resolutionUnit;
    std::optional<quint32> pixelXDimension;
    std::optional<quint32> pixelYDimension;

    // The size-setting tags as one text ("x=72 y=72 unit=2 w=4000 h=3000"),
    // empty when none is stated: two pictures whose texts are equal are laid
    // out at the same size.
    QByteArray displayedSizeKey() const;
};

// Reads `tiff`, EXIF's TIFF structure from its byte-order mark on ("II*\0"
// or "MM\0*"): a JPEG's APP1 after "Exif\0\0", a PNG's eXIf chunk, a WebP's
// EXIF chunk. Anything it cannot read is as if absent; never reads outside
// `tiff`.
ExifFacts readExif(QByteArrayView tiff);

// `tiff` cut down to what readExif takes from it, for browsers take no
// more: the orientation unless it is 1, and the size tags, each entry as
// stated and in the same byte order. Empty when it states none of them.
QByteArray browserExif(QByteArrayView tiff);

// A JPEG APP1 segment's payload (after its length) is EXIF when it starts
// with this.
constexpr QByteArrayView jpegExifMarker = QByteArrayView("Exif\0\0", 6);

#endif // EXIF_H
