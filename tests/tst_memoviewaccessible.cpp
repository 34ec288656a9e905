/*
 * Drives a MemoView through its QAccessible text interface and checks that offsets in UTF-16
 * units, as Qt's interface counts them, line up with the byte offsets the view itself uses. Rows
 * from the _data slots feed the tests. Each row gets a new window and view from init(), calls the
 * interface through text(), and compares the answer with fixed values, with QString, or with the
 * view's own byte positions. Announcements take another path: recordEvent() collects them in a
 * global list, which has to be emptied between steps for the event counts to hold.
 */
#include "textbox/memoview.h"
#include "textbox/memoviewaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// "中文 é😀x": UTF-16 offsets 0 中, 1 文, 2 space, 3 é, 4-5 the emoji, 6 x.
const QByteArray mixed("\xe4\xb8\xad\xe6\x96\x87 \xc3\xa9\xf0\x9f\x98\x80x");
// The offsets in the rows below count from here: the opening markup takes 0-9, the comma is 31,
// the base64 payload is 32-43 and the closing quote and bracket are 44-45, 46 in all.
const QByteArray html("<img src=\"data:image/png;base64,iVBORw0KGgo=\">");
// Lines with their breaks span 0-6, 6-9, 9-10 and 10-12; the third is empty but for its break, and
// the last has none.
const QByteArray lines("ab cd\nef\n\ngh");
// A stray byte, a cut-off sequence: each byte is a character of its own.
const QByteArray stray("a\xff"
                       "b\xe2\x82z");

// What the update handler heard.
struct Heard
{
    QAccessible::Event type;
    // The change position, selection start or caret offset, depending on the type.
    int first;
    // Only a selection event fills this in, with its end; it stays -1 for the other two types.
    int second;
    QString removed;
    QString inserted;
};
// Global because Qt takes the update handler as a plain function pointer, which cannot carry a
// test object with it.
QList<Heard> heard;

void recordEvent(QAccessibleEvent *event)
{
    Heard record{event->type(), -1, -1, {}, {}};
    switch (event->type()) {
    case QAccessible::TextUpdated: {
        // The event type tells which subclass was sent, so each cast is made only under its
        // matching case.
        auto *const update = static_cast<QAccessibleTextUpdateEvent *>(event);
        record.first = update->changePosition();
        record.removed = update->textRemoved();
        record.inserted = update->textInserted();
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto *const selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        record.first = selection->selectionStart();
        record.second = selection->selectionEnd();
        break;
    }
    case QAccessible::TextCaretMoved:
        record.first = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    // Other events, such as focus changes, are dropped before the append, so the tests can count
    // on exact list sizes.
    default:
        return;
    }
    heard << record;
}

// A text with the half-open range the interface reported for it, so that one return value holds
// all three results.
struct Piece
{
    QString text;
    int start;
    int end;
};

enum class Around { At, Before, After };

Piece textAround(QAccessibleTextInterface *text, Around around, int offset,
                 QAccessible::TextBoundaryType boundary)
{
    // The interface answers -1 for "no such piece", so -2 shows up a call that never wrote its
    // outputs.
    Piece piece{{}, -2, -2};
    switch (around) {
    case Around::At:
        piece.text = text->textAtOffset(offset, boundary, &piece.start, &piece.end);
        break;
    case Around::Before:
        piece.text = text->textBeforeOffset(offset, boundary, &piece.start, &piece.end);
        break;
    case Around::After:
        piece.text = text->textAfterOffset(offset, boundary, &piece.start, &piece.end);
        break;
    }
    return piece;
}

} // namespace

// Lets the enum travel through addColumn() and QFETCH as a QVariant. The macro has to stand
// outside any namespace, even though the enum is in the unnamed one.
Q_DECLARE_METATYPE(Around)

class TestMemoViewAccessible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void describesItself();
    void readsRanges_data();
    void readsRanges();
    void readsAroundAnOffset_data();
    void readsAroundAnOffset();
    void agreesWithQString_data();
    void agreesWithQString();
    void caretAndSelection_data();
    void caretAndSelection();
    void caretAndSelectionOfTheView();
    void pointsAndRectangles();
    void announcesChanges_data();
    void announcesChanges();
    void hugeText_data();
    void hugeText();

