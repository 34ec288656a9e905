/*
 * Tests the PNG optimiser from outside: fixtures or pictures built here go through optimizePng,
 * which gives one PNG or a reason for none, and optimizePicture, which gives a result of the same
 * type and the smallest of the types tried. Results are decoded and compared by look with the
 * original, since their bytes are meant to differ. The helpers at the top read and write PNG
 * chunks by themselves, so the chunk checks do not lean on the code under test. Most tests are
 * driven by tables, where a _data function fills the rows that its partner fetches one at a time.
 */
#include "optimizer/optimizer.h"
#include "optimizer/pngoptimizer.h"
#include "optimizer/webpoptimizer.h"
#include "tests/optimizerfixtures.h"

#include <QTest>

#include <zlib.h>

#include <atomic>

// Qt Test keeps table values in QVariant, so a type used as a column must be declared as a
// metatype, here at global scope before the first addColumn or QFETCH that names it.
Q_DECLARE_METATYPE(OptimizerFixture)
Q_DECLARE_METATYPE(KeptReason)

namespace {

// PNG stores its integers with the highest byte first. Shifting gives that order on any host: 100
// becomes 00 00 00 64.
QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

quint32 readBe32(const char *b)
{
    // The bytes are read as unsigned, because a plain char of 0x80 or more may be negative and
    // would spread its sign over the higher bytes. The caller must have four bytes to read.
    const auto *u = reinterpret_cast<const unsigned char *>(b);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    // The CRC of a PNG chunk covers the type and the data but not the length, so those two are
    // joined first and the length is put in front afterwards.
    const QByteArray typed = QByteArray(type, 4) + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()));
    return be32(quint32(data.size())) + typed + be32(quint32(crc));
}

// A PNG's chunks, type and data, read here on their own.
QList<QPair<QByteArray, QByteArray>> chunksOf(const QByteArray &png)
{
    QList<QPair<QByteArray, QByteArray>> chunks;
    // Starts past the 8 byte signature. A chunk takes 12 bytes besides its data: length, type and
    // CRC, 4 each. The loop stops when fewer than 12 are left, so an empty or cut file gives a
    // short list instead of a read past the end. Neither signature nor CRC is checked.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = readBe32(png.constData() + at);
        // mid() stops at the end of the file, so a last chunk that claims too much gives only the
        // data that is there.
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// Gives the first chunk of that type. A missing chunk and one without data both give an empty
// array, so a caller who must tell them apart asks chunkTypes.
QByteArray chunkData(const QByteArray &png, const QByteArray &type)
{
    for (const auto &[t, data] : chunksOf(png)) {
        if (t == type)
            return data;
    }
    return {};
}

// Keeps file order and duplicates, which lets a test check both presence and position.
QByteArrayList chunkTypes(const QByteArray &png)
{
    QByteArrayList types;
    for (const auto &chunk : chunksOf(png))
        types << chunk.first;
    return types;
}

OptimizerFixture fixtureNamed(const QByteArray &name)
{
    for (const OptimizerFixture &fixture : pngFixtures()) {
        if (fixture.name == name)
            return fixture;
    }
    // A misspelt name ends the whole run. qFatal does not return, so no value is needed after it.
    qFatal("no fixture %s", name.constData());
}

// A PNG of one row of `pixels` RGBA, zlib at level 0, unfiltered.
QByteArray rgbaPng(quint32 width, quint32 height, const QByteArray &pixels)
{
    // Each row of a PNG begins with a filter byte, here 0 for none, followed by its pixels. A row
    // 40 wide is 1 + 160 bytes. The pixels must hold width x height x 4 bytes, as mid() would
    // quietly give short rows otherwise.
    QByteArray rows;
    for (quint32 y = 0; y < height; ++y)
        rows += '\0' + pixels.mid(y * width * 4, width * 4);
    // compressBound gives the room zlib may need at worst. compress2 then sets size to what it
    // used, and the array is cut to that, or stray bytes would follow the stream in IDAT. Level 0
    // stores without compressing, which leaves the optimiser plenty to gain.
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray zlib(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(zlib.data()), &size,
              reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()), 0);
    zlib.resize(qsizetype(size));
    // The lengths 8 and 5 are spelled out because the IHDR tail contains zero bytes, where a plain
    // C string would end. That tail says 8 bits a channel, colour type 6 (RGBA), then standard
    // compression and filtering and no interlacing.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x06\0\0\0", 5)) +
           chunk("IDAT", zlib) + chunk("IEND", {});
}

