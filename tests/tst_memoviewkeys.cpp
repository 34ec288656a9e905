/*
 * Sends key sequences to a MemoView and checks where the caret and the selection end up, which
 * keys go on to the surrounding window and where the focus moves. Positions are byte offsets into
 * the text, not character counts. Where the starting caret matters, select() with equal ends
 * places it before the keys are pressed. The last test has no fixed offsets to expect: it runs the
 * same keys in two views, one with its line index finished and one without, and takes the first as
 * the reference.
 */
#include "tests/memoviewtest.h"
#include "textbox/memoview.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

// The keys the text box moves and selects with, and those it leaves to the
// window.
class TestMemoViewKeys : public MemoViewTest
{
    Q_OBJECT

private slots:
    void keyboardSelection_data();
    void keyboardSelection();
    void keysTheViewLeavesToTheWindow_data();
    void keysTheViewLeavesToTheWindow();
    void tabMovesFocus_data();
    void tabMovesFocus();
    void upAndDownKeepTheCaretsPlace_data();
    void upAndDownKeepTheCaretsPlace();
    void utf8KeyboardSteps_data();
    void utf8KeyboardSteps();
    void keysReachTextNotYetScanned_data();
    void keysReachTextNotYetScanned();
};

void TestMemoViewKeys::keyboardSelection_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<qsizetype>("caret");
    // "alpha beta\ngamma delta\nepsilon": lines start at 0, 11 and 23.
    const auto row = [](const char *name, qsizetype start, const char *keys, const char *selected,
                        qsizetype caret) {
        // The lambda's qsizetype parameters turn plain numbers such as 0 into the type the columns
        // were declared with; streamed directly they would be int, which Qt Test rejects. A
        // QKeySequence holds at most four key presses, so a row can't ask for more.
        QTest::newRow(name) << start << QKeySequence(QString::fromLatin1(keys))
                            << QByteArray(selected) << caret;
    };
    row("shift+right selects characters", 0, "Shift+Right, Shift+Right", "al", 2);
    // From 5 the caret goes to 4 and then 3, so bytes 3 and 4 are selected with the caret at the
    // lower end.
    row("shift+left selects backwards", 5, "Shift+Left, Shift+Left", "ha", 3);
    row("shift+end selects to the end of the line", 6, "Shift+End", "beta", 10);
    row("shift+home selects to the start of the line", 17, "Shift+Home", "gamma ", 11);
    row("shift+down takes the line and its break", 0, "Shift+Down", "alpha beta\n", 11);
    row("shift+up goes back a line", 23, "Shift+Up", "gamma delta\n", 11);
    row("ctrl+shift+end selects to the end of the text", 11, "Ctrl+Shift+End",
        "gamma delta\nepsilon", 30);
    row("ctrl+shift+home selects to the start of the text", 17, "Ctrl+Shift+Home",
        "alpha beta\ngamma ", 0);
    row("ctrl+shift+right selects a word and the space after it", 0, "Ctrl+Shift+Right", "alpha ",
        6);
    // Starting in the first column, the caret lands in the first column of the last line, 23, and
    // not at the end of the text, 30.
    row("shift+page down stops on the last line", 0, "Shift+PgDown", "alpha beta\ngamma delta\n",
        23);
    row("ctrl+a selects everything", 4, "Ctrl+A", "alpha beta\ngamma delta\nepsilon", 30);
    // The first two keys select 0 to 2; Right then drops the selection and leaves the caret at 2
    // instead of stepping on to 3.
    row("right without shift ends a selection at its end", 0, "Shift+Right, Shift+Right, Right", "",
        2);
    // Selects 4 to 6, then Left goes to the start, 4, and not one back from the caret to 5.
    row("left without shift ends a selection at its start", 4, "Shift+Right, Shift+Right, Left", "",
        4);
    row("end without shift moves the caret only", 0, "End", "", 10);
    row("ctrl+end without shift moves the caret only", 0, "Ctrl+End", "", 30);
}

void TestMemoViewKeys::keyboardSelection()
{
    QFETCH(qsizetype, start);
    QFETCH(QKeySequence, keys);
    QFETCH(QByteArray, selected);
    QFETCH(qsizetype, caret);
    view()->setText("alpha beta\ngamma delta\nepsilon");
    view()->select(start, start);

    pressKeys(view(), keys);

    QCOMPARE(view()->selectedText(), selected);
    QCOMPARE(view()->cursorPosition(), caret);
}

