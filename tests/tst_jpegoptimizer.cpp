/*
 * Runs fixture JPEGs, and copies damaged at chosen bytes, through optimizePicture and
 * optimizeJpeg, and checks the results by their bytes, by the reason given for keeping the
 * original, or by decoding them and comparing looks. The helpers edit a copy of a readable JPEG at
 * the offsets jpegSegments gives, so that a refusal can be tied to the one thing changed. Slots
 * ending in _data fill the table for the slot they are named after, which Qt Test then runs once
 * per row. The last three slots compare the optimiser with itself: on its own output, when
 * cancelled, and on several threads.
 */
#include "optimizer/jpegoptimizer.h"
#include "optimizer/optimizer.h"
#include "tests/jpegfixtures.h"

#include <QtEndian>
#include <QTest>

#include <atomic>
#include <thread>

// Lets a test table's column hold a KeptReason, as Qt Test stores and fetches cells through the
// meta-type system. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(KeptReason)

namespace {

// `jpeg` with its frame's marker and size replaced, cut `keep` bytes after
// its first scan's header.
QByteArray withFrame(const QByteArray &jpeg, int sof, quint16 width, quint16 height,
                     qsizetype keep = -1)
{
    QByteArray out = jpeg;
    // The offsets come from `jpeg` and hold for `out` as well, because the edits overwrite bytes
    // in place and only the final cut changes the length.
    for (const auto &[at, marker] : jpegSegments(jpeg)) {
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning), whose contents must not be overwritten. In a frame header the size
        // follows the marker, the length and one byte of precision, so height is at offset 5 and
        // width at 7, both big-endian.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            out[at + 1] = char(sof);
            qToBigEndian(height, out.data() + at + 5);
            qToBigEndian(width, out.data() + at + 7);
        }
        // The length at offset 2 counts itself but not the marker, so the header ends at `at + 2 +
        // length`. A negative `keep` cuts nothing. The first scan decides the cut: truncating past
        // the end does nothing.
        if (marker == 0xDA && keep >= 0) {
            const qsizetype end = at + 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
            out.truncate(end + keep);
        }
    }
    return out;
}

// A Huffman table that promises three codes of one bit, where two fit.
QByteArray withBadHuffmanTable(const QByteArray &jpeg)
{
    QByteArray out = jpeg;
    for (const auto &[at, marker] : jpegSegments(jpeg)) {
        if (marker == 0xC4) {
            // Class and index, then the counts of codes of 1 to 16 bits:
            // the same number of codes, moved to the shortest length.
            char *counts = out.data() + at + 5;
            int total = 0;
            for (int i = 0; i < 16; ++i)
                total += quint8(counts[i]);
            // The sum of the counts says how many symbols follow, so it must stay the same for the
            // segment to parse: 12 codes become 3 of one bit and 9 of two. Only the code lengths
            // are then impossible. The table needs at least 3 codes, or the second count would
            // wrap.
            counts[0] = 3;
            counts[1] = char(total - 3);
            for (int i = 2; i < 16; ++i)
                counts[i] = 0;
            // One bad table is enough; where a segment holds several, only its first is changed.
            break;
        }
    }
    return out;
}

// `jpeg` with `payload` as an APPn segment just after SOI.
QByteArray withSegment(const QByteArray &jpeg, int marker, const QByteArray &payload)
{
    QByteArray segment(2, '\xFF');
    segment[1] = char(marker);
    char length[2];
    // The length counts its own two bytes but not the marker: a payload of 33 bytes gives 35.
    // Being 16 bits wide, it limits the payload to 65,533 bytes.
    qToBigEndian(quint16(payload.size() + 2), length);
    segment.append(length, 2);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

} // namespace

// JPEGs rewritten losslessly: every result smaller and shown as the
// original, what shows nothing dropped, the hostile ones left at once.
class TestJpegOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void markers_data();
    void markers();
    void lookHoldsWhatShows_data();
    void lookHoldsWhatShows();
    void hostile_data();
    void hostile();
    void aResultIsNotRewrittenAgain();
    void cancelStops();
    void threadsShareNothing();
};

