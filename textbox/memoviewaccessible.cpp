#include "memoviewaccessible.h"

#include "memoview.h"
#include "utf8.h"

#include <QScrollBar>

#include <algorithm>

MemoViewAccessible::MemoViewAccessible(MemoView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{}

QAccessibleInterface *MemoViewAccessible::create(const QString &className, QObject *object)
{
    auto *const view = qobject_cast<MemoView *>(object);
    if (view && className == QLatin1String(MemoView::staticMetaObject.className()))
        return new MemoViewAccessible(view);
    return nullptr;
}

MemoView *MemoViewAccessible::view() const
{
    return static_cast<MemoView *>(widget());
}

QAccessible::State MemoViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void *MemoViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

qsizetype MemoViewAccessible::positionOf(int offset) const
{
    return view()->m_units.positionOf(view()->m_text, offset);
}

int MemoViewAccessible::offsetOf(qsizetype position) const
{
    return int(view()->utf16Offset(position));
}

bool MemoViewAccessible::findPosition(int offset, qsizetype *position) const
{
    if (offset < 0)
        return false;
    *position = positionOf(offset);
    // Mapping an offset past the end has found the whole text: this is cheap.
    return *position < view()->m_text.size() || offset <= offsetOf(*position);
}

void MemoViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = offsetOf(view()->selectionStart());
    *endOffset = offsetOf(view()->selectionEnd());
}

int MemoViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void MemoViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The view has one selection only.
    setSelection(0, startOffset, endOffset);
}

void MemoViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->select(view()->cursorPosition(), view()->cursorPosition());
}

void MemoViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->select(positionOf(startOffset), positionOf(endOffset));
}

int MemoViewAccessible::cursorPosition() const
{
    return offsetOf(view()->cursorPosition());
}

void MemoViewAccessible::setCursorPosition(int position)
{
    const qsizetype at = positionOf(position);
    view()->select(at, at);
}

QString MemoViewAccessible::text(QAccessible::Text t) const
{
    // The value of a text is its text, which Qt's widgets copy whole; here
    // readers ask for the ranges they need.
    if (t == QAccessible::Value)
        return {};
    return QAccessibleWidget::text(t);
}

QString MemoViewAccessible::text(int startOffset, int endOffset) const
{
    const QByteArray &bytes = view()->m_text;
    startOffset = std::max(startOffset, 0);
    if (endOffset <= startOffset)
        return {};
    const qsizetype from = positionOf(startOffset);
    qsizetype to = positionOf(endOffset);
    // An end between the halves of a surrogate pair takes the pair's first half.
    if (to < bytes.size() && offsetOf(to) < endOffset)
        to = view()->nextChar(to);
    const char *const data = bytes.constData();
    const QString decoded = utf8::decode(data + from, data + to, data + bytes.size());
    return decoded.mid(startOffset - offsetOf(from), endOffset - startOffset);
}

MemoViewAccessible::Segment MemoViewAccessible::segmentAt(qsizetype position,
                                                          QAccessible::TextBoundaryType type) const
{
    const MemoView *const memo = view();
    const QByteArray &bytes = memo->m_text;
    const qsizetype size = bytes.size();
    if (type == QAccessible::NoBoundary)
        return {0, size};
    if (type == QAccessible::CharBoundary)
        return {position, memo->nextChar(position)};
    if (position == size) {
        if (size == 0)
            return {0, 0};
        position = memo->previousChar(position);
    }
    if (type == QAccessible::WordBoundary) {
        // Words as a double-click takes them; what lies between two words is
        // a piece of its own.
        if (memo->isWordAt(position))
            return {memo->wordStart(position), memo->wordEnd(position)};
        qsizetype start = position;
        qsizetype end = position;
        while (start > 0 && !memo->isWordAt(start - 1))
            --start;
        while (end < size && !memo->isWordAt(end))
            ++end;
        return {start, end};
    }
    // A line with its line break. A plain text's paragraphs are its lines,
    // and a sentence means nothing in markup and Base64.
    const qsizetype line = memo->lineOf(position);
    return {memo->lineStart(line), memo->hasLine(line + 1) ? memo->lineStart(line + 1) : size};
}

QString MemoViewAccessible::segmentText(const Segment &segment, int *startOffset,
                                        int *endOffset) const
{
    const QByteArray &bytes = view()->m_text;
    const char *const data = bytes.constData();
    *startOffset = offsetOf(segment.first);
    *endOffset = offsetOf(segment.second);
    return utf8::decode(data + segment.first, data + segment.second, data + bytes.size());
}

QString MemoViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    *startOffset = -1;
    *endOffset = -1;
    qsizetype position = 0;
    if (!findPosition(offset, &position))
        return {};
    return segmentText(segmentAt(position, boundaryType), startOffset, endOffset);
}

QString MemoViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    *startOffset = -1;
    *endOffset = -1;
    qsizetype position = 0;
    if (!findPosition(offset, &position))
        return {};
    const qsizetype start = segmentAt(position, boundaryType).first;
    if (start == 0)
        return {};
    return segmentText(segmentAt(view()->previousChar(start), boundaryType), startOffset,
                       endOffset);
}

QString MemoViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    *startOffset = -1;
    *endOffset = -1;
    qsizetype position = 0;
    if (!findPosition(offset, &position))
        return {};
    const qsizetype size = view()->m_text.size();
    const qsizetype end = segmentAt(position, boundaryType).second;
    if (end >= size)
        return {};
    return segmentText(segmentAt(end, boundaryType), startOffset, endOffset);
}

int MemoViewAccessible::characterCount() const
{
    return int(view()->m_units.length(view()->m_text));
}

QRect MemoViewAccessible::characterRect(int offset) const
{
    const MemoView *const memo = view();
    qsizetype position = 0;
    if (!findPosition(offset, &position) || position == memo->m_text.size())
        return {};
    const QRect caret = memo->cursorRect(position);
    if (!caret.isValid())
        return {};
    const QRect next = memo->cursorRect(memo->nextChar(position));
    QRect rect = caret;
    if (next.isValid() && next.top() == caret.top() && next.left() > caret.left())
        rect.setRight(next.left() - 1);
    return QRect(memo->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int MemoViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const MemoView *const memo = view();
    const QPoint local = memo->viewport()->mapFromGlobal(point);
    if (!memo->viewport()->rect().contains(local))
        return -1;
    return offsetOf(memo->hitTest(local, QTextLine::CursorOnCharacter));
}

void MemoViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The end first, so that a substring wider than the box shows its start.
    view()->ensureVisible(positionOf(endIndex));
    view()->ensureVisible(positionOf(startIndex));
}

QString MemoViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font and colour throughout: no attributes.
    *startOffset = offset;
    *endOffset = offset;
    return {};
}
