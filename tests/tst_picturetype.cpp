/*
 * Feeds short, hand-built file headers to the code that tells a picture's type, size and
 * orientation from its bytes, and type names to the code that looks them up or makes a file name
 * of them. The tables hold the smallest inputs that should be recognised and, next to them, inputs
 * that differ in one respect and should not be. Larger JPEGs come from the shared helpers in
 * jpegheaders.h. One function works without a table: it counts the bytes read through a callback,
 * to show that long metadata is skipped and not loaded.
 */
#include "forms/picturetype.h"
#include "messages/errors.h"
#include "tests/jpegheaders.h"

#include <QTest>

#include <cstddef>
#include <cstring>

namespace {

// The literal's bytes, NULs included.
template <std::size_t N> QByteArray raw(const char (&literal)[N])
{
    // N counts the literal's closing NUL, which is left off. Building from the bare pointer would
    // stop at the first NUL, and an icon, which begins with one, would come out empty.
    return QByteArray(literal, N - 1);
}

} // namespace

class TestPictureType : public QObject
{
    Q_OBJECT

private slots:
    void known_data();
    void known();
    void nearMisses_data();
    void nearMisses();
    void savedName_data();
    void savedName();
    void sizes_data();
    void sizes();
    void headerReadOnPastFirstBytes();
    void named_data();
    void named();
};

void TestPictureType::known_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("subtype");

    QTest::newRow("PNG") << raw("\x89PNG\r\n\x1a\n\0\0\0\rIHDR") << QByteArray("png");
    QTest::newRow("JPEG, JFIF") << raw("\xff\xd8\xff\xe0\0\x10JFIF\0") << QByteArray("jpeg");
    // The first three bytes, FF D8 FF, are enough. The fourth differs between JFIF and Exif, and
    // neither is asked for.
    QTest::newRow("JPEG, Exif") << raw("\xff\xd8\xff\xe1") << QByteArray("jpeg");
    QTest::newRow("GIF87a") << raw("GIF87a\1\0\1\0") << QByteArray("gif");
    QTest::newRow("GIF89a") << raw("GIF89a") << QByteArray("gif");
    QTest::newRow("WebP") << raw("RIFF\x1a\0\0\0WEBPVP8L") << QByteArray("webp");
    // "BM" alone is weak evidence, so the size of the header that follows, at offset 14, has to be
    // a known one: 12 here, 40 and 124 in the next two rows. The near misses try 41.
    QTest::newRow("BMP, OS/2 core header")
        << raw("BM\x1a\0\0\0\0\0\0\0\x1a\0\0\0\x0c\0\0\0") << QByteArray("bmp");
    QTest::newRow("BMP, Windows 3 header")
        << raw("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0") << QByteArray("bmp");
    QTest::newRow("BMP, version 5 header")
        << raw("BM\x8a\0\0\0\0\0\0\0\x8a\0\0\0\x7c\0\0\0") << QByteArray("bmp");
    QTest::newRow("icon") << raw("\0\0\1\0\1\0\x10\x10") << QByteArray("x-icon");
    // The box length 0x1C is 28: length, "ftyp", major brand and version take 16 bytes and three
    // compatible brands 12. The literal is split after \x1c because the f of "ftyp" would
    // otherwise be read as another hex digit.
    QTest::newRow("AVIF") << raw("\0\0\0\x1c"
                                 "ftypavif\0\0\0\0avifmif1miaf")
                          << QByteArray("avif");
    QTest::newRow("AVIF sequence") << raw("\0\0\0\x18"
                                          "ftypavis\0\0\0\0avismsf1")
                                   << QByteArray("avif");
    // The major brand is the general mif1. The type is found only by going through the compatible
    // brands up to the box's end.
    QTest::newRow("AVIF as a compatible brand only") << raw("\0\0\0\x18"
                                                            "ftypmif1\0\0\0\0mif1avif")
                                                     << QByteArray("avif");
    QTest::newRow("TIFF, little-endian") << raw("II*\0\x08\0\0\0") << QByteArray("tiff");
    QTest::newRow("TIFF, big-endian") << raw("MM\0*\0\0\0\x08") << QByteArray("tiff");
    QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                         << QByteArray("svg+xml");
    QTest::newRow("SVG closed at once") << QByteArray("<svg/>") << QByteArray("svg+xml");
    QTest::newRow("SVG without attributes") << QByteArray("<svg></svg>") << QByteArray("svg+xml");
    QTest::newRow("SVG, line break after the name")
        << QByteArray("<svg\nwidth='1'/>") << QByteArray("svg+xml");
    QTest::newRow("SVG after a BOM, declaration, comment and DOCTYPE")
        << QByteArray("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<!-- Created by hand -->\r\n"
                      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\r\n"
                      "<svg version=\"1.1\">")
        << QByteArray("svg+xml");
    // Neither the '>' in the quoted entity nor the one in the comment ends the DOCTYPE. The
    // apostrophe in "don't" must not open a string either, or the closing bracket would be
    // swallowed.
    QTest::newRow("SVG after a DOCTYPE whose subset holds >")
        << QByteArray("<!DOCTYPE svg [\n  <!ENTITY a \"<b>\">\n  <!-- don't > -->\n]>\n<svg>")
        << QByteArray("svg+xml");
    QTest::newRow("SVG after a stylesheet instruction")
        << QByteArray("<?xml-stylesheet href=\"a.css\"?>\n\t<svg>") << QByteArray("svg+xml");
    // The '>' inside the quoted attribute must not be taken for the tag's end, as the namespace
    // that decides the matter is declared after it.
    QTest::newRow("SVG, its root prefixed, the prefix bound to SVG's namespace")
        << QByteArray("<s:svg a='>' xmlns:s=\"http://www.w3.org/2000/svg\"/>")
        << QByteArray("svg+xml");
}

