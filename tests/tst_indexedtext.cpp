/*
 * Checks the answers IndexedText gives about UTF-8 bytes: where characters, words and lines begin
 * and end, and how byte positions map to UTF-16 offsets. Positions count bytes from 0, and an end
 * is the position just past the last byte. Most tests are tables, with each row building a fresh
 * text, so no search done for one row helps another. The line index is different within one
 * object: it grows as questions are asked, even through a const object, so the calls in the line
 * index tests depend on their order. Malformed bytes and positions outside the text are part of
 * the tested contract.
 */
#include "textbox/indexedtext.h"

#include <QList>
#include <QTest>

#include <limits>
#include <utility>

namespace {

// a, é, €, an emoji, b, a stray byte, a cut-off sequence, a lone
// continuation byte, z: characters start at 0, 1, 3, 6, 10, 11, 12, 13, 14.
const QByteArray mixed("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                       "b\xff\xe2\x82z");
// Words at 1-4 img, 5-9 src=, 10-14 data, 15-24 image/png, 25-31 base64 and
// 32-49, the payload; 51 bytes.
const QByteArray html("<img src=\"data:image/png;base64,iVBORw0KGgo+/AB==\">");
// Lines start at 0, 6, 9 and 10; 12 bytes.
const QByteArray fourLines("ab cd\nef\n\ngh");

using Range = std::pair<qsizetype, qsizetype>;

} // namespace

// Qt Test finds tests through the meta-object, so a test must be a private slot to be run. A slot
// whose name ends in _data is not a test itself: it runs first and fills the table, and the slot
// without the suffix then runs once for each row.
class TestIndexedText : public QObject
{
    Q_OBJECT

private slots:
    void charStart_data();
    void charStart();
    void charSteps_data();
    void charSteps();
    void wordAround_data();
    void wordAround();
    void wordSteps_data();
    void wordSteps();
    void lines_data();
    void lines();
    void linesAreFoundAsFarAsAsked();
    void lineEndWithinALimit();
    void longestLine_data();
    void longestLine();
    void utf16_data();
    void utf16();
    void emptyText();
};

void TestIndexedText::charStart_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("start");
    // The typed parameters turn plain literals into QByteArray and qsizetype. Qt Test checks that
    // each streamed value has exactly its column's type, so a bare int would not do for a
    // qsizetype column.
    const auto row = [](const char *name, const QByteArray &bytes, qsizetype position,
                        qsizetype start) { QTest::newRow(name) << bytes << position << start; };

    row("ASCII starts itself", mixed, 0, 0);
    row("a start starts itself", mixed, 3, 3);
    row("inside a two-byte character", mixed, 2, 1);
    row("in the last byte of a three-byte character", mixed, 5, 3);
    row("in the second byte of a four-byte character", mixed, 7, 6);
    row("in the last byte of a four-byte character", mixed, 9, 6);
    row("a stray byte starts itself", mixed, 11, 11);
    // The lead byte at 12 announces three bytes, but z follows after two. The sequence is
    // therefore no character, and bytes 12 and 13 count as one character each.
    row("a continuation byte after a cut-off lead starts itself", mixed, 13, 13);
    row("the end", mixed, 15, 15);
    // Positions outside the text are clamped: 99 gives the size, 15, and in the next row -3 gives
    // 0.
    row("past the end is the end", mixed, 99, 15);
    row("before the start is the start", mixed, -3, 0);
    // The lead at 0 covers two bytes, so the byte at 2 is not part of its character. Going back to
    // the nearest lead without checking its length would wrongly give 0.
    row("a continuation byte past its lead's reach", "\xc3\xa9\x80", 2, 2);
    row("a run of continuation bytes, each its own", "\x80\x80\x80\x80\x80", 4, 4);
}

void TestIndexedText::charStart()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, start);

    QCOMPARE(IndexedText(bytes, false).charStart(position), start);
}

void TestIndexedText::charSteps_data()
{
    QTest::addColumn<bool>("forwards");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<QList<qsizetype>>("steps");
    // The last position is listed twice to show that a step at the end stays there. The bytes at
    // 11, 12 and 13 take a step each, so malformed input can't stall or skip the walk.
    QTest::newRow("next steps over whole characters and stops at the end")
        << true << qsizetype(0) << QList<qsizetype>{1, 3, 6, 10, 11, 12, 13, 14, 15, 15};
    QTest::newRow("previous steps back over whole characters and stops at the start")
        << false << qsizetype(15) << QList<qsizetype>{14, 13, 12, 11, 10, 6, 3, 1, 0, 0};
}

