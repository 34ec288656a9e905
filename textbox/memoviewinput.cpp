/*
 * Turns key, mouse, wheel and timer events into caret moves, selections and scrolling. Keys go
 * through stepFor() to a Step, which moveCursor() resolves to a byte position, while mouse points
 * go through hitTest(). Both end in setSelection(), which keeps the anchor to extend the selection
 * or moves it along to collapse it. Scrolling depends on the line index: lines have to be found
 * and the ranges updated before a scroll bar is set, because it clamps values to its range.
 */
#include "textbox/memoviewparts.h"

#include <QApplication>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>

using namespace memoview;

// Sets `step` and `extend` only when it returns true. event() asks it about shortcut overrides
// too, so a binding added here also wins over the window's shortcuts.
bool MemoView::stepFor(const QKeyEvent *event, Step *step, bool *extend)
{
    struct Binding
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Step step;
    };
    static constexpr Binding bindings[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Step::NextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Step::PreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Step::NextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Step::PreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Step::NextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Step::PreviousLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Step::NextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Step::PreviousPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Step::StartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Step::EndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
         Step::StartOfText},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Step::EndOfText},
    };
    for (const Binding &binding : bindings) {
        const bool select = event->matches(binding.select);
        if (select || event->matches(binding.move)) {
            *step = binding.step;
            *extend = select;
            return true;
        }
    }
    return false;
}

// Key events arrive accepted, so a key with no use here must be ignored explicitly to reach the
// parent widget.
void MemoView::keyPressEvent(QKeyEvent *event)
{
    Step step;
    bool extend;
    if (isCopyKey(event))
        guarded([this] { copy(); });
    else if (isSelectAllKey(event))
        guarded([this] { selectAll(); });
    else if (stepFor(event, &step, &extend))
        moveCursor(step, extend);
    else if (!isEnterKey(event)) // Enter would press the window's default button.
        event->ignore();
}

void MemoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype position = hitTest(event->position(), QTextLine::CursorBetweenCharacters);
    // With Shift the old anchor stays and the selection stretches to the click; otherwise both
    // ends meet there.
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : position, position);
    m_dragging = true;
    m_dragPoint = event->position();
}

void MemoView::mouseMoveEvent(QMouseEvent *event)
{
    // A double-click or a loss of focus ends the drag while the button may still be down; moves
    // after that must leave the selection alone.
    if (!m_dragging)
        return;
    m_dragPoint = event->position();
    setSelection(m_anchor, hitTest(m_dragPoint, QTextLine::CursorBetweenCharacters));
    // Holding the mouse past an edge keeps scrolling that way.
    if (viewport()->rect().contains(m_dragPoint.toPoint()))
        m_dragScroll.stop();
    else if (!m_dragScroll.isActive())
        m_dragScroll.start(dragScrollInterval, this);
}

void MemoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // The release that follows a double-click finds no drag going on, so the selected word
    // survives it.
    if (m_dragging)
        setSelection(m_anchor, hitTest(event->position(), QTextLine::CursorBetweenCharacters));
    m_dragging = false;
    m_dragScroll.stop();
}

void MemoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // A word can be a whole Base64 payload; dragging on would undo the
    // selection with the slightest twitch.
    m_dragging = false;
    m_dragScroll.stop();
    qsizetype position = hitTest(event->position(), QTextLine::CursorOnCharacter);
    // A click past the end of a line hits its break, so the last character is taken instead:
    // "ab\n" at 2 steps back to 1 and selects "ab". An empty line has nothing to step back to and
    // only gets the caret.
    if (m_text.endsLine(position) && position > m_text.lineStart(m_text.lineOf(position)))
        position = m_text.previousChar(position);
    if (m_text.isWordAt(position))
        setSelection(m_text.wordStart(position), m_text.wordEnd(position));
    else if (!m_text.endsLine(position))
        setSelection(position, m_text.nextChar(position));
    else
        setSelection(position, position);
}

