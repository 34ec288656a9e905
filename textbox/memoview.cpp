#include "textbox/memoview.h"

#include "encoding/utf8.h"
#include "textbox/indexedtext.h"
#include "textbox/readablecolours.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {

// Blank pixels between the frame and the text, on every side.
constexpr int margin = 2;
constexpr qreal caretWidth = 1;
// Characters laid out past the right edge, so that the last visible ones are
// kerned and shaped as in a layout of the whole line.
constexpr int slackCharacters = 4;
// A long run of zero-width characters must not make a slice unbounded.
constexpr int maxSliceUnits = 4096;
// How far past its first column a slice looks for its line's end: four bytes
// a unit at most, and one more, so that a slice that reaches the end knows it.
constexpr qsizetype sliceReach = 4 * qsizetype(maxSliceUnits) + 1;
// Searched for line breaks before setText() returns, so that a short text's
// scroll bars are right at once; too little to show in setText()'s time.
constexpr qsizetype firstScanBytes = qsizetype(128) << 10;
// The rest is searched in steps of this much from the event loop, each far
// shorter than a frame, where the whole of a large text searched up front
// would delay the paint that follows setText() (bench_memoview; the figures
// behind all three are in bench/README.md).
constexpr qsizetype scanStepBytes = qsizetype(8) << 20;
// And in lines: a step of many empty lines costs more than one of bytes.
constexpr qsizetype scanStepLines = qsizetype(128) << 10;
constexpr qsizetype allLines = std::numeric_limits<qsizetype>::max();
// About a quarter of the box's width per notch.
constexpr int wheelColumns = 16;
constexpr int dragScrollColumns = 4;
constexpr int dragScrollInterval = 50;
// A new text is told to assistive technology with the text it replaced and
// its own, in full, only while both are this short: the text of a large
// picture would cost a UTF-16 copy of it and a D-Bus message to every
// listener, past 128 MiB one larger than D-Bus allows. Readers ask for the
// ranges they need instead.
constexpr qsizetype announcedTextBytes = qsizetype(64) << 10;
qreal advanceOf(const QFontMetricsF &metrics, char32_t codePoint)
{
    if (codePoint == '\t')
        return QTextOption().tabStopDistance();
    if (QChar::requiresSurrogates(codePoint))
        return metrics.horizontalAdvance(QString::fromUcs4(&codePoint, 1));
    return metrics.horizontalAdvance(QChar(char16_t(codePoint)));
}

// Scroll bar values are int; text positions are not.
void scrollBy(QScrollBar *bar, qsizetype amount)
{
    const qsizetype value = qsizetype(bar->value()) + amount;
    bar->setValue(int(std::clamp<qsizetype>(value, bar->minimum(), bar->maximum())));
}

QString wholeText(const IndexedText &text)
{
    return text.toUtf16(0, text.size());
}

bool isCopyKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Copy) ||
           event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_C);
}

bool isSelectAllKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::SelectAll) ||
           event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_A);
}

bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

enum class MemoView::Step : int {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    StartOfLine,
    EndOfLine,
    StartOfText,
    EndOfText,
};

// The characters of one line that the viewport shows, from the first visible
// column until the width is filled, laid out on their own: its cost does not
// depend on the length of the line. Positions map to UTF-16 units of the
// layout through a table, so no character is ever cut in two.
class MemoView::Slice
{
public:
    Slice(const MemoView &view, qsizetype line, qsizetype column);

    bool shows(qsizetype position) const
    {
        return m_shown && position >= m_start && position <= m_end;
    }
    qreal x(qsizetype position) const { return m_layout.lineAt(0).cursorToX(unitOf(position)); }
    qsizetype positionAt(qreal x, QTextLine::CursorPosition mode) const
    {
        return m_offsets[std::size_t(m_layout.lineAt(0).xToCursor(x, mode))];
    }
    // The end of the line, or a byte past the slice when the line goes on.
    qsizetype lineEnd() const { return m_lineEnd; }
    void draw(QPainter *painter, const QPointF &baseline, qsizetype selectionStart,
              qsizetype selectionEnd, const QPalette &palette) const;

private:
    int unitOf(qsizetype position) const
    {
        return int(std::lower_bound(m_offsets.cbegin(), m_offsets.cend(), position) -
                   m_offsets.cbegin());
    }

