/*
 * Drives a MemoView with simulated keys, mouse and wheel events and checks its selection, caret,
 * scroll bars, clipboard data and drawn pixels. init() shows a fresh window before each table row
 * and cleanup() destroys it, so rows share no view state. Positions are byte offsets into UTF-8
 * text, and the horizontal scroll bar counts bytes too. The last tests use texts whose line breaks
 * are not all found when setText() returns, and compare the view with a second one that knows
 * every line.
 */
#include "errors.h"
#include "memoview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The converter window's text box, with a widget before and after it, and
// a record of what reaches the window.
class Window : public QWidget
{
public:
    // The child widgets are made by the member initialisers below, which run before this body, so
    // they can be used here. The font and size are fixed because tests on page steps and visible
    // positions depend on how much fits in the view.
    Window()
    {
        setFont(QFont(QStringLiteral("Tahoma"), 8));
        resize(466, 360);
        before->setGeometry(16, 300, 100, 24);
        view->setGeometry(16, 19, 433, 276);
        after->setGeometry(130, 300, 100, 24);
        // The tab order is before, view, after, which is what tabMovesFocus() walks in both
        // directions.
        setTabOrder(before, view);
        setTabOrder(view, after);
        QPalette palette = view->palette();
        // The pixel checks in paintsWithPaletteColours() expect this very colour as the
        // background.
        palette.setColor(QPalette::Base, QColor(230, 247, 255));
        view->setPalette(palette);
        // These shortcuts belong to the window and fire while it is active, wherever the focus is
        // inside it. An entry in `shortcuts` therefore shows that the view did not claim the key
        // for itself.
        connect(new QShortcut(QKeySequence::Paste, this), &QShortcut::activated, this,
                [this] { shortcuts << QStringLiteral("paste"); });
        connect(new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_C), this),
                &QShortcut::activated, this, [this] { shortcuts << QStringLiteral("copy"); });
    }

    QLineEdit *before = new QLineEdit(this);
    MemoView *view = new MemoView(this);
    QPushButton *after = new QPushButton(QStringLiteral("after"), this);
    QList<int> keys;
    QStringList shortcuts;

protected:
    // Qt passes a key press on to the parent when the focused widget ignores it, so the keys
    // recorded here are those the view left alone.
    void keyPressEvent(QKeyEvent *event) override
    {
        // QTest presses the modifiers on their own first.
        static const QList<int> modifiers{Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt,
                                          Qt::Key_Meta};
        if (!modifiers.contains(event->key()))
            keys << event->key();
    }
};

// Holds markup, a CRLF break, a two-byte and a three-byte character, so a copy that converts line
// ends, adds an HTML format or changes the encoding shows up as a difference.
const QByteArray copiedText = "<img src=\"data:image/png;base64,iVBORw0KGgo+/==\">\r\n<b>x</b>"
                              "\xc3\xa9\xe2\x82\xac!";

// Tells a character's length from its first byte: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. The
// cast matters where char is signed, as 0xE2 would be negative there and count as 1. It must be
// given the first byte of a whole character, since a continuation byte also yields 1.
int sequenceLength(char lead)
{
    const auto byte = uchar(lead);
    return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

// Treats the sequence as a list of separate key strokes: "End, Down, Down" is three clicks. A
// QKeySequence holds at most four, which limits how long a table row can be.
void pressKeys(QWidget *widget, const QKeySequence &keys)
{
    for (int i = 0; i < keys.count(); ++i)
        QTest::keyClick(widget, keys[i].key(), keys[i].keyboardModifiers());
}

// Lets the clipboard's formats be compared without depending on their order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The texts below are mostly past what setText() searches for line breaks
// before it returns.
QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    return text;
}

// Short lines, one of three million bytes, then lines of every length up to
// a few hundred bytes, the last one without a break.
const QByteArray &mixedText()
{
    // Built once and returned by reference, so the tests and rows that use it share one buffer of
    // several million bytes.
    static const QByteArray text = [] {
        // The forty short lines take 10 * 7 + 30 * 8 = 310 bytes, so the long line starts at 310,
        // below the first screenful.
        QByteArray text = numberedLines(40) + QByteArray("A").repeated(3'000'000) + '\n';
        for (int line = 0; line < 20000; ++line)
            text += QByteArray("b").repeated(line % 300) + ' ' + QByteArray::number(line) + '\n';
        return text + "last line";
    }();
    return text;
}

// A break at the end starts one more, empty line: "ab\n" counts as two.
qsizetype lineCountOf(const QByteArray &text)
{
    return text.count('\n') + 1;
}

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
    // rangeChanged carries the minimum and then the maximum, so index 1 is the maximum.
    for (const QList<QVariant> &range : rangeChanges)
        maxima << range.at(1).toInt();
    return maxima;
}

} // namespace

// Each test sets the text, puts the caret or selection in place with select(), sends the input and
// reads the result back through the view's public methods. Private slots named *_data fill the
// table for the test of the same name.
class TestMemoView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void capacity_data();
    void capacity();
    void replacingText_data();
    void replacingText();

    void keyboardSelection_data();
    void keyboardSelection();
    void copyPutsSelectedBytesAsPlainText_data();
    void copyPutsSelectedBytesAsPlainText();
    void contextMenu();
    void keysTheViewLeavesToTheWindow_data();
    void keysTheViewLeavesToTheWindow();
    void tabMovesFocus_data();
    void tabMovesFocus();

    void mouseSelection_data();
    void mouseSelection();
    void doubleClickSelectsWord_data();
    void doubleClickSelectsWord();
    void dragPastEdgeScrolls();

    void caretFollowsFontAdvances_data();
    void caretFollowsFontAdvances();
    void horizontalRangeCountsBytes_data();
    void horizontalRangeCountsBytes();
    void longLineScrollsToItsEnd_data();
    void longLineScrollsToItsEnd();
    void linesScrollVertically();
    void upAndDownKeepTheCaretsPlace_data();
    void upAndDownKeepTheCaretsPlace();
    void wheel_data();
    void wheel();
    void utf8KeyboardSteps_data();
    void utf8KeyboardSteps();
    void utf8PositionsSnapToCharacters();
    void paintsWithPaletteColours();

    void keysReachTextNotYetScanned_data();
    void keysReachTextNotYetScanned();
    void scanFinishesInTheBackground_data();
    void scanFinishesInTheBackground();
    void replacingTextDuringTheScan_data();
    void replacingTextDuringTheScan();