void TestJpegOptimizer::fixtures_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QByteArray>("sameType");
    QTest::addColumn<QByteArray>("smallestType");
    for (const OptimizerFixture &row : jpegFixtures())
        QTest::newRow(row.name.constData()) << row.bytes << row.sameType << row.smallestType;
}

// Each result decoded again by our decoder shows as the original, and is
// of the type expected; where none is expected, it is the original.
void TestJpegOptimizer::fixtures()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QByteArray, sameType);
    QFETCH(QByteArray, smallestType);
    const Optimization result = optimizePicture(jpeg);
    QCOMPARE(result.sameType.subtype, sameType);
    QCOMPARE(result.smallest.subtype, smallestType);
    // The empty subtype and the `original` flag state the same thing and must agree.
    QCOMPARE(result.sameType.original, sameType.isEmpty());
    const std::optional<PictureLook> original = decodeJpeg(jpeg);
    QVERIFY(original);
    QCOMPARE(original->frames.size(), std::size_t(1));
    for (const OptimizedPicture *made : {&result.sameType, &result.smallest}) {
        // A kept original has to be the input byte for byte. It cannot be smaller than itself, so
        // the checks below do not apply to it.
        if (made->original) {
            QCOMPARE(made->bytes, jpeg);
            continue;
        }
        QVERIFY2(made->bytes.size() < jpeg.size(),
                 qPrintable(QStringLiteral("%1 of %2").arg(made->bytes.size()).arg(jpeg.size())));
        const std::optional<PictureLook> back = decodeJpeg(made->bytes);
        QVERIFY(back);
        QVERIFY(showsTheSame(*original, *back));
    }
}

void TestJpegOptimizer::markers_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("kept");
    QTest::addColumn<QByteArrayList>("dropped");
    QTest::newRow("comments, XMP and IPTC go")
        << QByteArray("comments, XMP and IPTC to drop") << QByteArrayList()
        << QByteArrayList{"a comment shows nothing", "http://ns.adobe.com/xap", "Photoshop 3.0"};
    QTest::newRow("JFIF and its density go")
        << QByteArray("4:2:0 with JFIF density") << QByteArrayList() << QByteArrayList{"JFIF"};
    QTest::newRow("EXIF keeps its orientation, not the camera's name")
        << QByteArray("EXIF Orientation 6") << QByteArrayList{"Exif"}
        << QByteArrayList{"Cam", "JFIF"};
    // The lengths are explicit because the text holds a NUL: 11 characters, the NUL, the part's
    // number and the number of parts make 14 bytes. Cut at the NUL, the two entries would be equal
    // and their order could not be checked.
    QTest::newRow("both parts of the ICC profile stay, in order")
        << QByteArray("non-sRGB ICC profile in two parts")
        << QByteArrayList{QByteArray("ICC_PROFILE\0\1\2", 14), QByteArray("ICC_PROFILE\0\2\2", 14)}
        << QByteArrayList{};
    QTest::newRow("CMYK keeps its Adobe marker")
        << QByteArray("CMYK with its Adobe marker") << QByteArrayList{"Adobe"} << QByteArrayList{};
}

// What the result holds of the original's markers, by their bytes.
void TestJpegOptimizer::markers()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, kept);
    QFETCH(QByteArrayList, dropped);
    const QByteArray jpeg = jpegFixture(name);
    // Asks the JPEG optimiser directly, so that the markers are looked for in a JPEG and not in a
    // smaller picture of another type.
    const FormatResult result = optimizeJpeg(jpeg, {});
    QVERIFY(result.bytes);
    qsizetype last = -1;
    for (const QByteArray &bytes : kept) {
        const qsizetype at = result.bytes->indexOf(bytes);
        // indexOf gives -1 for bytes not found and `last` starts at -1, so this one comparison
        // demands both that the bytes are there and that they come after the previous entry.
        QVERIFY2(at > last, bytes.constData());
        last = at;
    }
    for (const QByteArray &bytes : dropped) {
        // Guards the next check: bytes the original never held would count as dropped.
        QVERIFY(jpeg.contains(bytes));
        QVERIFY2(!result.bytes->contains(bytes), bytes.constData());
    }
}

