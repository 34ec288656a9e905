#ifndef FIXTURECHECKS_H
#define FIXTURECHECKS_H

// What every optimiser fixture's row checks, for the suites of GIF, WebP
// and BMP: both results of its expected types, each smaller than the
// picture, and each decoded again, by the decoder its own bytes call for,
// showing as the picture does; a picture expected to be kept is given back
// byte for byte.

#include "forms/picturetype.h"
#include "optimizer/bmpreader.h"
#include "optimizer/gifoptimizer.h"
#include "optimizer/optimizer.h"
#include "optimizer/webpoptimizer.h"
#include "tests/optimizerfixtures.h"

#include <QTest>

// The fixtures whose picture is of `type`, one row each, named for its hazard.
inline void addFixtureRows(const QByteArray &type)
{
    QTest::addColumn<OptimizerFixture>("fixture");
    for (const OptimizerFixture &fixture : gifWebpBmpFixtures()) {
        if (pictureSubtypeOf(fixture.bytes) == type)
            QTest::newRow(fixture.name.constData()) << fixture;
    }
}

inline void checkResult(const OptimizedPicture &result, const QByteArray &expectedType,
                        const OptimizerFixture &fixture)
{
    QCOMPARE(result.original ? QByteArray() : result.subtype, expectedType);
    if (result.original) {
        QCOMPARE(result.bytes, fixture.bytes);
        return;
    }
    QVERIFY2(result.bytes.size() < fixture.bytes.size(), "a result not smaller was used");
    QCOMPARE(pictureSubtypeOf(result.bytes), result.subtype);
    const std::optional<PictureLook> original = decodePicture(fixture.bytes);
    const std::optional<PictureLook> back = decodePicture(result.bytes);
    QVERIFY(original);
    QVERIFY2(back, "the result does not decode");
    QVERIFY2(showsTheSame(*original, *back), "the result shows otherwise");
}

inline void checkFixture(const OptimizerFixture &fixture)
{
    const Optimization result = optimizePicture(fixture.bytes);
    checkResult(result.sameType, fixture.sameType, fixture);
    if (QTest::currentTestFailed())
        return;
    checkResult(result.smallest, fixture.smallestType, fixture);
    QCOMPARE(result.smallest.bytes.size() <= result.sameType.bytes.size(), true);
}

// A picture the optimiser leaves as it is, for `reason`: both results the
// picture itself, byte for byte.
inline void checkLeftAsItIs(const QByteArray &bytes, KeptReason reason)
{
    const Optimization result = optimizePicture(bytes);
    QCOMPARE(int(result.keptReason), int(reason));
    QVERIFY(result.sameType.original && result.smallest.original);
    QCOMPARE(result.sameType.bytes, bytes);
    QCOMPARE(result.smallest.bytes, bytes);
}

Q_DECLARE_METATYPE(OptimizerFixture)

#endif // FIXTURECHECKS_H