void MemoView::wheelEvent(QWheelEvent *event)
{
    QPoint delta = event->angleDelta();
    // Shift turns the wheel sideways, as in most text views.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    // Fine-grained wheels send fractions of a notch; they add up.
    m_wheelRemainder += delta;
    // Division rounds towards zero and the rest is kept with its sign. At 120 to a notch, three
    // deltas of 50 give no notch, none, then one with 30 left over.
    const QPoint notches(m_wheelRemainder.x() / QWheelEvent::DefaultDeltasPerStep,
                         m_wheelRemainder.y() / QWheelEvent::DefaultDeltasPerStep);
    m_wheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
    // Turning the wheel away from the user gives a positive delta but moves towards the start of
    // the text, hence the minus.
    scrollLines(-qsizetype(notches.y()) * QApplication::wheelScrollLines());
    scrollBy(horizontalScrollBar(), -qsizetype(notches.x()) * wheelColumns);
    event->accept();
}

void MemoView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_scanTimer.timerId()) {
        scanStep();
        return;
    }
    if (event->timerId() != m_dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const QRect area = viewport()->rect();
    if (m_dragPoint.y() < area.top())
        scrollLines(-1);
    else if (m_dragPoint.y() > area.bottom())
        scrollLines(1);
    if (m_dragPoint.x() < area.left())
        scrollBy(horizontalScrollBar(), -dragScrollColumns);
    else if (m_dragPoint.x() > area.right())
        scrollBy(horizontalScrollBar(), dragScrollColumns);
    // The text has moved under a mouse that may be at rest, so the last drag point is tested
    // again, after scrolling; before it, the selection would lag one tick behind.
    setSelection(m_anchor, hitTest(m_dragPoint, QTextLine::CursorBetweenCharacters));
}

void MemoView::moveCursor(Step step, bool extend)
{
    const qsizetype line = m_text.lineOf(m_position);
    const int page = visibleLineCount();
    qsizetype target = m_position;
    switch (step) {
    case Step::NextChar:
        // A plain arrow key first dissolves a selection: with 2 to 5 selected, right lands on 5
        // and left on 2, wherever the caret was.
        target = !extend && hasSelection() ? selectionEnd() : m_text.nextChar(m_position);
        break;
    case Step::PreviousChar:
        target = !extend && hasSelection() ? selectionStart() : m_text.previousChar(m_position);
        break;
    case Step::NextWord:
        target = m_text.nextWordStart(m_position);
        break;
    case Step::PreviousWord:
        target = m_text.previousWordStart(m_position);
        break;
    case Step::NextLine:
        if (m_text.hasLine(line + 1))
            target = positionOnLine(line + 1);
        break;
    case Step::PreviousLine:
        if (line > 0)
            target = positionOnLine(line - 1);
        break;
    case Step::NextPage:
        // When hasLine() says no, the whole text has been searched, so the count then names the
        // true last line.
        target = positionOnLine(m_text.hasLine(line + page) ? line + page : m_text.lineCount() - 1);
        scrollLines(page);
        break;
    case Step::PreviousPage:
        target = positionOnLine(std::max<qsizetype>(line - page, 0));
        scrollLines(-page);
        break;
    case Step::StartOfLine:
        target = m_text.lineStart(line);
        break;
    case Step::EndOfLine:
        target = m_text.lineEnd(line);
        break;
    case Step::StartOfText:
        target = 0;
        break;
    case Step::EndOfText:
        target = m_text.size();
        break;
    }
    // A step that found no target still runs this, so Up on the first line without Shift drops the
    // selection at the caret.
    setSelection(extend ? m_anchor : target, target);
    ensureVisible(target);
}

