/*
 * Checks the UTF-8 functions of encoding/utf8.h against fixed byte strings. Data functions supply
 * rows for decoding one character, decoding a range, counting UTF-16 units over a range and
 * finding the byte where a number of units ends; the function of the same name without _data then
 * runs once a row. Offsets in the rows are bytes from the start of the text and become pointers
 * just before the call. All four groups share one rule for malformed input: a byte that starts no
 * valid character counts as one U+FFFD, one byte long.
 */
#include "encoding/utf8.h"

#include <QTest>

#include <cstdint>

// The code point as a plain number, for QCOMPARE.
using CodePoint = std::uint32_t;

class TestUtf8 : public QObject
{
    Q_OBJECT

private slots:
    void decodesOneCharacter_data();
    void decodesOneCharacter();
    void decodingStopsAtTheGivenEnd();
    void decodesARange_data();
    void decodesARange();
    void walksUnits_data();
    void walksUnits();
    void walksToAUnit_data();
    void walksToAUnit();
};

void TestUtf8::decodesOneCharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CodePoint>("codePoint");
    QTest::addColumn<int>("length");
    // The << of a test row takes the type of its operand, which must match the column's. Passing
    // through typed parameters turns plain literals into QByteArray and CodePoint first.
    const auto row = [](const char *name, const QByteArray &bytes, CodePoint codePoint,
                        int length) { QTest::newRow(name) << bytes << codePoint << length; };
    const CodePoint replacement = 0xFFFD;

    row("ASCII", "A", 0x41, 1);
    // Built by count, because a QByteArray made from the literal "\0" would end at the NUL and be
    // empty.
    row("a NUL byte is ASCII", QByteArray(1, '\0'), 0, 1);
    // The rows named lowest and highest sit on the edges of each length: C2 80 gives 2 * 64 + 0 =
    // 0x80, the first value that no longer fits one byte.
    row("the lowest two-byte character", "\xc2\x80", 0x80, 2);
    row("a two-byte character", "\xc3\xa9", 0xE9, 2);
    row("the highest two-byte character", "\xdf\xbf", 0x7FF, 2);
    row("the lowest three-byte character", "\xe0\xa0\x80", 0x800, 3);
    // E2 82 AC carries the bits 2, 2 and 0x2C: 0x2000 + 0x80 + 0x2C = 0x20AC.
    row("a three-byte character", "\xe2\x82\xac", 0x20AC, 3);
    row("the last character before the surrogates", "\xed\x9f\xbf", 0xD7FF, 3);
    row("the first character after the surrogates", "\xee\x80\x80", 0xE000, 3);
    row("the highest three-byte character", "\xef\xbf\xbf", 0xFFFF, 3);
    // The same code point as for a malformed byte, so only the length of 3 instead of 1 tells a
    // real U+FFFD from a replaced byte.
    row("an encoded replacement character", "\xef\xbf\xbd", 0xFFFD, 3);
    row("the lowest four-byte character", "\xf0\x90\x80\x80", 0x10000, 4);
    row("a four-byte character", "\xf0\x9f\x98\x80", 0x1F600, 4);
    row("the highest code point", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4);
    row("only the first character is read", "ab", 0x61, 1);

    // Each of these stands for itself, one byte long.
    row("overlong two-byte lead C0", "\xc0\x80", replacement, 1);
    // Its bits would give 0x7F, which one byte can already hold.
    row("overlong two-byte lead C1", "\xc1\xbf", replacement, 1);
    row("overlong three-byte form", "\xe0\x9f\xbf", replacement, 1);
    // Its bits would give 0xFFFF, which fits three bytes; F0 needs a second byte of at least 90.
    row("overlong four-byte form", "\xf0\x8f\xbf\xbf", replacement, 1);
    // ED A0 80 would be 0xD800 and ED BF BF 0xDFFF, the two ends of the surrogate range, which
    // UTF-8 does not encode.
    row("a high surrogate", "\xed\xa0\x80", replacement, 1);
    row("a low surrogate", "\xed\xbf\xbf", replacement, 1);
    // Would be 0x110000, one past the highest code point; after F4 the second byte may be at most
    // 8F.
    row("past U+10FFFF", "\xf4\x90\x80\x80", replacement, 1);
    row("lead F5", "\xf5\x80\x80\x80", replacement, 1);
    row("lead F8 of a five-byte form", "\xf8\x88\x80\x80\x80", replacement, 1);
    row("byte FF", "\xff", replacement, 1);
    row("a stray continuation byte 80", "\x80", replacement, 1);
    row("a stray continuation byte BF", "\xbf\xbf", replacement, 1);
    row("a two-byte lead cut off by the end", "\xc3", replacement, 1);
    // The valid bytes seen so far are not swallowed together: the length stays 1, so the next
    // decode starts at 82.
    row("a three-byte form cut after two bytes", "\xe2\x82", replacement, 1);
    row("a four-byte form cut after three bytes", "\xf0\x9f\x98", replacement, 1);
    row("ASCII where the second byte belongs", "\xc3z", replacement, 1);
    row("ASCII where the third byte belongs", "\xe2\x82z", replacement, 1);
    row("ASCII where the fourth byte belongs", "\xf0\x9f\x98z", replacement, 1);
    // A length of 1 matters here: the second E2 starts a whole euro sign, which a longer skip
    // would lose.
    row("a lead byte where a continuation belongs", "\xe2\xe2\x82\xac", replacement, 1);
}

