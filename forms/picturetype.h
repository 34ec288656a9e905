#ifndef PICTURETYPE_H
#define PICTURETYPE_H

#include <QByteArray>
#include <QByteArrayView>

#include <QString>

#include <functional>
#include <optional>

// The picture types the program knows, in one table: how each is told by
// its first bytes, what it is named, which file extensions name it, which
// one a saved picture takes, and how its header is read for the size a
// browser lays it out at.
// Signatures are matched strictly: a near miss (a cursor, a video's ftyp
// box, an HTML page holding an SVG, a signature cut short) is no picture.
// A new type is one row of the table in picturetype.cpp.

// A picture's size in pixels as a browser lays it out with no size of its
// own given: its img element's naturalWidth and naturalHeight.
struct PictureSize
{
    double width = 0;
    double height = 0;
};

// What a picture's header says.
struct PictureHeader
{
    // Its size, as the header states it and a browser turns it: a JPEG's
    // EXIF orientation 5 to 8 swaps width and height. An SVG's as Chromium
    // sizes it: its width and height, one of them and its viewBox's aspect
    // ratio, or what its viewBox gives a default of 300 x 150.
    std::optional<PictureSize> size;
    // The EXIF orientation stored (1 to 8; 1 when none is), for a type
    // whose orientation browsers apply: JPEG.
    std::optional<int> orientation;
};

// Reads up to `size` bytes of a picture at `offset` into `buffer`; fewer
// only at its end. Given where the whole picture can be read, a regular
// file or one held whole, so that a header is found past its first bytes,
// what lies before it skipped, not read.
using PictureReadAt = std::function<qsizetype(qint64 offset, char *buffer, qsizetype size)>;

struct PictureType
{
    // The subtype after "image/" that pages conventionally give it, and
    // another that some give it, or null.
    const char *subtype;
    const char *otherSubtype;
    // As messages list it: "PNG".
    const char *name;
    // The file extensions that name it, lower case, the usual one first:
    // the one a saved picture of this type takes.
    const char *const *extensions;
    // Whether its first bytes are one.
    bool (*matches)(QByteArrayView firstBytes);
    // Its header, from its first bytes and, where given, reading on.
    PictureHeader (*headerOf)(QByteArrayView firstBytes, const PictureReadAt &readAt);
    // Offered as raw picture data by other programs' copy commands.
    bool pastedAsData;
};

// Every known type, in the order they are tried and listed.
const PictureType *pictureTypesBegin();
const PictureType *pictureTypesEnd();

// How many leading bytes the signature needs at most: an SVG's root
// element can come after a long prolog of comments and a DOCTYPE.
constexpr qsizetype pictureSignatureLength = 64 * 1024;
// How many leading bytes are read for a header before it is read on: a
// JPEG's frame header can come after a large thumbnail and colour profile.
constexpr qsizetype pictureHeaderLength = 1024 * 1024;

// The type whose signature the bytes start with; null when none does, or
// the bytes end before they tell.
const PictureType *pictureTypeOf(QByteArrayView firstBytes);

// "png", "jpeg", "gif", "webp", "bmp", "x-icon", "avif", "tiff" or "svg+xml";
// empty when the bytes start no known picture or end before they tell.
QByteArray pictureSubtypeOf(QByteArrayView firstBytes);

// The picture's type as its file name gives it: the part after the last ".",
// provided no "/" follows that dot; empty otherwise. Letter case is kept.
QByteArray imageTypeOf(const QByteArray &fileName);

// The type a name's extension or a data URI's subtype names, in any letter
// case: "jpg", "JPEG" and "jpeg" all name JPEG, "svg" and "svg+xml" SVG.
// Null for any other.
const PictureType *pictureTypeNamed(QByteArrayView extensionOrSubtype);

// The known types' names as a message lists them: "PNG, JPEG, ... or SVG".
QString knownPictureTypeNames();

// The header of the picture that starts with `firstBytes`, for a known
// type. Read in them alone, when `readAt` is not given, as for a stream;
// its size is none when the type's header states none or the bytes end
// before it.
PictureHeader pictureHeaderOf(QByteArrayView firstBytes, const PictureReadAt &readAt = {});

// The name a picture of that type is saved under by default: "picture"
// and its type's usual extension ("jpeg" gives "picture.jpg", "svg+xml"
// "picture.svg", "x-icon" "picture.ico"). Any other type stands as it is
// ("png" gives "picture.png") when it is at most 16 ASCII letters, digits,
// "+", "-" and "_"; otherwise, and without a type, "picture" alone.
QByteArray savedPictureName(QByteArrayView imageType);

#endif // PICTURETYPE_H
