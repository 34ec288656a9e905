#ifndef MEMOVIEW_H
#define MEMOVIEW_H

#include "lineindex.h"
#include "utf16index.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QTextLine>

#include <utility>

// The program's read-only text box. It holds its text as UTF-8 bytes and
// refuses text longer than its capacity. A picture's Base64 is one line of
// many millions of characters, so the view lays out only the slice it shows:
// positions are byte offsets, and the horizontal scroll bar counts bytes
// within a line, not pixels. Line breaks are searched for only as far as
// something needs them; the rest of the text in the background. Assistive
// technology reads it through MemoViewAccessible, in UTF-16 offsets.
class MemoView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype defaultCapacity = 2147483647;

    explicit MemoView(QWidget *parent = nullptr);

    qsizetype capacity() const { return m_capacity; }
    // Capped at defaultCapacity: the scroll bars count in int.
    void setCapacity(qsizetype capacity);
    // A promise that every text from now on is ASCII, so that UTF-16 offsets
    // are byte offsets and nothing need be searched to map them. Checked in
    // debug builds only: checking costs a pass over the text.
    void setAsciiOnly(bool asciiOnly) { m_asciiOnly = asciiOnly; }
    bool isAsciiOnly() const { return m_asciiOnly; }

    // Replaces the whole text. Text equal to the current one leaves the view
    // untouched. Throws MemoCapacityError when the text is longer than the
    // capacity, leaving the view as it was.
    void setText(const QByteArray &text);
    const QByteArray &text() const { return m_text; }
    // False while the rest of the text is still searched for line breaks in
    // the background after setText(); until then the scroll bars may grow.
    bool isLineIndexComplete() const { return m_index.complete; }
    bool isReadOnly() const { return true; }

    // The caret is at the moving end of the selection.
    qsizetype cursorPosition() const { return m_position; }
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    bool hasSelection() const { return m_anchor != m_position; }
    QByteArray selectedText() const;
    // Both ends snap to the start of their character; the caret is scrolled
    // into view.
    void select(qsizetype anchor, qsizetype position);

    // In viewport coordinates. cursorRect() is empty when the position is
    // scrolled out of view.
    qsizetype positionAt(const QPoint &point) const;
    QRect cursorRect(qsizetype position) const;

public slots:
    void selectAll();
    void copy();

signals:
    void textReplaced();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class MemoViewAccessible;
    class Slice;
    enum class Step : int;

    static bool stepFor(const QKeyEvent *event, Step *step, bool *extend);

    // The lines found so far: all of them once the index is complete.
    qsizetype lineCount() const { return qsizetype(m_index.starts.size()); }
    bool hasLine(qsizetype line) const;
    qsizetype lineOf(qsizetype position) const;
    qsizetype lineStart(qsizetype line) const { return m_index.starts[std::size_t(line)]; }
    qsizetype lineEnd(qsizetype line) const { return lineEndWithin(line, m_text.size()); }
    qsizetype lineEndWithin(qsizetype line, qsizetype limit) const;
    bool endsLine(qsizetype position) const;
    std::pair<qsizetype, qsizetype> longestLine() const;
    qsizetype charStart(qsizetype position) const;
    qsizetype nextChar(qsizetype position) const;
    qsizetype previousChar(qsizetype position) const;
    bool isWordAt(qsizetype position) const;
    qsizetype wordStart(qsizetype position) const;
    qsizetype wordEnd(qsizetype position) const;

    int lineHeight() const;
    qreal textWidth() const;
    int visibleLineCount() const;
    qsizetype firstColumn() const;
    qsizetype columnShowingEnd(qsizetype line, qsizetype position) const;
    qsizetype hitTest(const QPointF &point, QTextLine::CursorPosition mode) const;

    void setSelection(qsizetype anchor, qsizetype position);
    qsizetype utf16Offset(qsizetype position) const { return m_units.offsetOf(m_text, position); }
    // Tell assistive technology where the selection and the caret are now.
    void announceSelection();
    void announceCaret();
    void moveCursor(Step step, bool extend);
    qsizetype positionOnLine(qsizetype line) const;
    void ensureVisible(qsizetype position);
    void scrollLines(qsizetype lines);
    void updateScrollBars(bool onlyGrow = false);
    void scanStep();

    QByteArray m_text;
    // Grows on demand, from const lookups too.
    mutable LineIndex m_index;
    QBasicTimer m_scanTimer;
    // How far the index had been searched when the scroll ranges were set.
    qsizetype m_rangesScanned = -1;
    mutable Utf16Index m_units;
    qsizetype m_capacity = defaultCapacity;
    bool m_asciiOnly = false;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    bool m_dragging = false;
    QPointF m_dragPoint;
    QBasicTimer m_dragScroll;
    QPoint m_wheelRemainder;
};

#endif // MEMOVIEW_H