private:
    MemoView *view() const { return m_view; }
    QAccessibleTextInterface *text() const;

    // Owns the view as its child widget; resetting it destroys both.
    std::unique_ptr<QWidget> m_window;
    // Not owned; valid from init() until cleanup() resets the window.
    MemoView *m_view = nullptr;
};

void TestMemoViewAccessible::initTestCase()
{
    // Runs once, before the first view exists, so every interface the tests query is asked for
    // after this call.
    MemoViewAccessible::install();
}

void TestMemoViewAccessible::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_window->resize(466, 360);
    m_view = new MemoView(m_window.get());
    m_view->setGeometry(16, 19, 433, 276);
    m_window->show();
    // The rectangle and scrolling tests work with on-screen geometry, so no row starts until the
    // window is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    heard.clear();
}

void TestMemoViewAccessible::cleanup()
{
    // The handler goes first, so that nothing sent while the window is torn down reaches the list.
    QAccessible::installUpdateHandler(nullptr);
    m_window.reset();
}

QAccessibleTextInterface *TestMemoViewAccessible::text() const
{
    // Qt keeps the interface and owns it, so callers must not delete it. It is looked up on each
    // call, so no pointer outlives the view of its row.
    QAccessibleInterface *const iface = QAccessible::queryAccessibleInterface(m_view);
    return iface ? iface->textInterface() : nullptr;
}

void TestMemoViewAccessible::describesItself()
{
    view()->setAccessibleName(QStringLiteral("HTML格式代码"));
    QAccessibleInterface *const iface = QAccessible::queryAccessibleInterface(view());
    QVERIFY(iface);
    QVERIFY(iface->isValid());
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("HTML格式代码"));
    const QAccessible::State state = iface->state();
    QVERIFY(state.readOnly);
    // Read-only is told in three ways that have to agree: the readOnly flag, no editable flag, and
    // no editable text interface further down. Text can still be selected.
    QVERIFY(!state.editable);
    QVERIFY(state.focusable);
    QVERIFY(state.selectableText);
    QVERIFY(iface->textInterface());
    QVERIFY(!iface->editableTextInterface());
    QCOMPARE(iface->object(), view());
    QCOMPARE(iface->parent()->object(), m_window.get());
}

void TestMemoViewAccessible::readsRanges_data()
{
    // "count" is the length of the whole text in units, not of the range; "start" is included and
    // "end" is not.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ASCII counts bytes")
        << html << int(html.size()) << 10 << 20 << QStringLiteral("data:image");
    QTest::newRow("the whole text") << lines << 12 << 0 << 12 << QString::fromUtf8(lines);
    // Here bytes and units part: the text is 14 bytes but 7 units, and the range 1-4 covers bytes
    // 3 to 9.
    QTest::newRow("non-ASCII counts UTF-16 units")
        << mixed << 7 << 1 << 4 << QStringLiteral("文 é");
    QTest::newRow("an emoji is two units") << mixed << 7 << 4 << 7 << QStringLiteral("😀x");
    // Ranges are cut at exact units: from 5 the result begins with the low half of the emoji
    // alone, unlike character lookup, which widens to the pair.
    QTest::newRow("a range may start inside a surrogate pair")
        << mixed << 7 << 5 << 7 << QString(QChar::lowSurrogate(0x1F600)) + QLatin1Char('x');
    QTest::newRow("a range may end inside a surrogate pair")
        << mixed << 7 << 3 << 5 << QStringLiteral("é") + QChar(QChar::highSurrogate(0x1F600));
    // Six bytes give six units. The cut-off sequence E2 82 yields two replacement characters, one
    // for each byte, not one for both.
    QTest::newRow("stray bytes read as replacement characters")
        << stray << 6 << 0 << 6 << QStringLiteral("a\uFFFDb\uFFFD\uFFFDz");
    QTest::newRow("a range past the end stops at the end")
        << mixed << 7 << 5 << 100 << QString(QChar::lowSurrogate(0x1F600)) + QLatin1Char('x');
    QTest::newRow("an empty range is empty") << mixed << 7 << 3 << 3 << QString();
    QTest::newRow("a reversed range is empty") << mixed << 7 << 4 << 2 << QString();
    QTest::newRow("an empty text") << QByteArray() << 0 << 0 << 0 << QString();
}

void TestMemoViewAccessible::readsRanges()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, expected);
    view()->setText(bytes);

    // The range is read before the count is asked for, so it has to come out right without that
    // call having gone first.
    QCOMPARE(text()->text(start, end), expected);
    QCOMPARE(text()->characterCount(), count);
}