// Up and down keep the caret where it is on screen, or in its column when it
// is out of sight.
qsizetype MemoView::positionOnLine(qsizetype line) const
{
    // `line` must have been found already. Where the caret is in the laid-out slice, its x is
    // carried over to the same slice of the other line.
    const qsizetype current = m_text.lineOf(m_position);
    const Slice here(*this, current, firstColumn());
    if (here.shows(m_position)) {
        return Slice(*this, line, firstColumn())
            .positionAt(here.x(m_position), QTextLine::CursorBetweenCharacters);
    }
    // This column counts bytes, so it is capped at the line's end and may fall inside a character,
    // which charStart() undoes. For column 30, a line from 100 to 110 gives 110.
    const qsizetype column = m_position - m_text.lineStart(current);
    return m_text.charStart(m_text.lineEndWithin(line, m_text.lineStart(line) + column));
}

void MemoView::ensureVisible(qsizetype position)
{
    const qsizetype line = m_text.lineOf(position);
    // lineOf() may just have found new lines. The ranges must take them in first, or the values
    // set below would be clamped short of the caret.
    updateScrollBars(true);
    QScrollBar *const vertical = verticalScrollBar();
    const int rows = visibleLineCount();
    if (line < vertical->value())
        vertical->setValue(int(line));
    else if (line >= vertical->value() + rows)
        vertical->setValue(int(line - rows + 1));

    const qsizetype start = m_text.lineStart(line);
    const Slice slice(*this, line, firstColumn());
    // The caret's own width has to fit as well, or it would be cut off at the right edge.
    if (slice.shows(position) && slice.x(position) + caretWidth <= textWidth())
        return;
    QScrollBar *const horizontal = horizontalScrollBar();
    qsizetype column = 0;
    // Out of view to the left: at byte 300 of the line with a page step of 90, the view starts at
    // column 270.
    if (position < start + firstColumn()) {
        // Some text before the caret tells the reader where they are.
        column = std::max<qsizetype>(0, position - start - horizontal->pageStep() / 3);
    } else {
        column = columnShowingEnd(line, position);
        // The range fits the longest line in bytes; a shorter line of
        // narrower characters can reach further.
        if (column > horizontal->maximum())
            horizontal->setMaximum(int(column));
    }
    horizontal->setValue(int(column));
}

// Scrolling down needs the lines it brings into view: the range then lets it
// go as far as it would with every line known.
void MemoView::scrollLines(qsizetype lines)
{
    if (lines > 0) {
        m_text.hasLine(verticalScrollBar()->value() + lines + visibleLineCount() - 1);
        updateScrollBars(true);
    }
    scrollBy(verticalScrollBar(), lines);
}

// As the index grows the ranges only grow: the caret may have pushed the
// horizontal one past the longest line (see ensureVisible()).
void MemoView::updateScrollBars(bool onlyGrow)
{
    // Skipped only while growing. A new text, size or font can change the ranges with the same
    // number of bytes searched, so those callers pass false, which also lets the ranges shrink.
    if (onlyGrow && m_rangesScanned == m_text.linesFoundUpTo())
        return;
    m_rangesScanned = m_text.linesFoundUpTo();
    const int rows = visibleLineCount();
    QScrollBar *const vertical = verticalScrollBar();
    vertical->setRange(0, int(std::max<qsizetype>(0, m_text.lineCount() - rows)));
    vertical->setPageStep(rows);

    QScrollBar *const horizontal = horizontalScrollBar();
    const auto [longest, end] = m_text.longestLine();
    qsizetype columns = columnShowingEnd(longest, end);
    if (onlyGrow)
        columns = std::max<qsizetype>(columns, horizontal->maximum());
    horizontal->setRange(0, int(columns));
    const qreal average = QFontMetricsF(font()).averageCharWidth();
    // A page is the number of average characters that fit: 700 pixels at 7 each make 100. Both
    // lower bounds of 1 matter, one against dividing by zero, the other against a page step of 0
    // in a very narrow view.
    horizontal->setPageStep(std::max(1, qFloor(textWidth() / std::max<qreal>(average, 1))));
}
