/*
 * Sends mouse and wheel events to a MemoView's viewport and checks the selection, the caret and
 * the scroll bars. Places in the text are given as byte offsets and turned into viewport points
 * just before use, so the expected values don't depend on the font. In a drag the press sets the
 * anchor, the move carries the caret and the release ends it. Scrolling past the edge runs on a
 * timer of the view, so that test has to let the event loop run.
 */
#include "tests/memoviewtest.h"
#include "textbox/memoview.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

// Selecting with the mouse, and scrolling with its wheel.
class TestMemoViewMouse : public MemoViewTest
{
    Q_OBJECT

private slots:
    void mouseSelection_data();
    void mouseSelection();
    void doubleClickSelectsWord_data();
    void doubleClickSelectsWord();
    void dragPastEdgeScrolls();
    void wheel_data();
    void wheel();
    void utf8PositionsSnapToCharacters();
};

void TestMemoViewMouse::mouseSelection_data()
{
    // This column and the next go to select() before the mouse acts; the last two are the state
    // expected afterwards. The caret may lie before the anchor.
    QTest::addColumn<qsizetype>("anchorBefore");
    QTest::addColumn<qsizetype>("caretBefore");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<qsizetype>("press");
    QTest::addColumn<qsizetype>("release");
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<qsizetype>("caret");
    // "first line of text\nsecond line": the second line starts at 19.
    const auto row = [](const char *name, qsizetype anchorBefore, qsizetype caretBefore,
                        Qt::KeyboardModifiers modifiers, qsizetype press, qsizetype release,
                        qsizetype anchor, qsizetype caret) {
        QTest::newRow(name) << anchorBefore << caretBefore << modifiers << press << release
                            << anchor << caret;
    };
    const Qt::KeyboardModifiers none;
    row("click places the caret and clears the selection", 0, 5, none, 8, 8, 8, 8);
    row("drag selects from press to release", 0, 0, none, 6, 10, 6, 10);
    // The ordered ends are 6 and 10 as in the row above; only the caret tells the two directions
    // apart.
    row("drag backwards leaves the caret at the start", 0, 0, none, 10, 6, 10, 6);
    row("drag across a line break", 0, 0, none, 6, 25, 6, 25);
    row("shift+click extends from the caret", 2, 2, Qt::ShiftModifier, 14, 14, 2, 14);
    // The old selection ran from anchor 4 back to 2. The click keeps 4 and takes the caret to 25,
    // so bytes 2 and 3 drop out.
    row("shift+click keeps the anchor of a selection", 4, 2, Qt::ShiftModifier, 25, 25, 4, 25);
}

void TestMemoViewMouse::mouseSelection()
{
    QFETCH(qsizetype, anchorBefore);
    QFETCH(qsizetype, caretBefore);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(qsizetype, press);
    QFETCH(qsizetype, release);
    QFETCH(qsizetype, anchor);
    QFETCH(qsizetype, caret);
    view()->setText("first line of text\nsecond line");
    view()->select(anchorBefore, caretBefore);
    QWidget *const viewport = view()->viewport();

    QTest::mousePress(viewport, Qt::LeftButton, modifiers, pointAt(press));
    // A plain click gets no move event, so it can't be taken for a drag.
    if (release != press)
        QTest::mouseMove(viewport, pointAt(release));
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, pointAt(release));

    QCOMPARE(view()->selectionStart(), std::min(anchor, caret));
    QCOMPARE(view()->selectionEnd(), std::max(anchor, caret));
    QCOMPARE(view()->cursorPosition(), caret);
}

void TestMemoViewMouse::doubleClickSelectsWord_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("clickIn");
    QTest::addColumn<QByteArray>("word");
    // The +, / and = belong to the word; the comma in front of the payload and the quote behind it
    // do not.
    QTest::newRow("in an image tag's payload takes the payload")
        << QByteArray("<img src=\"data:image/png;base64,iVBORw0KGgo+/AB==\">") << QByteArray("KGgo")
        << QByteArray("iVBORw0KGgo+/AB==");
    // The - and _ of URL-safe Base64 belong to the word too.
    QTest::newRow("in a CSS payload takes the payload")
        << QByteArray("background-image:url(\"data:image/png;base64,R0lGOD_lh-A=\")")
        << QByteArray("lh") << QByteArray("R0lGOD_lh-A=");
    QTest::newRow("bare Base64 is one word")
        << QByteArray("iVBORw0KGgo+/AB==") << QByteArray("BOR") << QByteArray("iVBORw0KGgo+/AB==");
    QTest::newRow("between semicolon and comma")
        << QByteArray("data:image/png;base64,iVBOR") << QByteArray("se64") << QByteArray("base64");
    QTest::newRow("a quote takes only itself")
        << QByteArray("src=\"data") << QByteArray("\"") << QByteArray("\"");
    QTest::newRow("a space takes only itself")
        << QByteArray("one two") << QByteArray(" ") << QByteArray(" ");
    // Both bytes of é have to be selected and the letters on either side left out, so a non-ASCII
    // character does not join the word around it.
    QTest::newRow("a two-byte character takes only itself")
        << QByteArray("ab\xc3\xa9"
                      "cd")
        << QByteArray("\xc3\xa9") << QByteArray("\xc3\xa9");
}

