/*
 * Checks an index that translates between byte positions in a UTF-8 text and offsets in UTF-16
 * code units, where a four-byte character counts as a pair of two units. Small builders make texts
 * whose characters fall in chosen places around block ends, and the data functions turn them into
 * rows with hand-computed answers. Every test calls reset with the ASCII promise before its first
 * lookup, and passes the text again with each call. The row-driven tests start each row with a
 * fresh index, while the last two tests keep one index through several calls to check what it
 * remembers.
 */
#include "textbox/utf16index.h"

#include <QTest>

namespace {

// Lookups are found block by block, 16 KiB a block.

// 16383 ASCII bytes, then an emoji across the first block's end, then "b".
QByteArray pairAcrossABlock()
{
    // The literal is split because a hex escape takes in every hex digit after it, and b is one.
    // The emoji has its first byte at 16383, the last of the first block, and its other three in
    // the next. In all 16388 bytes make 16383 + 2 + 1 = 16386 units.
    return QByteArray(16383, 'a') + "\xf0\x9f\x98\x80"
                                    "b";
}

// 6000 CJK characters of three bytes: the one at byte 16383 crosses the
// first block's end.
QByteArray cjkAcrossABlock()
{
    return QByteArray("\xe4\xb8\xad").repeated(6000);
}

// Two-byte characters from the start: no offset is a byte offset.
QByteArray twoByteText()
{
    return QByteArray("\xc3\xa9").repeated(10000) + "xyz";
}

// Two and a half blocks of ASCII before the first other character.
QByteArray longAsciiThenOther()
{
    return QByteArray(40000, 'a') + "\xc3\xa9" + QByteArray(10, 'b');
}

} // namespace

// Qt Test runs each private slot as a test, and calls the slot of the same name ending in _data
// first to get its rows.
class TestUtf16Index : public QObject
{
    Q_OBJECT

private slots:
    void mapsBothWays_data();
    void mapsBothWays();
    void positionOfAnyOffset_data();
    void positionOfAnyOffset();
    void length_data();
    void length();
    void lookupsInAnyOrderAgree();
    void resetForgetsTheText();
};

void TestUtf16Index::mapsBothWays_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("offset");
    // The qsizetype parameters convert the plain int literals of the rows. A streamed value must
    // have exactly its column's type, or the row fails at run time.
    const auto row = [](const char *name, const QByteArray &text, bool ascii, qsizetype position,
                        qsizetype offset) {
        QTest::newRow(name) << text << ascii << position << offset;
    };
    // Twelve bytes giving seven units: characters of 1, 2, 3 and 4 bytes count 1, 1, 1 and 2, then
    // b and the stray 0xff count 1 each.
    const QByteArray mixed("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                           "b\xff");

    row("the start", mixed, false, 0, 0);
    row("after a two-byte character", mixed, false, 3, 2);
    row("after a three-byte character", mixed, false, 6, 3);
    row("after a pair", mixed, false, 10, 5);
    row("after a stray byte: the end", mixed, false, 12, 7);
    row("ASCII promised: offsets are positions", QByteArray(50000, 'x'), true, 40000, 40000);
    row("ASCII not promised, found block by block", QByteArray(50000, 'x'), false, 40000, 40000);
    row("just before a pair across a block's end", pairAcrossABlock(), false, 16383, 16383);
    // The pair adds four bytes but two units: 16383 + 4 = 16387 and 16383 + 2 = 16385.
    row("just after a pair across a block's end", pairAcrossABlock(), false, 16387, 16385);
    // 16383 / 3 = 5461 whole characters come before this one, which takes bytes 16383 to 16385.
    row("just before a character across a block's end", cjkAcrossABlock(), false, 16383, 5461);
    row("just after a character across a block's end", cjkAcrossABlock(), false, 16386, 5462);
    row("the end, blocks past the start", cjkAcrossABlock(), false, 18000, 6000);
    row("at a block's start", twoByteText(), false, 16384, 8192);
    row("in the third block", twoByteText(), false, 20001, 10001);
    row("inside the ASCII before the first other character", longAsciiThenOther(), false, 39999,
        39999);
    // The two-byte character at 40000 is one unit, so from here on offsets trail positions by one.
    row("after the first other character", longAsciiThenOther(), false, 40002, 40001);
    row("an empty text", QByteArray(), false, 0, 0);
}