void TestMemoViewAccessible::readsAroundAnOffset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Around>("around");
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const auto at = Around::At;
    const auto before = Around::Before;
    const auto after = Around::After;
    const auto character = QAccessible::CharBoundary;
    const auto word = QAccessible::WordBoundary;
    const auto line = QAccessible::LineBoundary;
    // The values must be streamed in the order of the addColumn() calls above, which is not the
    // order of the lambda's parameters.
    const auto row = [](const char *name, const QByteArray &bytes, Around around,
                        QAccessible::TextBoundaryType boundary, int offset, const QString &expected,
                        int start, int end) {
        QTest::newRow(name) << bytes << around << boundary << offset << expected << start << end;
    };
    row("character at an offset", html, at, character, 5, "s", 5, 6);
    row("character at a CJK offset", mixed, at, character, 1, "文", 1, 2);
    row("an emoji is one character of two units", mixed, at, character, 4, "😀", 4, 6);
    row("the second half of a pair gives the whole pair", mixed, at, character, 5, "😀", 4, 6);
    row("character before an emoji", mixed, before, character, 4, "é", 3, 4);
    row("character after an emoji", mixed, after, character, 4, "x", 6, 7);
    row("character before the end", mixed, before, character, 7, "x", 6, 7);
    // The offset equal to the count is a valid position: "at" gives an empty piece at 7-7, while
    // "after" has nothing to give and answers -1, -1.
    row("no character at the end", mixed, at, character, 7, "", 7, 7);
    row("no character after the end", mixed, after, character, 7, "", -1, -1);
    row("no character before the start", mixed, before, character, 0, "", -1, -1);
    row("a stray byte is a character", stray, at, character, 4, "\uFFFD", 4, 5);
    // Offset 35 lies inside the payload, and the piece grows both ways to 32-44. The padding sign
    // counts as part of the word.
    row("the payload is one word", html, at, word, 35, "iVBORw0KGgo=", 32, 44);
    row("markup between words is a piece", html, at, word, 44, "\">", 44, 46);
    row("word before the payload", html, before, word, 35, ",", 31, 32);
    row("word after the payload", html, after, word, 35, "\">", 44, 46);
    // Unlike characters, words at the very end fall back to the last piece, so 46 gives 44-46.
    row("the last word at the end", html, at, word, 46, "\">", 44, 46);
    row("a word after non-ASCII text", mixed, at, word, 6, "x", 6, 7);
    // Ideographs, space, accented letter and emoji make a single piece between words, so the word
    // before x reaches back to 0.
    row("non-ASCII text lies between words", mixed, before, word, 6, "中文 é😀", 0, 6);
    row("line with its break", lines, at, line, 1, "ab cd\n", 0, 6);
    // A break belongs to the line it ends: offset 5 is the break itself and still gives 0-6.
    row("line at its break", lines, at, line, 5, "ab cd\n", 0, 6);
    row("an empty line", lines, at, line, 9, "\n", 9, 10);
    row("the last line at the end", lines, at, line, 12, "gh", 10, 12);
    row("line before", lines, before, line, 7, "ab cd\n", 0, 6);
    row("line after", lines, after, line, 7, "\n", 9, 10);
    row("no line after the last", lines, after, line, 11, "", -1, -1);
    row("no line before the first", lines, before, line, 3, "", -1, -1);
    row("a paragraph is a line", lines, at, QAccessible::ParagraphBoundary, 7, "ef\n", 6, 9);
    row("no boundary takes the whole text", mixed, at, QAccessible::NoBoundary, 2,
        QString::fromUtf8(mixed), 0, 7);
    // The count is 7, so 8 is the first offset refused; 7 itself is still allowed.
    row("an offset past the end is refused", mixed, at, character, 8, "", -1, -1);
    row("a negative offset is refused", mixed, at, word, -1, "", -1, -1);
}

void TestMemoViewAccessible::readsAroundAnOffset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Around, around);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    QFETCH(int, start);
    QFETCH(int, end);
    view()->setText(bytes);

    const Piece piece = textAround(text(), around, offset, boundary);

    QCOMPARE(piece.text, expected);
    QCOMPARE(piece.start, start);
    QCOMPARE(piece.end, end);
}