std::optional<PictureLook> lookAs(const QByteArray &bytes, const QByteArray &subtype)
{
    // Only "webp" is told apart; any other subtype is read as a PNG, and fails to decode if it is
    // not one.
    if (subtype == "webp")
        return decodeWebp(bytes);
    return decodePng(bytes);
}

// Whether the WebP encoder is there yet: it makes a WebP of one pixel.
bool webpEncoderAvailable()
{
    // Asks by trying: one opaque pixel is encoded, and no result counts as no encoder. The tests
    // can then run in a build without it.
    PictureLook look;
    look.width = look.height = 1;
    look.frames.push_back({QByteArray("\x10\x20\x30\xff", 4), 0, 1});
    return encodeLosslessWebp(look, {}).has_value();
}

} // namespace

// The PNG optimiser: every hazard's results shown the same and smaller,
// what shows kept and what does not dropped, the reductions taken, and
// hostile files left as they are.
class TestPngOptimizer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls hazards_data() first, then hazards() once for each row it added. The other
    // pairs work the same way, tied together only by the _data ending.
    void hazards_data();
    void hazards();
    void chunks_data();
    void chunks();
    void reductions_data();
    void reductions();
    void looks();
    void hostile_data();
    void hostile();
    void neverLarger();
    void cancelled();
    void encodesLooks();
};

void TestPngOptimizer::hazards_data()
{
    QTest::addColumn<OptimizerFixture>("fixture");
    for (const OptimizerFixture &fixture : pngFixtures())
        QTest::newRow(fixture.name.constData()) << fixture;
}

// Each result decoded again, here, and compared with the original.
void TestPngOptimizer::hazards()
{
    QFETCH(OptimizerFixture, fixture);
    // Decoded before optimising, so a fixture that cannot be read fails here and is not taken for
    // a fault of the result.
    const std::optional<PictureLook> original = decodePng(fixture.bytes);
    QVERIFY(original);
    const Optimization result = optimizePicture(fixture.bytes);

    // An empty sameType in the fixture means that no smaller PNG is expected. The result must then
    // be marked as the original and have an empty subtype as well.
    QCOMPARE(result.sameType.subtype, fixture.sameType);
    QCOMPARE(result.sameType.original, fixture.sameType.isEmpty());
    if (!result.sameType.original) {
        // Strictly smaller: a rewrite of equal size does not count as a gain.
        QVERIFY(result.sameType.bytes.size() < fixture.bytes.size());
        const std::optional<PictureLook> back = decodePng(result.sameType.bytes);
        QVERIFY(back);
        QVERIFY(showsTheSame(*original, *back));
        QCOMPARE(result.keptReason, KeptReason::None);
    }

    // A fixture that expects WebP to win can only do so where the encoder works. Without it the
    // best PNG is expected in its place.
    QByteArray smallestType = fixture.smallestType;
    if (smallestType == "webp" && !webpEncoderAvailable())
        smallestType = "png";
    QCOMPARE(result.smallest.subtype, smallestType);
    // Equal sizes are allowed, since the smallest result may be the PNG itself.
    QVERIFY(result.smallest.bytes.size() <= result.sameType.bytes.size());
    if (!result.smallest.original) {
        const std::optional<PictureLook> back =
            lookAs(result.smallest.bytes, result.smallest.subtype);
        QVERIFY(back);
        QVERIFY(showsTheSame(*original, *back));
    }
}

