/*
 * Checks how the text box accepts or refuses a text, and how the scan for its lines, which goes on
 * after setText returns, ends up with the right scroll ranges. The replacement tests set a first
 * text, start a QSignalSpy on textReplaced, set the next text and compare the outcome with the
 * state before. Scan results are measured against lineCountOf and against a second view that
 * Ctrl+End makes index the whole text at once. Completion is awaited with QTRY_VERIFY, which keeps
 * events running. The last test stands apart and checks which colours readableOn picks.
 */
#include "messages/errors.h"
#include "tests/memoviewtest.h"
#include "textbox/memoview.h"
#include "textbox/readablecolours.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

qsizetype lineStartIn(const QByteArray &text, qsizetype line)
{
    qsizetype start = 0;
    for (; line > 0; --line)
        start = text.indexOf('\n', start) + 1;
    return start;
}

// Every value the scroll bar's maximum took.
QList<int> maximaSeen(const QSignalSpy &rangeChanges)
{
    QList<int> maxima;
    // rangeChanged carries the minimum and then the maximum, so the maximum is argument 1.
    for (const QList<QVariant> &range : rangeChanges)
        maxima << range.at(1).toInt();
    return maxima;
}

} // namespace

// The text box takes, refuses and replaces texts, and finds their lines in
// the background.
class TestMemoViewText : public MemoViewTest
{
    Q_OBJECT

private slots:
    void capacity_data();
    void capacity();
    void replacingText_data();
    void replacingText();
    void scanFinishesInTheBackground_data();
    void scanFinishesInTheBackground();
    void replacingTextDuringTheScan_data();
    void replacingTextDuringTheScan();
    void readableColours_data();
    void readableColours();
};

void TestMemoViewText::capacity_data()
{
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one byte over the capacity is refused")
        << qsizetype(10) << qsizetype(11) << false;
    QTest::newRow("exactly the capacity is taken") << qsizetype(10) << qsizetype(10) << true;
    QTest::newRow("zero capacity refuses any text") << qsizetype(0) << qsizetype(1) << false;
}

void TestMemoViewText::capacity()
{
    QFETCH(qsizetype, capacity);
    QFETCH(qsizetype, length);
    QFETCH(bool, taken);
    // Within every capacity above zero of the rows, so that a limit checked
    // against the text already shown would let the longer one in.
    const QByteArray before("old\ntext");
    view()->setText(before);
    view()->select(2, 7);
    // Set only now, so that the 8 bytes of the first text get in even in the row with capacity 0.
    view()->setCapacity(capacity);
    // Made after the first setText, so it counts only the second one.
    QSignalSpy replaced(view(), &MemoView::textReplaced);

    const QByteArray text(length, 'x');
    bool refused = false;
    try {
        view()->setText(text);
    } catch (const MemoCapacityError &error) {
        refused = true;
        QCOMPARE(error.message(), QStringLiteral("Text exceeds memo capacity"));
    }

    QCOMPARE(refused, !taken);
    // A refused text must leave everything as it was: the old text, the selection from 2 to 7, and
    // no signal. A taken one resets the selection to 0.
    QCOMPARE(view()->text(), taken ? text : before);
    QCOMPARE(replaced.size(), taken ? 1 : 0);
    QCOMPARE(view()->selectionStart(), taken ? 0 : 2);
    QCOMPARE(view()->selectionEnd(), taken ? 0 : 7);
}

void TestMemoViewText::replacingText_data()
{
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("replaced");
    const QByteArray current =
        QByteArray("line of text\n").repeated(200) + QByteArray("A").repeated(5000);
    // This constructor copies the bytes, so the address differs and only a comparison of contents
    // can find the two texts equal.
    QTest::newRow("same bytes in another buffer leave the view untouched")
        << QByteArray(current.constData(), current.size()) << false;
    QTest::newRow("other bytes of the same length replace")
        << QByteArray("B").repeated(current.size()) << true;
    QTest::newRow("empty text replaces") << QByteArray() << true;
}

