#include "converter/offeredpicture.h"

#include "forms/picturetype.h"

#include <QMimeData>
#include <QUrl>

namespace {

const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString plainText = QStringLiteral("text/plain");

// The data's URLs, fetched once: on X11 each urls() call can bring the
// whole list over from the other program again. Empty when it offers none.
QList<QUrl> offeredUrls(const QMimeData *data)
{
    return data->hasUrls() ? data->urls() : QList<QUrl>();
}

// A local file's name byte for byte: Qt's own reading of a file URL makes
// a byte that is not UTF-8 U+FFFD, which names another file.
QByteArray localFileName(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QByteArray oneLocalFile(const QList<QUrl> &urls)
{
    return urls.size() == 1 ? localFileName(urls.first()) : QByteArray();
}

// A browser drags a picture shown from a data URI as that URI.
bool isOneDataUrl(const QList<QUrl> &urls)
{
    return urls.size() == 1 && urls.first().scheme() == QLatin1String("data");
}

// The text offered, as UTF-8 bytes: a large paste is taken as it is, with
// no UTF-16 copy of it. Null when there is none.
QByteArray offeredText(const QMimeData *data, const QList<QUrl> &urls)
{
    for (const QString &format : {utf8Text, plainText}) {
        if (data->hasFormat(format))
            return data->data(format);
    }
    // Qt's text() falls back on the URLs, which are already here.
    if (isOneDataUrl(urls))
        return urls.first().toEncoded();
    if (urls.isEmpty() && data->hasText())
        return data->text().toUtf8();
    return {};
}

// The local file a text names by its URL, alone on its line; empty if none.
QByteArray fileUrlIn(const QByteArray &text)
{
    // A view: a pasted text can be a hundred million bytes long.
    const QByteArrayView trimmed = QByteArrayView(text).trimmed();
    if (!trimmed.startsWith("file://") || trimmed.contains('\n') || trimmed.size() > 65536)
        return {};
    const QUrl url = QUrl::fromEncoded(trimmed.toByteArray());
    return url.isValid() ? localFileName(url) : QByteArray();
}

// The data of the first picture type offered that other programs copy as
// data, taken as it is.
OfferedPicture pictureData(const QMimeData *data)
{
    for (const PictureType *type = pictureTypesBegin(); type != pictureTypesEnd(); ++type) {
        const QString mimeType = QLatin1String("image/") + QLatin1String(type->subtype);
        if (type->pastedAsData && data->hasFormat(mimeType)) {
            OfferedPicture picture;
            picture.kind = OfferedPicture::Kind::PictureData;
            picture.bytes = data->data(mimeType);
            picture.imageType = type->subtype;
            return picture;
        }
    }
    return {};
}

bool offersPictureData(const QMimeData *data)
{
    for (const PictureType *type = pictureTypesBegin(); type != pictureTypesEnd(); ++type) {
        if (type->pastedAsData &&
            data->hasFormat(QLatin1String("image/") + QLatin1String(type->subtype)))
            return true;
    }
    return false;
}

// One local file, else the text, unless the URLs are something else: a web
// address or several files is no picture's text.
OfferedPicture fileOrText(const QMimeData *data, const QList<QUrl> &urls)
{
    OfferedPicture picture;
    picture.fileName = oneLocalFile(urls);
    if (picture.fileName.isEmpty() && (urls.isEmpty() || isOneDataUrl(urls))) {
        picture.text = offeredText(data, urls);
        picture.fileName = fileUrlIn(picture.text);
    }
    if (!picture.fileName.isEmpty()) {
        picture.kind = OfferedPicture::Kind::File;
        picture.text.clear();
    } else if (!picture.text.isNull()) {
        picture.kind = OfferedPicture::Kind::Text;
    }
    return picture;
}

} // namespace

bool mayDropPicture(const QMimeData *data)
{
    if (!data)
        return false;
    if (offersPictureData(data))
        return true;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        return !oneLocalFile(urls).isEmpty() || isOneDataUrl(urls);
    }
    return data->hasFormat(utf8Text) || data->hasText();
}

OfferedPicture offeredPicture(const QMimeData *data)
{
    if (!data)
        return {};
    const QList<QUrl> urls = offeredUrls(data);
    if (!oneLocalFile(urls).isEmpty())
        return fileOrText(data, urls);
    const OfferedPicture picture = pictureData(data);
    if (picture.kind == OfferedPicture::Kind::PictureData)
        return picture;
    return fileOrText(data, urls);
}
