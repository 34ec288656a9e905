#include "base64.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// An independent decoder, written from RFC 4648 bit by bit; returns false on
// any character outside the alphabet or misplaced padding.
bool decodeStrict(const QByteArray &text, QByteArray &bytes)
{
    static const QByteArray alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return false;
    bytes.clear();
    for (qsizetype group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        unsigned bits = 0;
        int pads = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[group + i];
            if (c == '=') {
                if (!last || i < 2)
                    return false;
                ++pads;
                bits <<= 6;
                continue;
            }
            if (pads > 0)
                return false;
            const qsizetype value = alphabet.indexOf(c);
            if (value < 0)
                return false;
            bits = (bits << 6) | unsigned(value);
        }
        const char out[3] = {char(bits >> 16), char(bits >> 8), char(bits)};
        bytes.append(out, 3 - pads);
    }
    return true;
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

} // namespace

class TestBase64 : public QObject
{
    Q_OBJECT

private slots:
    void rfcVectors_data();
    void rfcVectors();
    void everyLengthRoundTrips();
    void everyByteValue();
    void largeInputs_data();
    void largeInputs();
};

void TestBase64::rfcVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty stream gives empty text") << QByteArray() << QByteArray();
    QTest::newRow("one byte, two pads") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("two bytes, one pad") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("three bytes, no pad") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("four bytes") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("five bytes") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
    QTest::newRow("six bytes") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
    QTest::newRow("plus and slash of the standard alphabet")
        << QByteArray("\xfb\xff\xbf", 3) << QByteArray("+/+/");
}

void TestBase64::rfcVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(base64::encode(input), expected);
}

void TestBase64::everyLengthRoundTrips()
{
    for (qsizetype n = 0; n <= 300; ++n) {
        const QByteArray input = randomBytes(n, quint32(n) + 1);
        const QByteArray text = base64::encode(input);
        QCOMPARE(text.size(), qsizetype((n + 2) / 3 * 4));
        QByteArray decoded;
        QVERIFY2(decodeStrict(text, decoded), qPrintable(QStringLiteral("length %1").arg(n)));
        QCOMPARE(decoded, input);
        QCOMPARE(text, input.toBase64());
    }
}

void TestBase64::everyByteValue()
{
    QByteArray input;
    for (int i = 0; i < 256; ++i)
        input.append(char(i));
    for (int i = 255; i >= 0; --i)
        input.append(char(i));
    QCOMPARE(base64::encode(input), input.toBase64());
}

void TestBase64::largeInputs_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("one MiB and one byte") << qsizetype((1 << 20) + 1);
    QTest::newRow("three MiB and two bytes") << qsizetype((3 << 20) + 2);
    QTest::newRow("odd size past a huge page") << qsizetype((2 << 20) + 12345);
}

void TestBase64::largeInputs()
{
    QFETCH(qsizetype, size);
    const QByteArray input = randomBytes(size, quint32(size));
    const QByteArray text = base64::encode(input);
    QByteArray decoded;
    QVERIFY(decodeStrict(text, decoded));
    QCOMPARE(decoded, input);
}

QTEST_APPLESS_MAIN(TestBase64)
#include "tst_base64.moc"