void TestMemoViewText::replacingText()
{
    QFETCH(QByteArray, next);
    QFETCH(bool, replaced);
    const QByteArray current =
        QByteArray("line of text\n").repeated(200) + QByteArray("A").repeated(5000);
    view()->setText(current);
    // Selecting the last 10 of 7600 bytes scrolls to the end of the 5000-byte line, so both bars
    // leave 0 and a reset can be told from no change.
    view()->select(current.size() - 10, current.size());
    QVERIFY(vbar()->value() > 0);
    QVERIFY(hbar()->value() > 0);
    const int vertical = vbar()->value();
    const int horizontal = hbar()->value();
    QSignalSpy replacedSpy(view(), &MemoView::textReplaced);

    // For equal bytes the view goes on holding its first buffer, which the comparison of addresses
    // at the end detects.
    view()->setText(next);

    QCOMPARE(replacedSpy.size(), replaced ? 1 : 0);
    QCOMPARE(view()->text(), next);
    QCOMPARE(view()->selectionStart(), replaced ? 0 : current.size() - 10);
    QCOMPARE(view()->cursorPosition(), replaced ? 0 : current.size());
    QCOMPARE(vbar()->value(), replaced ? 0 : vertical);
    QCOMPARE(hbar()->value(), replaced ? 0 : horizontal);
    // Kept, not copied: the text can be a hundred megabytes.
    QCOMPARE(view()->text().constData(), (replaced ? next : current).constData());
}

void TestMemoViewText::scanFinishesInTheBackground_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("longestLine");
    const QByteArray longLine = QByteArray("A").repeated(20'000'000);
    QTest::newRow("a million short lines") << numberedLines(1'500'000) << qsizetype(12);
    QTest::newRow("a long line among short ones")
        << numberedLines(1000) + longLine + '\n' + numberedLines(1000).chopped(1)
        << longLine.size();
    QTest::newRow("one long line") << longLine << longLine.size();
    QTest::newRow("lines of ten thousand bytes, then an empty one")
        << (QByteArray("B").repeated(9999) + '\n').repeated(1000) << qsizetype(9999);
}

void TestMemoViewText::scanFinishesInTheBackground()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, longestLine);
    // Both spies start before setText, so they also record the first ranges it sets.
    QSignalSpy vertical(vbar(), &QScrollBar::rangeChanged);
    QSignalSpy horizontal(hbar(), &QScrollBar::rangeChanged);

    view()->setText(text);
    // Asked right after setText returns, before events are processed: setting a text must not wait
    // for the whole scan.
    QVERIFY(!view()->isLineIndexComplete());
    // Processes events until the index is complete, for at most five seconds by default.
    QTRY_VERIFY(view()->isLineIndexComplete());

    QCOMPARE(qsizetype(vbar()->maximum()),
             std::max<qsizetype>(0, lineCountOf(text) - vbar()->pageStep()));
    // As when the keyboard made it search the whole text at once.
    MemoView *const atOnce = secondView(text);
    QTest::keyClick(atOnce, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(atOnce->isLineIndexComplete());
    QCOMPARE(hbar()->maximum(), atOnce->horizontalScrollBar()->maximum());
    // The longest line's end, less about a box's width.
    const qreal advance = QFontMetricsF(view()->font()).averageCharWidth();
    // Bytes left in view at the furthest scroll. In a box 400 pixels wide with 8 pixels a
    // character, fewer than 100 may remain; a negative number would mean scrolling past the line's
    // end.
    const qsizetype hidden = longestLine - hbar()->maximum();
    QVERIFY2(hidden >= 0 && hidden < 2 * view()->viewport()->width() / advance,
             qPrintable(QString("%1 bytes out of reach").arg(hidden)));
    // Ranges grow while the scan goes on, and never take back what is shown.
    const QList<int> verticalMaxima = maximaSeen(vertical);
    const QList<int> horizontalMaxima = maximaSeen(horizontal);
    // Equal neighbours pass is_sorted, but a maximum smaller than the one before it does not.
    QVERIFY(std::is_sorted(verticalMaxima.begin(), verticalMaxima.end()));
    QVERIFY(std::is_sorted(horizontalMaxima.begin(), horizontalMaxima.end()));
    QCOMPARE(vbar()->value(), 0);
    QCOMPARE(hbar()->value(), 0);
}