void TestMemoViewAccessible::agreesWithQString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("asciiOnly");
    QTest::newRow("mixed scripts and emoji") << mixed.repeated(3) << false;
    // Past the index's first block, with characters across its boundaries.
    QTest::newRow("long text of emoji and CJK")
        << QByteArray("\xf0\x9f\x98\x80\xe4\xb8\xad").repeated(7000) + "end" << false;
    // Every offset past the accented letter is one less than its byte position, so a mapping that
    // stops looking after the long ASCII start would fail here.
    QTest::newRow("long ASCII text, then non-ASCII")
        << QByteArray("A").repeated(40000) + "\xc3\xa9" + QByteArray("B").repeated(40000) << false;
    QTest::newRow("an ASCII-only view") << QByteArray("AB\ncd ").repeated(5000) << true;
}

// For valid UTF-8, every offset means what it means in QString.
void TestMemoViewAccessible::agreesWithQString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, asciiOnly);
    // The flag is set before the text, so the view already has it when the bytes arrive.
    view()->setAsciiOnly(asciiOnly);
    view()->setText(bytes);
    const QString expected = QString::fromUtf8(bytes);

    QCOMPARE(text()->characterCount(), expected.size());
    QCOMPARE(text()->text(0, int(expected.size())), expected);
    // Long texts are sampled. 997 leaves 1 when divided by 3, so in the three-unit emoji and CJK
    // pattern the samples fall in turn on the high half, the low half and the ideograph.
    const int step = expected.size() > 1000 ? 997 : 1;
    for (int offset = 0; offset < expected.size(); offset += step) {
        // Near the end offset + 3 runs past the text; both sides stop at the end, so they still
        // compare equal.
        QCOMPARE(text()->text(offset, offset + 3), expected.mid(offset, 3));
        const Piece piece = textAround(text(), Around::At, offset, QAccessible::CharBoundary);
        // An offset on a low half belongs to the character one unit earlier: in the mixed text, 5
        // becomes 4 and the expected piece is two units long.
        const int start = expected.at(offset).isLowSurrogate() ? offset - 1 : offset;
        QCOMPARE(piece.start, start);
        QCOMPARE(piece.text, expected.mid(start, expected.at(start).isHighSurrogate() ? 2 : 1));
    }
}

void TestMemoViewAccessible::caretAndSelection_data()
{
    // "from" and "to" are units given to the interface, with "from" as the anchor and "to" as the
    // caret. The byte columns are what the view should hold, and "start" and "end" what the
    // interface reports back, in order.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<qsizetype>("anchorByte");
    QTest::addColumn<qsizetype>("caretByte");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // Bytes of "中文 é😀x": 0 中, 3 文, 6 space, 7 é, 9 the emoji, 13 x.
    QTest::newRow("selects forwards over CJK") << 1 << 3 << qsizetype(3) << qsizetype(7) << 1 << 3;
    QTest::newRow("selects backwards; the caret at the start")
        << 6 << 3 << qsizetype(13) << qsizetype(7) << 3 << 6;
    // Unit 5 is the emoji's low half, so the anchor moves back to byte 9, and the selection reads
    // back as 4-7 rather than 5-7.
    QTest::newRow("an offset inside a pair means the pair")
        << 5 << 7 << qsizetype(9) << qsizetype(14) << 4 << 7;
    QTest::newRow("the whole text") << 0 << 7 << qsizetype(0) << qsizetype(14) << 0 << 7;
    // The caret still goes to byte 6, but with nothing selected the reported range is 0-0, not
    // 2-2.
    QTest::newRow("an empty selection is none") << 2 << 2 << qsizetype(6) << qsizetype(6) << 0 << 0;
}

void TestMemoViewAccessible::caretAndSelection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(qsizetype, anchorByte);
    QFETCH(qsizetype, caretByte);
    QFETCH(int, start);
    QFETCH(int, end);
    view()->setText(mixed);
    QCOMPARE(text()->selectionCount(), 0);

    text()->setSelection(0, from, to);

    // The view gives its selection in ascending order whichever way it was made; only the cursor
    // position shows the direction.
    QCOMPARE(view()->selectionStart(), std::min(anchorByte, caretByte));
    QCOMPARE(view()->selectionEnd(), std::max(anchorByte, caretByte));
    QCOMPARE(view()->cursorPosition(), caretByte);
    const int caret = to == 5 ? 4 : to;
    QCOMPARE(text()->cursorPosition(), caret);
    QCOMPARE(text()->selectionCount(), start == end ? 0 : 1);
    // Starting from -1 proves that both outputs are written even when there is no selection, where
    // 0 and 0 are expected.
    int selectionStart = -1;
    int selectionEnd = -1;
    text()->selection(0, &selectionStart, &selectionEnd);
    QCOMPARE(selectionStart, start);
    QCOMPARE(selectionEnd, end);

    // Removing the selection leaves the caret where it was.
    text()->removeSelection(0);
    QCOMPARE(text()->selectionCount(), 0);
    QCOMPARE(text()->cursorPosition(), caret);
}

