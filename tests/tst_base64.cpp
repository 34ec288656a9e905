/*
 * Checks the Base64 encoder, both through base64::encode() and through the single paths that
 * availablePaths() lists, against a separately written decoder, Qt's toBase64() and the scalar
 * path. The path tests have rows that carry a path's name, which FETCH_PATH turns back into a
 * function. Random inputs take their seeds from fixed numbers, so a failing length gives the same
 * bytes on the next run. Lengths gather around block edges, and output is placed between sentinels
 * or against guard pages to catch writes outside it.
 */
#include "encoding/base64.h"
#include "tests/guardedpages.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <set>
#include <vector>

namespace {

// An independent decoder, written from RFC 4648 bit by bit; returns false on
// any character outside the alphabet or misplaced padding.
bool decodeStrict(const QByteArray &text, QByteArray &bytes)
{
    static const QByteArray alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Whole groups only, so text[group + i] below stays in range. An empty text passes and gives
    // no bytes.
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
                // A pad may stand only in the third or fourth place of the last group: "Z==="
                // fails here at i == 1.
                if (!last || i < 2)
                    return false;
                ++pads;
                // The pad still shifts in six zero bits, so that the group fills 24 bits and the
                // bytes sit at fixed places. For "Zg==" the values 25 and 32 give 0x660, two pads
                // make it 0x660000, and one byte, 0x66 or 'f', is kept.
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

// Every encoding path there is. Rows are made for those this build and
// processor run; the others are named in the output, since no test can run
// them.
const char *const pathNames[] = {"scalar", "avx2", "avx512vbmi"};

// Returns null when no available path has the name. initTestCase() reports that, while FETCH_PATH
// fails the test.
base64::EncodeFunction findPath(const QByteArray &name)
{
    for (const base64::Path &path : base64::availablePaths()) {
        if (name == path.name)
            return path.encode;
    }
    return nullptr;
}

// A macro because QFETCH and QVERIFY2 must declare and return in the test function itself; a
// helper function would return only to its caller, which would then call a null pointer.
#define FETCH_PATH(encode)                                                                         \
    QFETCH(QByteArray, path);                                                                      \
    const base64::EncodeFunction encode = findPath(path);                                          \
    QVERIFY2(encode, path.constData());

void addPathRows()
{
    QTest::addColumn<QByteArray>("path");
    for (const base64::Path &path : base64::availablePaths())
        QTest::newRow(path.name) << QByteArray(path.name);
}

QByteArray encodeWith(base64::EncodeFunction encode, const QByteArray &input)
{
    QByteArray text(qsizetype(base64::encodedLength(std::size_t(input.size()))), Qt::Uninitialized);
    encode(reinterpret_cast<const unsigned char *>(input.constData()), std::size_t(input.size()),
           text.data());
    return text;
}

// Lengths on both sides of every multiple of the vector blocks (24 and 48
// bytes, so 96 too), far enough out to include where each vector loop hands
// over: 4 bytes past a multiple of 24, 16 past one of 48.
std::vector<qsizetype> blockEdgeLengths(qsizetype limit)
{
    std::set<qsizetype> lengths;
    // Neighbouring ranges do not meet: 16 to 32, then 40 to 56. The largest length is 8 past the
    // last edge within the limit, 1008 + 8 = 1016 for a limit of 1024, so buffers of limit + 8
    // bytes are large enough.
    for (qsizetype edge = 24; edge <= limit; edge += 24) {
        for (qsizetype d = -8; d <= 8; ++d)
            lengths.insert(edge + d);
    }
    return {lengths.begin(), lengths.end()};
}

// Input and output at chosen distances from a 64-byte boundary, with
// sentinel bytes on both sides of the output.
class OffsetBuffers
{
public:
    static constexpr qsizetype slack = 64;
    // Not an ASCII character, so a Base64 character written outside the output can't be taken for
    // it.
    static constexpr char sentinel = '\xa5';

    // `n` must stay declared before `out`, whose size is computed from it. Aligning moves a
    // pointer by at most 63 bytes, so 2 * slack leaves room for a source offset up to 65, and the
    // output keeps at least 64 sentinels before `dst`.
    OffsetBuffers(const QByteArray &input, qsizetype srcOffset, qsizetype dstOffset)
        : n(std::size_t(input.size()))
        , in(input.size() + 2 * slack, 0)
        , out(qsizetype(base64::encodedLength(n)) + 4 * slack, sentinel)
    {
        src = reinterpret_cast<unsigned char *>(aligned(in.data()) + srcOffset);
        dst = aligned(out.data() + slack) + dstOffset;
        std::memcpy(src, input.constData(), n);
    }

    QByteArray text() const { return QByteArray(dst, qsizetype(base64::encodedLength(n))); }

    bool sentinelsIntact() const
    {
        for (const char *p = out.constData(); p < dst; ++p) {
            if (*p != sentinel)
                return false;
        }
        for (const char *p = dst + base64::encodedLength(n); p < out.constData() + out.size();
             ++p) {
            if (*p != sentinel)
                return false;
        }
        return true;
    }

    // `src` and `dst` point into this object's own `in` and `out`, so they are valid only while it
    // lives and neither array is resized.
    std::size_t n;
    unsigned char *src = nullptr;
    char *dst = nullptr;

private:
    // Moves p up to the next multiple of 64, by 0 to 63 bytes. A remainder of 10 adds 54; a
    // remainder of 0 gives 64, which the outer modulo turns into 0.
    static char *aligned(char *p)
    {
        return p + ((slack - reinterpret_cast<quintptr>(p) % slack) % slack);
    }

    QByteArray in;
    QByteArray out;
};

} // namespace

class TestBase64 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rfcVectors_data();
    void rfcVectors();
    void everyLengthRoundTrips();
    void everyByteValue();
    void largeInputs_data();
    void largeInputs();

