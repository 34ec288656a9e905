// WebP: what decodeWebp reads (frames, timings, loops, the ICC profile,
// EXIF's facts), what optimizeWebp keeps and drops, what
// encodeLosslessWebp refuses because WebP would show it otherwise, and
// the hostile files.

#include "tests/fixturechecks.h"
#include "tests/picturebuilders.h"

#include <QTest>

#include <algorithm>
#include <atomic>

namespace {

// Each pixel is one 32-bit value with alpha in the top byte. Where x * y is a multiple of 5, which
// takes in row 0 and column 0, the pixel is fully transparent and black; elsewhere it is opaque.
// Pixel (2, 3) gives 6 % 5 = 1, so 0xFF000000 | 18 << 16 | 21 = 0xFF120015. In a 24 x 20 picture
// the products reach 207 and 133, so neither spills out of its byte.
quint32 pattern(int x, int y)
{
    return (x * y) % 5 == 0 ? 0x00000000u : 0xFF000000u | quint32(x * 9) << 16 | quint32(y * 7);
}

QByteArray patternRgba()
{
    return rgbaOf(24, 20, pattern);
}

QByteArray patternWebp()
{
    return losslessWebp(24, 20, patternRgba());
}

// One opaque frame with no colour information stated, the base that the encoder's rows change one
// fact at a time. In the 16384-pixel row x * 30 outgrows its byte and carries upwards, but the
// alpha bits are already all ones, so the pixels stay opaque.
PictureLook stillLook(int width = 8, int height = 8)
{
    PictureLook look;
    look.width = quint32(width);
    look.height = quint32(height);
    look.frames.push_back(
        {rgbaOf(width, height,
                [](int x, int y) { return 0xFF000000u | quint32(x * 30) << 8 | quint32(y * 30); }),
         0, 1});
    return look;
}

// The look in 16 bits: exact when every sample is v * 257.
PictureLook sixteenBits(bool exact)
{
    PictureLook look = stillLook();
    QByteArray wide;
    for (const char c : look.frames.front().rgba) {
        // A sample of 30 becomes 7710, which is exact, or 7711, which no 8-bit value gives. 255 is
        // left at 65535, since adding 1 would wrap it to 0. That also keeps alpha full, so the
        // inexact row is not refused for partial transparency instead.
        const quint16 v = quint16(uchar(c) * 257 + (exact ? 0 : 1) * (uchar(c) < 255));
        wide.append(reinterpret_cast<const char *>(&v), 2);
    }
    look.frames.front().rgba = wide;
    look.bitsPerSample = 16;
    return look;
}

// A lossless WebP's bitstream header alone, stating a canvas of
// `width` x `height`.
QByteArray vp8xHeader(quint32 width, quint32 height)
{
    // The chunk's name, its payload size of 10 in little-endian order, and four zero bytes that
    // hold the flags. The length 12 is passed because the literal contains NUL bytes.
    QByteArray chunk("VP8X\x0A\0\0\0\0\0\0\0", 12);
    // The header stores each side less one, in 24 bits with the lowest byte first: 100000 becomes
    // 99999 = 0x01869F, written 9F 86 01.
    for (const quint32 side : {width - 1, height - 1}) {
        chunk.append(char(side & 0xFF)).append(char((side >> 8) & 0xFF));
        chunk.append(char((side >> 16) & 0xFF));
    }
    QByteArray riff("RIFF");
    // RIFF's size counts what follows the size field itself: 4 bytes of "WEBP" and the 18 of the
    // chunk, 22 in all.
    const quint32 size = quint32(4 + chunk.size());
    riff.append(reinterpret_cast<const char *>(&size), 4).append("WEBP").append(chunk);
    return riff;
}

} // namespace

// Test data columns carry their values through Qt's metatype system. The macro specialises a Qt
// template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(PictureLook)
Q_DECLARE_METATYPE(KeptReason)

class TestWebpOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void fixtures_data() { addFixtureRows("webp"); }
    void fixtures()
    {
        QFETCH(OptimizerFixture, fixture);
        checkFixture(fixture);
    }

    void decodesStillExactly()
    {
        const std::optional<PictureLook> look = decodeWebp(patternWebp());
        QVERIFY(look);
        QCOMPARE(look->width, 24u);
        QCOMPARE(look->animated, false);
        QCOMPARE(look->frames.size(), std::size_t(1));
        // Exact: even the transparent pixels' colour is as given.
        QCOMPARE(look->frames.front().rgba, patternRgba());
    }

    void decodesAnimation()
    {
        const std::vector<QByteArray> frames = {
            rgbaOf(6, 4, pattern), rgbaOf(6, 4, [](int, int) { return 0xFF00FF00u; }),
            rgbaOf(6, 4, [](int x, int) { return x < 3 ? 0u : 0xFF0000FFu; })};
        const std::optional<PictureLook> look =
            decodeWebp(animatedWebp(6, 4, frames, {70, 0, 1500}, 3));
        QVERIFY(look);
        QVERIFY(look->animated);
        QCOMPARE(look->loopCount, 3u);
        QCOMPARE(look->frames.size(), std::size_t(3));
        const quint32 delays[] = {70, 0, 1500};
        for (std::size_t i = 0; i < 3; ++i) {
            // Delays come back as fractions of a second: 70 milliseconds is 70 / 1000. The delay
            // of 0 has to survive too, not be raised to some minimum.
            QCOMPARE(look->frames[i].delayNumerator, delays[i]);
            QCOMPARE(look->frames[i].delayDenominator, 1000u);
        }
        // Composed whole: the third frame's transparent half shows nothing
        // of the frames before it, as it was given.
        PictureLook given = *look;
        // The rest of the copy stays as decoded, so the comparison below can fail only over the
        // pixels.
        for (std::size_t i = 0; i < 3; ++i)
            given.frames[i].rgba = frames[i];
        QVERIFY(showsTheSame(*look, given));
    }

    void readsColourAndExif()
    {
        const QByteArray profile = linearIccProfile();
        const QByteArray webp = withWebpChunk(withWebpChunk(patternWebp(), "ICCP", profile), "EXIF",
                                              exifOrientation(6));
        const std::optional<PictureLook> look = decodeWebp(webp);
        QVERIFY(look);
        // With value_or a missing profile fails as a mismatch rather than as a read of an empty
        // optional.
        QCOMPARE(look->colour.iccProfile.value_or(QByteArray()), profile);
        QCOMPARE(look->orientation, 6);
    }

    // EXIF that sets how the picture is laid out is carried; EXIF that
    // states nothing of the kind is dropped.
    void exif_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("carried");
        QTest::newRow("Orientation 6 carried") << 6 << true;
        QTest::newRow("Orientation 1 dropped") << 1 << false;
    }
    void exif()
    {
        QFETCH(int, orientation);
        QFETCH(bool, carried);
        const QByteArray webp = withWebpChunk(patternWebp(), "EXIF", exifOrientation(orientation));
        const FormatResult result = optimizeWebp(webp, {});
        // An empty bytes means the input is to be kept, as in notSmallerIsKept, so both rows also
        // need the pattern's file to be one that can shrink.
        QVERIFY(result.bytes);
        QCOMPARE(result.bytes->contains("EXIF"), carried);
        const std::optional<PictureLook> back = decodeWebp(*result.bytes);
        QVERIFY(back);
        // In the dropped row the EXIF is gone by now, so this also holds decodeWebp to reporting 1
        // where no orientation is stated.
        QCOMPARE(back->orientation, orientation);
    }

    void encodes_data()
    {
        QTest::addColumn<PictureLook>("look");
        QTest::addColumn<bool>("encoded");
        PictureLook look = stillLook();
        QTest::newRow("sRGB, nothing stated") << look << true;
        look.colour.srgbIntent = 0;
        QTest::newRow("PNG's sRGB chunk") << look << true;
        look = stillLook();
        look.colour.iccProfile = linearIccProfile();
        QTest::newRow("an ICC profile, carried") << look << true;
        // The profile from the row before is left in place on purpose: each of the two is accepted
        // alone, and only the pair is refused.
        look.colour.srgbIntent = 0;
        QTest::newRow("an ICC profile beside the sRGB chunk") << look << false;
        look = stillLook();
        look.colour.gamma = 45455;
        QTest::newRow("gAMA alone") << look << false;
        look = stillLook();
        look.colour.chromaticities = QByteArray(32, '\1');
        QTest::newRow("cHRM") << look << false;
        look = stillLook();
        // The length is explicit because the third byte is NUL and would end the string early.
        look.colour.cicp = QByteArray("\x09\x10\0\x01", 4);
        QTest::newRow("cICP") << look << false;
        look = stillLook();
        look.orientation = 6;
        QTest::newRow("EXIF Orientation 6") << look << false;
        look = stillLook();
        look.displayedSize = "x=144 y=144 unit=2";
        QTest::newRow("an EXIF displayed size") << look << false;
        QTest::newRow("16 bits, exact") << sixteenBits(true) << true;
        QTest::newRow("16 bits, not exact") << sixteenBits(false) << false;
        // libwebp takes sides of up to 16383 pixels; this row and the next stand on either side of
        // that limit.
        QTest::newRow("16384 pixels wide") << stillLook(16384, 1) << false;
        QTest::newRow("16383 pixels wide") << stillLook(16383, 1) << true;
        look = stillLook();
        look.frames.push_back(look.frames.front());
        look.animated = true;
        QTest::newRow("an animation") << look << false;
        // Chromium premultiplies a WebP's partly transparent pixels with
        // libwebp's arithmetic, another type's exactly.
        look = stillLook();
        // Byte 3 is the first pixel's alpha and byte 7, set below, the second's. 128 is neither 0
        // nor 255, which is what turns the answer to a refusal.
        look.frames.front().rgba[3] = 0;
        QTest::newRow("opaque and fully transparent pixels") << look << true;
        look.frames.front().rgba[7] = char(128);
        QTest::newRow("a partly transparent pixel") << look << false;
    }
    void encodes()
    {
        QFETCH(PictureLook, look);
        QFETCH(bool, encoded);
        const std::optional<QByteArray> webp = encodeLosslessWebp(look, {});
        QCOMPARE(webp.has_value(), encoded);
        if (!webp)
            return;
        const std::optional<PictureLook> back = decodeWebp(*webp);
        QVERIFY(back);
        // In the exact 16-bit row the look has two bytes a sample while WebP holds 8 bits, so the
        // comparison has to work across depths.
        QVERIFY(showsTheSame(look, *back));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("webp");
        QTest::addColumn<KeptReason>("reason");
        QTest::newRow("100,000 x 100,000 over a few bytes")
            << vp8xHeader(100000, 100000) << KeptReason::TooManyPixels;
        const QByteArray webp = patternWebp();
        QTest::newRow("cut in its bitstream")
            << webp.left(webp.size() - 9) << KeptReason::Unreadable;
        // 20 bytes are the 12 of the RIFF header and the 8 of the first chunk's name and size,
        // with nothing of its payload.
        QTest::newRow("cut in its header") << webp.left(20) << KeptReason::Unreadable;
        // The RIFF header is borrowed from the pattern's file. After it come the chunk's name, a
        // size of 5, the 5 payload bytes and one zero that pads the odd payload to an even length.
        // There is no pixel data, so the expected reason has to come from the stated size.
        QTest::newRow("16383 x 16383 in a lossless header alone")
            << webp.left(12) + QByteArray("VP8L\x05\0\0\0\x2F\xFE\xFF\xFF\x0F\0", 14)
            << KeptReason::TooManyPixels;
        QTest::newRow("lossy") << lossyWebp(24, 20, patternRgba()) << KeptReason::Lossy;
    }
    void refusals()
    {
        QFETCH(QByteArray, webp);
        QFETCH(KeptReason, reason);
        checkLeftAsItIs(webp, reason);
    }

    // libwebp's demuxer, as browsers use it, reads no profile its flags
    // do not state: it shows nothing, and goes.
    void unflaggedProfileDropped()
    {
        QByteArray webp = withWebpChunk(patternWebp(), "ICCP", linearIccProfile());
        // Byte 20 is the first after the RIFF header and the VP8X chunk's name and size: the
        // flags, where 0x20 announces an ICC profile. The ICCP chunk itself stays in the file.
        webp[20] = char(uchar(webp[20]) & ~0x20);
        const std::optional<PictureLook> look = decodeWebp(webp);
        QVERIFY(look && look->colour.isSrgb());
        const FormatResult result = optimizeWebp(webp, {});
        QVERIFY(result.bytes);
        QVERIFY(!result.bytes->contains("ICCP"));
    }

    // WebPAnimEncoder merges a frame that repeats the one before it, which
    // shows no frame and timing as they were: the animation is left whole.
    void repeatedFrameKept()
    {
        const QByteArray frame = rgbaOf(16, 16, pattern);
        const std::vector<QByteArray> frames = {
            frame, frame, rgbaOf(16, 16, [](int, int) { return 0xFF00FF00u; })};
        const QByteArray webp = muxedWebp(16, 16, frames, {100, 100, 100}, 0);
        const std::optional<PictureLook> look = decodeWebp(webp);
        QVERIFY(look);
        // Makes sure the input really holds the repeated frame; otherwise the check below would
        // prove nothing.
        QCOMPARE(look->frames.size(), std::size_t(3));
        const FormatResult result = optimizeWebp(webp, {});
        // Both outcomes are accepted: a smaller file that shows the same frames and timings, or
        // the input kept with Animation as the reason.
        if (result.bytes) {
            const std::optional<PictureLook> back = decodeWebp(*result.bytes);
            QVERIFY(back && showsTheSame(*look, *back));
        } else {
            QCOMPARE(result.reason, KeptReason::Animation);
        }
    }

    void progressAndCancel()
    {
        // Transparent pixels of a colour: two trials, with and without it.
        const auto tinted = [](int x, int y) { return (x + y) % 3 ? 0xFF0000FFu : 0x00FF0000u; };
        const QByteArray webp = animatedWebp(
            16, 16, {rgbaOf(16, 16, tinted), rgbaOf(16, 16, [](int, int) { return 0xFF00FF00u; })},
            {100, 100}, 0);
        std::vector<double> progress;
        OptimizeControl control;
        control.progress = [&progress](double done) { progress.push_back(done); };
        optimizeWebp(webp, control);
        QVERIFY(!progress.empty());
        // Repeated values are allowed, but a step back is not, even between one trial and the
        // next. As the list is sorted, checking its two ends bounds every value to 0 to 1.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(progress.front() >= 0 && progress.back() <= 1);

        // Set before the calls, so the result does not depend on timing. The control holds only a
        // pointer, so the flag has to outlive both calls, one on an animation and one on a still.
        std::atomic<bool> stop{true};
        control.cancelled = &stop;
        QCOMPARE(int(optimizeWebp(webp, control).reason), int(KeptReason::Cancelled));
        QCOMPARE(int(optimizeWebp(patternWebp(), control).reason), int(KeptReason::Cancelled));
    }

    void notSmallerIsKept()
    {
        // At the strongest level already, with nothing to drop.
        const QByteArray webp =
            losslessWebp(2, 2, rgbaOf(2, 2, [](int, int) { return 0xFFFFFFFFu; }), 9);
        const FormatResult result = optimizeWebp(webp, {});
        QVERIFY(!result.bytes);
        QCOMPARE(result.reason, KeptReason::NotSmaller);
    }
};

// No application object is created, as the tests here work on bytes in memory and need no event
// loop or window.
QTEST_APPLESS_MAIN(TestWebpOptimizer)
#include "tst_webpoptimizer.moc"
