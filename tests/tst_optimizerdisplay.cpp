#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "optimizer/gifoptimizer.h"
#include "optimizer/optimizer.h"
#include "optimizer/pngoptimizer.h"
#include "optimizer/webpoptimizer.h"
#include "tests/enginepage.h"
#include "tests/jpegfixtures.h"

#include <QDir>
#include <QImage>
#include <QtEndian>
#include <QTest>

namespace {

const QSize pageSize(800, 600);

QByteArray dataUriOf(const QByteArray &bytes, QByteArray subtype = {})
{
    if (subtype.isEmpty())
        subtype = pictureSubtypeOf(bytes);
    return composeForm(OutputForm::Uri, subtype, bytes.toBase64());
}

// One picture at its natural size, as a page holds its data URI.
// The page a picture is drawn on, its <img> given each picture in turn.
const QByteArray picturePage = "<!DOCTYPE html><html><head><style>body{margin:0;background:#fff}"
                               "img{display:block}</style></head><body><img></body></html>";

// Whether the picture moves: its frames are then compared one by one as
// the engine decodes them, not from a screenshot taken at some moment.
bool animated(const QByteArray &bytes)
{
    const QByteArray type = pictureSubtypeOf(bytes);
    std::optional<PictureLook> look;
    if (type == "png")
        look = decodePng(bytes);
    else if (type == "gif")
        look = decodeGif(bytes);
    else if (type == "webp")
        look = decodeWebp(bytes);
    return look && look->animated;
}

// A PNG of 32 x 32 gray levels, with a gAMA chunk of `gamma` unless 0.
QByteArray grayPng(quint32 gamma)
{
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray bytes(4, '\0');
        qToBigEndian(quint32(data.size()), bytes.data());
        const QByteArray body = type + data;
        quint32 crc = 0xFFFFFFFF;
        for (const char c : body) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        QByteArray tail(4, '\0');
        qToBigEndian(~crc, tail.data());
        return bytes + body + tail;
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(32), header.data());
    qToBigEndian(quint32(32), header.data() + 4);
    header[8] = 8;
    QByteArray rows;
    for (int y = 0; y < 32; ++y) {
        rows.append('\0');
        for (int x = 0; x < 32; ++x)
            rows.append(char(x * 8));
    }
    QByteArray gama(4, '\0');
    qToBigEndian(gamma, gama.data());
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           (gamma ? chunk("gAMA", gama) : QByteArray()) + chunk("IDAT", qCompress(rows).mid(4)) +
           chunk("IEND", {});
}

} // namespace

// Every optimiser fixture of every format drawn in the preview's engine,
// the original and both results, each as an <img> at its natural size:
// what the page shows is the same pixel for pixel, and a moving picture's
// every frame and its timing as the engine decodes them.
class TestOptimizerDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resultsShowAsTheOriginal_data();
    void resultsShowAsTheOriginal();
    void theEngineShowsWhatIsKept_data();
    void theEngineShowsWhatIsKept();

private:
    // The page as drawn, with the picture's natural size.
    QImage drawn(const QByteArray &uri, QSize *natural = nullptr);
    // Each frame's pixels (as a digest) and duration, and the loop count,
    // as the engine's own image decoder gives them.
    QString frames(const QByteArray &uri);

    EnginePage m_engine;
};

void TestOptimizerDisplay::initTestCase()
{
    QVERIFY(m_engine.show(pageSize));
}

QImage TestOptimizerDisplay::drawn(const QByteArray &uri, QSize *natural)
{
    if (!m_engine.showPicture(picturePage, uri))
        return {};
    if (natural) {
        const QVariantList size =
            m_engine
                .evaluate(QStringLiteral("[document.images[0].width, document.images[0].height]"))
                .toList();
        *natural = size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
    }
    return m_engine.rendered();
}

QString TestOptimizerDisplay::frames(const QByteArray &uri)
{
    if (!m_engine.showPicture(picturePage, uri))
        return {};
    m_engine.evaluate(QStringLiteral(R"((async () => {
        window.framesSeen = null;
        const img = document.images[0];
        const data = await (await fetch(img.src)).arrayBuffer();
        const type = img.src.slice(5, img.src.indexOf(';'));
        const decoder = new ImageDecoder({data, type});
        await decoder.tracks.ready;
        await decoder.completed;
        const track = decoder.tracks.selectedTrack;
        const seen = ['loop ' + track.repetitionCount];
        for (let i = 0; i < track.frameCount; ++i) {
            const {image} = await decoder.decode({frameIndex: i});
            const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
            const context = canvas.getContext('2d');
            context.drawImage(image, 0, 0);
            const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
            const digest = await crypto.subtle.digest('SHA-256', pixels);
            seen.push(image.duration + ' ' + btoa(String.fromCharCode(...new Uint8Array(digest))));
            image.close();
        }
        window.framesSeen = seen.join('\n');
    })().catch(e => { window.framesSeen = 'failed: ' + e; }); true)"));
    QString seen;
    const bool decoded = QTest::qWaitFor(
        [&] {
            seen = m_engine.evaluate(QStringLiteral("window.framesSeen")).toString();
            return !seen.isEmpty();
        },
        30000);
    return decoded ? seen : QStringLiteral("failed: no answer");
}