void TestJpegOptimizer::lookHoldsWhatShows_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("changed");
    const QByteArray icc = jpegFixture("non-sRGB ICC profile in two parts");
    QTest::newRow("the ICC profile dropped") << icc << withoutSegments(icc, 0xE2);
    QTest::newRow("one of its two parts dropped") << icc << withoutSegments(icc, 0xE2, 1);
    const QByteArray cmyk = jpegFixture("CMYK with its Adobe marker");
    QTest::newRow("a CMYK picture's Adobe marker dropped") << cmyk << withoutSegments(cmyk, 0xEE);
    const QByteArray rotated = jpegFixture("EXIF Orientation 6");
    QTest::newRow("EXIF's orientation dropped") << rotated << withoutSegments(rotated, 0xE1);
    const QByteArray sized = jpegFixture("EXIF resolution sets the displayed size");
    QTest::newRow("EXIF's resolution dropped") << sized << withoutSegments(sized, 0xE1);
}

// What a rewrite must keep is in the look, so that its proof fails where
// it is dropped.
void TestJpegOptimizer::lookHoldsWhatShows()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, changed);
    // Proves that a segment was really removed, as otherwise both looks would come from the same
    // bytes.
    QVERIFY(changed.size() < original.size());
    const std::optional<PictureLook> look = decodeJpeg(original);
    QVERIFY(look);
    const std::optional<PictureLook> other = decodeJpeg(changed);
    // A copy that no longer decodes also passes, because a rewrite like that could not be proven
    // either.
    QVERIFY(!other || !showsTheSame(*look, *other));
}

void TestJpegOptimizer::hostile_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<KeptReason>("reason");
    const QByteArray plain = jpegFixture("4:2:0 with JFIF density");
    // A JPEG states at most 65,535 a side.
    QTest::newRow("65535 x 65535 over a few bytes")
        << withFrame(plain, 0xC0, 65535, 65535, 8) << KeptReason::TooManyPixels;
    // Together with the plain 10000 x 10000 row this pins the pixel limit: 100,010,000 pixels are
    // refused for their number, while 100,000,000 get past that check and fail on their data.
    QTest::newRow("10001 x 10000")
        << withFrame(plain, 0xC0, 10001, 10000, 8) << KeptReason::TooManyPixels;
    // As many pixels as the plain row below, but in four components. The memory needed is what
    // must be reported, not the scan of 8 bytes.
    QTest::newRow("CMYK 10000 x 10000, a gigabyte of coefficients twice")
        << withFrame(jpegFixture("CMYK with its Adobe marker"), 0xC0, 10000, 10000, 8)
        << KeptReason::TooMuchMemory;
    QTest::newRow("10000 x 10000 over a few bytes")
        << withFrame(plain, 0xC0, 10000, 10000, 8) << KeptReason::Unreadable;
    QTest::newRow("truncated in its scan")
        << plain.left(plain.size() * 2 / 3) << KeptReason::Unreadable;
    QTest::newRow("truncated in its header") << plain.left(100) << KeptReason::Unreadable;
    QTest::newRow("a bad Huffman table") << withBadHuffmanTable(plain) << KeptReason::Unreadable;
    QTest::newRow("garbage after SOI")
        << QByteArray("\xFF\xD8\xFF\x01garbage", 11) << KeptReason::Unreadable;
    // The scan is left whole, as `keep` is not given, so the frame's marker is what the refusal
    // rests on.
    QTest::newRow("lossless") << withFrame(plain, 0xC3, 64, 48) << KeptReason::UnsupportedType;
    JpegRecipe arithmetic;
    arithmetic.arithmetic = true;
    QTest::newRow("arithmetic coding, which browsers do not decode")
        << makeJpeg(arithmetic) << KeptReason::UnsupportedType;
    const QByteArray rotated = jpegFixture("EXIF Orientation 6");
    // withSegment puts the XMP right after SOI and so ahead of the EXIF. The length of 33 is the
    // 28 characters of the namespace, the NUL that ends it and the 4 of the empty element.
    QTest::newRow("XMP before EXIF: browsers read its orientation differently")
        << withSegment(rotated, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33))
        << KeptReason::CannotVerify;
    QTest::newRow("a gain map for HDR screens")
        << withSegment(plain, 0xE1,
                       QByteArray("http://ns.adobe.com/xap/1.0/\0<x hdrgm:Version=\"1.0\"/>", 53))
        << KeptReason::CannotVerify;
}

