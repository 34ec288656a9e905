/*
 * Checks that scroll bar values, byte positions in the text and pixels in the viewport stay in
 * step. The horizontal bar counts bytes of the longest line and the vertical bar counts lines, so
 * the tests set a text, scroll by bar or key, and ask positionAt and cursorRect what stands where.
 * Qt Test runs a slot ending in _data first and then its partner once per row. The text must be
 * set before a bar is moved, since its size sets the bars' ranges.
 */
#include "tests/memoviewtest.h"
#include "textbox/memoview.h"

#include <QScrollBar>
#include <QTest>

// Where the text box draws its text as it scrolls, and in which colours.
class TestMemoViewScrolling : public MemoViewTest
{
    Q_OBJECT

private slots:
    void caretFollowsFontAdvances_data();
    void caretFollowsFontAdvances();
    void horizontalRangeCountsBytes_data();
    void horizontalRangeCountsBytes();
    void longLineScrollsToItsEnd_data();
    void longLineScrollsToItsEnd();
    void linesScrollVertically();
    void paintsWithPaletteColours();
};

void TestMemoViewScrolling::caretFollowsFontAdvances_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("column");
    QTest::addColumn<qsizetype>("position");
    const QByteArray ascii = QByteArray("The quick brown fox; ").repeated(100);
    QTest::newRow("unscrolled") << ascii << 0 << qsizetype(30);
    QTest::newRow("scrolled by bytes") << ascii << 1003 << qsizetype(1040);
    QTest::newRow("two-byte characters")
        << QByteArray("\xc3\xa9w").repeated(500) << 300 << qsizetype(330);
    // Each character takes 3 bytes, so byte 301 lies inside the one that starts at 300; from there
    // to 330 are 10 whole characters.
    QTest::newRow("scrolled into the middle of a character starts at that character")
        << QByteArray("\xe2\x82\xac").repeated(500) << 301 << qsizetype(330);
    QTest::newRow("after characters outside the BMP")
        << QByteArray("a\xf0\x9f\x98\x80").repeated(500) << 0 << qsizetype(25);
}

void TestMemoViewScrolling::caretFollowsFontAdvances()
{
    QFETCH(QByteArray, text);
    QFETCH(int, column);
    QFETCH(qsizetype, position);
    view()->setText(text);
    hbar()->setValue(column);
    // A value above the maximum would be clamped, so this makes sure that the text is long enough
    // for the column.
    QCOMPARE(hbar()->value(), column);

    const qsizetype first = view()->positionAt(QPoint(0, pointAt(position).y()));
    // A UTF-8 character has at most 4 bytes, so its start is at most 3 bytes before the column.
    QVERIFY(first <= column && column - first < 4);
    const QString shown = QString::fromUtf8(text.mid(first, position - first));
    const qreal advance = QFontMetricsF(view()->font()).horizontalAdvance(shown);
    // The difference of two caret positions cancels any margin; the 1.5 pixels below leave room
    // for rounding to whole pixels.
    const int x = view()->cursorRect(position).x() - view()->cursorRect(first).x();
    QVERIFY2(qAbs(x - advance) <= 1.5,
             qPrintable(QString("caret at %1, text %2").arg(x).arg(advance)));
    QVERIFY(view()->cursorRect(first).x() < 5);
}

void TestMemoViewScrolling::horizontalRangeCountsBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("character");
    const QByteArray twoBytes("\xc3\xa9");
    QTest::newRow("ASCII") << QByteArray("A").repeated(100000) << QByteArray("A");
    QTest::newRow("two-byte characters count two columns each")
        << twoBytes.repeated(50000) << twoBytes;
    QTest::newRow("the longest line sets the range")
        << "short\n" + QByteArray("A").repeated(100000) + "\nshort" << QByteArray("A");
}