void TestPngOptimizer::chunks_data()
{
    // The fixture column holds a name, looked up by fixtureNamed. The dropped column lists only
    // what must be absent; chunks named in neither list are not checked.
    QTest::addColumn<QByteArray>("fixture");
    QTest::addColumn<QByteArrayList>("kept");
    QTest::addColumn<QByteArrayList>("dropped");

    QTest::newRow("gAMA kept") << QByteArray("gAMA alone") << QByteArrayList{"gAMA"}
                               << QByteArrayList{};
    QTest::newRow("gAMA and sRGB kept")
        << QByteArray("gAMA with sRGB") << QByteArrayList{"gAMA", "sRGB"} << QByteArrayList{};
    QTest::newRow("a profile that is not sRGB kept")
        << QByteArray("non-sRGB iCCP") << QByteArrayList{"iCCP"} << QByteArrayList{"sRGB"};
    // Here the kept chunk is a new one: the fixture's profile goes and a short sRGB chunk says the
    // same. chunks() therefore compares bytes only for types the original has.
    QTest::newRow("an sRGB profile said by the sRGB chunk")
        << QByteArray("sRGB iCCP") << QByteArrayList{"sRGB"} << QByteArrayList{"iCCP"};
    QTest::newRow("eXIf kept") << QByteArray("EXIF Orientation 6 in eXIf") << QByteArrayList{"eXIf"}
                               << QByteArrayList{};
    QTest::newRow("what shows nothing dropped")
        << QByteArray("text chunks to drop") << QByteArrayList{}
        << QByteArrayList{"tEXt", "zTXt", "iTXt", "tIME", "pHYs", "bKGD"};
}

void TestPngOptimizer::chunks()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QByteArrayList, kept);
    QFETCH(QByteArrayList, dropped);
    const QByteArray original = fixtureNamed(fixture).bytes;
    // The default control sets no cancel flag. Every fixture in this table must shrink, as a
    // result without bytes fails the next check.
    const FormatResult result = optimizePng(original, {});
    QVERIFY(result.bytes);
    const QByteArrayList types = chunkTypes(*result.bytes);
    for (const QByteArray &type : kept) {
        QVERIFY2(types.contains(type), type.constData());
        // What a colour chunk or EXIF says, byte for byte; a profile as
        // it reads once inflated.
        if (type != "iCCP" && chunkTypes(original).contains(type))
            QCOMPARE(chunkData(*result.bytes, type), chunkData(original, type));
    }
    for (const QByteArray &type : dropped)
        QVERIFY2(!types.contains(type), type.constData());
    // The image data and the end stay where they belong.
    QCOMPARE(types.first(), QByteArray("IHDR"));
    QCOMPARE(types.last(), QByteArray("IEND"));
    // Colour chunks must come before the image data to count. Where there is no gAMA, indexOf
    // gives -1 and the check still passes, but only if an IDAT exists.
    QVERIFY(types.indexOf("gAMA") < types.indexOf("IDAT"));
}