void TestPictureType::known()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, subtype);
    QCOMPARE(pictureSubtypeOf(bytes), subtype);
}

void TestPictureType::nearMisses_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("PNG cut short") << raw("\x89PNG\r\n\x1a");
    QTest::newRow("PNG, line ending converted") << raw("\x89PNG\n\x1a\n\0\0\0\rIHDR");
    // 0x89 without its top bit is 0x09, as a 7-bit transfer would leave it.
    QTest::newRow("PNG, high bit stripped") << raw("\x09PNG\r\n\x1a\n\0\0\0\rIHDR");
    QTest::newRow("JPEG cut short") << raw("\xff\xd8");
    QTest::newRow("JPEG, third byte wrong") << raw("\xff\xd8\0\xe0");
    QTest::newRow("GIF of no known version") << raw("GIF88a\1\0\1\0");
    QTest::newRow("GIF cut short") << raw("GIF89");
    QTest::newRow("RIFF holding a WAVE") << raw("RIFF\x24\0\0\0WAVEfmt ");
    QTest::newRow("WebP cut short") << raw("RIFF\x1a\0\0\0WEB");
    QTest::newRow("BMP, no such header size") << raw("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x29\0\0\0");
    QTest::newRow("BMP cut short") << raw("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0");
    QTest::newRow("icon of no images") << raw("\0\0\1\0\0\0\x10\x10");
    QTest::newRow("cursor") << raw("\0\0\2\0\1\0\x10\x10");
    QTest::newRow("icon cut short") << raw("\0\0\1\0\1");
    QTest::newRow("MP4") << raw("\0\0\0\x18"
                                "ftypmp42\0\0\0\0isommp42");
    // HEIC shares the brand mif1 with AVIF files, so that brand alone must not count.
    QTest::newRow("HEIC") << raw("\0\0\0\x18"
                                 "ftypheic\0\0\0\0mif1heic");
    // The box is 0x10, or 16, bytes long and ends just before "avif", which therefore belongs to
    // whatever comes next and not to the list of brands.
    QTest::newRow("avif brand past the ftyp box") << raw("\0\0\0\x10"
                                                         "ftypmif1\0\0\0\0avif");
    QTest::newRow("ftyp box too small for its brand") << raw("\0\0\0\x08"
                                                             "ftypavif\0\0\0\0");
    QTest::newRow("AVIF cut short") << raw("\0\0\0\x1c"
                                           "ftypavif");
    QTest::newRow("TIFF cut short") << raw("II*");
    QTest::newRow("TIFF, byte orders mixed") << raw("II\0*\x08\0\0\0");
    QTest::newRow("TIFF, byte orders mixed the other way") << raw("MM*\0\0\0\0\x08");
    QTest::newRow("<svgx>") << QByteArray("<svgx xmlns='http://www.w3.org/2000/svg'/>");
    // The bytes end right after "<svg", so the name might still go on, as in <svgx>. A space, '/'
    // or '>' has to follow.
    QTest::newRow("<svg cut short") << QByteArray("<?xml version=\"1.0\"?><svg");
    QTest::newRow("<SVG>") << QByteArray("<SVG></SVG>");
    QTest::newRow("a prefixed svg root of another namespace")
        << QByteArray("<s:svg xmlns:s=\"urn:not-svg\"/>");
    QTest::newRow("a prefixed svg root of no namespace") << QByteArray("<s:svg/>");
    QTest::newRow("HTML page holding an SVG")
        << QByteArray("<!DOCTYPE html>\n<html><body><svg></svg></body></html>");
    QTest::newRow("text before the root") << QByteArray("an icon: <svg/>");
    QTest::newRow("comment never closed") << QByteArray("<!-- <svg/>");
    // The '>' of <svg/> lies inside the open '[' subset and so does not close the DOCTYPE; no root
    // is ever reached.
    QTest::newRow("DOCTYPE never closed") << QByteArray("<!DOCTYPE svg [ <svg/>");
    QTest::newRow("root past the bytes the type is told by")
        << QByteArray("<!--" + QByteArray(pictureSignatureLength, ' ') + "--><svg/>");
}