private:
    MemoView *view() const { return m_window->view; }
    QScrollBar *hbar() const { return view()->horizontalScrollBar(); }
    QScrollBar *vbar() const { return view()->verticalScrollBar(); }
    // The middle of the caret's height at `position`, which must be in view.
    QPoint pointAt(qsizetype position) const;
    QPoint middleOfCharacter(qsizetype position) const;
    // Another text box of the same size and font, showing `text`.
    MemoView *secondView(const QByteArray &text) const;

    // Owns the window, and through it the child widgets, including the views made by secondView().
    std::unique_ptr<Window> m_window;
};

// Runs before every row. Key clicks and focus checks need an active window, so it waits for that
// first and then until the view really has the focus.
void TestMemoView::init()
{
    m_window = std::make_unique<Window>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    view()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), view());
}

void TestMemoView::cleanup()
{
    m_window.reset();
}

// The position must be scrolled into view, because only then does cursorRect() give a usable
// rectangle. QVERIFY can't be used in a function that returns a value, so qFail() records the
// failure and the function still returns.
QPoint TestMemoView::pointAt(qsizetype position) const
{
    const QRect caret = view()->cursorRect(position);
    if (!caret.isValid())
        QTest::qFail("the position to point at is out of view", __FILE__, __LINE__);
    return QPoint(caret.x(), caret.center().y());
}

// Averages the caret places before and after the character, so a click there falls inside it and
// not on its edge. Both places must be in view, and `position` must be the start of a character
// that exists.
QPoint TestMemoView::middleOfCharacter(qsizetype position) const
{
    const qsizetype next = position + sequenceLength(view()->text().at(position));
    return QPoint((pointAt(position).x() + pointAt(next).x()) / 2, pointAt(position).y());
}

// The view belongs to the window and goes away with it in cleanup(). It has the same geometry and
// inherits the window's font, so its scroll ranges and caret rectangles can be compared directly
// with the first view's.
MemoView *TestMemoView::secondView(const QByteArray &text) const
{
    auto *const other = new MemoView(m_window.get());
    other->setGeometry(view()->geometry());
    // A child added to a window that is already visible stays hidden until it is shown.
    other->show();
    other->setText(text);
    return other;
}

void TestMemoView::capacity_data()
{
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one byte over the capacity is refused")
        << qsizetype(10) << qsizetype(11) << false;
    QTest::newRow("exactly the capacity is taken") << qsizetype(10) << qsizetype(10) << true;
    QTest::newRow("zero capacity refuses any text") << qsizetype(0) << qsizetype(1) << false;
}

void TestMemoView::capacity()
{
    QFETCH(qsizetype, capacity);
    QFETCH(qsizetype, length);
    QFETCH(bool, taken);
    // This text is 11 bytes long, more than each capacity in the table. Setting the capacity
    // afterwards must not drop it, as the refused rows expect it back in full.
    const QByteArray before("before\ntext");
    view()->setText(before);
    view()->select(2, 9);
    view()->setCapacity(capacity);
    // Made after the first setText(), so it counts only the signal of the call under test.
    QSignalSpy replaced(view(), &MemoView::textReplaced);

    const QByteArray text(length, 'x');
    bool refused = false;
    try {
        view()->setText(text);
    } catch (const MemoCapacityError &) {
        refused = true;
    }

    // A refusal must change nothing: the old text, the selection from 2 to 9 and the silence of
    // textReplaced are checked together. A text that is taken resets the selection to 0.
    QCOMPARE(refused, !taken);
    QCOMPARE(view()->text(), taken ? text : before);
    QCOMPARE(replaced.size(), taken ? 1 : 0);
    QCOMPARE(view()->selectionStart(), taken ? 0 : 2);
    QCOMPARE(view()->selectionEnd(), taken ? 0 : 9);
}

void TestMemoView::replacingText_data()
{
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("replaced");
    // Two hundred lines of 13 bytes and then one of 5000, so the text is both taller and wider
    // than the box and both scroll bars have somewhere to go.
    const QByteArray current =
        QByteArray("line of text\n").repeated(200) + QByteArray("A").repeated(5000);
    // This constructor copies the bytes, so the row has equal content at another address, and a
    // test for the same buffer alone would not recognise it.
    QTest::newRow("same bytes in another buffer leave the view untouched")
        << QByteArray(current.constData(), current.size()) << false;
    QTest::newRow("other bytes of the same length replace")
        << QByteArray("B").repeated(current.size()) << true;
    QTest::newRow("empty text replaces") << QByteArray() << true;
}