void TestPngOptimizer::reductions_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("bitDepth");

    // Asks pixel(x, y) for four bytes at a time, row by row from the top, the order rgbaPng cuts
    // its rows in.
    const auto canvas = [](quint32 width, quint32 height, auto pixel) {
        QByteArray rgba;
        for (quint32 y = 0; y < height; ++y) {
            for (quint32 x = 0; x < width; ++x)
                rgba += pixel(x, y);
        }
        return rgbaPng(width, height, rgba);
    };
    // Starting from a QByteArray makes each + append a byte; adding the chars directly would sum
    // them as integers. Values must lie in 0 to 255, as char() drops the rest.
    const auto rgba = [](int r, int g, int b, int a) {
        return QByteArray(1, char(r)) + char(g) + char(b) + char(a);
    };
    QTest::newRow("two colours: a palette of 1 bit") << canvas(40, 40, [&](quint32 x, quint32 y) {
        // Squares of 5 pixels: (0, 0) gives 0 and is blue, (5, 0) gives 1 and is red. Two colours
        // need two palette entries, so 1 bit a pixel is enough.
        return (x / 5 + y / 5) % 2 ? rgba(200, 10, 10, 255) : rgba(10, 10, 200, 255);
    }) << 3 << 1;
    QTest::newRow("four greys: grey of 2 bits") << canvas(64, 64, [&](quint32 x, quint32 y) {
        // Yields 0, 85, 170 or 255, exactly the levels 2 bits can say. At (3, 0) it is 7 % 4 = 3,
        // so 255; at (0, 2) it is 5 % 4 = 1, so 85. Any other grey would force a greater depth.
        const int v = int((x / 3 * 7 + y / 2 * 5) % 4) * 85;
        return rgba(v, v, v, 255);
    }) << 0 << 2;
    QTest::newRow("grey, transparent or opaque: grey keyed by tRNS")
        << canvas(64, 64,
                  [&](quint32 x, quint32 y) {
                      // Opaque greys stay below 200, which leaves levels free for the transparent
                      // key. A level in use could not serve, as tRNS hides every pixel that has
                      // it.
                      const int v = int(x * x * 31 + y * 17) % 200;
                      const bool clear = x > 8 && x < 30 && y > 20;
                      // The hidden colour is deliberately no grey. Grey can be reached only if the
                      // colour of fully transparent pixels is ignored.
                      return clear ? rgba(17, 99, 3, 0) : rgba(v, v, v, 255);
                  })
        << 0 << 8;
    QTest::newRow("many colours, opaque: RGB without alpha")
        << canvas(64, 64,
                  [&](quint32 x, quint32 y) {
                      // Red and green follow x and y, so all 64 x 64 = 4096 pixels differ, far
                      // more than the 256 entries of a palette. With alpha 255 throughout, only
                      // the alpha channel can go.
                      return rgba(int(x * 4), int(y * 4), int((x * y) % 256), 255);
                  })
        << 2 << 8;
    QTest::newRow("many colours, some half transparent: RGBA")
        << canvas(64, 64,
                  [&](quint32 x, quint32 y) {
                      // Alpha runs from 128 to 254, so no pixel is fully opaque or fully clear. A
                      // single tRNS key cannot say that and the full RGBA has to stay.
                      return rgba(int(x * 4), int(y * 4), int((x * y) % 256), int(128 + x * 2));
                  })
        << 6 << 8;
}

void TestPngOptimizer::reductions()
{
    QFETCH(QByteArray, png);
    QFETCH(int, colourType);
    QFETCH(int, bitDepth);
    const FormatResult result = optimizePng(png, {});
    QVERIFY(result.bytes);
    // IHDR begins with width and height, 4 bytes each, so byte 8 is the bit depth and byte 9 the
    // colour type.
    const QByteArray ihdr = chunkData(*result.bytes, "IHDR");
    QCOMPARE(int(quint8(ihdr[9])), colourType);
    QCOMPARE(int(quint8(ihdr[8])), bitDepth);
    QVERIFY(showsTheSame(*decodePng(png), *decodePng(*result.bytes)));
}