void TestPictureType::nearMisses()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(pictureSubtypeOf(bytes), QByteArray());
}

// Three subtypes map to their usual extension, whatever their case. Another type becomes the
// extension itself if it has 1 to 16 characters, each an ASCII letter, digit, '+', '-' or '_'.
// Otherwise the name stays without one, since a slash, a dot or a control could change what file
// the name stands for.
void TestPictureType::savedName_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("jpeg takes .jpg") << QByteArray("jpeg") << QByteArray("picture.jpg");
    QTest::newRow("JPEG in capitals too") << QByteArray("JPEG") << QByteArray("picture.jpg");
    QTest::newRow("svg+xml takes .svg") << QByteArray("svg+xml") << QByteArray("picture.svg");
    QTest::newRow("x-icon takes .ico") << QByteArray("x-icon") << QByteArray("picture.ico");
    QTest::newRow("png stands as it is") << QByteArray("png") << QByteArray("picture.png");
    // Only the subtype jpeg is mapped; JPG is an extension already and keeps its capitals.
    QTest::newRow("a file's JPG stands as it is") << QByteArray("JPG") << QByteArray("picture.JPG");
    QTest::newRow("no type, no extension") << QByteArray() << QByteArray("picture");
    QTest::newRow("letters, digits, + - and _ stand")
        << QByteArray("x_3d+z-1") << QByteArray("picture.x_3d+z-1");
    // A pasted type, its escapes decoded, can hold any byte.
    QTest::newRow("a NUL: no extension") << QByteArray("\0", 1) << QByteArray("picture");
    QTest::newRow("a slash: no extension") << QByteArray("a/b") << QByteArray("picture");
    QTest::newRow("a right-to-left override: no extension")
        << QByteArray("\xe2\x80\xaegnp.sh") << QByteArray("picture");
    QTest::newRow("a dot: no extension") << QByteArray("png.sh") << QByteArray("picture");
    QTest::newRow("non-ASCII letters: no extension")
        << QByteArray("p\xc3\xa9") << QByteArray("picture");
    QTest::newRow("300 letters: no extension") << QByteArray(300, 'a') << QByteArray("picture");
    QTest::newRow("16 letters stand")
        << QByteArray(16, 'a') << QByteArray("picture.") + QByteArray(16, 'a');
    QTest::newRow("17 letters: no extension") << QByteArray(17, 'a') << QByteArray("picture");
}

void TestPictureType::savedName()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, name);
    QCOMPARE(savedPictureName(type), name);
}