void TestMemoViewAccessible::caretAndSelectionOfTheView()
{
    view()->setText(mixed);
    text()->setCursorPosition(2);
    QCOMPARE(view()->cursorPosition(), qsizetype(6));
    QVERIFY(!view()->hasSelection());
    text()->setCursorPosition(5);
    QCOMPARE(view()->cursorPosition(), qsizetype(9));
    // Bytes, not units. Byte 10 is inside the emoji, which takes bytes 9 to 12, so the end and the
    // caret both read as unit 4.
    view()->select(3, 10);
    int start = -1;
    int end = -1;
    text()->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 4);
    QCOMPARE(text()->cursorPosition(), 4);
    QTest::keyClick(view(), Qt::Key_End);
    QCOMPARE(text()->cursorPosition(), 7);
}

void TestMemoViewAccessible::pointsAndRectangles()
{
    view()->setText(mixed);
    // Both halves of the emoji, 4 and 5, must have a box, and the centre of either leads back to
    // 4.
    for (int offset = 0; offset < 7; ++offset) {
        const QRect rect = text()->characterRect(offset);
        QVERIFY2(rect.isValid(), qPrintable(QString::number(offset)));
        // The middle of a character's box names that character.
        const int start = offset == 5 ? 4 : offset;
        QCOMPARE(text()->offsetAtPoint(rect.center()), start);
    }
    QVERIFY(text()->characterRect(0).right() < text()->characterRect(1).left());
    // Points are in screen coordinates, hence the mapping; this one lies just outside the view's
    // top left corner.
    QCOMPARE(text()->offsetAtPoint(view()->mapToGlobal(QPoint(-5, -5))), -1);

    // A character out of view has no box until it is scrolled to.
    view()->setText(QByteArray("A").repeated(5000) + "\xc3\xa9" + QByteArray("B").repeated(5000));
    QVERIFY(!text()->characterRect(5000).isValid());
    text()->scrollToSubstring(5000, 5001);
    QVERIFY(text()->characterRect(5000).isValid());
    // The text has no line break, so reaching offset 5000 has to move the view sideways.
    QVERIFY(view()->horizontalScrollBar()->value() > 0);
}

void TestMemoViewAccessible::announcesChanges_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("carried");
    QTest::newRow("a short text is told whole") << QByteArray("old") << mixed << true;
    // 64 << 10 is 65536 bytes, the largest size still carried; the next row adds one byte and
    // crosses the limit.
    QTest::newRow("a text of 64 KiB is told whole")
        << QByteArray("old") << QByteArray(64 << 10, 'A') << true;
    QTest::newRow("a longer one is not")
        << QByteArray("old") << QByteArray((64 << 10) + 1, 'A') << false;
    // One long side is enough to leave out both strings: here the short new text is not told
    // either.
    QTest::newRow("nor what a longer one is replaced with")
        << QByteArray((64 << 10) + 1, 'A') << QByteArray("new") << false;
}

