// GIF: what decodeGif composes (disposal, transparency, palettes,
// interlace, timings, the loop count), what it refuses because browsers
// would show it otherwise or because it is hostile, and what optimizeGif
// gives: smaller, proven, with nothing that shows dropped.

#include "tests/fixturechecks.h"
#include "tests/picturebuilders.h"

#include <QTest>

#include <atomic>

namespace {

// A probe of one pixel of one composed frame: 0xRRGGBBAA, or 0 for a
// transparent pixel, whose colour shows nowhere.
struct Probe
{
    int frame, x, y;
    quint32 rgba;
};

// Neither the frame number nor the coordinates are checked here, so callers must keep them inside
// the picture. composes() tests the frame number first.
quint32 pixelAt(const PictureLook &look, const Probe &probe)
{
    const QByteArray &rgba = look.frames[std::size_t(probe.frame)].rgba;
    // Pixels lie row by row, four bytes each in the order R, G, B, A. On a canvas 4 wide, (1, 1)
    // starts at byte (1 * 4 + 1) * 4 = 20.
    const auto *p =
        reinterpret_cast<const uchar *>(rgba.constData()) + (probe.y * look.width + probe.x) * 4;
    if (p[3] == 0)
        return 0;
    // Each byte is widened to quint32 before the shift, since a uchar promotes to int and 0xFF <<
    // 24 does not fit a signed 32-bit int. The bytes FF 00 00 FF give 0xFF0000FF, the constant
    // red.
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// Frames name these by position: 0 is red, 1 blue, 2 green, 3 white. Four entries take 12 bytes in
// the file, which the patched offsets in refusals_data() count on.
const Colours primaries = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};
constexpr quint32 red = 0xFF0000FF, blue = 0x0000FFFF, green = 0x00FF00FF;

std::vector<quint8> filled(int count, quint8 index)
{
    return std::vector<quint8>(std::size_t(count), index);
}

// A 4 x 4 red canvas, then a blue pixel at (1, 1) disposed of by
// `disposal`, then a green one at (2, 2).
QByteArray threeFrames(int disposal)
{
    // A disposal method acts only after its own frame has been shown. Frame 1 therefore shows the
    // blue pixel whatever the method, and frame 2 is where its effect can be probed. The green
    // pixel lies elsewhere so that it does not cover (1, 1).
    GifBuilder gif(4, 4, primaries);
    gif.control(1, 10).frame(0, 0, 4, 4, filled(16, 0));
    gif.control(disposal, 10).frame(1, 1, 1, 1, {1});
    gif.control(1, 10).frame(2, 2, 1, 1, {2});
    return gif.bytes();
}

// An animation of two frames whose loop extension `loop` states.
QByteArray looped(std::optional<quint16> loop, int firstDelay = 10, int secondDelay = 10)
{
    GifBuilder gif(2, 2, primaries);
    // No value writes no extension at all, which is a different file from one that states a count
    // of 0.
    if (loop)
        gif.loop(*loop);
    gif.control(1, firstDelay).frame(0, 0, 2, 2, filled(4, 0));
    gif.control(1, secondDelay).frame(0, 0, 2, 2, filled(4, 1));
    return gif.bytes();
}

} // namespace

// QTest::addColumn and QFETCH carry values through QVariant, which needs these types declared as
// metatypes. The macro specialises a Qt template, so it has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(std::vector<Probe>)
Q_DECLARE_METATYPE(KeptReason)