void TestUtf8::decodesOneCharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CodePoint, codePoint);
    QFETCH(int, length);
    const char *const data = bytes.constData();

    const utf8::Character character = utf8::decodeAt(data, data + bytes.size());

    QCOMPARE(CodePoint(character.codePoint), codePoint);
    QCOMPARE(character.length, length);
}

// A line is decoded up to its break, within a longer text.
void TestUtf8::decodingStopsAtTheGivenEnd()
{
    const QByteArray bytes("\xe2\x82\xac\xe2\x82\xac");
    const char *const data = bytes.constData();

    // The byte that would complete the character lies just past the given end, so a decoder that
    // read on would return 0x20AC here.
    const utf8::Character cut = utf8::decodeAt(data, data + 2);
    QCOMPARE(CodePoint(cut.codePoint), CodePoint(0xFFFD));
    QCOMPARE(cut.length, 1);
    const utf8::Character whole = utf8::decodeAt(data, data + 3);
    QCOMPARE(CodePoint(whole.codePoint), CodePoint(0x20AC));
    QCOMPARE(whole.length, 3);
}

void TestUtf8::decodesARange_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const QByteArray &bytes, qsizetype from, qsizetype to,
                        const QString &expected) {
        QTest::newRow(name) << bytes << from << to << expected;
    };
    // Starts by byte: a at 0, é at 1, € at 3, the emoji at 6 and b at 10, 11 bytes in all. The
    // last b is a literal of its own because it would otherwise be read as another hex digit of
    // \x80.
    const QByteArray mixed("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                           "b");

    // 29 bytes are three blocks of eight and five left over, so both a block path and its tail are
    // passed.
    row("ASCII only", "eight by eight, then the rest", 0, 29,
        QStringLiteral("eight by eight, then the rest"));
    row("one to four bytes a character", mixed, 0, 11, QStringLiteral("aé€😀b"));
    row("from a character in the middle", mixed, 3, 11, QStringLiteral("€😀b"));
    // The range ends at 7, one byte into the emoji at 6 to 9, yet all four of its bytes are
    // decoded.
    row("a character starting before the end of the range is taken whole", mixed, 0, 7,
        QStringLiteral("aé€😀"));
    row("non-ASCII after a run of eight ASCII bytes", "abcdefghij\xc3\xa9klmnopqrstu", 0, 23,
        QStringLiteral("abcdefghijéklmnopqrstu"));
    // E2 82 before z is an unfinished character and gives two replacements, not one.
    row("each stray byte is one replacement character",
        "a\xff"
        "b\xe2\x82z",
        0, 6, QStringLiteral("a\uFFFDb\uFFFD\uFFFDz"));
    row("an overlong form and a surrogate, byte by byte", "\xc0\xaf\xed\xa0\x80", 0, 5,
        QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"));
    row("an empty range", mixed, 3, 3, QString());
}

void TestUtf8::decodesARange()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(QString, expected);
    const char *const data = bytes.constData();

    // The second pointer ends the range and the third the text: a character that starts before the
    // second may be read up to the third.
    QCOMPARE(utf8::decode(data + from, data + to, data + bytes.size()), expected);
}