void TestMemoViewScrolling::horizontalRangeCountsBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, character);
    view()->setText(text);
    const qsizetype longest = 100000;
    const qreal advance =
        QFontMetricsF(view()->font()).horizontalAdvance(QString::fromUtf8(character));
    const qsizetype fitting = qsizetype(view()->viewport()->width() / advance);

    // Bytes still in view at the furthest scroll. If 80 characters fit, 77 to 80 bytes pass for
    // ASCII and 154 to 160 for two-byte characters.
    const qsizetype hidden = longest - hbar()->maximum();
    QVERIFY2(hidden >= (fitting - 3) * character.size() && hidden <= fitting * character.size(),
             qPrintable(QString("%1 bytes in view, %2 characters fit").arg(hidden).arg(fitting)));
    // At the maximum the end of the longest line is in view.
    hbar()->setValue(hbar()->maximum());
    // Ten in a row occur only in the long line, so this finds its start: 0, or 6 after the short
    // first line, which puts the end at 100006.
    const qsizetype end = text.indexOf(character.repeated(10)) + longest;
    QVERIFY(view()->cursorRect(end).isValid());
}

void TestMemoViewScrolling::longLineScrollsToItsEnd_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("End") << QKeySequence(Qt::Key_End);
    QTest::newRow("Ctrl+End") << QKeySequence(Qt::ControlModifier | Qt::Key_End);
}

void TestMemoViewScrolling::longLineScrollsToItsEnd()
{
    QFETCH(QKeySequence, key);
    // As long as the Base64 of a big photo, and one line.
    static const QByteArray text = QByteArray("A").repeated(50'000'000) + "Z";
    view()->setText(text);

    pressKeys(view(), key);

    QCOMPARE(view()->cursorPosition(), text.size());
    QVERIFY(hbar()->value() > text.size() - 1000);
    QVERIFY(view()->cursorRect(text.size()).isValid());
    const QPoint left(0, pointAt(text.size()).y());
    // The byte at the left edge must match the bar even 50 million bytes in, where a small error
    // per character would add up.
    QVERIFY(qAbs(view()->positionAt(left) - hbar()->value()) <= 1);

    const QImage image = view()->viewport()->grab().toImage();
    const QColor base = view()->palette().color(QPalette::Base);
    bool inked = false;
    for (int x = 0; x < image.width() && !inked; ++x)
        inked = image.pixelColor(x, left.y()) != base;
    QVERIFY2(inked, "the end of the line is not drawn");
}

void TestMemoViewScrolling::linesScrollVertically()
{
    QByteArray text;
    for (int line = 0; line < 1000; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    text.chop(1);
    view()->setText(text);
    const int page = vbar()->pageStep();
    QVERIFY(page > 1);
    QCOMPARE(vbar()->maximum() + page, 1000);

    for (int step = 0; step < page; ++step)
        QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(vbar()->value(), 1);
    QCOMPARE(view()->positionAt(QPoint(3, 3)), text.indexOf("line 1\n"));

    QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(vbar()->value(), vbar()->maximum());
    QCOMPARE(view()->positionAt(QPoint(3, 3)),
             text.indexOf("line " + QByteArray::number(vbar()->maximum()) + '\n'));
    QVERIFY(view()->cursorRect(text.size()).isValid());

    QTest::keyClick(view(), Qt::Key_PageUp);
    QCOMPARE(vbar()->value(), vbar()->maximum() - page);
    QVERIFY(view()->cursorRect(view()->cursorPosition()).isValid());

    QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(vbar()->value(), 0);
}

void TestMemoViewScrolling::paintsWithPaletteColours()
{
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    view()->setPalette(palette);
    // Spaces leave no ink, so the middle of a character shows its background alone. Bytes 2 to 7
    // are selected, so 4 is in the highlight and 9 is not.
    view()->setText("          \nx");
    view()->select(2, 8);

    const QImage image = view()->viewport()->grab().toImage();
    QCOMPARE(image.pixelColor(middleOfCharacter(4)), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(middleOfCharacter(9)), QColor(230, 247, 255));
    QCOMPARE(image.pixelColor(image.width() - 5, image.height() - 5), QColor(230, 247, 255));
}

QTEST_MAIN(TestMemoViewScrolling)
#include "tst_memoviewscrolling.moc"