void TestMemoViewMouse::doubleClickSelectsWord()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, clickIn);
    QFETCH(QByteArray, word);
    view()->setText(text);

    // The middle of the character keeps the click off the boundary between two, where either
    // neighbour might be taken.
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {},
                       middleOfCharacter(text.indexOf(clickIn)));

    QCOMPARE(view()->selectedText(), word);
}

void TestMemoViewMouse::dragPastEdgeScrolls()
{
    view()->setText(QByteArray("A").repeated(10000));
    QWidget *const viewport = view()->viewport();
    const QPoint press = pointAt(5);
    const QPoint pastRightEdge(viewport->width() + 20, press.y());
    QTest::mousePress(viewport, Qt::LeftButton, {}, press);
    // The only move: the pointer then rests 20 pixels outside, and further scrolling has to come
    // from the view's timer.
    QTest::mouseMove(viewport, pastRightEdge);
    QTRY_VERIFY(hbar()->value() > 20);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pastRightEdge);
    // Read after the release, since the timer could still move the bar until then.
    const int scrolled = hbar()->value();

    QCOMPARE(view()->selectionStart(), 5);
    // The selection has to grow along with the scrolling and not stop at the edge that was visible
    // at first.
    QVERIFY(view()->selectionEnd() > scrolled);
    // Released: no more scrolling. Nothing tells that the view's scrolling
    // timer is stopped, so the wait is for what would show it running:
    // four of its 50 ms steps, each of which would move the bar.
    QTest::qWait(200);
    QCOMPARE(hbar()->value(), scrolled);
}

void TestMemoViewMouse::wheel_data()
{
    QTest::addColumn<QList<QPoint>>("deltas");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("sideways");
    const int notch = QWheelEvent::DefaultDeltasPerStep;
    const Qt::KeyboardModifiers none;
    QTest::newRow("a notch down scrolls the lines the system asks for")
        << QList<QPoint>{{0, -notch}} << none << QApplication::wheelScrollLines() << false;
    // A notch is 120, so this sends -60 twice. A view that divided each event by 120 and dropped
    // the remainder would not scroll at all.
    QTest::newRow("half notches add up") << QList<QPoint>{{0, -notch / 2}, {0, -notch / 2}} << none
                                         << QApplication::wheelScrollLines() << false;
    QTest::newRow("shift turns the wheel sideways")
        << QList<QPoint>{{0, -notch}} << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0 << true;
    QTest::newRow("a sideways wheel scrolls sideways")
        << QList<QPoint>{{-notch, 0}} << none << 0 << true;
}

void TestMemoViewMouse::wheel()
{
    QFETCH(QList<QPoint>, deltas);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, lines);
    QFETCH(bool, sideways);
    // Long lines and many of them give both bars room to move, so a bar still at 0 was left alone
    // and not merely at its limit.
    view()->setText((QByteArray("A").repeated(1000) + '\n').repeated(100));

    const QPointF inside(20, 20);
    for (const QPoint &delta : deltas) {
        // The empty QPoint is the pixel delta, which leaves the view only the angle delta to go
        // by.
        QWheelEvent event(inside, view()->viewport()->mapToGlobal(inside), QPoint(), delta,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view()->viewport(), &event);
    }

    // The vertical bar counts lines, so its value is the number of lines scrolled from the top.
    QCOMPARE(vbar()->value(), lines);
    // A few characters, not a page.
    QCOMPARE(hbar()->value() > 0, sideways);
    QVERIFY(hbar()->value() < hbar()->pageStep());
}

void TestMemoViewMouse::utf8PositionsSnapToCharacters()
{
    // A line separator among them: Qt would break the layout's line there.
    const QByteArray text("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                          "b\xe2\x80\xa8\xe4\xb8\xad\xe6\x96\x87");
    // The offsets where characters begin, and 20, the end of the text.
    const QList<qsizetype> starts{0, 1, 3, 6, 10, 11, 14, 17, 20};
    view()->setText(text);

    // 2 lies inside é and 8 inside the emoji. Both ends go back to the start of their character, 1
    // and 6, so é and € are selected and the emoji is left out.
    view()->select(2, 8);
    QCOMPARE(view()->selectedText(), QByteArray("\xc3\xa9\xe2\x82\xac"));

    // Wherever the mouse is, it lands on a character's start, and every start
    // can be reached.
    const int y = pointAt(0).y();
    // Goes five pixels past the end so that the sweep can reach the end position too.
    const int right = pointAt(text.size()).x() + 5;
    QList<qsizetype> hits;
    for (int x = 0; x <= right; ++x) {
        const qsizetype position = view()->positionAt(QPoint(x, y));
        if (!hits.contains(position))
            hits << position;
    }
    // After sorting, only the set of positions counts and not the order in which the sweep met
    // them.
    std::sort(hits.begin(), hits.end());
    QCOMPARE(hits, starts);
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, middleOfCharacter(1));
    QTest::mouseMove(view()->viewport(), middleOfCharacter(6));
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, middleOfCharacter(6));
    const QByteArray selected = view()->selectedText();
    QVERIFY(!selected.isEmpty());
    // Bytes of a character cut in two would decode to replacement characters and come back as
    // different bytes, so equality shows that the drag took whole characters.
    QCOMPARE(QString::fromUtf8(selected).toUtf8(), selected);
}

QTEST_MAIN(TestMemoViewMouse)
#include "tst_memoviewmouse.moc"