void TestIndexedText::charSteps()
{
    QFETCH(bool, forwards);
    QFETCH(qsizetype, from);
    QFETCH(QList<qsizetype>, steps);
    const IndexedText text(mixed, false);

    QList<qsizetype> seen;
    qsizetype position = from;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // Each step starts from the previous result, as a moving cursor would, so one wrong step
        // also shows in what follows it.
        position = forwards ? text.nextChar(position) : text.previousChar(position);
        seen << position;
    }
    QCOMPARE(seen, steps);
}

void TestIndexedText::wordAround_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<bool>("word");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("end");
    // Start and end are expected even where word is false: a position just behind a word still
    // reports that word's bounds.
    const auto row = [](const char *name, const QByteArray &bytes, qsizetype position, bool word,
                        qsizetype start, qsizetype end) {
        QTest::newRow(name) << bytes << position << word << start << end;
    };

    row("a Base64 payload with + / and padding is one word", html, 40, true, 32, 49);
    row("its first byte", html, 32, true, 32, 49);
    row("its padding", html, 48, true, 32, 49);
    row("a URL-safe payload with _ and - is one word",
        "url(\"data:image/png;base64,R0lGOD_lh-A=\")", 35, true, 27, 39);
    row("a slash joins a media type", html, 20, true, 15, 24);
    // The comma at 31 is no word byte, yet the bounds are 25 and 31, those of base64 just before
    // it. A caller that wants only a word under the position has to ask isWordAt as well.
    row("a comma ends a word", html, 31, false, 25, 31);
    row("a quote is no word; the word before it ends there", html, 49, false, 32, 49);
    row("the first byte of the text", html, 1, true, 1, 4);
    row("a word ending the text", "ab cd", 4, true, 3, 5);
    row("the end of the text", "ab cd", 5, false, 3, 5);
    // The literal is split because c is a hex digit: written in one piece, \xa9cd would be read as
    // a single escape. Position 2 is the first byte of é, so the word before it, 0 to 2, is
    // reported.
    row("non-ASCII bytes are no word bytes",
        "ab\xc3\xa9"
        "cd",
        2, false, 0, 2);
    row("a word after non-ASCII bytes",
        "ab\xc3\xa9"
        "cd",
        5, true, 4, 6);
}

void TestIndexedText::wordAround()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, position);
    QFETCH(bool, word);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, end);
    const IndexedText text(bytes, false);

    QCOMPARE(text.isWordAt(position), word);
    QCOMPARE(text.wordStart(position), start);
    QCOMPARE(text.wordEnd(position), end);
}

void TestIndexedText::wordSteps_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("forwards");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<QList<qsizetype>>("steps");
    // From 32 there is no further word, so the step goes to the end of the text, 51, and stays
    // there.
    QTest::newRow("forwards, the payload in one step")
        << html << true << qsizetype(0) << QList<qsizetype>{1, 5, 10, 15, 25, 32, 51, 51};
    // Not quite the mirror of the row above: after the first word, at 1, comes a step to 0,
    // although byte 0 is no word byte.
    QTest::newRow("backwards, the payload in one step")
        << html << false << qsizetype(51) << QList<qsizetype>{32, 25, 15, 10, 5, 1, 0, 0};
    QTest::newRow("forwards from inside a word")
        << html << true << qsizetype(40) << QList<qsizetype>{51};
    // The first step back goes to the start of the word the position is in, 32, and only the
    // second reaches the word before it, at 25.
    QTest::newRow("backwards from inside a word")
        << html << false << qsizetype(40) << QList<qsizetype>{32, 25};
    // "ab é cd": é is bytes 3 and 4, cd starts at 6.
    QTest::newRow("forwards over non-ASCII between words")
        << QByteArray("ab \xc3\xa9 cd") << true << qsizetype(0) << QList<qsizetype>{6, 8};
    QTest::newRow("backwards over non-ASCII between words")
        << QByteArray("ab \xc3\xa9 cd") << false << qsizetype(6) << QList<qsizetype>{0};
}

void TestIndexedText::wordSteps()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, forwards);
    QFETCH(qsizetype, from);
    QFETCH(QList<qsizetype>, steps);
    // No ASCII promise is made, even for the rows that are plain ASCII.
    const IndexedText text(bytes, false);

    QList<qsizetype> seen;
    qsizetype position = from;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        position = forwards ? text.nextWordStart(position) : text.previousWordStart(position);
        seen << position;
    }
    QCOMPARE(seen, steps);
}