void TestMemoViewKeys::keysTheViewLeavesToTheWindow_data()
{
    QTest::addColumn<QKeySequence>("key");
    // The key codes the window should have recorded; the next column holds the names of its
    // shortcuts that should have run. Both empty means the view kept the key.
    QTest::addColumn<QList<int>>("windowKeys");
    QTest::addColumn<QStringList>("shortcuts");
    QTest::newRow("Return stays in the view")
        << QKeySequence(Qt::Key_Return) << QList<int>() << QStringList();
    QTest::newRow("keypad Enter stays in the view")
        << QKeySequence(Qt::Key_Enter) << QList<int>() << QStringList();
    // The test selects nothing, so the view has to keep Ctrl+C even when there is nothing to copy.
    QTest::newRow("Ctrl+C stays in the view despite a window shortcut")
        << QKeySequence(Qt::ControlModifier | Qt::Key_C) << QList<int>() << QStringList();
    QTest::newRow("a letter goes on to the window")
        << QKeySequence(Qt::Key_X) << QList<int>{Qt::Key_X} << QStringList();
    QTest::newRow("Backspace goes on to the window")
        << QKeySequence(Qt::Key_Backspace) << QList<int>{Qt::Key_Backspace} << QStringList();
    QTest::newRow("Escape goes on to the window")
        << QKeySequence(Qt::Key_Escape) << QList<int>{Qt::Key_Escape} << QStringList();
    // A key that sets off a shortcut does not arrive as an ordinary key press too, so windowKeys
    // is empty here.
    QTest::newRow("paste reaches the window's shortcut")
        << QKeySequence(QKeySequence::Paste) << QList<int>() << QStringList{"paste"};
}

void TestMemoViewKeys::keysTheViewLeavesToTheWindow()
{
    QFETCH(QKeySequence, key);
    QFETCH(QList<int>, windowKeys);
    QFETCH(QStringList, shortcuts);
    const QByteArray text("some text");
    view()->setText(text);
    // With characters on both sides of the caret, an edit by Backspace or a letter would change
    // the text compared below.
    view()->select(4, 4);

    pressKeys(view(), key);

    QCOMPARE(m_window->keys, windowKeys);
    QCOMPARE(m_window->shortcuts, shortcuts);
    QCOMPARE(view()->text(), text);
    QCOMPARE(QApplication::focusWidget(), view());
}

void TestMemoViewKeys::tabMovesFocus_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("next");
    QTest::newRow("Tab moves to the next widget") << Qt::KeyboardModifiers() << "after";
    QTest::newRow("Shift+Tab moves to the previous widget")
        << Qt::KeyboardModifiers(Qt::ShiftModifier) << "before";
}

void TestMemoViewKeys::tabMovesFocus()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, next);
    view()->setText("text");
    QTest::keyClick(view(), Qt::Key_Tab, modifiers);
    // The cast gives both arms of the conditional the type QWidget *, which focusWidget() returns
    // as well.
    QTRY_COMPARE(QApplication::focusWidget(),
                 next == "after" ? static_cast<QWidget *>(m_window->after) : m_window->before);
    QCOMPARE(view()->text(), QByteArray("text"));
}

void TestMemoViewKeys::upAndDownKeepTheCaretsPlace_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("line");
    // Columns of wide and narrow letters do not line up; places on screen do.
    QTest::newRow("down") << qsizetype(3) << Qt::Key_Down << 1;
    // Offset 30 is 19 letters into the second line, which starts at 11.
    QTest::newRow("up") << qsizetype(30) << Qt::Key_Up << 0;
}

void TestMemoViewKeys::upAndDownKeepTheCaretsPlace()
{
    QFETCH(qsizetype, start);
    QFETCH(Qt::Key, key);
    QFETCH(int, line);
    const QByteArray text("WWWWWWWWWW\niiiiiiiiiiiiiiiiiiiiiiiiiiiiii");
    view()->setText(text);
    view()->select(start, start);
    const QRect before = view()->cursorRect(start);

    QTest::keyClick(view(), key);

    const qsizetype caret = view()->cursorPosition();
    // The line break is at 10, so a caret up to 10 is on the first line and one past it on the
    // second.
    QCOMPARE(caret > text.indexOf('\n'), line == 1);
    const qreal narrow = QFontMetricsF(view()->font()).horizontalAdvance(QLatin1Char('i'));
    // Allows a difference of one narrow letter, since the caret stands only between letters. Going
    // by column instead, 3 on the first line would become 14, three narrow letters in rather than
    // three wide ones.
    QVERIFY(qAbs(view()->cursorRect(caret).x() - before.x()) <= narrow);
}