    // False when the whole line lies left of the first visible column.
    bool m_shown = true;
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    qsizetype m_lineEnd = 0;
    // The byte offset of each UTF-16 unit's character, then of the end.
    std::vector<qsizetype> m_offsets;
    QTextLayout m_layout;
};

MemoView::Slice::Slice(const MemoView &view, qsizetype line, qsizetype column)
{
    const qsizetype lineStart = view.m_text.lineStart(line);
    // A line can be a hundred million bytes long, its end not yet searched
    // for: the slice needs only the bytes it can draw.
    const qsizetype lineEnd = view.m_text.lineEndWithin(line, lineStart + column + sliceReach);
    m_lineEnd = lineEnd;
    m_shown = column <= lineEnd - lineStart;
    m_start = m_shown ? view.m_text.charStart(lineStart + column) : lineEnd;

    const QFontMetricsF metrics(view.font());
    const qreal width = view.textWidth();
    const char *const data = view.m_text.bytes().constData();
    QString units;
    qreal filled = 0;
    int slack = slackCharacters;
    qsizetype position = m_start;
    while (m_shown && position < lineEnd && slack > 0 && units.size() < maxSliceUnits) {
        const utf8::Character character = utf8::decodeAt(data + position, data + lineEnd);
        if (QChar::requiresSurrogates(character.codePoint)) {
            units += QChar(QChar::highSurrogate(character.codePoint));
            units += QChar(QChar::lowSurrogate(character.codePoint));
            m_offsets.push_back(position);
        } else if (character.codePoint == QChar::LineSeparator) {
            // It would end the layout's line and hide the rest of the slice.
            units += QChar(QChar::ReplacementCharacter);
        } else {
            units += QChar(char16_t(character.codePoint));
        }
        m_offsets.push_back(position);
        filled += advanceOf(metrics, character.codePoint);
        if (filled > width)
            --slack;
        position += character.length;
    }
    m_end = position;
    m_offsets.push_back(position);

    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    m_layout.setText(units);
    m_layout.setFont(view.font());
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    QTextLine textLine = m_layout.createLine();
    textLine.setLineWidth(width);
    m_layout.endLayout();
}

void MemoView::Slice::draw(QPainter *painter, const QPointF &baseline, qsizetype selectionStart,
                           qsizetype selectionEnd, const QPalette &palette) const
{
    QList<QTextLayout::FormatRange> selections;
    const qsizetype from = std::max(selectionStart, m_start);
    const qsizetype to = std::min(selectionEnd, m_end);
    if (m_shown && from < to) {
        QTextLayout::FormatRange range;
        range.start = unitOf(from);
        range.length = unitOf(to) - range.start;
        range.format.setBackground(palette.brush(QPalette::Highlight));
        range.format.setForeground(palette.brush(QPalette::HighlightedText));
        selections.append(range);
    }
    const QPointF origin(baseline.x(), baseline.y() - m_layout.lineAt(0).ascent());
    m_layout.draw(painter, origin, selections);
}

MemoCapacityError::MemoCapacityError()
    : PlatformError(QStringLiteral("Text exceeds memo capacity"))
{}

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

void MemoView::setText(const QByteArray &text)
{
    if (text.size() > m_capacity)
        throw MemoCapacityError();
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

// Plain text only: offering rich renderings of a long text made the copy
// take minutes.
void MemoView::copyText(const QByteArray &utf8)
{
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), utf8);
    mime->setData(QStringLiteral("text/plain"), utf8);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void MemoView::copy()
{
    if (hasSelection())
        copyText(selectedText());
}

void MemoView::copyAll()
{
    // The text itself, shared, not copied: as fast for a hundred million
    // bytes as for ten, and no selection to make first.
    copyText(m_text.bytes());
}

qsizetype MemoView::positionAt(const QPoint &point) const
{
    return hitTest(point, QTextLine::CursorBetweenCharacters);
}

qsizetype MemoView::characterAt(const QPoint &point) const
{
    return hitTest(point, QTextLine::CursorOnCharacter);
}

