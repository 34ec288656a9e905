/*
 * Gives each text box test a freshly shown window and turns byte positions in the text into points
 * for mouse events. init() builds the window and cleanup() destroys it, so what goes through
 * view() works only between the two. The sample texts and the line count need no window.
 */
#include "tests/memoviewtest.h"

#include "textbox/memoview.h"

#include <QApplication>
#include <QKeySequence>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// Reads a UTF-8 character's length from its first byte: 0xE4 is below 0xF0 but not below 0xE0, so
// 3. A continuation byte counts as 1, so `lead` must start a character.
int sequenceLength(char lead)
{
    const auto byte = uchar(lead);
    return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

} // namespace

void MemoViewTest::init()
{
    m_window = std::make_unique<TextBoxWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    view()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), view());
}

void MemoViewTest::cleanup()
{
    m_window.reset();
}

QScrollBar *MemoViewTest::hbar() const
{
    return view()->horizontalScrollBar();
}

QScrollBar *MemoViewTest::vbar() const
{
    return view()->verticalScrollBar();
}

QPoint MemoViewTest::pointAt(qsizetype position) const
{
    const QRect caret = view()->cursorRect(position);
    if (!caret.isValid())
        QTest::qFail("the position to point at is out of view", __FILE__, __LINE__);
    return QPoint(caret.x(), caret.center().y());
}

QPoint MemoViewTest::middleOfCharacter(qsizetype position) const
{
    // Both this character's caret and the next one's must be in view, and on one row, for the
    // average to fall inside the character.
    const qsizetype next = position + sequenceLength(view()->text().at(position));
    return QPoint((pointAt(position).x() + pointAt(next).x()) / 2, pointAt(position).y());
}

MemoView *MemoViewTest::secondView(const QByteArray &text) const
{
    // Owned by the window, so cleanup() deletes it.
    auto *const other = new MemoView(m_window.get());
    other->setGeometry(view()->geometry());
    other->show();
    other->setText(text);
    return other;
}

void pressKeys(QWidget *widget, const QKeySequence &keys)
{
    for (int i = 0; i < keys.count(); ++i)
        QTest::keyClick(widget, keys[i].key(), keys[i].keyboardModifiers());
}

QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    return text;
}

const QByteArray &mixedText()
{
    static const QByteArray text = [] {
        QByteArray text = numberedLines(40) + QByteArray("A").repeated(3'000'000) + '\n';
        for (int line = 0; line < 20000; ++line)
            text += QByteArray("b").repeated(line % 300) + ' ' + QByteArray::number(line) + '\n';
        return text + "last line";
    }();
    return text;
}

qsizetype lineCountOf(const QByteArray &text)
{
    // A text without a break, even an empty one, has one line.
    return text.count('\n') + 1;
}