    void bestPathIsTheLastAvailable();
    void pathMatchesScalarAtEveryShortLength_data() { addPathRows(); }
    void pathMatchesScalarAtEveryShortLength();
    void pathMatchesScalarAcrossBlockEdgesAtOddOffsets_data() { addPathRows(); }
    void pathMatchesScalarAcrossBlockEdgesAtOddOffsets();
    void pathStaysInsideGuardPages_data() { addPathRows(); }
    void pathStaysInsideGuardPages();
    void pathEncodesEveryByteValueInEveryPosition_data() { addPathRows(); }
    void pathEncodesEveryByteValueInEveryPosition();
    void pathMatchesScalarOnLargeInputs_data();
    void pathMatchesScalarOnLargeInputs();
};

void TestBase64::initTestCase()
{
    // A path that can't run here is only reported, not failed, so the suite passes on processors
    // without the vector instructions.
    for (const char *name : pathNames) {
        if (!findPath(name))
            qInfo("encoding path %s: not built for this architecture or not run by this "
                  "processor, so not tested",
                  name);
    }
}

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
    // The 24 bits split into 62, 63, 62, 63, the last two places of the alphabet.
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
        // The integer division rounds up to whole groups before the multiplication: n = 4 gives 6
        // / 3 * 4 = 8.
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
    // Up and then down again, so each value is encoded with two different orders of neighbours.
    // The 512 bytes leave two over after 170 groups, so the text ends in one pad.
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

void TestBase64::bestPathIsTheLastAvailable()
{
    // Fixes two rules of the list: scalar is first, and bestPath() is the function of the last
    // entry.
    const std::vector<base64::Path> paths = base64::availablePaths();
    QVERIFY(!paths.empty());
    QCOMPARE(QByteArray(paths.front().name), QByteArray("scalar"));
    QVERIFY(base64::bestPath() == paths.back().encode);
}

void TestBase64::pathMatchesScalarAtEveryShortLength()
{
    FETCH_PATH(encode);
    for (qsizetype n = 0; n <= 300; ++n) {
        const QByteArray input = randomBytes(n, quint32(n) + 7);
        const QByteArray text = encodeWith(encode, input);
        // On the scalar row this compares the path with itself, so there the strict decoding below
        // is the real check.
        QCOMPARE(text, encodeWith(base64::encodeScalar, input));
        QByteArray decoded;
        QVERIFY2(decodeStrict(text, decoded), qPrintable(QStringLiteral("length %1").arg(n)));
        QCOMPARE(decoded, input);
    }
}

