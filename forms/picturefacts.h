#ifndef PICTUREFACTS_H
#define PICTUREFACTS_H

#include "forms/compressedsizes.h"
#include "forms/picturetype.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// What a picture is and what it costs inlined in a page, as "图片信息…" and
// --info tell it. Build tools inline an asset below a size: Vite below
// 4,096 bytes (assetsInlineLimit), webpack 5 below 8,096
// (dataUrlCondition.maxSize), both by the asset's own bytes.
constexpr qint64 viteInlineLimit = 4096;
constexpr qint64 webpackInlineLimit = 8096;
// Compressed sizes are told up to this size of picture: nobody inlines a
// larger one, and Brotli's best takes a minute for this much.
constexpr qint64 largestCompressedPicture = qint64(16) << 20;

struct PictureFacts
{
    // The file's name as given; empty for a picture from no file.
    QByteArray fileName;
    // Its type by name (ImageType) and by content (its signature's
    // subtype, empty when its bytes start no known picture).
    QByteArray imageType;
    QByteArray contentType;
    // As a browser lays it out, and the EXIF orientation stored, for a
    // type whose orientation browsers apply.
    std::optional<PictureSize> size;
    std::optional<int> orientation;
    qint64 bytes = 0;
    qint64 base64Length = 0;
    qint64 dataUriLength = 0;
    // An SVG's data URI as text is given (its compact text's, or its
    // Base64 one where that is shorter), when its text was at hand.
    std::optional<qint64> svgTextUriLength;
    // The data URI after gzip -9 and Brotli 11, once known.
    std::optional<CompressedSizes::Sizes> compressed;
    // What the optimiser made of it, once asked: the same-type result and
    // the smallest (the picture itself where nothing smaller was proven),
    // and why the same-type result is the picture itself, empty when not.
    struct Optimized
    {
        // The media subtype its data URI names; empty when unknown.
        QByteArray type;
        qint64 bytes = 0;
        qint64 dataUriLength = 0;
    };
    std::optional<Optimized> optimized;
    std::optional<Optimized> smallest;
    QString keptReason;

    // The name says one type and the bytes are another, or no picture.
    bool typesDiffer() const;
    bool underViteLimit() const { return bytes < viteInlineLimit; }
    bool underWebpackLimit() const { return bytes < webpackInlineLimit; }
    bool isCompressible() const { return bytes <= largestCompressedPicture; }
};

// The facts that need no compression, from the picture's first bytes (at
// least pictureHeaderLength of them, or all), its length and, for an SVG,
// its whole text; its header is read on through `readAt` where given.
PictureFacts pictureFacts(const QByteArray &fileName, const QByteArray &imageType,
                          QByteArrayView firstBytes, qint64 bytes,
                          std::optional<QByteArrayView> svgText = std::nullopt,
                          const PictureReadAt &readAt = {});

// The facts as one line of JSON, its keys in a fixed order; a number not
// known is null. The optimiser's keys follow once it was asked. A name's bytes that are not UTF-8
// are written "\\xFF".
QByteArray factsJsonLine(const PictureFacts &facts);

#endif // PICTUREFACTS_H