void TestMemoView::replacingText()
{
    QFETCH(QByteArray, next);
    QFETCH(bool, replaced);
    const QByteArray current =
        QByteArray("line of text\n").repeated(200) + QByteArray("A").repeated(5000);
    view()->setText(current);
    // Selecting the last ten bytes brings the end into view, which moves both scroll bars off
    // zero. Without that, a view that kept its place could not be told from one that was reset.
    view()->select(current.size() - 10, current.size());
    QVERIFY(vbar()->value() > 0);
    QVERIFY(hbar()->value() > 0);
    const int vertical = vbar()->value();
    const int horizontal = hbar()->value();
    QSignalSpy replacedSpy(view(), &MemoView::textReplaced);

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

void TestMemoView::keyboardSelection_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<qsizetype>("caret");
    // "alpha beta\ngamma delta\nepsilon": lines start at 0, 11 and 23.
    const auto row = [](const char *name, qsizetype start, const char *keys, const char *selected,
                        qsizetype caret) {
        QTest::newRow(name) << start << QKeySequence(QString::fromLatin1(keys))
                            << QByteArray(selected) << caret;
    };
    // Starting at 0, two steps reach 2 and select "al". The caret column also shows direction: in
    // the next row it moves from 5 down to 3, the selection's start.
    row("shift+right selects characters", 0, "Shift+Right, Shift+Right", "al", 2);
    row("shift+left selects backwards", 5, "Shift+Left, Shift+Left", "ha", 3);
    row("shift+end selects to the end of the line", 6, "Shift+End", "beta", 10);
    // Position 17 is six bytes into the line that starts at 11, so "gamma " is selected and the
    // caret ends at 11.
    row("shift+home selects to the start of the line", 17, "Shift+Home", "gamma ", 11);
    row("shift+down takes the line and its break", 0, "Shift+Down", "alpha beta\n", 11);
    row("shift+up goes back a line", 23, "Shift+Up", "gamma delta\n", 11);
    row("ctrl+shift+end selects to the end of the text", 11, "Ctrl+Shift+End",
        "gamma delta\nepsilon", 30);
    row("ctrl+shift+home selects to the start of the text", 17, "Ctrl+Shift+Home",
        "alpha beta\ngamma ", 0);
    row("ctrl+shift+right selects a word and the space after it", 0, "Ctrl+Shift+Right", "alpha ",
        6);
    // There is no full page below, so the caret goes to the last line, keeps its place at the left
    // edge and ends at 23, not at the text's end of 30.
    row("shift+page down stops on the last line", 0, "Shift+PgDown", "alpha beta\ngamma delta\n",
        23);
    row("ctrl+a selects everything", 4, "Ctrl+A", "alpha beta\ngamma delta\nepsilon", 30);
    // The plain Right only drops the selection and puts the caret at its end, 2. It does not move
    // one further to 3.
    row("right without shift ends a selection at its end", 0, "Shift+Right, Shift+Right, Right", "",
        2);
    row("left without shift ends a selection at its start", 4, "Shift+Right, Shift+Right, Left", "",
        4);
    row("end without shift moves the caret only", 0, "End", "", 10);
    row("ctrl+end without shift moves the caret only", 0, "Ctrl+End", "", 30);
}

void TestMemoView::keyboardSelection()
{
    QFETCH(qsizetype, start);
    QFETCH(QKeySequence, keys);
    QFETCH(QByteArray, selected);
    QFETCH(qsizetype, caret);
    view()->setText("alpha beta\ngamma delta\nepsilon");
    // Equal ends place the caret without selecting anything.
    view()->select(start, start);

    pressKeys(view(), keys);

    QCOMPARE(view()->selectedText(), selected);
    QCOMPARE(view()->cursorPosition(), caret);
}

void TestMemoView::copyPutsSelectedBytesAsPlainText_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    const QByteArray &text = copiedText;
    // Every key this platform copies with, and Ctrl+C wherever it is.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Copy);
    // Ctrl+C is added only if the platform doesn't list it already, so no two rows get the same
    // name.
    if (!keys.contains(QKeySequence(Qt::ControlModifier | Qt::Key_C)))
        keys << QKeySequence(Qt::ControlModifier | Qt::Key_C);
    for (const QKeySequence &key : keys) {
        const QByteArray name = key.toString(QKeySequence::PortableText).toLatin1();
        // The range runs from "src" up to the first non-ASCII byte, so it takes in quotes, tags
        // and the CRLF.
        QTest::newRow(name + " copies HTML-like text with a line break")
            << key << text.indexOf("src") << text.indexOf("\xc3");
    }
    QTest::newRow("Ctrl+C copies non-ASCII bytes as they are")
        << QKeySequence(Qt::ControlModifier | Qt::Key_C) << text.indexOf("\xc3") << text.size();
    QTest::newRow("Ctrl+C with nothing selected leaves the clipboard alone")
        << QKeySequence(Qt::ControlModifier | Qt::Key_C) << qsizetype(7) << qsizetype(7);
}

void TestMemoView::copyPutsSelectedBytesAsPlainText()
{
    QFETCH(QKeySequence, key);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const QByteArray &text = copiedText;
    view()->setText(text);
    view()->select(from, to);
    // A known text on the clipboard beforehand makes it visible when the key copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    pressKeys(view(), key);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    // With nothing selected, the key must leave that earlier text in place instead of replacing it
    // with an empty one.
    if (from == to) {
        QCOMPARE(mime->text(), QStringLiteral("before"));
        return;
    }
    const QByteArray expected = text.mid(from, to - from);
    // The list must match exactly, so an added text/html format would fail here. Both plain
    // formats carry the selected bytes unchanged, CRLF included.
    QCOMPARE(sorted(mime->formats()), (QStringList{"text/plain", "text/plain;charset=utf-8"}));
    QCOMPARE(mime->data(QStringLiteral("text/plain")), expected);
    QCOMPARE(mime->data(QStringLiteral("text/plain;charset=utf-8")), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(expected));
    // The window has its own Ctrl+C shortcut, which must not have fired in place of the view's
    // copy.
    QVERIFY(m_window->shortcuts.isEmpty());
}

void TestMemoView::contextMenu()
{
    view()->setText("one two");
    // The event is sent to the viewport, where a real right click would arrive, and the menu is
    // then found among the view's children. Opening it must not block, as the test goes on to use
    // it.
    const auto openMenu = [this] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                view()->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view()->viewport(), &event);
        return view()->findChild<QMenu *>();
    };
    // Finds an entry by its exact text, including the & of its shortcut letter, and gives null
    // when there is none.
    const auto action = [](QMenu *menu, const QString &text) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };

    // A QPointer turns null when the menu is deleted, which is what the wait further down looks
    // for.
    QPointer<QMenu> menu = openMenu();
    QVERIFY(menu);
    QVERIFY(action(menu, "&Copy"));
    // Nothing is selected right after setText(), so there is nothing to copy yet.
    QVERIFY(!action(menu, "&Copy")->isEnabled());
    QVERIFY(action(menu, "Select All")->isEnabled());
    action(menu, "Select All")->trigger();
    menu->close();
    // The first menu has to be gone before the second is opened, or findChild() could return the
    // old one with its outdated entries.
    QTRY_VERIFY(menu.isNull());
    QCOMPARE(view()->selectedText(), QByteArray("one two"));

    menu = openMenu();
    QVERIFY(menu);
    QVERIFY(action(menu, "&Copy")->isEnabled());
    action(menu, "&Copy")->trigger();
    menu->close();
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data("text/plain"), QByteArray("one two"));
}

