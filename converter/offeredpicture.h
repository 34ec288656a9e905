#ifndef OFFEREDPICTURE_H
#define OFFEREDPICTURE_H

#include <QByteArray>
#include <QString>

class QMimeData;

// A picture offered by the clipboard or by a drop.
struct OfferedPicture
{
    enum class Kind {
        // Nothing that could be a picture.
        Nothing,
        // A local file, `fileName`.
        File,
        // Raw picture data, `bytes`, of the type its MIME type names,
        // `imageType`; possibly empty.
        PictureData,
        // A `text` that may hold one: a data URI, a snippet around one, or
        // bare Base64.
        Text,
    };
    Kind kind = Kind::Nothing;
    // As the system names it, byte for byte.
    QByteArray fileName;
    QByteArray bytes;
    QByteArray imageType;
    QByteArray text;
};

// Whether a drop of `data` may bring a picture, from its formats alone: a
// dragged text is fetched from the program it comes from only once, when
// it is dropped, however often the drag enters the window.
bool mayDropPicture(const QMimeData *data);

// What a paste or a drop converts: one local file, else the data of the
// first picture type offered that other programs copy as data
// (forms/picturetype's table: image/png, image/jpeg, ...), taken as it is,
// else a text. A text that is a local file's URL is that file; URLs that
// are not one local file are not taken as text: a web address is no
// picture. Each kind of data is fetched from the program it comes from at
// most once. Empty when nothing fits.
OfferedPicture offeredPicture(const QMimeData *data);

#endif // OFFEREDPICTURE_H