void TestOptimizerDisplay::resultsShowAsTheOriginal_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("sameType");
    QTest::addColumn<QByteArray>("smallestType");
    for (const auto &list : {pngFixtures(), jpegFixtures(), gifWebpBmpFixtures()}) {
        for (const OptimizerFixture &row : list) {
            QTest::newRow(row.name.constData()) << row.bytes << row.sameType << row.smallestType;
        }
    }
}

void TestOptimizerDisplay::resultsShowAsTheOriginal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, sameType);
    QFETCH(QByteArray, smallestType);
    const Optimization result = optimizePicture(bytes);
    QCOMPARE(result.sameType.subtype, sameType);
    QCOMPARE(result.smallest.subtype, smallestType);

    const QByteArray original = dataUriOf(bytes);
    const bool moving = animated(bytes);
    QSize naturalSize;
    const QImage expected = drawn(original, &naturalSize);
    QVERIFY2(!expected.isNull(), "the original does not show");
    const QString expectedFrames = moving ? frames(original) : QString();
    if (moving)
        QVERIFY2(!expectedFrames.startsWith(QStringLiteral("failed")), qPrintable(expectedFrames));

    for (const OptimizedPicture *made : {&result.sameType, &result.smallest}) {
        if (made->original)
            continue;
        const QByteArray uri = dataUriOf(made->bytes, made->subtype);
        QSize size;
        const QImage actual = drawn(uri, &size);
        QVERIFY2(!actual.isNull(), made->subtype.constData());
        QCOMPARE(size, naturalSize);
        if (moving) {
            QCOMPARE(frames(uri), expectedFrames);
            continue;
        }
        if (actual != expected) {
            const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-');
            actual.save(QDir::temp().filePath(
                QStringLiteral("display-%1-%2.png").arg(tag, QString::fromLatin1(made->subtype))));
            expected.save(
                QDir::temp().filePath(QStringLiteral("display-%1-original.png").arg(tag)));
            QFAIL(qPrintable(QStringLiteral("the %1 result draws otherwise than the original")
                                 .arg(QString::fromLatin1(made->subtype))));
        }
    }
}

void TestOptimizerDisplay::theEngineShowsWhatIsKept_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QByteArray>("dropped");
    QTest::newRow("a PNG's gAMA") << grayPng(100000) << grayPng(0);
    const QByteArray icc = jpegFixture("non-sRGB ICC profile in two parts");
    QTest::newRow("a JPEG's ICC profile") << icc << withoutSegments(icc, 0xE2);
    // The engine shows CMYK inverted with the marker or without it; it
    // reads the marker's transform, which says the samples are YCCK.
    const QByteArray ycck = jpegFixture("YCCK with its Adobe marker");
    QTest::newRow("a YCCK JPEG's Adobe marker") << ycck << withoutSegments(ycck, 0xEE);
    const QByteArray rotated = jpegFixture("EXIF Orientation 6");
    QTest::newRow("a JPEG's EXIF orientation") << rotated << withoutSegments(rotated, 0xE1);
    const QByteArray sized = jpegFixture("EXIF resolution sets the displayed size");
    QTest::newRow("a JPEG's EXIF resolution") << sized << withoutSegments(sized, 0xE1);
}

// What the optimisers keep because it shows, shows here: dropped by hand,
// the page draws otherwise. So the suite above proves colour and
// orientation, offscreen too, and not only the samples.
void TestOptimizerDisplay::theEngineShowsWhatIsKept()
{
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, dropped);
    const QImage withIt = drawn(dataUriOf(kept));
    const QImage withoutIt = drawn(dataUriOf(dropped));
    QVERIFY(!withIt.isNull());
    QVERIFY(!withoutIt.isNull());
    // Newer browsers lay a JPEG out at the size its EXIF resolution gives;
    // the engine of Qt 6.4 does not, so there the look alone proves the
    // displayed size. An engine that does passes here unexpectedly.
    QEXPECT_FAIL("a JPEG's EXIF resolution", "the engine sizes a JPEG by its pixels alone",
                 Continue);
    QVERIFY(withIt != withoutIt);
}

QTEST_MAIN(TestOptimizerDisplay)
#include "tst_optimizerdisplay.moc"