void TestMemoView::keysTheViewLeavesToTheWindow_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QList<int>>("windowKeys");
    QTest::addColumn<QStringList>("shortcuts");
    QTest::newRow("Return stays in the view")
        << QKeySequence(Qt::Key_Return) << QList<int>() << QStringList();
    QTest::newRow("keypad Enter stays in the view")
        << QKeySequence(Qt::Key_Enter) << QList<int>() << QStringList();
    // Qt first offers a shortcut key to the focused widget, which can claim it as an ordinary key
    // press. Both columns are empty because the view claims Ctrl+C and also handles it.
    QTest::newRow("Ctrl+C stays in the view despite a window shortcut")
        << QKeySequence(Qt::ControlModifier | Qt::Key_C) << QList<int>() << QStringList();
    QTest::newRow("a letter goes on to the window")
        << QKeySequence(Qt::Key_X) << QList<int>{Qt::Key_X} << QStringList();
    QTest::newRow("Backspace goes on to the window")
        << QKeySequence(Qt::Key_Backspace) << QList<int>{Qt::Key_Backspace} << QStringList();
    QTest::newRow("Escape goes on to the window")
        << QKeySequence(Qt::Key_Escape) << QList<int>{Qt::Key_Escape} << QStringList();
    // A key that triggers a shortcut is used up by it and doesn't arrive as a key press too, so
    // only the shortcut list has an entry.
    QTest::newRow("paste reaches the window's shortcut")
        << QKeySequence(QKeySequence::Paste) << QList<int>() << QStringList{"paste"};
}

void TestMemoView::keysTheViewLeavesToTheWindow()
{
    QFETCH(QKeySequence, key);
    QFETCH(QList<int>, windowKeys);
    QFETCH(QStringList, shortcuts);
    const QByteArray text("some text");
    view()->setText(text);
    // The caret stands inside the text, so Backspace or a letter would have something to change if
    // the view let itself be edited.
    view()->select(4, 4);

    pressKeys(view(), key);

    QCOMPARE(m_window->keys, windowKeys);
    QCOMPARE(m_window->shortcuts, shortcuts);
    QCOMPARE(view()->text(), text);
    QCOMPARE(QApplication::focusWidget(), view());
}

void TestMemoView::tabMovesFocus_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("next");
    QTest::newRow("Tab moves to the next widget") << Qt::KeyboardModifiers() << "after";
    QTest::newRow("Shift+Tab moves to the previous widget")
        << Qt::KeyboardModifiers(Qt::ShiftModifier) << "before";
}

void TestMemoView::tabMovesFocus()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, next);
    view()->setText("text");
    QTest::keyClick(view(), Qt::Key_Tab, modifiers);
    // The cast gives both branches of the condition one pointer type, since the two neighbours are
    // of different widget classes.
    QTRY_COMPARE(QApplication::focusWidget(),
                 next == "after" ? static_cast<QWidget *>(m_window->after) : m_window->before);
    QCOMPARE(view()->text(), QByteArray("text"));
}

void TestMemoView::mouseSelection_data()
{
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
    // Start and end of the selection are the same as in the row above, 6 and 10. Only the caret
    // tells that the drag went backwards.
    row("drag backwards leaves the caret at the start", 0, 0, none, 10, 6, 10, 6);
    row("drag across a line break", 0, 0, none, 6, 25, 6, 25);
    row("shift+click extends from the caret", 2, 2, Qt::ShiftModifier, 14, 14, 2, 14);
    // The earlier selection runs from anchor 4 back to caret 2. The click at 25 moves only the
    // caret, so 4 to 25 is selected and the two bytes before the anchor are released.
    row("shift+click keeps the anchor of a selection", 4, 2, Qt::ShiftModifier, 25, 25, 4, 25);
}

void TestMemoView::mouseSelection()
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
    // A plain click sends no move event, so those rows test press and release alone.
    if (release != press)
        QTest::mouseMove(viewport, pointAt(release));
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, pointAt(release));

    // The view reports the selection as start and end in text order, while the rows name anchor
    // and caret, so the smaller of the two is expected first.
    QCOMPARE(view()->selectionStart(), std::min(anchor, caret));
    QCOMPARE(view()->selectionEnd(), std::max(anchor, caret));
    QCOMPARE(view()->cursorPosition(), caret);
}

void TestMemoView::doubleClickSelectsWord_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("clickIn");
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("in an image tag's payload takes the payload")
        << QByteArray("<img src=\"data:image/png;base64,iVBORw0KGgo+/AB==\">") << QByteArray("KGgo")
        << QByteArray("iVBORw0KGgo+/AB==");
    // The payload contains _ and -, which the URL-safe form of Base64 uses, and the word must not
    // stop at them.
    QTest::newRow("in a CSS payload takes the payload")
        << QByteArray("background-image:url(\"data:image/png;base64,R0lGOD_lh-A=\")")
        << QByteArray("lh") << QByteArray("R0lGOD_lh-A=");
    QTest::newRow("bare Base64 is one word")
        << QByteArray("iVBORw0KGgo+/AB==") << QByteArray("BOR") << QByteArray("iVBORw0KGgo+/AB==");
    // The click lands on the "s" of "base64", and the word reaches to the semicolon and the comma
    // without including them.
    QTest::newRow("between semicolon and comma")
        << QByteArray("data:image/png;base64,iVBOR") << QByteArray("se64") << QByteArray("base64");
    QTest::newRow("a quote takes only itself")
        << QByteArray("src=\"data") << QByteArray("\"") << QByteArray("\"");
    QTest::newRow("a space takes only itself")
        << QByteArray("one two") << QByteArray(" ") << QByteArray(" ");
    // The literal is split before "cd" because c and d are hex digits and would otherwise be read
    // as part of the \xa9 escape.
    QTest::newRow("a two-byte character takes only itself")
        << QByteArray("ab\xc3\xa9"
                      "cd")
        << QByteArray("\xc3\xa9") << QByteArray("\xc3\xa9");
}

