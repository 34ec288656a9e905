/*
 * Translates between the UTF-16 offsets of assistive technology and the view's byte positions, and
 * answers queries about text, selection and geometry from them. Offsets come in through
 * positionOf(), or through findPosition() where one outside the text must be refused, and go out
 * through offsetOf(). The queries for the text at, before and after an offset share segmentAt(),
 * which finds a piece, and segmentText(), which decodes it and reports its ends. No state is kept
 * here: selections are changed through MemoView::select(), which snaps to characters and scrolls
 * to the caret.
 */
#include "textbox/memoviewaccessible.h"

#include "textbox/indexedtext.h"
#include "textbox/memoview.h"

#include <QAccessible>

#include <algorithm>

namespace {

QAccessibleInterface *create(const QString &className, QObject *object)
{
    auto *const view = qobject_cast<MemoView *>(object);
    // Qt tries the class names from the object's own up to its bases, so a subclass of MemoView
    // gets this interface when its turn comes to the base's name. Null leaves the object to other
    // factories.
    if (view && className == QLatin1String(MemoView::staticMetaObject.className()))
        return new MemoViewAccessible(view);
    return nullptr;
}

} // namespace

MemoViewAccessible::MemoViewAccessible(MemoView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{}

void MemoViewAccessible::install()
{
    // Qt keeps a factory once however often it is installed.
    QAccessible::installFactory(&create);
}

MemoView *MemoViewAccessible::view() const
{
    return static_cast<MemoView *>(widget());
}

const IndexedText &MemoViewAccessible::content() const
{
    return view()->indexedText();
}

QAccessible::State MemoViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The role says editable text; this flag is what tells a reader that the text can't be
    // changed.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void *MemoViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the pointer turns into void *: with two base classes their
    // addresses differ, and Qt casts the result straight back to the text interface.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

qsizetype MemoViewAccessible::positionOf(int offset) const
{
    return content().positionOfUtf16(offset);
}

int MemoViewAccessible::offsetOf(qsizetype position) const
{
    // Fits an int: the view holds at most 2147483647 bytes, and UTF-8 never takes fewer bytes than
    // UTF-16 takes units.
    return int(content().utf16Offset(position));
}

// Every offset from the text's length on maps to its end, so an end position counts only if the
// offset isn't past it: in "ab", 2 is accepted, while 3 also maps to 2 and is refused.
bool MemoViewAccessible::findPosition(int offset, qsizetype *position) const
{
    if (offset < 0)
        return false;
    *position = positionOf(offset);
    // Mapping an offset past the end has found the whole text: this is cheap.
    return *position < content().size() || offset <= offsetOf(*position);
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
    // Collapses the selection onto the caret, which stays where it is.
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

// Both ends are widened to whole characters, decoded, and cut back to the units asked for. With
// "a", a surrogate pair and "b", the range 2 to 3 decodes the pair from unit 1 on and keeps its
// second half.
QString MemoViewAccessible::text(int startOffset, int endOffset) const
{
    const IndexedText &text = content();
    startOffset = std::max(startOffset, 0);
    if (endOffset <= startOffset)
        return {};
    const qsizetype from = positionOf(startOffset);
    qsizetype to = positionOf(endOffset);
    // An end between the halves of a surrogate pair takes the pair's first half.
    if (to < text.size() && offsetOf(to) < endOffset)
        to = text.nextChar(to);
    const QString decoded = text.toUtf16(from, to);
    return decoded.mid(startOffset - offsetOf(from), endOffset - startOffset);
}

MemoViewAccessible::Segment MemoViewAccessible::segmentAt(qsizetype position,
                                                          QAccessible::TextBoundaryType type) const
{
    const IndexedText &text = content();
    const qsizetype size = text.size();
    if (type == QAccessible::NoBoundary)
        return {0, size};
    if (type == QAccessible::CharBoundary)
        return {position, text.nextChar(position)};
    if (position == size) {
        if (size == 0)
            return {0, 0};
        // The end holds no character, so the last one decides: "ab" at 2 steps back to 1 and gives
        // the word from 0 to 2.
        position = text.previousChar(position);
    }
    if (type == QAccessible::WordBoundary) {
        // Words as a double-click takes them; what lies between two words is
        // a piece of its own.
        if (text.isWordAt(position))
            return {text.wordStart(position), text.wordEnd(position)};
        qsizetype start = position;
        qsizetype end = position;
        // Single bytes will do as steps: word bytes are ASCII, which never occurs inside a longer
        // UTF-8 character. In "ab, cd", position 2 gives the piece from 2 to 4.
        while (start > 0 && !text.isWordAt(start - 1))
            --start;
        while (end < size && !text.isWordAt(end))
            ++end;
        return {start, end};
    }
    // A line with its line break. A plain text's paragraphs are its lines,
    // and a sentence means nothing in markup and Base64.
    const qsizetype line = text.lineOf(position);
    // hasLine() has to come first, since lineStart() takes only lines already found. The last line
    // has no successor and runs to the text's end.
    return {text.lineStart(line), text.hasLine(line + 1) ? text.lineStart(line + 1) : size};
}

QString MemoViewAccessible::segmentText(const Segment &segment, int *startOffset,
                                        int *endOffset) const
{
    *startOffset = offsetOf(segment.first);
    *endOffset = offsetOf(segment.second);
    return content().toUtf16(segment.first, segment.second);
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
    // The character just before this piece lies in the previous one. In "ab, cd", asking before
    // "cd" gives ", " and not "ab", as gaps are pieces too.
    return segmentText(segmentAt(content().previousChar(start), boundaryType), startOffset,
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
    const qsizetype size = content().size();
    const qsizetype end = segmentAt(position, boundaryType).second;
    // Without this test segmentAt() would step back from the end and return the last word or line
    // again.
    if (end >= size)
        return {};
    return segmentText(segmentAt(end, boundaryType), startOffset, endOffset);
}

int MemoViewAccessible::characterCount() const
{
    return int(content().utf16Length());
}

QRect MemoViewAccessible::characterRect(int offset) const
{
    const MemoView *const box = view();
    qsizetype position = 0;
    if (!findPosition(offset, &position) || position == box->text().size())
        return {};
    const QRect caret = box->cursorRect(position);
    if (!caret.isValid())
        return {};
    // The character is as wide as the gap to the next caret place: lefts of 10 and 18 give a right
    // edge of 17, which QRect counts as inside. When the next place is on another row or out of
    // view, the caret's own width stands.
    const QRect next = box->cursorRect(content().nextChar(position));
    QRect rect = caret;
    if (next.isValid() && next.top() == caret.top() && next.left() > caret.left())
        rect.setRight(next.left() - 1);
    return QRect(box->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int MemoViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const MemoView *const box = view();
    const QPoint local = box->viewport()->mapFromGlobal(point);
    if (!box->viewport()->rect().contains(local))
        return -1;
    return offsetOf(box->characterAt(local));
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
