#include "textbox/memoviewparts.h"

#include "textbox/indexedtext.h"

#include <QAccessible>
#include <QScrollBar>

#include <algorithm>
#include <utility>

using namespace memoview;

namespace {

QString wholeText(const IndexedText &text)
{
    return text.toUtf16(0, text.size());
}

} // namespace

MemoView::MemoView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Both scroll bars are always shown, so that the text area keeps its size
    // while the lines found in the background grow their ranges.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    updateScrollBars();
}

void MemoView::setCapacity(qsizetype capacity)
{
    m_capacity = std::clamp<qsizetype>(capacity, 0, defaultCapacity);
}

void MemoView::checkFits(qint64 length) const
{
    if (length > m_capacity)
        throw MemoCapacityError();
}

void MemoView::setText(const QByteArray &text)
{
    checkFits(text.size());
    if (text == m_text.bytes())
        return;

    // Only the start is searched for line breaks now; the rest as lookups
    // need it and in the background. Built aside so that running out of
    // memory leaves the view as it was.
    IndexedText next(text, m_asciiOnly);
    next.findLines(firstScanBytes, allLines);
    Q_ASSERT_X(!m_asciiOnly || std::none_of(text.cbegin(), text.cend(),
                                            [](char byte) { return uchar(byte) >= 0x80; }),
               "MemoView::setText", "text is not ASCII");
    // Events reach no one while no assistive technology listens.
    const bool announced = QAccessible::isActive();
    const bool carried =
        announced && m_text.size() <= announcedTextBytes && text.size() <= announcedTextBytes;
    const QString removed = carried ? wholeText(m_text) : QString();
    const QString inserted = carried ? wholeText(next) : QString();
    const bool hadSelection = hasSelection();

    m_text = std::move(next);
    if (m_text.isLineIndexComplete())
        m_scanTimer.stop();
    else if (!m_scanTimer.isActive())
        m_scanTimer.start(0, this);
    m_anchor = 0;
    m_position = 0;
    m_dragging = false;
    m_dragScroll.stop();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit textReplaced();

    if (!announced)
        return;
    QAccessibleTextUpdateEvent replaced(this, 0, removed, inserted);
    QAccessible::updateAccessibility(&replaced);
    if (hadSelection)
        announceSelection();
    announceCaret();
}

qsizetype MemoView::selectionStart() const
{
    return std::min(m_anchor, m_position);
}

qsizetype MemoView::selectionEnd() const
{
    return std::max(m_anchor, m_position);
}

QByteArray MemoView::selectedText() const
{
    return m_text.bytes().mid(selectionStart(), selectionEnd() - selectionStart());
}

void MemoView::select(qsizetype anchor, qsizetype position)
{
    setSelection(m_text.charStart(anchor), m_text.charStart(position));
    ensureVisible(m_position);
}

void MemoView::selectAll()
{
    // The view stays where it is: the end of a long line is rarely what the
    // reader wants to look at.
    setSelection(0, m_text.size());
}

bool MemoView::event(QEvent *event)
{
    // Keys this view uses win over the window's shortcuts while it has focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *const key = static_cast<QKeyEvent *>(event);
        Step step;
        bool extend;
        if (isCopyKey(key) || isSelectAllKey(key) || isEnterKey(key) ||
            stepFor(key, &step, &extend)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void MemoView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

void MemoView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void MemoView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void MemoView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_dragging = false;
    m_dragScroll.stop();
    viewport()->update();
}

void MemoView::setSelection(qsizetype anchor, qsizetype position)
{
    if (anchor == m_anchor && position == m_position)
        return;
    const qsizetype oldStart = selectionStart();
    const qsizetype oldEnd = selectionEnd();
    const qsizetype oldPosition = m_position;
    m_anchor = anchor;
    m_position = position;
    viewport()->update();
    if (!QAccessible::isActive())
        return;
    // An empty selection that moves with the caret is no change of selection.
    const bool hadSelection = oldStart != oldEnd;
    if ((hadSelection || hasSelection()) &&
        (oldStart != selectionStart() || oldEnd != selectionEnd()))
        announceSelection();
    if (oldPosition != m_position)
        announceCaret();
}

void MemoView::announceSelection()
{
    QAccessibleTextSelectionEvent event(this, int(m_text.utf16Offset(selectionStart())),
                                        int(m_text.utf16Offset(selectionEnd())));
    event.setCursorPosition(int(m_text.utf16Offset(m_position)));
    QAccessible::updateAccessibility(&event);
}

void MemoView::announceCaret()
{
    QAccessibleTextCursorEvent event(this, int(m_text.utf16Offset(m_position)));
    QAccessible::updateAccessibility(&event);
}
