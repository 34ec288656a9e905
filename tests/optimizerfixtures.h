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

QList<OptimizerFixture> pngFixtures();
QList<OptimizerFixture> jpegFixtures();
// GIF, WebP and BMP.
QList<OptimizerFixture> gifWebpBmpFixtures();

#endif // OPTIMIZERFIXTURES_H