void TestMemoView::doubleClickSelectsWord()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, clickIn);
    QFETCH(QByteArray, word);
    view()->setText(text);

    // The click goes into the first character of `clickIn`, so that piece must appear in the text
    // at the intended place first.
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {},
                       middleOfCharacter(text.indexOf(clickIn)));

    QCOMPARE(view()->selectedText(), word);
}

void TestMemoView::dragPastEdgeScrolls()
{
    view()->setText(QByteArray("A").repeated(10000));
    QWidget *const viewport = view()->viewport();
    // Worked out before the drag, because position 5 will have scrolled out of view by the time
    // the mouse is released.
    const QPoint press = pointAt(5);
    const QPoint pastRightEdge(viewport->width() + 20, press.y());
    QTest::mousePress(viewport, Qt::LeftButton, {}, press);
    QTest::mouseMove(viewport, pastRightEdge);
    // No further mouse moves are sent, so the view must keep scrolling by itself while the button
    // is held outside it.
    QTRY_VERIFY(hbar()->value() > 20);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pastRightEdge);
    const int scrolled = hbar()->value();

    // The anchor stays at 5 although that place is no longer visible, and the caret has gone along
    // to a position beyond the first byte still in view.
    QCOMPARE(view()->selectionStart(), 5);
    QVERIFY(view()->selectionEnd() > scrolled);
    // Released: no more scrolling.
    QTest::qWait(200);
    QCOMPARE(hbar()->value(), scrolled);
}

void TestMemoView::caretFollowsFontAdvances_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("column");
    QTest::addColumn<qsizetype>("position");
    const QByteArray ascii = QByteArray("The quick brown fox; ").repeated(100);
    QTest::newRow("unscrolled") << ascii << 0 << qsizetype(30);
    QTest::newRow("scrolled by bytes") << ascii << 1003 << qsizetype(1040);
    QTest::newRow("two-byte characters")
        << QByteArray("\xc3\xa9w").repeated(500) << 300 << qsizetype(330);
    // Each character has three bytes, so byte 301 is the second byte of the one that starts at
    // 300. The view is expected to start drawing at 300.
    QTest::newRow("scrolled into the middle of a character starts at that character")
        << QByteArray("\xe2\x82\xac").repeated(500) << 301 << qsizetype(330);
    // Five pairs of "a" and a four-byte character make 25 bytes. Such a character takes two QChars
    // in a QString, so a caret placed by counting bytes or QChars alike would go wrong.
    QTest::newRow("after characters outside the BMP")
        << QByteArray("a\xf0\x9f\x98\x80").repeated(500) << 0 << qsizetype(25);
}

void TestMemoView::caretFollowsFontAdvances()
{
    QFETCH(QByteArray, text);
    QFETCH(int, column);
    QFETCH(qsizetype, position);
    view()->setText(text);
    hbar()->setValue(column);
    QCOMPARE(hbar()->value(), column);

    const qsizetype first = view()->positionAt(QPoint(0, pointAt(position).y()));
    // The first position shown is at or before the scroll value, and by fewer than four bytes, the
    // longest a UTF-8 character can be.
    QVERIFY(first <= column && column - first < 4);
    // In the row scrolled to 301 this is the text from 300 to 330, ten characters. Its measured
    // width must match the distance between the two carets.
    const QString shown = QString::fromUtf8(text.mid(first, position - first));
    const qreal advance = QFontMetricsF(view()->font()).horizontalAdvance(shown);
    const int x = view()->cursorRect(position).x() - view()->cursorRect(first).x();
    // The caret rectangle has whole pixels while the font's advance is fractional, so small
    // rounding differences are allowed.
    QVERIFY2(qAbs(x - advance) <= 1.5,
             qPrintable(QString("caret at %1, text %2").arg(x).arg(advance)));
    QVERIFY(view()->cursorRect(first).x() < 5);
}

void TestMemoView::horizontalRangeCountsBytes_data()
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

void TestMemoView::horizontalRangeCountsBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, character);
    view()->setText(text);
    const qsizetype longest = 100000;
    const qreal advance =
        QFontMetricsF(view()->font()).horizontalAdvance(QString::fromUtf8(character));
    const qsizetype fitting = qsizetype(view()->viewport()->width() / advance);

    // At the far right, the bytes not covered by the maximum are the ones still in view. That
    // should be what fits in the box, or up to three characters less. For the two-byte text each
    // fitting character counts as two bytes.
    const qsizetype hidden = longest - hbar()->maximum();
    QVERIFY2(hidden >= (fitting - 3) * character.size() && hidden <= fitting * character.size(),
             qPrintable(QString("%1 bytes in view, %2 characters fit").arg(hidden).arg(fitting)));
    // At the maximum the end of the longest line is in view.
    hbar()->setValue(hbar()->maximum());
    // A run of ten occurs only in the long line. In the last row it starts at 6, after "short\n",
    // so the end is at 100006.
    const qsizetype end = text.indexOf(character.repeated(10)) + longest;
    QVERIFY(view()->cursorRect(end).isValid());
}

void TestMemoView::longLineScrollsToItsEnd_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("End") << QKeySequence(Qt::Key_End);
    QTest::newRow("Ctrl+End") << QKeySequence(Qt::ControlModifier | Qt::Key_End);
}