void TestPictureType::sizes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("width"); // 0: no size
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("orientation"); // 0: not read

    QTest::newRow("PNG") << raw("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\1\x2c\0\0\0\x10") << 300.0
                         << 16.0 << 0;
    QTest::newRow("PNG cut short in its header")
        << raw("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0") << 0.0 << 0.0 << 0;
    QTest::newRow("GIF") << raw("GIF89a\x40\x01\xf0\0") << 320.0 << 240.0 << 0;
    // The segment length 6 covers its own two bytes and "Exif", so the walk lands on FF C0. There
    // the height comes first: 0x0258 is 600, then 0x0320 is 800. The segment holds no orientation,
    // and for a JPEG that is reported as 1, not as missing.
    QTest::newRow("JPEG, its frame after an Exif segment")
        << raw("\xff\xd8\xff\xe1\0\x06"
               "Exif\xff\xc0\0\x11\x08\x02\x58\x03\x20\x03")
        << 800.0 << 600.0 << 1;
    QTest::newRow("JPEG, progressive, after fill bytes")
        << raw("\xff\xd8\xff\xff\xc2\0\x11\x08\0\x10\0\x20\x03") << 32.0 << 16.0 << 1;
    // Compressed data follows the scan marker, so the search for a frame ends there.
    QTest::newRow("JPEG whose scan comes before any frame")
        << raw("\xff\xd8\xff\xda\0\x08\x08\0\x10\0\x20") << 0.0 << 0.0 << 1;
    QTest::newRow("JPEG whose frame lies past the bytes") << raw("\xff\xd8\xff\xe1\x40\0"
                                                                 "Exif")
                                                          << 0.0 << 0.0 << 1;
    QTest::newRow("WebP, lossy") << raw("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9d\x01\x2a"
                                        "\x90\x01\x2c\x01")
                                 << 400.0 << 300.0 << 0;
    // 15 wide, 7 high: (15 - 1) | (7 - 1) << 14.
    QTest::newRow("WebP, lossless")
        << raw("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\x0e\x80\x01\0\0\0\0\0") << 15.0 << 7.0 << 0;
    // Width and height are 24-bit little-endian values stored less one: FF 03 00 is 1023, so 1024
    // wide, and FF 01 00 is 511, so 512 high.
    QTest::newRow("WebP, extended") << raw("RIFF\0\0\0\0WEBPVP8X\0\0\0\0\0\0\0\0\xff\x03\0"
                                           "\xff\x01\0")
                                    << 1024.0 << 512.0 << 0;
    QTest::newRow("BMP, OS/2 core header")
        << raw("BM\0\0\0\0\0\0\0\0\0\0\0\0\x0c\0\0\0\x20\0\x10\0") << 32.0 << 16.0 << 0;
    // A negative height means that the rows run from the top down. FFFFFFF0 is -16, and the size
    // given is 16.
    QTest::newRow("BMP stored top down") << raw("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0"
                                                "\x20\0\0\0\xf0\xff\xff\xff")
                                         << 32.0 << 16.0 << 0;
    // Two entries of 16 bytes: the first says 16 × 16, the second 0 × 0. Taken literally, the
    // zeros would make the second the smaller one.
    QTest::newRow("icon: its largest picture, 0 standing for 256")
        << raw("\0\0\1\0\2\0\x10\x10\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0") << 256.0
        << 256.0 << 0;
    // The boxes nest, each length counting its own 8-byte header: meta 48 (with 4 bytes of version
    // and flags), iprp 36, ipco 28, ispe 20. In ispe, 0x0780 is 1920 and 0x0438 is 1080.
    QTest::newRow("AVIF: the spatial extents in its properties")
        << raw("\0\0\0\x10"
               "ftypavif\0\0\0\0"
               "\0\0\0\x30meta\0\0\0\0"
               "\0\0\0\x24iprp"
               "\0\0\0\x1cipco"
               "\0\0\0\x14ispe\0\0\0\0\0\0\x07\x80\0\0\x04\x38")
        << 1920.0 << 1080.0 << 0;
    QTest::newRow("AVIF whose boxes say nothing of a size")
        << raw("\0\0\0\x10"
               "ftypavif\0\0\0\0\0\0\0\x0cmeta\0\0\0\0")
        << 0.0 << 0.0 << 0;
    QTest::newRow("TIFF, little-endian, SHORT values") << raw("II*\0\x08\0\0\0\x02\0"
                                                              "\0\x01\x03\0\x01\0\0\0\x40\0\0\0"
                                                              "\x01\x01\x03\0\x01\0\0\0\x30\0\0\0")
                                                       << 64.0 << 48.0 << 0;
    // Type 4 is a 32-bit value, so 00 01 00 00 is 65536, which a reader of 16-bit values would get
    // wrong. The row above uses type 3, whose 16-bit value fills only the first half of the field.
    QTest::newRow("TIFF, big-endian, LONG values") << raw("MM\0*\0\0\0\x08\0\x02"
                                                          "\x01\0\0\x04\0\0\0\x01\0\x01\0\0"
                                                          "\x01\x01\0\x04\0\0\0\x01\0\0\x80\0")
                                                   << 65536.0 << 32768.0 << 0;
    QTest::newRow("JPEG turned a quarter by EXIF orientation 6: width and height swap")
        << jpegHeaders(exifSegment(6), 123, 45) << 45.0 << 123.0 << 6;
    QTest::newRow("JPEG mirrored by orientation 2: as stored")
        << jpegHeaders(exifSegment(2), 123, 45) << 123.0 << 45.0 << 2;
    // Orientation 8 turns the picture and 1 would leave it as stored, so the swapped sides show
    // which segment was used.
    QTest::newRow("JPEG: only the first EXIF segment counts")
        << jpegHeaders(exifSegment(8) + exifSegment(1), 123, 45) << 45.0 << 123.0 << 8;
    // The segment is put in just before the scan marker, so the walk can't stop once it has the
    // frame: orientation 7 still has to be found and still swaps the sides.
    QTest::newRow("JPEG whose EXIF comes after its frame, before its scan") << [] {
        QByteArray picture = jpegHeaders({}, 123, 45);
        picture.insert(picture.indexOf("\xff\xda"), exifSegment(7));
        return picture;
    }() << 45.0 << 123.0 << 7;
    QTest::newRow("JPEG, its frame past 1 MiB of metadata, all in the bytes")
        << jpegHeaders(jpegMetadata(qsizetype(1) << 20), 4000, 3000) << 4000.0 << 3000.0 << 1;
    QTest::newRow("no known picture") << QByteArray("hello") << 0.0 << 0.0 << 0;
}

