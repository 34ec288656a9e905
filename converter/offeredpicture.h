#ifndef OFFEREDPICTURE_H
#define OFFEREDPICTURE_H

#include <QByteArray>
#include <QString>

class QMimeData;

// A picture offered by the clipboard or by a drop: either a local file, or
// raw picture bytes with the type their MIME type names.
struct OfferedPicture
{
    QString fileName;
    QByteArray bytes;
    QByteArray imageType;

    bool isFile() const { return !fileName.isEmpty(); }
    bool isBytes() const { return !imageType.isEmpty(); }
};

// One local file among the data's URLs, and nothing else; empty otherwise.
QString offeredLocalFile(const QMimeData *data);

// What a paste converts: one copied local file, else the data of the first
// picture type offered (image/png, image/jpeg, image/gif, image/bmp,
// image/webp), taken as it is. Empty when nothing fits.
OfferedPicture pastedPicture(const QMimeData *data);

#endif // OFFEREDPICTURE_H
