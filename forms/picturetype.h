#ifndef PICTURETYPE_H
#define PICTURETYPE_H

#include <QByteArray>
#include <QByteArrayView>

#include <QString>

#include <optional>

// The picture types the program knows, in one table: how each is told by
// its first bytes, what it is named, which file extensions name it, which
// one a saved picture takes, and how its size is read from its header.
// Signatures are matched strictly: a near miss (a cursor, a video's ftyp
// box, an HTML page holding an SVG, a signature cut short) is no picture.
// A new type is one row of the table in picturetype.cpp.

// A picture's size in pixels, as its header states it; an SVG's may have
// a fraction.
struct PictureSize
{
    double width = 0;
    double height = 0;
};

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
    // Its size as its header states it, from its first bytes; null when
    // the format's header does not state one.
    std::optional<PictureSize> (*sizeOf)(QByteArrayView firstBytes);
    // Offered as raw picture data by other programs' copy commands.
    bool pastedAsData;
};

// Every known type, in the order they are tried and listed.
const PictureType *pictureTypesBegin();
const PictureType *pictureTypesEnd();

// How many leading bytes the signature needs at most: an SVG's root
// element can come after a long prolog of comments and a DOCTYPE.
constexpr qsizetype pictureSignatureLength = 64 * 1024;
// How many leading bytes a size is looked for in: a JPEG's frame header
// can come after a large thumbnail and colour profile.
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

// The size the header in the bytes states, for a known type whose header
// states one; none otherwise, or when the bytes end before it.
std::optional<PictureSize> pictureSizeOf(QByteArrayView firstBytes);

// The name a picture of that type is saved under by default: "picture"
// and its type's usual extension ("jpeg" gives "picture.jpg", "svg+xml"
// "picture.svg", "x-icon" "picture.ico"). Any other type stands as it is
// ("png" gives "picture.png") when it is at most 16 ASCII letters, digits,
// "+", "-" and "_"; otherwise, and without a type, "picture" alone.
QByteArray savedPictureName(QByteArrayView imageType);

#endif // PICTURETYPE_H