void TestBase64::pathMatchesScalarAcrossBlockEdgesAtOddOffsets()
{
    FETCH_PATH(encode);
    const qsizetype offsets[][2] = {{0, 0}, {1, 3}, {3, 1}, {7, 6}, {13, 33}};
    const QByteArray pool = randomBytes(4 * 1024 + 8, 24);
    for (qsizetype n : blockEdgeLengths(4 * 1024)) {
        const QByteArray input = pool.left(n);
        const QByteArray expected = encodeWith(base64::encodeScalar, input);
        // The scalar text is checked against Qt first, so a mismatch further down lies with the
        // path under test.
        QCOMPARE(expected, input.toBase64());
        for (const auto &offset : offsets) {
            OffsetBuffers buffers(input, offset[0], offset[1]);
            encode(buffers.src, buffers.n, buffers.dst);
            const QString where =
                QStringLiteral("length %1, offsets %2 and %3").arg(n).arg(offset[0]).arg(offset[1]);
            QVERIFY2(buffers.text() == expected, qPrintable(where));
            QVERIFY2(buffers.sentinelsIntact(), qPrintable(where));
        }
    }
}

void TestBase64::pathStaysInsideGuardPages()
{
#if defined(Q_OS_LINUX)
    FETCH_PATH(encode);
    std::vector<qsizetype> lengths = blockEdgeLengths(1024);
    // Some of these repeat lengths already in the list, which costs only time. Zero is among them,
    // with `src` at the very end of its buffer.
    for (qsizetype n = 0; n <= 200; ++n)
        lengths.push_back(n);
    GuardedPages in(1024 + 8);
    GuardedPages out(base64::encodedLength(1024 + 8));
    QVERIFY(in.begin() && out.begin());
    const QByteArray pool = randomBytes(1024 + 8, 48);
    for (qsizetype n : lengths) {
        const QByteArray input = pool.left(n);
        const QByteArray expected = encodeWith(base64::encodeScalar, input);
        const auto length = qsizetype(expected.size());
        // Flush against the page after, then against the page before.
        char *src = in.end() - n;
        char *dst = out.end() - length;
        std::memcpy(src, input.constData(), std::size_t(n));
        encode(reinterpret_cast<const unsigned char *>(src), std::size_t(n), dst);
        QVERIFY2(QByteArray(dst, length) == expected,
                 qPrintable(QStringLiteral("length %1").arg(n)));
        // The same bytes at the front of the buffers catch a path that reads or writes before its
        // start.
        src = in.begin();
        dst = out.begin();
        std::memcpy(src, input.constData(), std::size_t(n));
        encode(reinterpret_cast<const unsigned char *>(src), std::size_t(n), dst);
        QVERIFY2(QByteArray(dst, length) == expected,
                 qPrintable(QStringLiteral("length %1").arg(n)));
    }
#else
    qInfo("guard pages are set up on Linux only; this test checks nothing here");
#endif
}

void TestBase64::pathEncodesEveryByteValueInEveryPosition()
{
    FETCH_PATH(encode);
    // Each shift puts every value in another of the three places of a block.
    for (int shift = 0; shift < 3; ++shift) {
        // The prefix moves value 0 from the first place of a block to the second and then the
        // third, and the rest move with it.
        QByteArray input(shift, 'x');
        for (int i = 0; i < 256; ++i)
            input.append(char(i));
        for (int i = 255; i >= 0; --i)
            input.append(char(i));
        QCOMPARE(encodeWith(encode, input), input.toBase64());
    }
}

void TestBase64::pathMatchesScalarOnLargeInputs_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qsizetype>("size");
    for (const base64::Path &path : base64::availablePaths()) {
        // The two sizes leave 2 and 1 bytes over when divided by three, so one text ends in one
        // pad and the other in two.
        QTest::addRow("%s, one MiB and one byte", path.name)
            << QByteArray(path.name) << qsizetype((1 << 20) + 1);
        QTest::addRow("%s, odd size past a huge page", path.name)
            << QByteArray(path.name) << qsizetype((2 << 20) + 12347);
    }
}

void TestBase64::pathMatchesScalarOnLargeInputs()
{
    FETCH_PATH(encode);
    QFETCH(qsizetype, size);
    const QByteArray input = randomBytes(size, quint32(size) + 11);
    const QByteArray text = encodeWith(encode, input);
    QCOMPARE(text, encodeWith(base64::encodeScalar, input));
    QCOMPARE(text, input.toBase64());
}

// No application object is created, as nothing here needs an event loop. The .moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestBase64)
#include "tst_base64.moc"
