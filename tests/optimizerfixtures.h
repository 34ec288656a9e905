#ifndef OPTIMIZERFIXTURES_H
#define OPTIMIZERFIXTURES_H

// Pictures the project makes, one for each hazard an optimiser can fall
// into, shared by each format's suite and by the suite that draws them in
// the preview's engine. Each format's rows are made in its own file.

#include <QByteArray>
#include <QList>

struct OptimizerFixture
{
    // Says the hazard: "gAMA alone", "EXIF Orientation 6".
    QByteArray name;
    QByteArray bytes;
    // The media subtypes expected of the same-type and the smallest
    // results; empty where the picture itself is expected.
    QByteArray sameType;
    QByteArray smallestType;
};

// The type and bytes of a data URI the program wrote of a result, Base64 or
// percent-encoded: what the suites that read its output prove.
inline QByteArray dataUriBytes(const QByteArray &uri, QByteArray &type)
{
    const qsizetype comma = uri.indexOf(',');
    const QByteArray header = uri.left(comma);
    type = header.mid(11, header.indexOf(';') - 11);
    if (header.endsWith(";base64"))
        return QByteArray::fromBase64(uri.mid(comma + 1));
    return QByteArray::fromPercentEncoding(uri.mid(comma + 1));
}

QList<OptimizerFixture> pngFixtures();
QList<OptimizerFixture> jpegFixtures();
// GIF, WebP and BMP.
QList<OptimizerFixture> gifWebpBmpFixtures();

#endif // OPTIMIZERFIXTURES_H