void TestPictureType::sizes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, orientation);
    const PictureHeader header = pictureHeaderOf(bytes);
    const std::optional<PictureSize> &size = header.size;
    // EXIF orientations run from 1 to 8, so 0 is free to stand for one that was not read.
    QCOMPARE(header.orientation.value_or(0), orientation);
    QCOMPARE(size.has_value(), width > 0);
    if (size) {
        QCOMPARE(size->width, width);
        QCOMPARE(size->height, height);
    }
}

// A JPEG's frame header past its first bytes is found by reading on from
// them, each segment's header read and its body skipped; without a reader,
// as in a stream, it is looked for in the first bytes alone.
void TestPictureType::headerReadOnPastFirstBytes()
{
    const QByteArray picture =
        jpegHeaders(exifSegment(6) + jpegMetadata(qsizetype(3) << 20), 4000, 3000);
    const QByteArrayView first = QByteArrayView(picture).first(pictureHeaderLength);
    qint64 read = 0;
    // Plays the part of a file: copies what is there at the offset, less than asked for near the
    // end, and adds it to `read`, so that the amount can be checked below.
    const PictureReadAt readAt = [&](qint64 offset, char *buffer, qsizetype size) {
        const qsizetype got = qsizetype(std::min<qint64>(size, picture.size() - offset));
        std::memcpy(buffer, picture.constData() + offset, std::size_t(got));
        read += got;
        return got;
    };
    const PictureHeader header = pictureHeaderOf(first, readAt);
    QVERIFY(header.size);
    // Stored as 4000 × 3000 and turned by orientation 6. The orientation comes from the first
    // bytes and the frame from those read on demand, and the two must be put together.
    QCOMPARE(header.size->width, 3000.0);
    QCOMPARE(header.size->height, 4000.0);
    QCOMPARE(header.orientation, 6);
    // Four bytes a segment and the frame's five: nowhere near the 2 MiB
    // past the first bytes.
    QVERIFY2(read < 1024, qPrintable(QString::number(read)));

    // Without a reader the size is missing, but the orientation is still there, as its segment
    // lies near the start.
    QCOMPARE(pictureHeaderOf(first).size.has_value(), false);
    QCOMPARE(pictureHeaderOf(first).orientation, 6);
}

// A type is found by an extension, its subtype or another subtype in use for it, in capitals or
// not. A name that fits none gives a null pointer, which named() shows as an empty subtype.
void TestPictureType::named_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("subtype");
    QTest::newRow("an extension") << QByteArray("png") << QByteArray("png");
    QTest::newRow("another of the type's extensions, in capitals")
        << QByteArray("JPG") << QByteArray("jpeg");
    QTest::newRow("a subtype") << QByteArray("svg+xml") << QByteArray("svg+xml");
    QTest::newRow("the extension of the same") << QByteArray("Svg") << QByteArray("svg+xml");
    QTest::newRow("a subtype others give it")
        << QByteArray("vnd.microsoft.icon") << QByteArray("x-icon");
    QTest::newRow("tif") << QByteArray("tif") << QByteArray("tiff");
    QTest::newRow("no type of ours") << QByteArray("txt") << QByteArray();
    QTest::newRow("nothing") << QByteArray() << QByteArray();
}

void TestPictureType::named()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, subtype);
    const PictureType *type = pictureTypeNamed(name);
    QCOMPARE(type ? QByteArray(type->subtype) : QByteArray(), subtype);
    // Every type of the table, in its order.
    QStringList names;
    // The list shown to users is rebuilt from the table, so a type added there must turn up in
    // knownPictureTypeNames() in the same place.
    for (const PictureType *known = pictureTypesBegin(); known != pictureTypesEnd(); ++known)
        names << QLatin1String(known->name);
    QCOMPARE(knownPictureTypeNames(), alternatives(names));
}

QTEST_APPLESS_MAIN(TestPictureType)
#include "tst_picturetype.moc"