// The view must show the end of a line this long, not just move the caret there, so position,
// scroll value, caret rectangle and drawn pixels are each checked.
void TestMemoView::longLineScrollsToItsEnd()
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
    // The first byte in view is the scroll value itself, give or take one, so scrolling stays
    // exact even fifty million bytes into the line.
    QVERIFY(qAbs(view()->positionAt(left) - hbar()->value()) <= 1);

    const QImage image = view()->viewport()->grab().toImage();
    const QColor base = view()->palette().color(QPalette::Base);
    bool inked = false;
    // Looks along one row of pixels at the middle of the line's height and stops at the first that
    // differs from the background.
    for (int x = 0; x < image.width() && !inked; ++x)
        inked = image.pixelColor(x, left.y()) != base;
    QVERIFY2(inked, "the end of the line is not drawn");
}

void TestMemoView::linesScrollVertically()
{
    QByteArray text;
    for (int line = 0; line < 1000; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    // Without the last break there are exactly 1000 lines, not 1000 and an empty one.
    text.chop(1);
    view()->setText(text);
    const int page = vbar()->pageStep();
    QVERIFY(page > 1);
    // The maximum is the top line of the last full page, so the final line ends up at the bottom
    // of the box with no empty space below.
    QCOMPARE(vbar()->maximum() + page, 1000);

    for (int step = 0; step < page; ++step)
        QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(vbar()->value(), 1);
    // A point just inside the top left corner gives the start of the top line, which must agree
    // with the scroll bar's value.
    QCOMPARE(view()->positionAt(QPoint(3, 3)), text.indexOf("line 1\n"));

    QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(vbar()->value(), vbar()->maximum());
    QCOMPARE(view()->positionAt(QPoint(3, 3)),
             text.indexOf("line " + QByteArray::number(vbar()->maximum()) + '\n'));
    QVERIFY(view()->cursorRect(text.size()).isValid());

    QTest::keyClick(view(), Qt::Key_PageUp);
    // Page Up moves the view by one whole page along with the caret, which must still be visible.
    QCOMPARE(vbar()->value(), vbar()->maximum() - page);
    QVERIFY(view()->cursorRect(view()->cursorPosition()).isValid());

    QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(vbar()->value(), 0);
}

void TestMemoView::upAndDownKeepTheCaretsPlace_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("line");
    // Columns of wide and narrow letters do not line up; places on screen do.
    QTest::newRow("down") << qsizetype(3) << Qt::Key_Down << 1;
    QTest::newRow("up") << qsizetype(30) << Qt::Key_Up << 0;
}

void TestMemoView::upAndDownKeepTheCaretsPlace()
{
    QFETCH(qsizetype, start);
    QFETCH(Qt::Key, key);
    QFETCH(int, line);
    // The break is at 10, so position 30 is the twentieth place on the second line. Ten wide
    // letters and thirty narrow ones make equal byte columns lie far apart on screen.
    const QByteArray text("WWWWWWWWWW\niiiiiiiiiiiiiiiiiiiiiiiiiiiiii");
    view()->setText(text);
    view()->select(start, start);
    const QRect before = view()->cursorRect(start);

    QTest::keyClick(view(), key);

    const qsizetype caret = view()->cursorPosition();
    // Checks that the caret is on the expected line: positions above 10 belong to the second one.
    QCOMPARE(caret > text.indexOf('\n'), line == 1);
    const qreal narrow = QFontMetricsF(view()->font()).horizontalAdvance(QLatin1Char('i'));
    // The caret may be off by at most the width of one narrow letter, since it has to stand
    // between letters and can't keep its exact pixel.
    QVERIFY(qAbs(view()->cursorRect(caret).x() - before.x()) <= narrow);
}

void TestMemoView::wheel_data()
{
    QTest::addColumn<QList<QPoint>>("deltas");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("sideways");
    const int notch = QWheelEvent::DefaultDeltasPerStep;
    const Qt::KeyboardModifiers none;
    QTest::newRow("a notch down scrolls the lines the system asks for")
        << QList<QPoint>{{0, -notch}} << none << QApplication::wheelScrollLines() << false;
    // Two turns of half a notch must scroll as far as one full notch, so the view has to carry the
    // part it hasn't used over to the next event. Touchpads and fine wheels send such small steps.
    QTest::newRow("half notches add up") << QList<QPoint>{{0, -notch / 2}, {0, -notch / 2}} << none
                                         << QApplication::wheelScrollLines() << false;
    QTest::newRow("shift turns the wheel sideways")
        << QList<QPoint>{{0, -notch}} << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0 << true;
    QTest::newRow("a sideways wheel scrolls sideways")
        << QList<QPoint>{{-notch, 0}} << none << 0 << true;
}

void TestMemoView::wheel()
{
    QFETCH(QList<QPoint>, deltas);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, lines);
    QFETCH(bool, sideways);
    // One hundred lines of 1000 bytes leave room to scroll in both directions, so a move along the
    // wrong axis would be seen.
    view()->setText((QByteArray("A").repeated(1000) + '\n').repeated(100));

    const QPointF inside(20, 20);
    for (const QPoint &delta : deltas) {
        // The pixel delta is left empty and only the angle is given, as an ordinary mouse wheel
        // does.
        QWheelEvent event(inside, view()->viewport()->mapToGlobal(inside), QPoint(), delta,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view()->viewport(), &event);
    }

    QCOMPARE(vbar()->value(), lines);
    // A few characters, not a page.
    QCOMPARE(hbar()->value() > 0, sideways);
    QVERIFY(hbar()->value() < hbar()->pageStep());
}

void TestMemoView::utf8KeyboardSteps_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QList<qsizetype>>("carets");
    // a, é, €, an emoji, b, a stray byte, a cut-off sequence, a lone
    // continuation byte, z.
    QTest::newRow("shift+right steps over whole characters")
        << qsizetype(0) << Qt::Key_Right << QList<qsizetype>{1, 3, 6, 10, 11, 12, 13, 14, 15, 15};
    QTest::newRow("shift+left steps back over whole characters")
        << qsizetype(15) << Qt::Key_Left << QList<qsizetype>{14, 13, 12, 11, 10, 6, 3, 1, 0, 0};
}