void TestIndexedText::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<bool>("endsLine");
    // The end leaves out the line break, and endsLine is true just where position equals that end.
    const auto row = [](const char *name, const QByteArray &bytes, qsizetype position,
                        qsizetype line, qsizetype start, qsizetype end, bool endsLine) {
        QTest::newRow(name) << bytes << position << line << start << end << endsLine;
    };

    row("the start", fourLines, 0, 0, 0, 5, false);
    row("a line's break belongs to it", fourLines, 5, 0, 0, 5, true);
    row("the start of the second line", fourLines, 6, 1, 6, 8, false);
    // The line holds nothing but its break at 9, so start and end are both 9, and its only
    // position also ends it.
    row("an empty line", fourLines, 9, 2, 9, 9, true);
    row("the last line, without a break", fourLines, 11, 3, 10, 12, false);
    row("the end of the text", fourLines, 12, 3, 10, 12, true);
    // Only the LF counts as a break. The CR at 2 is ordinary content, so the line ends at 3 and
    // position 2 does not end it.
    row("CRLF: the CR is inside the line", "ab\r\ncd", 2, 0, 0, 3, false);
    row("CRLF: the line ends at the LF", "ab\r\ncd", 3, 0, 0, 3, true);
    row("a break at the very end starts an empty line", "ab\n", 3, 1, 3, 3, true);
    row("a line of non-ASCII text", "\xe4\xb8\xad\n\xe6\x96\x87", 4, 1, 4, 7, false);
}

void TestIndexedText::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, end);
    QFETCH(bool, endsLine);
    const IndexedText text(bytes, false);

    // Asking for the line of the position first makes the index reach that line before its start
    // and end are asked for.
    QCOMPARE(text.lineOf(position), line);
    QCOMPARE(text.lineStart(line), start);
    QCOMPARE(text.lineEnd(line), end);
    QCOMPARE(text.endsLine(position), endsLine);
}

void TestIndexedText::linesAreFoundAsFarAsAsked()
{
    // A thousand lines "a\n", then the empty line after the last break.
    const IndexedText text(QByteArray("a\n").repeated(1000), false);
    // Nothing has been searched yet, but the first line is known without a search, so the count is
    // 1.
    QVERIFY(!text.isLineIndexComplete());
    QCOMPARE(text.lineCount(), qsizetype(1));

    QCOMPARE(text.lineOf(10), qsizetype(5));
    QCOMPARE(text.linesFoundUpTo(), qsizetype(10));
    QCOMPARE(text.lineCount(), qsizetype(6));
    QVERIFY(!text.isLineIndexComplete());

    QVERIFY(text.hasLine(99));
    QCOMPARE(text.lineCount(), qsizetype(100));
    QCOMPARE(text.lineStart(99), qsizetype(198));
    QVERIFY(!text.isLineIndexComplete());

    QVERIFY(text.hasLine(1000));
    QCOMPARE(text.lineStart(1000), qsizetype(2000));
    // A line that doesn't exist can be denied only once the whole text has been searched, so after
    // this the index is complete.
    QVERIFY(!text.hasLine(1001));
    QVERIFY(text.isLineIndexComplete());
    QCOMPARE(text.lineCount(), qsizetype(1001));
    QCOMPARE(text.linesFoundUpTo(), qsizetype(2000));

    // Or step by step, as from the event loop.
    const IndexedText stepped(QByteArray("a\n").repeated(1000), false);
    // The search stops at whichever comes first, the position or the number of known lines. Here
    // it is the lines: the 50th starts after 49 breaks, at 98.
    stepped.findLines(1000, 50);
    QCOMPARE(stepped.lineCount(), qsizetype(50));
    QCOMPARE(stepped.linesFoundUpTo(), qsizetype(98));
    // Now the position stops it: 1000 bytes hold 500 breaks, which gives 501 lines, fewer than the
    // 1000 allowed.
    stepped.findLines(1000, 1000);
    QCOMPARE(stepped.lineCount(), qsizetype(501));
    QCOMPARE(stepped.linesFoundUpTo(), qsizetype(1000));
}

// A slice of a long line needs only the bytes it can show.
void TestIndexedText::lineEndWithinALimit()
{
    const IndexedText text(QByteArray(10, 'A') + "\nB", false);

    // This must be the first question asked of the text, since the next check shows that no more
    // than four bytes were searched for it.
    QCOMPARE(text.lineEndWithin(0, 4), qsizetype(4));
    QCOMPARE(text.linesFoundUpTo(), qsizetype(4));
    QVERIFY(!text.isLineIndexComplete());
    // The limit lies past the break at 10, so the line's real end is returned. In the next call
    // the limit of 100 exceeds the text, and the end is its size, 12.
    QCOMPARE(text.lineEndWithin(0, 11), qsizetype(10));
    QCOMPARE(text.lineEndWithin(1, 100), qsizetype(12));
    QVERIFY(text.isLineIndexComplete());
    // Known ends past the limit give the limit.
    QCOMPARE(text.lineEndWithin(0, 4), qsizetype(4));
    QCOMPARE(text.lineEndWithin(1, 11), qsizetype(11));
}

