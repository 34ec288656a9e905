#ifndef PICTURETYPE_H
#define PICTURETYPE_H

#include <QByteArray>
#include <QByteArrayView>

// Which picture a file's first bytes announce by their signature, named by
// the subtype after "image/" that pages conventionally give it. Signatures
// are matched strictly: a near miss (a cursor, a video's ftyp box, an HTML
// page holding an SVG, a signature cut short) is no picture.

// How many leading bytes pictureSubtypeOf() may need: an SVG's root element
// can come after a long prolog of comments and a DOCTYPE.
constexpr qsizetype pictureSignatureLength = 64 * 1024;

// "png", "jpeg", "gif", "webp", "bmp", "x-icon", "avif", "tiff" or "svg+xml";
// empty when the bytes start no known picture or end before they tell.
QByteArray pictureSubtypeOf(QByteArrayView firstBytes);

// The name a picture of that subtype is saved under by default:
// "picture" and the type's usual extension ("jpeg" gives "picture.jpg",
// "svg+xml" "picture.svg", "x-icon" "picture.ico"). Any other type stands
// as it is ("png" gives "picture.png") when it is at most 16 ASCII letters,
// digits, "+", "-" and "_"; otherwise, and without a type, "picture" alone.
QByteArray savedPictureName(QByteArrayView imageType);

#endif // PICTURETYPE_H