void TestMemoView::utf8KeyboardSteps()
{
    QFETCH(qsizetype, start);
    QFETCH(Qt::Key, key);
    QFETCH(QList<qsizetype>, carets);
    // The literal is split before "b" because b is a hex digit and would otherwise be taken into
    // the \x80 escape.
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

void TestMemoView::utf8PositionsSnapToCharacters()
{
    // A line separator among them: Qt would break the layout's line there.
    const QByteArray text("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                          "b\xe2\x80\xa8\xe4\xb8\xad\xe6\x96\x87");
    // The places where a character starts, plus the end of the text at 20. The line separator
    // takes bytes 11 to 13 and is passed over like a character of three bytes.
    const QList<qsizetype> starts{0, 1, 3, 6, 10, 11, 14, 17, 20};
    view()->setText(text);

    // Byte 2 is inside the character that starts at 1, and byte 8 inside the one that starts at 6.
    // Both ends move back to those starts, which leaves the five bytes from 1 to 6.
    view()->select(2, 8);
    QCOMPARE(view()->selectedText(), QByteArray("\xc3\xa9\xe2\x82\xac"));

    // Wherever the mouse is, it lands on a character's start, and every start
    // can be reached.
    const int y = pointAt(0).y();
    const int right = pointAt(text.size()).x() + 5;
    QList<qsizetype> hits;
    // Tries every pixel from the left edge to a little past the end of the line, so a start that
    // no pixel reaches, or a position inside a character, makes the lists differ.
    for (int x = 0; x <= right; ++x) {
        const qsizetype position = view()->positionAt(QPoint(x, y));
        if (!hits.contains(position))
            hits << position;
    }
    std::sort(hits.begin(), hits.end());
    QCOMPARE(hits, starts);
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, middleOfCharacter(1));
    QTest::mouseMove(view()->viewport(), middleOfCharacter(6));
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, middleOfCharacter(6));
    const QByteArray selected = view()->selectedText();
    QVERIFY(!selected.isEmpty());
    // A cut character would turn into a replacement character when decoded and come back as other
    // bytes, so an unchanged round trip shows that only whole characters were selected.
    QCOMPARE(QString::fromUtf8(selected).toUtf8(), selected);
}

void TestMemoView::paintsWithPaletteColours()
{
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    view()->setPalette(palette);
    // Spaces leave no ink, so the pixel in the middle of one shows the pure background or
    // highlight colour.
    view()->setText("          \nx");
    view()->select(2, 8);

    const QImage image = view()->viewport()->grab().toImage();
    // Position 4 is inside the selection from 2 to 8 and must be red. Position 9, the last space,
    // is outside it and shows the Base colour set by Window, as does the corner below the text.
    QCOMPARE(image.pixelColor(middleOfCharacter(4)), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(middleOfCharacter(9)), QColor(230, 247, 255));
    QCOMPARE(image.pixelColor(image.width() - 5, image.height() - 5), QColor(230, 247, 255));
}

void TestMemoView::keysReachTextNotYetScanned_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("wholeTextScanned");
    const QByteArray &text = mixedText();
    const qsizetype longLine = text.indexOf("AAAA");
    const auto row = [](const char *name, qsizetype start, const char *keys, bool whole) {
        QTest::newRow(name) << start << QKeySequence(QString::fromLatin1(keys)) << whole;
    };
    // The last column says whether the keys should have made the view search the whole text.
    // Ctrl+End has to, because the number of lines decides where the last page starts.
    row("ctrl+end goes to the very end", 0, "Ctrl+End", true);
    row("ctrl+shift+end selects to the very end", 10, "Ctrl+Shift+End", true);
    // Only the end of the long line is needed here, so the search may stop behind it and leave the
    // 20000 lines after it for later.
    row("end goes to the end of a long line", longLine + 5, "End", false);
    row("down leaves the end of a long line", longLine, "End, Down, Down", false);
    row("page down goes past a long line", longLine + 5, "PgDown, PgDown", false);
    row("page down from the top scrolls whole pages", 0, "PgDown, PgDown, PgDown, PgDown", false);
    row("down from a place found by select", text.indexOf(" 9150\n") - 20, "Down, Down, Down",
        false);
    // The last line has no break, so its end is known only once the whole text has been searched.
    row("end on the last line", text.size() - 3, "Home, End", true);
}

void TestMemoView::keysReachTextNotYetScanned()
{
    QFETCH(qsizetype, start);
    QFETCH(QKeySequence, keys);
    QFETCH(bool, wholeTextScanned);
    const QByteArray &text = mixedText();
    // What the keys do once every line is known.
    MemoView *const scanned = secondView(text);
    // Waiting here runs the event loop, which lets the scan finish before any key is pressed. This
    // view's results then serve as the expected values.
    QTRY_VERIFY(scanned->isLineIndexComplete());
    scanned->select(start, start);
    pressKeys(scanned, keys);

    view()->setText(text);
    // Checked straight after setText(), before the event loop can continue the scan. If the index
    // were already complete, the row would not test what it is meant to.
    QVERIFY(!view()->isLineIndexComplete());
    view()->select(start, start);
    pressKeys(view(), keys);

    // Works both ways: keys that need the end must have found it, and the others must not have
    // paid for searching the whole text.
    QCOMPARE(view()->isLineIndexComplete(), wholeTextScanned);
    QCOMPARE(view()->selectionStart(), scanned->selectionStart());
    QCOMPARE(view()->selectionEnd(), scanned->selectionEnd());
    const qsizetype caret = view()->cursorPosition();
    QCOMPARE(caret, scanned->cursorPosition());
    QCOMPARE(vbar()->value(), scanned->verticalScrollBar()->value());
    QCOMPARE(hbar()->value(), scanned->horizontalScrollBar()->value());
    QVERIFY(view()->cursorRect(caret).isValid());
    // Both views have the same place and size in the window, so even the pixel rectangles of the
    // carets must be equal.
    QCOMPARE(view()->cursorRect(caret), scanned->cursorRect(caret));
    QCOMPARE(view()->positionAt(pointAt(caret)), caret);
    if (wholeTextScanned) {
        // The exact ranges are compared only when every line is known, since until then the scroll
        // bars can cover no more than what has been found.
        QCOMPARE(qsizetype(vbar()->maximum()), lineCountOf(text) - vbar()->pageStep());
        QCOMPARE(hbar()->maximum(), scanned->horizontalScrollBar()->maximum());
    }
}