// What a browser shows, as decodePng tells it.
void TestPngOptimizer::looks()
{
    const std::optional<PictureLook> rotated =
        decodePng(fixtureNamed("EXIF Orientation 6 in eXIf").bytes);
    QVERIFY(rotated);
    QCOMPARE(rotated->orientation, 6);

    const std::optional<PictureLook> gamma = decodePng(fixtureNamed("gAMA alone").bytes);
    // gAMA holds the gamma times 100000, so this is 1.0, well away from the 45455 that goes with
    // sRGB.
    QCOMPARE(gamma->colour.gamma, std::optional<quint32>(100000));
    QVERIFY(!gamma->colour.isSrgb());
    QVERIFY(decodePng(fixtureNamed("sRGB iCCP").bytes)->colour.isSrgb());
    const std::optional<PictureLook> adobe = decodePng(fixtureNamed("non-sRGB iCCP").bytes);
    QVERIFY(adobe->colour.iccProfile);
    // rXYZ is the name of a tag inside an ICC profile. iCCP holds the profile compressed, so
    // finding the name shows that the look carries it inflated.
    QVERIFY(adobe->colour.iccProfile->contains("rXYZ"));

    // The APNG's second frame, 8 x 6 at (4, 5), drawn over the first.
    const std::optional<PictureLook> animation = decodePng(fixtureNamed("APNG").bytes);
    QVERIFY(animation);
    QVERIFY(animation->animated);
    QCOMPARE(animation->frames.size(), std::size_t(2));
    QCOMPARE(animation->loopCount, 3u);
    QCOMPARE(animation->frames[0].delayNumerator, 1u);
    QCOMPARE(animation->frames[0].delayDenominator, 10u);
    QCOMPARE(animation->frames[1].delayNumerator, 25u);
    const QByteArray &first = animation->frames[0].rgba;
    const QByteArray &second = animation->frames[1].rgba;
    // Frames are whole canvases 16 pixels wide, not just the patch a frame draws. Pixel (4, 5)
    // starts at byte (5 x 16 + 4) x 4 = 336.
    const auto pixel = [](const QByteArray &canvas, int x, int y) {
        return canvas.mid((y * 16 + x) * 4, 4);
    };
    // The patch covers x 4 to 11 and y 5 to 10, so both corners lie outside it and must come from
    // the first frame unchanged.
    QCOMPARE(pixel(second, 0, 0), pixel(first, 0, 0));
    QCOMPARE(pixel(second, 15, 15), pixel(first, 15, 15));
    QVERIFY(pixel(second, 4, 5) != pixel(first, 4, 5));
    // Where the frame is transparent (x + y + 3 divisible by 7), the first
    // shows through.
    QCOMPARE(pixel(second, 4 + 2, 5 + 2), pixel(first, 6, 7));
}

void TestPngOptimizer::hostile_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<KeptReason>("reason");

    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // The depth and type come as a C string, so neither byte may be zero. The three zero bytes
    // that end IHDR are added by count for the same reason.
    const auto ihdr = [](quint32 width, quint32 height, const char *depthAndType) {
        return chunk("IHDR", be32(width) + be32(height) + depthAndType + QByteArray(3, '\0'));
    };
    const QByteArray good = fixtureNamed("gAMA alone").bytes;
    // That is 10,000,000,000 pixels. The expected reason is the size and not unreadable data, so
    // the dimensions have to be judged before any image data is looked for.
    QTest::newRow("100,000 x 100,000 over a few bytes")
        << signature + ihdr(100000, 100000, "\x08\x06") + "\0\0\0\x10IDAT"
        << KeptReason::TooManyPixels;
    // One frame of 2000 x 2000 RGBA takes 16 MB, so 100 of them take 1.6 GB. The refusal rests on
    // all frames together, counted from acTL.
    QTest::newRow("an APNG of 100 frames of 4 megapixels")
        << signature + ihdr(2000, 2000, "\x08\x06") + chunk("acTL", be32(100) + be32(0)) +
               "\0\0\0\x10IDAT"
        << KeptReason::TooMuchMemory;
    QTest::newRow("truncated in its image data")
        << good.left(good.size() / 2) << KeptReason::Unreadable;
    // An IEND chunk has no data and is exactly 12 bytes long.
    QTest::newRow("no IEND") << good.left(good.size() - 12) << KeptReason::Unreadable;
    QByteArray badCrc = good;
    // Skips the 4 type bytes and two bytes of data, then flips bits in the third. XOR with a value
    // other than zero is sure to change the byte, so the stored CRC cannot match.
    badCrc[badCrc.indexOf("IDAT") + 6] = char(badCrc[badCrc.indexOf("IDAT") + 6] ^ 0x55);
    QTest::newRow("a bad CRC") << badCrc << KeptReason::Unreadable;
    QByteArray lying = good;
    // The length sits in the 4 bytes before the type. This one is within what PNG allows, so only
    // a comparison with the file's size can catch it.
    lying.replace(lying.indexOf("IDAT") - 4, 4, be32(0x7FFFFF00));
    QTest::newRow("an IDAT length past the end") << lying << KeptReason::Unreadable;
    // Every chunk is well formed, but the stream is one stored block of 5 bytes, while 64 rows of
    // RGB need 64 x (1 + 192) = 12352.
    QByteArray shortData = signature + ihdr(64, 64, "\x08\x02") +
                           chunk("IDAT", QByteArray("\x78\x01\x01\x05\0\xfa\xff\0\0\0\0\0", 12)) +
                           chunk("IEND", {});
    QTest::newRow("image data that ends early") << shortData << KeptReason::Unreadable;
    // PNG wants gAMA before PLTE. The chunks are sound one by one, so the expected reason is that
    // the look cannot be verified, not that the file is unreadable.
    QTest::newRow("a colour chunk after the palette")
        << signature + ihdr(1, 1, "\x08\x03") + chunk("PLTE", "abc") + chunk("gAMA", be32(45455)) +
               good.mid(good.indexOf("IDAT") - 4)
        << KeptReason::CannotVerify;
}