class TestGifOptimizer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot named with _data first, then runs the slot it is named after once for
    // each row added. QFETCH finds a value by its column's name, so the two must match.
    void fixtures_data() { addFixtureRows("gif"); }
    void fixtures()
    {
        QFETCH(OptimizerFixture, fixture);
        checkFixture(fixture);
    }

    void composes_data()
    {
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<std::vector<Probe>>("probes");
        QTest::newRow("disposal 1 keeps the frame")
            << threeFrames(1)
            << std::vector<Probe>{{1, 1, 1, blue}, {2, 1, 1, blue}, {2, 2, 2, green}};
        QTest::newRow("disposal 0, unspecified, keeps it too")
            << threeFrames(0) << std::vector<Probe>{{2, 1, 1, blue}};
        // The cleared pixel turns transparent, not back to the red drawn there by frame 0. The
        // probe at (0, 0) shows that the rest of the canvas is left alone.
        QTest::newRow("disposal 2 clears its rectangle to transparent")
            << threeFrames(2) << std::vector<Probe>{{1, 1, 1, blue}, {2, 1, 1, 0}, {2, 0, 0, red}};
        QTest::newRow("disposal 3 restores what was under it")
            << threeFrames(3) << std::vector<Probe>{{1, 1, 1, blue}, {2, 1, 1, red}};
        QTest::newRow("the canvas starts transparent")
            << GifBuilder(3, 3, primaries).frame(1, 1, 1, 1, {2}).bytes()
            << std::vector<Probe>{{0, 0, 0, 0}, {0, 1, 1, green}, {0, 2, 2, 0}};
        // Index 3 is white in the palette, but the second frame's control names it transparent, so
        // the red at (0, 0) stays. Index 1 beside it is drawn as usual.
        QTest::newRow("the transparent index shows what is under it")
            << GifBuilder(2, 1, primaries)
                   .control(1, 10)
                   .frame(0, 0, 2, 1, {0, 0})
                   .control(1, 10, 3)
                   .frame(0, 0, 2, 1, {3, 1})
                   .bytes()
            << std::vector<Probe>{{1, 0, 0, red}, {1, 1, 0, blue}};
        // Both frames draw index 0. The first takes it from its own palette as 0x123456, the
        // second from the global one as red, so a local palette that outlived its frame would show
        // at (1, 0).
        QTest::newRow("a local palette for its frame alone")
            << GifBuilder(2, 1, primaries)
                   .control(1, 10)
                   .frame(0, 0, 1, 1, {0}, {0x123456, 0})
                   .control(1, 10)
                   .frame(1, 0, 1, 1, {0})
                   .bytes()
            << std::vector<Probe>{{1, 0, 0, 0x123456FF}, {1, 1, 0, red}};
        // The 2 x 2 frame at (1, 1) has just one pixel on the screen. Its disposal must clear that
        // pixel and no other: (0, 1) stays red, as it would not if the overhang wrapped into the
        // next row.
        QTest::newRow("a frame past the screen's edge is clipped")
            << GifBuilder(2, 2, primaries)
                   .control(1, 10)
                   .frame(0, 0, 2, 2, filled(4, 0))
                   .control(2, 10)
                   .frame(1, 1, 2, 2, filled(4, 1))
                   .control(1, 10)
                   .frame(0, 0, 1, 1, {0})
                   .bytes()
            << std::vector<Probe>{{1, 0, 0, red}, {1, 1, 1, blue}, {2, 1, 1, 0}, {2, 0, 1, red}};
        // Each row's colour is its number modulo 4. GIF stores interlaced rows as 0, 8, 4, 2, 6,
        // 1, 3, 5, 7, 9, so a decoder that ignored this would put row 8, red, at y = 1, where blue
        // is expected.
        std::vector<quint8> rows;
        for (int y = 0; y < 10; ++y)
            rows.push_back(quint8(y % 4));
        QTest::newRow("interlaced rows in their places")
            << GifBuilder(1, 10, primaries).frame(0, 0, 1, 10, rows, {}, true).bytes()
            << std::vector<Probe>{
                   {0, 0, 1, blue}, {0, 0, 2, green}, {0, 0, 5, blue}, {0, 0, 9, blue}};
    }
    void composes()
    {
        QFETCH(QByteArray, gif);
        QFETCH(std::vector<Probe>, probes);
        // Starts at a value that success must not leave behind, so the check for None below proves
        // that decodeGif sets it.
        KeptReason why = KeptReason::NotSmaller;
        const std::optional<PictureLook> look = decodeGif(gif, &why);
        QVERIFY(look);
        QCOMPARE(why, KeptReason::None);
        for (const Probe &probe : probes) {
            QVERIFY(std::size_t(probe.frame) < look->frames.size());
            // Compared as hexadecimal text so that a failure prints readable colours instead of
            // large decimal numbers.
            QCOMPARE(QByteArray::number(pixelAt(*look, probe), 16),
                     QByteArray::number(probe.rgba, 16));
        }
    }

    void timings_data()
    {
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<quint32>("loopCount");
        QTest::addColumn<quint32>("secondDelay");
        QTest::newRow("no loop extension plays once") << looped(std::nullopt) << true << 1u << 10u;
        QTest::newRow("loop count 0 plays forever") << looped(0) << true << 0u << 10u;
        // The extension counts repeats after the first showing, while loopCount counts all
        // showings: 5 becomes 6. Zero stands apart and means forever in both.
        QTest::newRow("loop count 5 plays six times") << looped(5) << true << 6u << 10u;
        QTest::newRow("delays as stated, zero and the largest")
            << looped(0, 0, 65535) << true << 0u << 65535u;
        QTest::newRow("one frame is a still picture, its delay and loop unshown")
            << GifBuilder(2, 2, primaries)
                   .loop(0)
                   .control(1, 50)
                   .frame(0, 0, 2, 2, filled(4, 1))
                   .bytes()
            << false << 0u << 0u;
    }
    void timings()
    {
        QFETCH(QByteArray, gif);
        QFETCH(bool, animated);
        QFETCH(quint32, loopCount);
        QFETCH(quint32, secondDelay);
        const std::optional<PictureLook> look = decodeGif(gif);
        QVERIFY(look);
        QCOMPARE(look->animated, animated);
        QCOMPARE(look->loopCount, loopCount);
        // A still picture has no second frame, so the checks on frames[1] must not be reached.
        if (!animated)
            return;
        QCOMPARE(look->frames[1].delayNumerator, secondDelay);
        // GIF states delays in hundredths of a second.
        QCOMPARE(look->frames[1].delayDenominator, 100u);
        // Rewritten, every delay and the loop count stay exactly.
        const FormatResult result = optimizeGif(gif, {});
        // When the optimizer gives no smaller file, the checks below run on the input itself, so
        // the row passes either way.
        const QByteArray rewritten = result.bytes.value_or(gif);
        const std::optional<PictureLook> back = decodeGif(rewritten);
        QVERIFY(back);
        QVERIFY(showsTheSame(*look, *back));
        QCOMPARE(back->loopCount, loopCount);
        QCOMPARE(back->frames[1].delayNumerator, secondDelay);
        // Playing once is told by leaving the extension out. Any other count, forever included,
        // needs it in the file.
        QCOMPARE(rewritten.contains("NETSCAPE2.0"), loopCount != 1);
    }

    // Refused, and so left as it is: what browsers show each their own
    // way, and what is hostile.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<KeptReason>("reason");
        // Takes the builder by value, so a row can pass one in the middle of its chain, and
        // finishes it with a single pixel of index 0.
        const auto one = [](GifBuilder gif) { return gif.frame(0, 0, 1, 1, {0}).bytes(); };
        QTest::newRow("a first frame larger than the screen")
            << GifBuilder(2, 2, primaries).frame(0, 0, 3, 2, filled(6, 0)).bytes()
            << KeptReason::CannotVerify;
        QTest::newRow("GIF87a whose first frame leaves part of the screen")
            << GifBuilder(2, 2, primaries, "GIF87a").frame(0, 0, 1, 1, {0}).bytes()
            << KeptReason::CannotVerify;
        QTest::newRow("disposal method 5")
            << one(GifBuilder(1, 1, primaries).control(5, 0)) << KeptReason::CannotVerify;
        QTest::newRow("two controls before one frame")
            << one(GifBuilder(1, 1, primaries).control(1, 0).control(1, 5))
            << KeptReason::CannotVerify;
        // A palette of two colours needs only indexes 0 and 1, but code size 2 lets the data carry
        // index 3 as well.
        QTest::newRow("a pixel naming no colour of its palette")
            << GifBuilder(2, 1, {0xFF0000, 0x00FF00})
                   .frame(0, 0, 2, 1, {0, 3}, {}, false, 2)
                   .bytes()
            << KeptReason::CannotVerify;
        QTest::newRow("no palette at all")
            << GifBuilder(1, 1).frame(0, 0, 1, 1, {0}).bytes() << KeptReason::CannotVerify;
        QTest::newRow("a loop count after the first frame") << GifBuilder(1, 1, primaries)
                                                                   .frame(0, 0, 1, 1, {0})
                                                                   .loop(0)
                                                                   .frame(0, 0, 1, 1, {1})
                                                                   .bytes()
                                                            << KeptReason::CannotVerify;
        // The lengths are given because a QByteArray made from a plain literal would stop at the
        // first zero byte and lose the block's terminator.
        QTest::newRow("a plain text extension")
            << one(GifBuilder(1, 1, primaries)
                       .raw(QByteArray("\x21\x01\x0C", 3) + QByteArray(12, '\1') +
                            QByteArray("\x02hi\0", 4)))
            << KeptReason::CannotVerify;
        QTest::newRow("an ICC profile some browsers apply")
            << one(GifBuilder(1, 1, primaries)
                       .raw(QByteArray("\x21\xFF\x0BICCRGBG1012\x01x\0", 17)))
            << KeptReason::CannotVerify;
        QTest::newRow("an empty screen")
            << one(GifBuilder(0, 0, primaries)) << KeptReason::CannotVerify;
        // That is 4,294,836,225 pixels, more than 4 billion, from a file holding one.
        QTest::newRow("65535 x 65535 over a few bytes")
            << one(GifBuilder(65535, 65535, primaries)) << KeptReason::TooManyPixels;
        // 100 million pixels are allowed once, not three times.
        GifBuilder many(10000, 10000, primaries);
        // Each frame draws one pixel, but its composed canvas is the full 10000 x 10000. At four
        // bytes a pixel that is 400 MB a frame, 1.2 GB for the three.
        for (int i = 0; i < 3; ++i)
            many.control(1, 10).frame(0, 0, 1, 1, {0});
        QTest::newRow("frames whose canvases pass the memory bound")
            << many.bytes() << KeptReason::TooMuchMemory;
        QTest::newRow("LZW code size 1")
            << GifBuilder(1, 1, primaries).frame(0, 0, 1, 1, {0}, {}, false, 1).bytes()
            << KeptReason::CannotVerify;
        // Codes would start at 13 bits, past the 12 that GIF allows. Code size 1 above gets a
        // different reason, so the two rows must stay apart.
        QTest::newRow("LZW code size 12")
            << GifBuilder(1, 1, primaries).frame(0, 0, 1, 1, {0}, {}, false, 12).bytes()
            << KeptReason::Unreadable;
        // Its data ends after 4 of the 64 pixels it states.
        QByteArray lying = GifBuilder(8, 8, primaries).frame(0, 0, 2, 2, filled(4, 1)).bytes();
        // The frame's descriptor follows 13 bytes of header and screen and 12 of palette. Its
        // width starts at its byte 5 and its height at byte 7, low byte first, so these two writes
        // turn 2 x 2 into 8 x 8.
        lying[13 + 12 + 5] = 8;
        lying[13 + 12 + 7] = 8;
        QTest::newRow("a frame that states more pixels than it holds")
            << lying << KeptReason::Unreadable;
        // The first frame is still whole, yet the file is refused: a broken later frame is not
        // dropped to save the rest.
        QTest::newRow("cut inside a frame")
            << looped(0).left(looped(0).size() - 6) << KeptReason::Unreadable;
        QTest::newRow("no frame") << GifBuilder(1, 1, primaries).bytes() << KeptReason::Unreadable;
        QTest::newRow("a header alone") << QByteArray("GIF89a") << KeptReason::Unreadable;
    }
    void refusals()
    {
        QFETCH(QByteArray, gif);
        QFETCH(KeptReason, reason);
        // Starts at None, which no row expects, so each reason has to come from decodeGif.
        KeptReason why = KeptReason::None;
        QVERIFY(!decodeGif(gif, &why));
        QCOMPARE(why, reason);
        checkLeftAsItIs(gif, reason);
    }

    // Every cut of a file either is refused or, ending at a record, gives
    // a result proven against what it shows.
    void everyTruncation()
    {
        const QByteArray gif = gifWebpBmpFixtures().front().bytes;
        // Starts from the empty file and stops one byte short of the whole one.
        for (qsizetype length = 0; length < gif.size(); ++length) {
            const QByteArray cut = gif.left(length);
            const FormatResult result = optimizeGif(cut, {});
            if (!result.bytes)
                continue;
            // Measured against the cut, not the full fixture, as the cut is the input here.
            QVERIFY(result.bytes->size() < cut.size());
            const std::optional<PictureLook> look = decodeGif(cut);
            const std::optional<PictureLook> back = decodeGif(*result.bytes);
            QVERIFY(look && back && showsTheSame(*look, *back));
        }
    }

    void dropsWhatShowsNothing()
    {
        // Forty bytes fit one GIF data block, which holds up to 255, so the text stands unbroken
        // in the input and a plain search would find it if it were copied.
        const QByteArray comment(40, 'c');
        const QByteArray gif = GifBuilder(2, 2, primaries)
                                   .comment(comment)
                                   .raw(QByteArray("\x21\xFF\x0BXMP DataXMP\x04<x/>\0", 20))
                                   .frame(0, 0, 2, 2, {0, 1, 2, 3})
                                   .bytes();
        const FormatResult result = optimizeGif(gif, {});
        QVERIFY(result.bytes);
        QVERIFY(!result.bytes->contains(comment));
        QVERIFY(!result.bytes->contains("XMP"));
    }

    void notSmallerIsKept()
    {
        // Already as small as GIF makes it: 35 bytes.
        const QByteArray gif =
            GifBuilder(1, 1, {0x000000, 0xFFFFFF}).frame(0, 0, 1, 1, {1}).bytes();
        // The 35 bytes are 6 of signature, 7 of screen, 6 of palette, 10 of frame descriptor, 1 of
        // code size, 4 of pixel data with its block length and terminator, and 1 of trailer.
        const FormatResult result = optimizeGif(gif, {});
        QVERIFY(!result.bytes);
        QCOMPARE(result.reason, KeptReason::NotSmaller);
    }

    void cancelled()
    {
        std::atomic<bool> stop{false};
        OptimizeControl control;
        control.cancelled = &stop;
        std::vector<double> progress;
        // Cancelling from inside the first progress call fixes the moment, so the test does not
        // depend on timing. Exactly one recorded value then shows that work stopped before the
        // next report.
        control.progress = [&](double done) {
            progress.push_back(done);
            stop = true;
        };
        const FormatResult result = optimizeGif(gifWebpBmpFixtures().front().bytes, control);
        QVERIFY(!result.bytes);
        QCOMPARE(result.reason, KeptReason::Cancelled);
        QCOMPARE(progress.size(), std::size_t(1));
        QVERIFY(progress.front() > 0 && progress.front() <= 1);
    }
};

// The decoder and optimizer are called directly, so no application object or event loop is set up.
// The moc output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestGifOptimizer)
#include "tst_gifoptimizer.moc"