void TestUtf8::walksUnits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<qsizetype>("stop");
    QTest::addColumn<qsizetype>("units");
    const auto row = [](const char *name, const QByteArray &bytes, qsizetype from, qsizetype to,
                        qsizetype stop, qsizetype units) {
        QTest::newRow(name) << bytes << from << to << stop << units;
    };

    row("ASCII is a unit a byte", "abcdefghijklmnopqrstuvwxyz", 0, 26, 26, 26);
    // Units are UTF-16 ones: é and € take one each and the emoji, above 0xFFFF, a surrogate pair,
    // so 1 + 1 + 2 = 4.
    row("two, three and four bytes: one, one and two units", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
        0, 9, 9, 4);
    row("a character starting before the end is walked whole",
        "a\xf0\x9f\x98\x80"
        "b",
        0, 2, 5, 3);
    row("stray bytes are a unit each", "\xff\x80\xe2\x82", 0, 4, 4, 4);
    row("non-ASCII after a run of eight ASCII bytes", "abcdefghij\xc3\xa9k", 0, 13, 13, 12);
    // Starts at the second three-byte character: one unit for it and three for xyz. The stop is
    // still counted from the start of the text.
    row("from the middle of the text", "\xe4\xb8\xad\xe6\x96\x87xyz", 3, 9, 9, 4);
    row("an empty range", "abc", 1, 1, 1, 0);
}

void TestUtf8::walksUnits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(qsizetype, stop);
    QFETCH(qsizetype, units);
    const char *const data = bytes.constData();

    const utf8::Walk walk = utf8::walkUnits(data + from, data + to, data + bytes.size());

    QCOMPARE(qsizetype(walk.stop - data), stop);
    QCOMPARE(qsizetype(walk.units), units);
}

void TestUtf8::walksToAUnit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("units");
    QTest::addColumn<qsizetype>("stop");
    QTest::addColumn<qsizetype>("passed");
    const auto row = [](const char *name, const QByteArray &bytes, qsizetype from, qsizetype units,
                        qsizetype stop, qsizetype passed) {
        QTest::newRow(name) << bytes << from << units << stop << passed;
    };
    const QByteArray pair("a\xf0\x9f\x98\x80"
                          "b");

    row("ASCII", "abcdefghijklmnop", 0, 10, 10, 10);
    row("an ASCII run stops at the units, not at eight bytes", "abcdefghijklmnopqrstuvwxyz", 0, 9,
        9, 9);
    // The a uses one unit and the pair needs two more, which makes 3, past the 2 asked for. The
    // walk stays at byte 1 and reports 1 unit.
    row("stops before a pair that would go past", pair, 0, 2, 1, 1);
    row("passes a pair that fits", pair, 0, 3, 5, 3);
    // Ten units are asked for but the text has three, so the units passed can be fewer than those
    // requested.
    row("stops at the end of the text", "ab\xc3\xa9", 0, 10, 4, 3);
    row("from the middle of the text", "\xe4\xb8\xad\xe6\x96\x87x", 3, 1, 6, 1);
    row("stray bytes are a unit each", "\xff\x80z", 0, 2, 2, 2);
    row("no units, no walk", "abc", 0, 0, 0, 0);
}

void TestUtf8::walksToAUnit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, units);
    QFETCH(qsizetype, stop);
    QFETCH(qsizetype, passed);
    const char *const data = bytes.constData();

    const utf8::Walk walk = utf8::walkToUnit(data + from, data + bytes.size(), units);

    QCOMPARE(qsizetype(walk.stop - data), stop);
    QCOMPARE(qsizetype(walk.units), passed);
}

// No application object is made: nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