void TestMemoViewKeys::utf8KeyboardSteps_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<Qt::Key>("key");
    // One offset for each key press. The first four characters are 1, 2, 3 and 4 bytes long, which
    // gives 1, 3, 6 and 10. The bytes at 11, 12 and 13 form no valid character and are stepped
    // over one at a time. The repeated last value is a press at the end of the text, which must
    // not move the caret.
    QTest::addColumn<QList<qsizetype>>("carets");
    // a, é, €, an emoji, b, a stray byte, a cut-off sequence, a lone
    // continuation byte, z.
    QTest::newRow("shift+right steps over whole characters")
        << qsizetype(0) << Qt::Key_Right << QList<qsizetype>{1, 3, 6, 10, 11, 12, 13, 14, 15, 15};
    // The same boundaries in reverse, so both directions agree on where characters begin; the last
    // press is made at 0.
    QTest::newRow("shift+left steps back over whole characters")
        << qsizetype(15) << Qt::Key_Left << QList<qsizetype>{14, 13, 12, 11, 10, 6, 3, 1, 0, 0};
}

void TestMemoViewKeys::utf8KeyboardSteps()
{
    QFETCH(qsizetype, start);
    QFETCH(Qt::Key, key);
    QFETCH(QList<qsizetype>, carets);
    // The literal is split before the b because b is a hex digit and would be read as part of the
    // escape in front of it.
    const QByteArray text("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                          "b\xff\xe2\x82z");
    view()->setText(text);
    view()->select(start, start);

    QList<qsizetype> seen;
    for (int i = 0; i < carets.size(); ++i) {
        QTest::keyClick(view(), key, Qt::ShiftModifier);
        seen << view()->cursorPosition();
    }
    QCOMPARE(seen, carets);
}

void TestMemoViewKeys::keysReachTextNotYetScanned_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QKeySequence>("keys");
    // Going to the end of the text needs all of it scanned; moving about near the caret must leave
    // the scan unfinished.
    QTest::addColumn<bool>("wholeTextScanned");
    const QByteArray &text = mixedText();
    const qsizetype longLine = text.indexOf("AAAA");
    const auto row = [](const char *name, qsizetype start, const char *keys, bool whole) {
        QTest::newRow(name) << start << QKeySequence(QString::fromLatin1(keys)) << whole;
    };
    row("ctrl+end goes to the very end", 0, "Ctrl+End", true);
    row("ctrl+shift+end selects to the very end", 10, "Ctrl+Shift+End", true);
    row("end goes to the end of a long line", longLine + 5, "End", false);
    row("down leaves the end of a long line", longLine, "End, Down, Down", false);
    row("page down goes past a long line", longLine + 5, "PgDown, PgDown", false);
    row("page down from the top scrolls whole pages", 0, "PgDown, PgDown, PgDown, PgDown", false);
    row("down from a place found by select", text.indexOf(" 9150\n") - 20, "Down, Down, Down",
        false);
    row("end on the last line", text.size() - 3, "Home, End", true);
}

void TestMemoViewKeys::keysReachTextNotYetScanned()
{
    QFETCH(qsizetype, start);
    QFETCH(QKeySequence, keys);
    QFETCH(bool, wholeTextScanned);
    const QByteArray &text = mixedText();
    // What the keys do once every line is known.
    MemoView *const scanned = secondView(text);
    // The reference is only good once its index is finished; keys pressed earlier would put both
    // views in the same state.
    QTRY_VERIFY(scanned->isLineIndexComplete());
    scanned->select(start, start);
    pressKeys(scanned, keys);

    view()->setText(text);
    // Guards the test itself: if setText() had already scanned everything, the comparison would
    // prove nothing about unscanned text.
    QVERIFY(!view()->isLineIndexComplete());
    view()->select(start, start);
    pressKeys(view(), keys);

    // True means the keys drove the scan to the end, false that they got their result without it.
    QCOMPARE(view()->isLineIndexComplete(), wholeTextScanned);
    QCOMPARE(view()->selectionStart(), scanned->selectionStart());
    QCOMPARE(view()->selectionEnd(), scanned->selectionEnd());
    const qsizetype caret = view()->cursorPosition();
    QCOMPARE(caret, scanned->cursorPosition());
    QCOMPARE(vbar()->value(), scanned->verticalScrollBar()->value());
    QCOMPARE(hbar()->value(), scanned->horizontalScrollBar()->value());
    QVERIFY(view()->cursorRect(caret).isValid());
    QCOMPARE(view()->cursorRect(caret), scanned->cursorRect(caret));
    // A round trip: the caret's point on screen has to map back to the same offset, so that
    // drawing and hit testing agree.
    QCOMPARE(view()->positionAt(pointAt(caret)), caret);
    if (wholeTextScanned) {
        // The bar counts lines and its value is the top one, so the maximum is the line count less
        // a page: 1000 lines with a page of 30 give 970. Before the scan is finished the count
        // isn't known, hence the condition.
        QCOMPARE(qsizetype(vbar()->maximum()), lineCountOf(text) - vbar()->pageStep());
        QCOMPARE(hbar()->maximum(), scanned->horizontalScrollBar()->maximum());
    }
}

QTEST_MAIN(TestMemoViewKeys)
#include "tst_memoviewkeys.moc"