void TestIndexedText::longestLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("searched");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("end");
    const auto row = [](const char *name, const QByteArray &bytes, qsizetype searched,
                        qsizetype line,
                        qsizetype end) { QTest::newRow(name) << bytes << searched << line << end; };

    row("the whole text searched", "a\nbbb\ncc", 8, 1, 5);
    row("the line being searched, as far as searched", "a\nbbbbbbbbbb\nc", 6, 1, 6);
    // The search stops at 5, inside the é at 4 and 5. The end moves back to 4 so that no character
    // is cut in two.
    row("a line searched into a character ends before it",
        "a\n\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5, 1, 4);
    row("an earlier line longer than what is searched of the last", "aaaaaa\nbbbbbbbb", 9, 0, 6);
    row("nothing searched yet", "abc", 0, 0, 0);
}

void TestIndexedText::longestLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, searched);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, end);
    const IndexedText text(bytes, false);
    // With no limit on the number of lines, the position alone decides how far the search goes.
    text.findLines(searched, std::numeric_limits<qsizetype>::max());

    // The pair is a line number and the byte position where that line ends, not a start and an
    // end.
    QCOMPARE(text.longestLine(), Range(line, end));
}

void TestIndexedText::utf16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("tail");
    // The bytes before 10 hold a, é and € with one unit each and an emoji with two, so the offset
    // is 5. The three malformed bytes become one U+FFFD each, matching the character starts, which
    // keeps offsets and decoded text in step.
    QTest::newRow("non-ASCII text") << mixed << false << qsizetype(10) << qsizetype(5)
                                    << qsizetype(10) << QStringLiteral("b\uFFFD\uFFFD\uFFFDz");
    QTest::newRow("an ASCII promise, kept")
        << html << true << qsizetype(32) << qsizetype(32) << qsizetype(51)
        << QStringLiteral("iVBORw0KGgo+/AB==\">");
    // Taken on trust: the bytes are counted, not read.
    QTest::newRow("an ASCII promise, broken")
        << QByteArray("x\xc3\xa9y") << true << qsizetype(3) << qsizetype(3) << qsizetype(4)
        << QStringLiteral("y");
}

void TestIndexedText::utf16()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ascii);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, length);
    QFETCH(QString, tail);
    const IndexedText text(bytes, ascii);

    QCOMPARE(text.utf16Offset(position), offset);
    // The way back must give the same position, which holds here because each row's position is
    // the start of a character.
    QCOMPARE(text.positionOfUtf16(offset), position);
    QCOMPARE(text.utf16Length(), length);
    QCOMPARE(text.toUtf16(position, text.size()), tail);
}

void TestIndexedText::emptyText()
{
    // A default-constructed text has nothing to search, so its index is complete at once, but it
    // still has one line, empty and ending at 0.
    const IndexedText text;

    QVERIFY(text.isLineIndexComplete());
    QCOMPARE(text.lineCount(), qsizetype(1));
    QCOMPARE(text.charStart(0), qsizetype(0));
    QCOMPARE(text.nextChar(0), qsizetype(0));
    QCOMPARE(text.previousChar(0), qsizetype(0));
    QVERIFY(!text.isWordAt(0));
    QCOMPARE(text.nextWordStart(0), qsizetype(0));
    QCOMPARE(text.previousWordStart(0), qsizetype(0));
    QCOMPARE(text.lineOf(0), qsizetype(0));
    QCOMPARE(text.lineEnd(0), qsizetype(0));
    QVERIFY(text.endsLine(0));
    QVERIFY(!text.hasLine(1));
    QCOMPARE(text.longestLine(), Range(0, 0));
    QCOMPARE(text.utf16Length(), qsizetype(0));
    // An offset past the end is clamped to the end, which is 0 here.
    QCOMPARE(text.positionOfUtf16(3), qsizetype(0));
    QCOMPARE(text.toUtf16(0, 0), QString());
}

// The tests need no application object or event loop, so the generated main creates none. The moc
// output is included after the class because Q_OBJECT is used in a source file, and that output
// needs the full class definition.
QTEST_APPLESS_MAIN(TestIndexedText)
#include "tst_indexedtext.moc"
