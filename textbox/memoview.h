#ifndef MEMOVIEW_H
#define MEMOVIEW_H

#include "messages/errors.h"
#include "textbox/indexedtext.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTextLine>

#include <functional>
#include <utility>

// The program's read-only text box. It holds its text as UTF-8 bytes and
// refuses text longer than its capacity. A picture's Base64 is one line of
// many millions of characters, so the view lays out only the slice it shows:
// positions are byte offsets, and the horizontal scroll bar counts bytes
// within a line, not pixels. Line breaks are searched for only as far as
// something needs them; the rest of the text in the background. Assistive
// technology reads it in UTF-16 offsets through MemoViewAccessible, once
// that is installed.
class MemoView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype defaultCapacity = 2147483647;
    // The context menu's entry for copyAll(), beside Qt's own Copy and
    // Select All.
    static const QString copyAllCaption;

    // An entry of the context menu: one of the box's own, an action of the
    // window that holds it, or a separator.
    struct MenuEntry
    {
        enum class Kind { Copy, SelectAll, CopyAll, Action, Separator };
        Kind kind;
        QPointer<QAction> action = nullptr;
    };

    // Puts `utf8` on the clipboard as plain text, the box's way to copy.
    static void copyText(const QByteArray &utf8);

    explicit MemoView(QWidget *parent = nullptr);

    // Runs each of the box's own commands (Copy, Select All and copyAll(),
    // from its menu or its keys), so that the window holding the box can
    // run them at its error boundary: copying a large text may run out of
    // memory. Unset, they run as they are.
    using Guard = std::function<void(const std::function<void()> &command)>;
    void setGuard(Guard guard) { m_guard = std::move(guard); }

    // The context menu, in the order given: by default the box's own
    // Copy, Select All and "全部复制".
    void setMenuEntries(QList<MenuEntry> entries) { m_menuEntries = std::move(entries); }

    qsizetype capacity() const { return m_capacity; }
    // Throws MemoCapacityError for a text of `length` bytes, longer than
    // the capacity: the one place the box refuses a text.
    void checkFits(qint64 length) const;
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
    const QByteArray &text() const { return m_text.bytes(); }
    // The text with its lines and UTF-16 offsets as found so far.
    const IndexedText &indexedText() const { return m_text; }
    // False while the rest of the text is still searched for line breaks in
    // the background after setText(); until then the scroll bars may grow.
    bool isLineIndexComplete() const { return m_text.isLineIndexComplete(); }

    // The caret is at the moving end of the selection.
    qsizetype cursorPosition() const { return m_position; }
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    bool hasSelection() const { return m_anchor != m_position; }
    QByteArray selectedText() const;
    // Both ends snap to the start of their character; the caret is scrolled
    // into view.
    void select(qsizetype anchor, qsizetype position);
    // Scrolls as little as brings the caret's place at `position`, a
    // character's start, into view.
    void ensureVisible(qsizetype position);

    // In viewport coordinates. positionAt() gives the caret's place nearest
    // the point, characterAt() the character under it. cursorRect() is
    // empty when the position is scrolled out of view.
    qsizetype positionAt(const QPoint &point) const;
    qsizetype characterAt(const QPoint &point) const;
    QRect cursorRect(qsizetype position) const;

public slots:
    void selectAll();
    void copy();
    // Copies the whole text, whatever its length, with no selection.
    void copyAll();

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
    class Slice;
    enum class Step : int;

    static bool stepFor(const QKeyEvent *event, Step *step, bool *extend);

    int lineHeight() const;
    qreal textWidth() const;
    int visibleLineCount() const;
    qsizetype firstColumn() const;
    qsizetype columnShowingEnd(qsizetype line, qsizetype position) const;
    qsizetype hitTest(const QPointF &point, QTextLine::CursorPosition mode) const;

    void setSelection(qsizetype anchor, qsizetype position);
    // Tell assistive technology where the selection and the caret are now.
    void announceSelection();
    void announceCaret();
    void moveCursor(Step step, bool extend);
    qsizetype positionOnLine(qsizetype line) const;
    void scrollLines(qsizetype lines);
    void updateScrollBars(bool onlyGrow = false);
    void scanStep();
    void guarded(const std::function<void()> &command);

    Guard m_guard;
    QList<MenuEntry> m_menuEntries = {
        {MenuEntry::Kind::Copy}, {MenuEntry::Kind::SelectAll}, {MenuEntry::Kind::CopyAll}};
    IndexedText m_text;
    QBasicTimer m_scanTimer;
    // How far the text had been searched for lines when the scroll ranges
    // were set.
    qsizetype m_rangesScanned = -1;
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
