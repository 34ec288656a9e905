#include "offeredpicture.h"

#include <QMimeData>
#include <QUrl>

namespace {

const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString plainText = QStringLiteral("text/plain");

// A browser drags a picture shown from a data URI as that URI.
bool offersDataUrl(const QMimeData *data)
{
    return data->hasUrls() && data->urls().size() == 1 &&
           data->urls().first().scheme() == QLatin1String("data");
}

// The text offered, as UTF-8 bytes: a large paste is taken as it is, with
// no UTF-16 copy of it. Null when there is none.
QByteArray offeredText(const QMimeData *data)
{
    for (const QString &format : {utf8Text, plainText}) {
        if (data->hasFormat(format))
            return data->data(format);
    }
    if (data->hasText())
        return data->text().toUtf8();
    if (offersDataUrl(data))
        return data->urls().first().toEncoded();
    return {};
}

// The local file a text names by its URL, alone on its line; empty if none.
QString fileUrlIn(const QByteArray &text)
{
    // A view: a pasted text can be a hundred million bytes long.
    const QByteArrayView trimmed = QByteArrayView(text).trimmed();
    if (!trimmed.startsWith("file://") || trimmed.contains('\n') || trimmed.size() > 65536)
        return {};
    const QUrl url = QUrl::fromEncoded(trimmed.toByteArray());
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
}

// URLs that are not one data URI: a web address or several files is no
// picture's text.
bool offersOtherUrls(const QMimeData *data)
{
    return data->hasUrls() && !offersDataUrl(data);
}

void takeText(OfferedPicture &picture, const QMimeData *data)
{
    picture.text = offeredText(data);
    picture.fileName = fileUrlIn(picture.text);
    if (picture.isFile())
        picture.text.clear();
}

} // namespace

QString offeredLocalFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

bool mayDropPicture(const QMimeData *data)
{
    if (!data)
        return false;
    if (!offeredLocalFile(data).isEmpty())
        return true;
    return !offersOtherUrls(data) &&
           (data->hasFormat(utf8Text) || data->hasText() || offersDataUrl(data));
}

OfferedPicture droppedPicture(const QMimeData *data)
{
    OfferedPicture picture;
    if (!data)
        return picture;
    picture.fileName = offeredLocalFile(data);
    if (!picture.isFile() && !offersOtherUrls(data))
        takeText(picture, data);
    return picture;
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
            return picture;
        }
    }
    if (!offersOtherUrls(data))
        takeText(picture, data);
    return picture;
}
