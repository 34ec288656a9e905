/*
 * Feeds byte strings to LineIndex::scan() and checks the public fields it leaves behind: where
 * lines start, how far the search got, whether it is complete and which line is longest. The first
 * two tests run one scan per table row, over the whole text and then with a byte limit or a line
 * limit. The last test calls scan() repeatedly on one index, which must carry on from where it
 * stopped.
 */
#include "textbox/lineindex.h"

#include <QList>
#include <QTest>

#include <limits>
#include <vector>

namespace {

// Passed as the line limit when only the byte limit should stop a scan.
constexpr qsizetype allLines = std::numeric_limits<qsizetype>::max();

// Copies the starts into a QList, the type of the table column, so that QCOMPARE can compare the
// two and print them.
QList<qsizetype> startsOf(const LineIndex &index)
{
    return QList<qsizetype>(index.starts.cbegin(), index.starts.cend());
}

} // namespace

class TestLineIndex : public QObject
{
    Q_OBJECT

private slots:
    void wholeText_data();
    void wholeText();
    void partialScans_data();
    void partialScans();
    void growsScanByScan();
};

void TestLineIndex::wholeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<qsizetype>>("starts");
    QTest::addColumn<qsizetype>("longest");
    QTest::addColumn<qsizetype>("longestLength");
    const auto row = [](const char *name, const QByteArray &text, const QList<qsizetype> &starts,
                        qsizetype longest, qsizetype longestLength) {
        QTest::newRow(name) << text << starts << longest << longestLength;
    };

    row("an empty text is one empty line", "", {0}, 0, 0);
    row("one line without a break", "abc", {0}, 0, 3);
    row("a break at the end starts an empty last line", "ab\n", {0, 3}, 0, 2);
    row("empty lines", "\n\n\n", {0, 1, 2, 3}, 0, 0);
    // "ab\r" counts as three bytes, and the next line starts after the LF, at 4. The LF itself
    // belongs to no line's length.
    row("CRLF: the CR is the line's last byte", "ab\r\ncd\r\n", {0, 4, 8}, 0, 3);
    row("the longest line in the middle", "a\nlongest\nmid", {0, 2, 10}, 1, 7);
    row("the first of equally long lines", "abc\nxyz", {0, 4}, 0, 3);
    row("the last line, without a break, longest", "a\nbb\nccc", {0, 2, 5}, 2, 3);
    row("a line after an empty one", "\nab", {0, 1}, 1, 2);
}

void TestLineIndex::wholeText()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<qsizetype>, starts);
    QFETCH(qsizetype, longest);
    QFETCH(qsizetype, longestLength);
    LineIndex index;

    index.scan(text, text.size(), allLines);

    QCOMPARE(startsOf(index), starts);
    QVERIFY(index.complete);
    QCOMPARE(index.scanned, text.size());
    QCOMPARE(index.longest, longest);
    QCOMPARE(index.longestLength, longestLength);
}

void TestLineIndex::partialScans_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<qsizetype>("lines");
    QTest::addColumn<QList<qsizetype>>("starts");
    QTest::addColumn<qsizetype>("scanned");
    QTest::addColumn<bool>("complete");
    const auto row = [](const char *name, const QByteArray &text, qsizetype limit, qsizetype lines,
                        const QList<qsizetype> &starts, qsizetype scanned, bool complete) {
        QTest::newRow(name) << text << limit << lines << starts << scanned << complete;
    };

    // The break at 2 gives the start 3. The one at 5 lies past the limit of 4, so the line
    // starting at 6 stays unknown.
    row("stops at the byte limit", "ab\ncd\nef", 4, allLines, {0, 3}, 4, false);
    row("a break at the limit is not yet seen", "ab\ncd", 2, allLines, {0}, 2, false);
    row("a break just before the limit is seen", "ab\ncd", 3, allLines, {0, 3}, 3, false);
    // The break at 1 makes the second line known, so the scan ends just behind it, at 2, although
    // the byte limit is 7.
    row("stops once enough lines are known", "a\nb\nc\nd", 7, 2, {0, 2}, 2, false);
    // Both starts are known, but the byte at 2 has not been searched, so nothing yet rules out a
    // further break.
    row("all lines known before the end is not complete", "a\nb", 3, 2, {0, 2}, 2, false);
    // `scanned` stops at the text's size of 3, not at the limit of 100.
    row("a limit past the end completes", "a\nb", 100, allLines, {0, 2}, 3, true);
    row("a limit of nothing searches nothing", "abc", 0, allLines, {0}, 0, false);
    row("a limit of nothing completes an empty text", "", 0, allLines, {0}, 0, true);
}

void TestLineIndex::partialScans()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, limit);
    QFETCH(qsizetype, lines);
    QFETCH(QList<qsizetype>, starts);
    QFETCH(qsizetype, scanned);
    QFETCH(bool, complete);
    LineIndex index;

    index.scan(text, limit, lines);

    QCOMPARE(startsOf(index), starts);
    QCOMPARE(index.scanned, scanned);
    QCOMPARE(index.complete, complete);
}

// The longest line counts only lines whose end has been found.
void TestLineIndex::growsScanByScan()
{
    // Lines start at 0, 3 and 14; the second is ten bytes long.
    const QByteArray text = "ab\n" + QByteArray(10, 'x') + "\ncd";
    LineIndex index;

    // The limit is a position in the text, not a number of further bytes. Two bytes of the second
    // line are searched, but its break at 13 is not, so "ab" with length 2 stays the longest.
    index.scan(text, 5, allLines);
    QCOMPARE(startsOf(index), (QList<qsizetype>{0, 3}));
    QCOMPARE(index.scanned, qsizetype(5));
    QCOMPARE(index.longest, qsizetype(0));
    QCOMPARE(index.longestLength, qsizetype(2));

    // A smaller limit searches nothing more.
    index.scan(text, 2, allLines);
    QCOMPARE(index.scanned, qsizetype(5));

    // Seven bytes of the second line have been searched by now, more than "ab" has, yet it doesn't
    // count until its end is found.
    index.scan(text, 10, allLines);
    QCOMPARE(startsOf(index), (QList<qsizetype>{0, 3}));
    QCOMPARE(index.scanned, qsizetype(10));
    QCOMPARE(index.longestLength, qsizetype(2));

    // This reaches the break at 13, so the second line counts with 13 - 3 = 10 bytes, and the
    // text's end at 16 completes the index.
    index.scan(text, text.size(), allLines);
    QCOMPARE(startsOf(index), (QList<qsizetype>{0, 3, 14}));
    QVERIFY(index.complete);
    QCOMPARE(index.longest, qsizetype(1));
    QCOMPARE(index.longestLength, qsizetype(10));

    // A complete index stays as it is.
    index.scan(text, text.size(), allLines);
    QCOMPARE(startsOf(index), (QList<qsizetype>{0, 3, 14}));
    QCOMPARE(index.longest, qsizetype(1));
}

// No application object is created, as these tests use neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TestLineIndex)
#include "tst_lineindex.moc"
