// BMP: the kinds decodeBmp reads, pixel for pixel, and those it leaves as
// they are because browsers show them each their own way or because the
// file is hostile.

#include "tests/fixturechecks.h"
#include "tests/picturebuilders.h"

#include <QTest>

namespace {

// A 5 x 3 picture whose pixels are all different.
std::vector<quint32> truecolour(quint32 fourth)
{
    std::vector<quint32> pixels;
    for (int i = 0; i < 15; ++i)
        pixels.push_back(fourth << 24 | quint32(i * 17) << 16 | quint32(255 - i * 9) << 8 |
                         quint32(i * 3));
    return pixels;
}

Colours palette(int count)
{
    Colours colours;
    // From i = 20 on, i * 13 passes 255 and spills into the fourth byte, and later i * 7 spills
    // into red. The expected pixels still match, as shown() takes its bytes from these same
    // finished values.
    for (int i = 0; i < count; ++i)
        colours.push_back(quint32(i * 13) << 16 | quint32(i * 7) << 8 | quint32(255 - i));
    return colours;
}

std::vector<quint32> indices(int count)
{
    std::vector<quint32> pixels;
    // Steps of 7 scatter the indices: a count of 16 gives 0, 7, 14, 5 and so on without a repeat,
    // and a count of 200 never goes above 98.
    for (int i = 0; i < 15; ++i)
        pixels.push_back(quint32((i * 7) % count));
    return pixels;
}

// What a browser shows of the 5 x 3 pixels, opaque.
QByteArray shown(const std::vector<quint32> &pixels, const Colours &colours = {})
{
    QByteArray rgba;
    for (const quint32 p : pixels) {
        // Without a palette the pixel is the colour itself. Its fourth byte is dropped either way.
        const quint32 c = colours.empty() ? p : colours[p];
        rgba.append(char(c >> 16)).append(char(c >> 8)).append(char(c)).append(char(0xFF));
    }
    return rgba;
}

} // namespace

// Lets refusals_data() keep a KeptReason in a test column and QFETCH take it out again.
Q_DECLARE_METATYPE(KeptReason)

class TestBmpReader : public QObject
{
    Q_OBJECT

private slots:
    void fixtures_data() { addFixtureRows("bmp"); }
    void fixtures()
    {
        QFETCH(OptimizerFixture, fixture);
        checkFixture(fixture);
    }