// Left as they are, saying why, without a crash or a hang.
void TestJpegOptimizer::hostile()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(KeptReason, reason);
    const Optimization result = optimizePicture(jpeg);
    QCOMPARE(result.keptReason, reason);
    QVERIFY(result.sameType.original);
    QCOMPARE(result.sameType.bytes, jpeg);
    QVERIFY(result.smallest.original);
    // Starts as None, so that a decode failing without giving a reason fails the comparison below.
    KeptReason why = KeptReason::None;
    const std::optional<PictureLook> look = decodeJpeg(jpeg, &why);
    // For these two reasons only the optimiser's answer is fixed; whether the decoder alone
    // accepts such a picture is left open.
    if (reason != KeptReason::TooMuchMemory && reason != KeptReason::CannotVerify) {
        QVERIFY(!look);
        QCOMPARE(why, reason);
    }
}

// Its own result is the smallest it finds: the same size again is not
// taken.
void TestJpegOptimizer::aResultIsNotRewrittenAgain()
{
    const FormatResult first = optimizeJpeg(jpegFixture("progressive original"), {});
    QVERIFY(first.bytes);
    const FormatResult second = optimizeJpeg(*first.bytes, {});
    // Empty bytes mean there is nothing to use in place of the input, and the reason tells this
    // apart from a failure.
    QVERIFY(!second.bytes);
    QCOMPARE(second.reason, KeptReason::NotSmaller);
}

// Stopped before it starts and at its first report of progress, which
// otherwise rises to the whole.
void TestJpegOptimizer::cancelStops()
{
    const QByteArray jpeg = jpegFixture("EXIF Orientation 6");
    std::atomic<bool> cancelled{true};
    OptimizeControl control;
    // The control holds only a pointer, so the flag has to outlive each call made with it.
    // Changing the flag later reaches the same control.
    control.cancelled = &cancelled;
    QCOMPARE(optimizeJpeg(jpeg, control).reason, KeptReason::Cancelled);

    cancelled = false;
    QList<double> reports;
    control.progress = [&](double done) { reports << done; };
    QVERIFY(optimizeJpeg(jpeg, control).bytes);
    QVERIFY(std::is_sorted(reports.begin(), reports.end()));
    QCOMPARE(reports.last(), 1.0);

    // Emptied so that last() below speaks of this run and not of the 1.0 that ended the one
    // before.
    reports.clear();
    control.progress = [&](double done) {
        reports << done;
        cancelled = true;
    };
    const FormatResult stopped = optimizeJpeg(jpeg, control);
    QCOMPARE(stopped.reason, KeptReason::Cancelled);
    QVERIFY(!stopped.bytes);
    // Shows that the work stopped early: had the flag been read only at the end, the reports would
    // have climbed to 1.0 first.
    QVERIFY(reports.last() < 0.5);
}

// A batch optimises on every core: the same results on four threads at
// once as on one.
void TestJpegOptimizer::threadsShareNothing()
{
    const QList<OptimizerFixture> rows = jpegFixtures();
    QList<std::optional<QByteArray>> alone;
    for (const OptimizerFixture &row : rows)
        alone << optimizeJpeg(row.bytes, {}).bytes;
    // All four lists exist before a thread starts. Each thread appends to its own element only, so
    // the outer list never grows under another thread and no lock is needed.
    QList<QList<std::optional<QByteArray>>> together(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&rows, &together, t] {
            for (const OptimizerFixture &row : rows)
                together[t] << optimizeJpeg(row.bytes, {}).bytes;
        });
    }
    // Joined before the results are read. A std::thread destroyed while still joinable would also
    // end the program.
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &results : together)
        QVERIFY(results == alone);
}

// No application object is made, so nothing tested here may need a window or an event loop.
QTEST_APPLESS_MAIN(TestJpegOptimizer)
#include "tst_jpegoptimizer.moc"