void TestPngOptimizer::hostile()
{
    QFETCH(QByteArray, png);
    QFETCH(KeptReason, reason);
    KeptReason why = KeptReason::None;
    // The same reason must come out at each level: from the decoder, from optimizePng and from
    // optimizePicture.
    QVERIFY(!decodePng(png, &why));
    QCOMPARE(why, reason);
    QCOMPARE(optimizePng(png, {}).reason, reason);
    const Optimization result = optimizePicture(png);
    QVERIFY(result.sameType.original);
    QVERIFY(result.smallest.original);
    // Not just marked as the original: the bytes handed back are the input's own.
    QCOMPARE(result.smallest.bytes, png);
    QCOMPARE(result.keptReason, reason);
}

// A picture already as small as the optimiser makes it is left as it is.
void TestPngOptimizer::neverLarger()
{
    for (const OptimizerFixture &fixture : pngFixtures()) {
        const FormatResult once = optimizePng(fixture.bytes, {});
        if (!once.bytes)
            continue;
        // A second pass may still gain something, but then it must be strictly smaller. Otherwise
        // NotSmaller is the one reason accepted, so a result of the optimiser must also be a
        // picture it can read.
        const FormatResult twice = optimizePng(*once.bytes, {});
        if (twice.bytes)
            QVERIFY2(twice.bytes->size() < once.bytes->size(), fixture.name.constData());
        else
            QCOMPARE(twice.reason, KeptReason::NotSmaller);
    }
}

void TestPngOptimizer::cancelled()
{
    // Set before the work starts, so the outcome does not depend on timing. The control holds only
    // a pointer, so the flag is declared first and outlives it.
    const std::atomic<bool> stop{true};
    OptimizeControl control;
    control.cancelled = &stop;
    const QByteArray png = fixtureNamed("gAMA alone").bytes;
    QCOMPARE(optimizePng(png, control).reason, KeptReason::Cancelled);
    QCOMPARE(optimizePicture(png, control).keptReason, KeptReason::Cancelled);
}

// A look from elsewhere written as a PNG: shown the same when it can be,
// refused when a PNG made from the look alone could not carry it.
void TestPngOptimizer::encodesLooks()
{
    for (const char *name : {"palette with tRNS", "16-bit not exact", "non-sRGB iCCP"}) {
        const PictureLook look = *decodePng(fixtureNamed(name).bytes);
        const std::optional<QByteArray> png = encodePng(look, {});
        QVERIFY2(png, name);
        QVERIFY2(showsTheSame(look, *decodePng(*png)), name);
    }
    PictureLook rotated = *decodePng(fixtureNamed("EXIF Orientation 6 in eXIf").bytes);
    // A look with an EXIF rotation and an animated one are refused outright; the caller gets no
    // PNG instead of one that shows something else.
    QVERIFY(!encodePng(rotated, {}));
    QVERIFY(!encodePng(*decodePng(fixtureNamed("APNG").bytes), {}));
}

// No application object is created, as nothing here needs an event loop or a window. The moc file
// is included because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestPngOptimizer)
#include "tst_pngoptimizer.moc"