    void kinds_data()
    {
        QTest::addColumn<QByteArray>("bmp");
        QTest::addColumn<QByteArray>("rgba");
        // Five pixels make 15 bytes at 24 bits and 5 at 8 bits, neither a multiple of four, so a
        // reader that forgets BMP's row padding goes wrong from the second row on.
        for (const bool topDown : {false, true}) {
            const char *order = topDown ? ", top-down" : ", bottom-up";
            QTest::addRow("24 bits%s", order)
                << bmpBytes(24, 5, 3, topDown, truecolour(0)) << shown(truecolour(0));
            QTest::addRow("8 bits%s", order)
                << bmpBytes(8, 5, 3, topDown, indices(200), palette(200))
                << shown(indices(200), palette(200));
        }
        QTest::newRow("4 bits") << bmpBytes(4, 5, 3, false, indices(16), palette(16))
                                << shown(indices(16), palette(16));
        QTest::newRow("1 bit") << bmpBytes(1, 5, 3, false, indices(2), palette(2))
                               << shown(indices(2), palette(2));
        // A fourth byte that is the same throughout, 0 or 255, has to come out opaque, so both
        // rows expect the same pixels.
        QTest::newRow("32 bits, every fourth byte 0, opaque")
            << bmpBytes(32, 5, 3, false, truecolour(0)) << shown(truecolour(0));
        QTest::newRow("32 bits, every fourth byte 255")
            << bmpBytes(32, 5, 3, false, truecolour(255)) << shown(truecolour(0));
    }
    void kinds()
    {
        QFETCH(QByteArray, bmp);
        QFETCH(QByteArray, rgba);
        const std::optional<PictureLook> look = decodeBmp(bmp);
        QVERIFY(look);
        QCOMPARE(look->width, 5u);
        QCOMPARE(look->height, 3u);
        QCOMPARE(look->frames.front().rgba, rgba);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bmp");
        QTest::addColumn<KeptReason>("reason");
        std::vector<quint32> mixed = truecolour(255);
        // Lowers the fourth byte of one pixel from 255 to 128 and leaves its colour alone.
        mixed[4] &= 0x80FFFFFF;
        QTest::newRow("32 bits whose fourth byte varies")
            << bmpBytes(32, 5, 3, false, mixed) << KeptReason::CannotVerify;
        QTest::newRow("RLE8") << bmpBytes(8, 5, 3, false, indices(4), palette(4), 1)
                              << KeptReason::CannotVerify;
        QTest::newRow("bit fields")
            << bmpBytes(32, 5, 3, false, truecolour(0), {}, 3) << KeptReason::CannotVerify;
        QTest::newRow("16 bits") << bmpBytes(16, 5, 3, false, std::vector<quint32>(15, 0x7FFF))
                                 << KeptReason::CannotVerify;
        // The indices go up to 8, while the palette has only colours 0 to 3.
        QTest::newRow("a pixel naming no colour of its palette")
            << bmpBytes(4, 5, 3, false, indices(9), palette(4)) << KeptReason::CannotVerify;
        QByteArray calibrated = bmpBytes(24, 5, 3, false, truecolour(0));
        // The header's size goes from 40 to 124, and 84 zeros after the first 40 bytes make up the
        // difference. Zero in the colour space field means calibrated RGB.
        calibrated[14] = char(124);
        calibrated.insert(14 + 40, QByteArray(84, '\0'));
        QTest::newRow("a V5 header stating a calibrated colour space")
            << calibrated << KeptReason::CannotVerify;
        QByteArray core = bmpBytes(24, 5, 3, false, truecolour(0));
        core[14] = char(12);
        QTest::newRow("an OS/2 header") << core << KeptReason::CannotVerify;
        QByteArray huge = bmpBytes(24, 1, 1, false, {0});
        // Width and height, little-endian: A0 86 01 00 is 100,000. Their product, 10,000,000,000,
        // does not fit 32 bits, so a pixel count kept in 32 would wrap.
        huge.replace(18, 8, QByteArray("\xA0\x86\x01\0\xA0\x86\x01\0", 8));
        QTest::newRow("100,000 x 100,000 over a few bytes") << huge << KeptReason::TooManyPixels;
        const QByteArray whole = bmpBytes(24, 5, 3, false, truecolour(0));
        QTest::newRow("cut in its pixels")
            << whole.left(whole.size() - 1) << KeptReason::Unreadable;
        // Thirty bytes hold the 14-byte file header and only 16 of the 40 bytes of the header
        // after it.
        QTest::newRow("cut in its header") << whole.left(30) << KeptReason::Unreadable;
        QByteArray offset = whole;
        // The low two bytes of the pixel offset become 0xFFFF, so the pixels would start at 65535
        // or later, in a file of about a hundred bytes.
        offset[10] = char(0xFF);
        offset[11] = char(0xFF);
        QTest::newRow("pixels said to start past its end") << offset << KeptReason::Unreadable;
    }
    void refusals()
    {
        QFETCH(QByteArray, bmp);
        QFETCH(KeptReason, reason);
        // Starts as None, which no row expects, so a refusal that gives no reason fails the
        // comparison.
        KeptReason why = KeptReason::None;
        QVERIFY(!decodeBmp(bmp, &why));
        QCOMPARE(why, reason);
        checkLeftAsItIs(bmp, reason);
    }
};

QTEST_APPLESS_MAIN(TestBmpReader)
#include "tst_bmpreader.moc"