QRect MemoView::cursorRect(qsizetype position) const
{
    position = m_text.charStart(position);
    const qsizetype line = m_text.lineOf(position);
    const qsizetype row = line - verticalScrollBar()->value();
    if (row < 0 || row > visibleLineCount())
        return {};
    const int top = margin + int(row) * lineHeight();
    const Slice slice(*this, line, firstColumn());
    if (top >= viewport()->height() - margin || !slice.shows(position))
        return {};
    const qreal x = margin + slice.x(position);
    if (x + caretWidth > viewport()->width() - margin)
        return {};
    return QRect(qFloor(x), top, int(caretWidth), lineHeight());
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

void MemoView::scrollContentsBy(int, int)
{
    // Columns are not pixels: there is nothing to move, only to draw afresh.
    viewport()->update();
}

void MemoView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRect textArea = viewport()->rect().adjusted(margin, margin, -margin, -margin);
    painter.setClipRect(textArea);
    // The background is the design's light blue in every theme; the text
    // keeps the theme's colours only where they read on it.
    const QPalette colours = readablePalette(palette());
    painter.setPen(colours.color(QPalette::Text));

    const QFontMetricsF metrics(font());
    const int height = lineHeight();
    const qsizetype from = selectionStart();
    const qsizetype to = selectionEnd();
    int top = textArea.top();
    // A slice finds the next line only when it reaches the end of its own;
    // the rows after a longer line wait for the background scan.
    for (qsizetype line = verticalScrollBar()->value();
         line < m_text.lineCount() && top <= textArea.bottom(); ++line, top += height) {
        const Slice slice(*this, line, firstColumn());
        slice.draw(&painter, QPointF(textArea.left(), top + metrics.ascent()), from, to, colours);
        // A selected line break shows as a space-wide block after the line.
        const qsizetype end = slice.lineEnd();
        if (from <= end && end < to && slice.shows(end)) {
            painter.fillRect(QRectF(textArea.left() + slice.x(end), top,
                                    metrics.horizontalAdvance(QLatin1Char(' ')), height),
                             colours.brush(QPalette::Highlight));
        }
        if (hasFocus() && slice.shows(m_position)) {
            painter.fillRect(QRectF(textArea.left() + slice.x(m_position), top, caretWidth, height),
                             colours.brush(QPalette::Text));
        }
    }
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
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : position, position);
    m_dragging = true;
    m_dragPoint = event->position();
}

void MemoView::mouseMoveEvent(QMouseEvent *event)
{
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
    const QPoint notches(m_wheelRemainder.x() / QWheelEvent::DefaultDeltasPerStep,
                         m_wheelRemainder.y() / QWheelEvent::DefaultDeltasPerStep);
    m_wheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
    scrollLines(-qsizetype(notches.y()) * QApplication::wheelScrollLines());
    scrollBy(horizontalScrollBar(), -qsizetype(notches.x()) * wheelColumns);
    event->accept();
}

const QString MemoView::copyAllCaption = QStringLiteral("全部复制");

void MemoView::contextMenuEvent(QContextMenuEvent *event)
{
    auto *const menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own words for a text box's menu, in the desktop's language.
    QAction *const copyAction =
        menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                        [this] { guarded([this] { copy(); }); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *const selectAllAction =
        menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                        [this] { guarded([this] { selectAll(); }); });
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(m_text.size() > 0);
    QAction *const copyAllAction =
        menu->addAction(copyAllCaption, this, [this] { guarded([this] { copyAll(); }); });
    copyAllAction->setEnabled(m_text.size() > 0);
    for (QAction *action : m_copyActions) {
        if (action)
            menu->addAction(action);
    }
    // What the window that holds the box offers for its text.
    if (!actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(actions());
    }
    menu->popup(event->globalPos());
}

void MemoView::guarded(const std::function<void()> &command)
{
    if (m_guard)
        m_guard(command);
    else
        command();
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
    setSelection(m_anchor, hitTest(m_dragPoint, QTextLine::CursorBetweenCharacters));
}

int MemoView::lineHeight() const
{
    return std::max(1, qCeil(QFontMetricsF(font()).lineSpacing()));
}