void TestMemoView::scanFinishesInTheBackground_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("longestLine");
    const QByteArray longLine = QByteArray("A").repeated(20'000'000);
    QTest::newRow("a million short lines") << numberedLines(1'500'000) << qsizetype(12);
    // The last break is cut off, so this text ends in a line without one, while the last row ends
    // in an empty line.
    QTest::newRow("a long line among short ones")
        << numberedLines(1000) + longLine + '\n' + numberedLines(1000).chopped(1)
        << longLine.size();
    QTest::newRow("one long line") << longLine << longLine.size();
    QTest::newRow("lines of ten thousand bytes, then an empty one")
        << (QByteArray("B").repeated(9999) + '\n').repeated(1000) << qsizetype(9999);
}

void TestMemoView::scanFinishesInTheBackground()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, longestLine);
    // The spies are made before setText(), so they also record the first range, set before the
    // scan goes on in the background.
    QSignalSpy vertical(vbar(), &QScrollBar::rangeChanged);
    QSignalSpy horizontal(hbar(), &QScrollBar::rangeChanged);

    view()->setText(text);
    QVERIFY(!view()->isLineIndexComplete());
    QTRY_VERIFY(view()->isLineIndexComplete());

    // A text with fewer lines than a page, such as the single long line, would give a negative
    // number, so the expected maximum is at least 0.
    QCOMPARE(qsizetype(vbar()->maximum()),
             std::max<qsizetype>(0, lineCountOf(text) - vbar()->pageStep()));
    // As when the keyboard made it search the whole text at once.
    MemoView *const atOnce = secondView(text);
    QTest::keyClick(atOnce, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(atOnce->isLineIndexComplete());
    QCOMPARE(hbar()->maximum(), atOnce->horizontalScrollBar()->maximum());
    // The longest line's end, less about a box's width.
    const qreal advance = QFontMetricsF(view()->font()).averageCharWidth();
    // The maximum must stop short of the longest line's end, but by fewer bytes than two box
    // widths of average letters, or the end could not be scrolled into view.
    const qsizetype hidden = longestLine - hbar()->maximum();
    QVERIFY2(hidden >= 0 && hidden < 2 * view()->viewport()->width() / advance,
             qPrintable(QString("%1 bytes out of reach").arg(hidden)));
    // Ranges grow while the scan goes on, and never take back what is shown.
    const QList<int> verticalMaxima = maximaSeen(vertical);
    const QList<int> horizontalMaxima = maximaSeen(horizontal);
    // Sorted means that no maximum was smaller than the one before it, so the scroll bars didn't
    // shrink at any time during the scan.
    QVERIFY(std::is_sorted(verticalMaxima.begin(), verticalMaxima.end()));
    QVERIFY(std::is_sorted(horizontalMaxima.begin(), horizontalMaxima.end()));
    // Growing ranges must not move the view, which still shows the start of the text.
    QCOMPARE(vbar()->value(), 0);
    QCOMPARE(hbar()->value(), 0);
}

void TestMemoView::replacingTextDuringTheScan_data()
{
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("replaced");
    const QByteArray first = numberedLines(1'500'000);
    QTest::newRow("a short text") << QByteArray("one\ntwo") << true;
    QTest::newRow("a long text of other lines") << mixedText() << true;
    // A copy of the bytes in a new buffer: the view must see that the content is equal and leave
    // the running scan alone.
    QTest::newRow("equal text leaves the scan going on")
        << QByteArray(first.constData(), first.size()) << false;
}

void TestMemoView::replacingTextDuringTheScan()
{
    QFETCH(QByteArray, next);
    QFETCH(bool, replaced);
    // Static, so the large text is built once for all rows.
    static const QByteArray first = numberedLines(1'500'000);
    view()->setText(first);
    // Lines found up to here, and the scan under way past them.
    view()->select(first.size() / 2, first.size() / 2);
    // The scan must still be running here, or the call below would replace the text at rest.
    QVERIFY(!view()->isLineIndexComplete());
    QSignalSpy replacedSpy(view(), &MemoView::textReplaced);

    view()->setText(next);

    QCOMPARE(replacedSpy.size(), replaced ? 1 : 0);
    // Whichever text is in place now, its own scan must finish. Lines left over from the first
    // text would make the maximum below wrong.
    QTRY_VERIFY(view()->isLineIndexComplete());
    QCOMPARE(qsizetype(vbar()->maximum()),
             std::max<qsizetype>(0, lineCountOf(next) - vbar()->pageStep()));
    MemoView *const atOnce = secondView(next);
    QTest::keyClick(atOnce, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(hbar()->maximum(), atOnce->horizontalScrollBar()->maximum());
    // After a replacement the top line is 0. With equal text the view is still scrolled to the
    // middle, so the expected start is looked up for whatever line the scroll bar names.
    QCOMPARE(view()->positionAt(QPoint(3, 3)), lineStartIn(next, vbar()->value()));
    // Going to the end afterwards uses the line starts once more, at the far end of the text,
    // where starts from the old text would show up as a wrong top line.
    QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view()->cursorPosition(), next.size());
    QCOMPARE(view()->positionAt(QPoint(3, 3)), lineStartIn(next, vbar()->value()));
}

// Creates the QApplication that widgets, clipboard and focus need before it runs the tests.
QTEST_MAIN(TestMemoView)
#include "tst_memoview.moc"