void TestMemoViewText::replacingTextDuringTheScan_data()
{
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("replaced");
    const QByteArray first = numberedLines(1'500'000);
    QTest::newRow("a short text") << QByteArray("one\ntwo") << true;
    QTest::newRow("a long text of other lines") << mixedText() << true;
    QTest::newRow("equal text leaves the scan going on")
        << QByteArray(first.constData(), first.size()) << false;
}

void TestMemoViewText::replacingTextDuringTheScan()
{
    QFETCH(QByteArray, next);
    QFETCH(bool, replaced);
    // Same contents as the text in the data function but another buffer; static, so it is built
    // once for the three rows.
    static const QByteArray first = numberedLines(1'500'000);
    view()->setText(first);
    // Lines found up to here, and the scan under way past them.
    view()->select(first.size() / 2, first.size() / 2);
    // Guards the test itself: a finished scan would leave nothing to interrupt.
    QVERIFY(!view()->isLineIndexComplete());
    QSignalSpy replacedSpy(view(), &MemoView::textReplaced);

    view()->setText(next);

    QCOMPARE(replacedSpy.size(), replaced ? 1 : 0);
    QTRY_VERIFY(view()->isLineIndexComplete());
    QCOMPARE(qsizetype(vbar()->maximum()),
             std::max<qsizetype>(0, lineCountOf(next) - vbar()->pageStep()));
    // A fresh view knows nothing of the first text, so a line length left over from that text
    // would show up as a different maximum.
    MemoView *const atOnce = secondView(next);
    QTest::keyClick(atOnce, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(hbar()->maximum(), atOnce->horizontalScrollBar()->maximum());
    // Line starts kept from the old text would put the top line elsewhere. The bar's value picks
    // the line to compare, since equal text leaves the view where select had scrolled it.
    QCOMPARE(view()->positionAt(QPoint(3, 3)), lineStartIn(next, vbar()->value()));
    QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view()->cursorPosition(), next.size());
    QCOMPARE(view()->positionAt(QPoint(3, 3)), lineStartIn(next, vbar()->value()));
}

void TestMemoViewText::readableColours_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("preferred");
    QTest::addColumn<bool>("kept");
    const QColor lightBlue(230, 247, 255);
    QTest::newRow("a light theme's black text is kept") << lightBlue << QColor(Qt::black) << true;
    // Together with the 145 grey two rows below, this brackets the limit: on this background 100
    // is kept and 145 is replaced.
    QTest::newRow("a dark grey that reads is kept") << lightBlue << QColor(100, 100, 100) << true;
    QTest::newRow("a dark theme's white text") << lightBlue << QColor(Qt::white) << false;
    QTest::newRow("a dark theme's disabled grey") << lightBlue << QColor(145, 145, 144) << false;
    QTest::newRow("a light theme's disabled grey") << lightBlue << QColor(190, 190, 190) << false;
    QTest::newRow("a mid grey, the text too dark")
        << QColor(118, 118, 118) << QColor(90, 90, 90) << false;
    QTest::newRow("black selected text on a dark highlight")
        << QColor(21, 83, 158) << QColor(Qt::black) << false;
}

void TestMemoViewText::readableColours()
{
    QFETCH(QColor, background);
    QFETCH(QColor, preferred);
    QFETCH(bool, kept);
    // Either the preferred colour itself or a substitute. Both must reach readableContrast, and
    // the last check tells which of the two was due.
    const QColor chosen = readableOn(background, preferred);
    QVERIFY2(contrastRatio(background, chosen) >= readableContrast,
             qPrintable(QStringLiteral("%1 on %2: %3")
                            .arg(chosen.name(), background.name())
                            .arg(contrastRatio(background, chosen))));
    QCOMPARE(chosen == preferred, kept);
}

QTEST_MAIN(TestMemoViewText)
#include "tst_memoviewtext.moc"