qreal MemoView::textWidth() const
{
    return viewport()->width() - 2 * margin;
}

int MemoView::visibleLineCount() const
{
    return std::max(1, (viewport()->height() - 2 * margin) / lineHeight());
}

qsizetype MemoView::firstColumn() const
{
    return horizontalScrollBar()->value();
}

// The first column that shows `position` of `line` with the caret at the
// right edge. Measures backwards from there only as far as the width goes.
qsizetype MemoView::columnShowingEnd(qsizetype line, qsizetype position) const
{
    const qsizetype start = m_text.lineStart(line);
    const qreal room = textWidth() - caretWidth;
    const QFontMetricsF metrics(font());
    const char *const data = m_text.bytes().constData();
    qreal used = 0;
    qsizetype first = position;
    while (first > start) {
        const qsizetype previous = m_text.previousChar(first);
        used += advanceOf(metrics, utf8::decodeAt(data + previous, data + position).codePoint);
        if (used > room)
            break;
        first = previous;
    }
    // The sum of advances leaves out kerning; the slice's layout decides.
    for (int tries = 0; tries < slackCharacters * 2 && first < position; ++tries) {
        const Slice slice(*this, line, first - start);
        if (slice.shows(position) && slice.x(position) + caretWidth <= textWidth())
            break;
        first = m_text.nextChar(first);
    }
    return first - start;
}

qsizetype MemoView::hitTest(const QPointF &point, QTextLine::CursorPosition mode) const
{
    const qsizetype row = qFloor((point.y() - margin) / lineHeight());
    const qsizetype wanted = std::max<qsizetype>(0, verticalScrollBar()->value() + row);
    const qsizetype line = m_text.hasLine(wanted) ? wanted : m_text.lineCount() - 1;
    return Slice(*this, line, firstColumn()).positionAt(point.x() - margin, mode);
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

void MemoView::moveCursor(Step step, bool extend)
{
    const qsizetype line = m_text.lineOf(m_position);
    const int page = visibleLineCount();
    qsizetype target = m_position;
    switch (step) {
    case Step::NextChar:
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
    setSelection(extend ? m_anchor : target, target);
    ensureVisible(target);
}

// Up and down keep the caret where it is on screen, or in its column when it
// is out of sight.
qsizetype MemoView::positionOnLine(qsizetype line) const
{
    const qsizetype current = m_text.lineOf(m_position);
    const Slice here(*this, current, firstColumn());
    if (here.shows(m_position)) {
        return Slice(*this, line, firstColumn())
            .positionAt(here.x(m_position), QTextLine::CursorBetweenCharacters);
    }
    const qsizetype column = m_position - m_text.lineStart(current);
    return m_text.charStart(m_text.lineEndWithin(line, m_text.lineStart(line) + column));
}

void MemoView::ensureVisible(qsizetype position)
{
    const qsizetype line = m_text.lineOf(position);
    updateScrollBars(true);
    QScrollBar *const vertical = verticalScrollBar();
    const int rows = visibleLineCount();
    if (line < vertical->value())
        vertical->setValue(int(line));
    else if (line >= vertical->value() + rows)
        vertical->setValue(int(line - rows + 1));

    const qsizetype start = m_text.lineStart(line);
    const Slice slice(*this, line, firstColumn());
    if (slice.shows(position) && slice.x(position) + caretWidth <= textWidth())
        return;
    QScrollBar *const horizontal = horizontalScrollBar();
    qsizetype column = 0;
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
    horizontal->setPageStep(std::max(1, qFloor(textWidth() / std::max<qreal>(average, 1))));
}

void MemoView::scanStep()
{
    const qsizetype known = m_text.lineCount();
    try {
        m_text.findLines(m_text.linesFoundUpTo() + scanStepBytes, known + scanStepLines);
    } catch (const std::bad_alloc &) {
        // The lines found so far still serve.
        m_scanTimer.stop();
        return;
    }
    if (m_text.isLineIndexComplete())
        m_scanTimer.stop();
    updateScrollBars(true);
    // Rows past the last line found were left empty.
    if (m_text.lineCount() > known && known <= verticalScrollBar()->value() + visibleLineCount())
        viewport()->update();
}
