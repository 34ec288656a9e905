#include "forms/exif.h"

#include <QtEndian>
#include <QTest>

namespace {

// A TIFF structure as a camera writes it: IFD0 with the entries given,
// each {tag, type, value}, a RATIONAL's value being where its 8 bytes go.
struct Entry
{
    quint16 tag;
    quint16 type;
    quint32 value;
};

QByteArray tiff(bool bigEndian, const QList<Entry> &entries, const QByteArray &tail = {})
{
    QByteArray bytes = bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    const auto put16 = [&](quint16 v) {
        char b[2];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    const auto put32 = [&](quint32 v) {
        char b[4];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    put32(8);
    put16(quint16(entries.size()));
    for (const Entry &entry : entries) {
        put16(entry.tag);
        put16(entry.type);
        put32(1);
        if (entry.type == 3) {
            put16(quint16(entry.value));
            put16(0);
        } else {
            put32(entry.value);
        }
    }
    put32(0);
    bytes += tail;
    return bytes;
}

} // namespace

// What browsers take from EXIF, read from the structures cameras and
// programs write, and nothing read from outside them.
class TestExif : public QObject
{
    Q_OBJECT

private slots:
    void facts_data();
    void facts();
    void browserExifHoldsNothingElse();
};

void TestExif::facts_data()
{
    QTest::addColumn<QByteArray>("tiff");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QByteArray>("sizeKey");

    QTest::newRow("nothing") << QByteArray() << 1 << QByteArray();
    QTest::newRow("not TIFF") << QByteArray("JFIF\0\0\0\0\0\0", 10) << 1 << QByteArray();
    QTest::newRow("orientation 6, little-endian")
        << tiff(false, {{0x0112, 3, 6}}) << 6 << QByteArray();
    QTest::newRow("orientation 8, big-endian") << tiff(true, {{0x0112, 3, 8}}) << 8 << QByteArray();
    QTest::newRow("orientation 9 is none") << tiff(false, {{0x0112, 3, 9}}) << 1 << QByteArray();
    QTest::newRow("orientation as LONG") << tiff(true, {{0x0112, 4, 3}}) << 3 << QByteArray();
    // The rationals follow the IFD: 8 + 2 + 3 * 12 + 4 = 50.
    QByteArray rationals;
    for (const quint32 v : {144u, 1u, 144u, 1u}) {
        char b[4];
        qToLittleEndian(v, b);
        rationals.append(b, 4);
    }
    QTest::newRow("resolution") << tiff(false, {{0x011A, 5, 50}, {0x011B, 5, 58}, {0x0128, 3, 2}},
                                        rationals)
                                << 1 << QByteArray("x=144 y=144 unit=2");
    QTest::newRow("a rational outside the bytes")
        << tiff(false, {{0x011A, 5, 4000}, {0x0112, 3, 6}}) << 6 << QByteArray();
    QByteArray cut = tiff(false, {{0x0112, 3, 6}, {0x0128, 3, 2}});
    cut.chop(10);
    QTest::newRow("an IFD cut short keeps what it holds") << cut << 6 << QByteArray();
    QByteArray exifIfd;
    {
        // An EXIF IFD at 26 (after one entry and the next-IFD offset).
        QByteArray ifd = tiff(false, {{0x8769, 4, 26}});
        const auto put = [&ifd](quint16 a, quint16 b, quint32 c, quint32 d) {
            char x[12];
            qToLittleEndian(a, x);
            qToLittleEndian(b, x + 2);
            qToLittleEndian(c, x + 4);
            qToLittleEndian(d, x + 8);
            ifd.append(x, 12);
        };
        char count[2];
        qToLittleEndian(quint16(2), count);
        ifd.append(count, 2);
        put(0xA002, 4, 1, 4000);
        put(0xA003, 3, 1, 3000);
        exifIfd = ifd;
    }
    QTest::newRow("pixel dimensions in the EXIF IFD")
        << exifIfd << 1 << QByteArray("w=4000 h=3000");
    QTest::newRow("an EXIF IFD pointing outside")
        << tiff(false, {{0x8769, 4, 0xFFFFFFF0}, {0x0112, 3, 5}}) << 5 << QByteArray();
}

void TestExif::facts()
{
    QFETCH(QByteArray, tiff);
    QFETCH(int, orientation);
    QFETCH(QByteArray, sizeKey);
    // A copy of exactly its size, so that a read past it is caught by the
    // sanitizers.
    const QByteArray exact(tiff.constData(), tiff.size());
    const ExifFacts facts = readExif(exact);
    QCOMPARE(facts.orientation, orientation);
    QCOMPARE(facts.displayedSizeKey(), sizeKey);

    // Cut down to what browsers read, it states the same.
    const QByteArray kept = browserExif(exact);
    QCOMPARE(kept.isEmpty(), orientation == 1 && sizeKey.isEmpty());
    const ExifFacts keptFacts = readExif(QByteArray(kept.constData(), kept.size()));
    QCOMPARE(keptFacts.orientation, orientation);
    QCOMPARE(keptFacts.displayedSizeKey(), sizeKey);
}

// A camera's other tags and its thumbnail's IFD go; the orientation's
// entry stays as it was stated, in the camera's byte order.
void TestExif::browserExifHoldsNothingElse()
{
    for (const bool bigEndian : {false, true}) {
        QByteArray camera = tiff(bigEndian, {{0x010F, 2, 0x43414E00}, {0x0112, 3, 6}});
        // IFD1, the thumbnail's, where the next-IFD offset points.
        const qsizetype nextAt = camera.size() - 4;
        const QByteArray ifd1 = tiff(bigEndian, {{0x0201, 4, 1000}, {0x0202, 4, 5000}}).mid(8);
        char at[4];
        bigEndian ? qToBigEndian(quint32(camera.size()), at)
                  : qToLittleEndian(quint32(camera.size()), at);
        camera.replace(nextAt, 4, at, 4);
        camera += ifd1;

        const QByteArray kept = browserExif(camera);
        QCOMPARE(kept, tiff(bigEndian, {{0x0112, 3, 6}}));
    }
}

QTEST_APPLESS_MAIN(TestExif)
#include "tst_exif.moc"