void TestMemoViewAccessible::announcesChanges()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, carried);
    view()->setText(before);
    // Gives the next setText() a selection to drop and a caret to move. It is done before the
    // handler is installed, so these steps are not heard themselves.
    view()->select(1, 2);
    QAccessible::installUpdateHandler(&recordEvent);
    // Qt's bridge turns on once it has reached the accessibility bus.
    QTRY_VERIFY(QAccessible::isActive());

    view()->setText(after);

    // The order is part of the check: text first, then selection, then caret. The text event comes
    // even when its strings are left empty.
    QCOMPARE(heard.size(), 3);
    QCOMPARE(heard[0].type, QAccessible::TextUpdated);
    QCOMPARE(heard[0].first, 0);
    QCOMPARE(heard[0].removed, carried ? QString::fromUtf8(before) : QString());
    QCOMPARE(heard[0].inserted, carried ? QString::fromUtf8(after) : QString());
    QCOMPARE(heard[1].type, QAccessible::TextSelectionChanged);
    QCOMPARE(heard[1].first, 0);
    QCOMPARE(heard[1].second, 0);
    QCOMPARE(heard[2].type, QAccessible::TextCaretMoved);
    QCOMPARE(heard[2].first, 0);

    // Moves in bytes are told in units.
    heard.clear();
    view()->setText(mixed);
    // Drops what setText() itself announced, so that only the events of select() are counted.
    heard.clear();
    view()->select(3, 14);
    QCOMPARE(heard.size(), 2);
    QCOMPARE(heard[0].type, QAccessible::TextSelectionChanged);
    QCOMPARE(heard[0].first, 1);
    QCOMPARE(heard[0].second, 7);
    QCOMPARE(heard[1].type, QAccessible::TextCaretMoved);
    QCOMPARE(heard[1].first, 7);
    heard.clear();
    // With 1-7 selected, Left collapses to the start of the selection instead of stepping to 6.
    // The event then carries the caret twice, 1 and 1.
    QTest::keyClick(view(), Qt::Key_Left);
    QCOMPARE(heard.size(), 2);
    QCOMPARE(heard[0].type, QAccessible::TextSelectionChanged);
    QCOMPARE(heard[0].first, 1);
    QCOMPARE(heard[0].second, 1);
    QCOMPARE(heard[1].first, 1);
    heard.clear();
    QTest::keyClick(view(), Qt::Key_End);
    // Nothing was selected before or after the key, so no selection event is sent, only the
    // caret's.
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard[0].type, QAccessible::TextCaretMoved);
    QCOMPARE(heard[0].first, 7);
}

void TestMemoViewAccessible::hugeText_data()
{
    QTest::addColumn<bool>("asciiOnly");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("an ASCII-only view") << true << QByteArray("png");
    QTest::newRow("a view that must look, non-ASCII at the end")
        << false << QByteArray("\xe5\x9b\xbe");
}

// A picture's HTML form of 100 MiB.
void TestMemoViewAccessible::hugeText()
{
    QFETCH(bool, asciiOnly);
    QFETCH(QByteArray, type);
    // Four bytes times 25 << 20 is 104857600 bytes; with the markup the total still fits an int.
    const QByteArray payload = QByteArray("QUJD").repeated(25 << 20);
    const QByteArray head = "<img src=\"data:image/";
    const QByteArray bytes = head + ";base64," + payload + "\">" + type;
    view()->setAsciiOnly(asciiOnly);
    view()->setText(bytes);
    QCOMPARE(view()->text().constData(), bytes.constData());
    const int tail = int(QString::fromUtf8(type).size());
    // All but the tail is ASCII, one unit a byte. The tail is 3 units for "png", but 1 unit for
    // the ideograph, which also has 3 bytes.
    const int count = int(bytes.size() - type.size()) + tail;

    QCOMPARE(text()->characterCount(), count);
    QCOMPARE(text()->text(count - tail - 4, count),
             QStringLiteral("JD\">") + QString::fromUtf8(type));
    QCOMPARE(text()->text(0, 10), QStringLiteral("<img src=\""));
    Piece piece = textAround(text(), Around::At, count - 1, QAccessible::CharBoundary);
    QCOMPARE(piece.text, QString::fromUtf8(type).right(1));
    QCOMPARE(piece.start, count - 1);
    piece = textAround(text(), Around::At, count - tail - 1, QAccessible::WordBoundary);
    // Only the beginning is compared because the piece may go on: non-ASCII text counts as between
    // words, so the ideograph can join the markup, while "png" is a word of its own.
    QVERIFY(piece.text.startsWith(QStringLiteral("\">")));
    QCOMPARE(piece.start, count - tail - 2);

    text()->setSelection(0, count - tail - 2, count);
    QCOMPARE(view()->selectedText(), "\">" + type);
    QCOMPARE(text()->cursorPosition(), count);
    text()->setCursorPosition(count - tail - 3);
    // The caret lands before the last payload byte. Only ASCII precedes it, so the unit offset and
    // the byte offset are the same number.
    QCOMPARE(view()->cursorPosition(), bytes.size() - type.size() - 3);
}

// Builds the application object and runs the private slots in turn. The .moc include after it is
// needed because the Q_OBJECT class is defined in this source rather than in a header.
QTEST_MAIN(TestMemoViewAccessible)
#include "tst_memoviewaccessible.moc"
