#include "offeredpicture.h"

#include <QMimeData>
#include <QUrl>

QString offeredLocalFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

OfferedPicture pastedPicture(const QMimeData *data)
{
    OfferedPicture picture;
    if (!data)
        return picture;
    picture.fileName = offeredLocalFile(data);
    if (picture.isFile())
        return picture;
    static const char *const types[] = {"png", "jpeg", "gif", "bmp", "webp"};
    for (const char *type : types) {
        const QString mimeType = QLatin1String("image/") + QLatin1String(type);
        if (data->hasFormat(mimeType)) {
            picture.bytes = data->data(mimeType);
            picture.imageType = type;
            break;
        }
    }
    return picture;
}