// Each way on an index of its own, so that neither finds blocks for the other.
void TestUtf16Index::mapsBothWays()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ascii);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, offset);

    Utf16Index toOffset;
    toOffset.reset(ascii);
    QCOMPARE(toOffset.offsetOf(text, position), offset);
    Utf16Index toPosition;
    toPosition.reset(ascii);
    QCOMPARE(toPosition.positionOf(text, offset), position);
}

void TestUtf16Index::positionOfAnyOffset_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("position");
    const QByteArray pair("a\xf0\x9f\x98\x80"
                          "b");
    // In UTF-16 the a is unit 0 and the emoji units 1 and 2, so offset 2 falls inside the pair and
    // goes back to byte 1.
    QTest::newRow("the second half of a pair gives the pair")
        << pair << qsizetype(2) << qsizetype(1);
    QTest::newRow("the second half of a pair across a block's end")
        << pairAcrossABlock() << qsizetype(16384) << qsizetype(16383);
    QTest::newRow("past the end gives the end") << pair << qsizetype(10) << qsizetype(6);
    QTest::newRow("a negative offset gives the start") << pair << qsizetype(-1) << qsizetype(0);
    QTest::newRow("past the end of an ASCII text")
        << QByteArray("abc") << qsizetype(7) << qsizetype(3);
}

void TestUtf16Index::positionOfAnyOffset()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, position);
    Utf16Index index;
    index.reset(false);

    QCOMPARE(index.positionOf(text, offset), position);
}

void TestUtf16Index::length_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("one to four bytes a character, and a stray byte")
        << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                      "b\xff")
        << false << qsizetype(7);
    QTest::newRow("a pair across a block's end") << pairAcrossABlock() << false << qsizetype(16386);
    QTest::newRow("characters across a block's end")
        << cjkAcrossABlock() << false << qsizetype(6000);
    QTest::newRow("two-byte characters") << twoByteText() << false << qsizetype(10003);
    QTest::newRow("ASCII, promised") << QByteArray(70000, 'x') << true << qsizetype(70000);
    // The promise is taken on trust: nothing is read.
    QTest::newRow("a broken promise counts bytes")
        << QByteArray("\xc3\xa9") << true << qsizetype(2);
    QTest::newRow("an empty text") << QByteArray() << false << qsizetype(0);
}

void TestUtf16Index::length()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ascii);
    QFETCH(qsizetype, length);
    Utf16Index index;
    index.reset(ascii);

    // Offsets run up to the length, so the byte size must map to the same number.
    QCOMPARE(index.length(text), length);
    // And the end's offset, from the blocks found.
    QCOMPARE(index.offsetOf(text, text.size()), length);
}

// Once the far end is found, lookups near the start look among the blocks.
void TestUtf16Index::lookupsInAnyOrderAgree()
{
    const QByteArray text = cjkAcrossABlock();
    Utf16Index index;
    index.reset(false);

    // Byte 18000 lies beyond the first block's end at 16384, so this lookup has to pass it before
    // the nearer ones are asked for.
    QCOMPARE(index.offsetOf(text, 18000), qsizetype(6000));
    QCOMPARE(index.offsetOf(text, 3), qsizetype(1));
    QCOMPARE(index.positionOf(text, 5462), qsizetype(16386));
    QCOMPARE(index.positionOf(text, 1), qsizetype(3));
    // The character crossing the block's end is looked up by position here and by offset below,
    // and the two answers must be inverses.
    QCOMPARE(index.offsetOf(text, 16383), qsizetype(5461));
    QCOMPARE(index.length(text), qsizetype(6000));
    QCOMPARE(index.positionOf(text, 5461), qsizetype(16383));
    // A position past the end is the end.
    QCOMPARE(index.offsetOf(text, 20000), qsizetype(6000));
}

void TestUtf16Index::resetForgetsTheText()
{
    // The texts differ on purpose: at byte 16384 this one is at offset 8192 and the second at
    // 16384, so a block kept from the first would give wrong answers.
    const QByteArray first = twoByteText();
    Utf16Index index;
    index.reset(false);
    QCOMPARE(index.length(first), qsizetype(10003));

    const QByteArray second = QByteArray(30000, 'x');
    index.reset(false);
    QCOMPARE(index.offsetOf(second, 20000), qsizetype(20000));
    QCOMPARE(index.positionOf(second, 20000), qsizetype(20000));
    QCOMPARE(index.length(second), qsizetype(30000));
}

// Supplies a main that creates no application object. The moc include after it is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestUtf16Index)
#include "tst_utf16index.moc"
