#ifndef MEMOVIEWACCESSIBLE_H
#define MEMOVIEWACCESSIBLE_H

#include <QAccessibleWidget>

#include <utility>

class IndexedText;
class MemoView;

// The text box as assistive technology sees it: read-only editable text
// whose offsets count UTF-16 units, as in Qt's own text widgets. Answers
// from the view's own indexed text: nothing but the range asked for is
// decoded, so a call costs the same on a text of any length once the
// offsets it needs have been found (at once for an ASCII-only view).
// Assistive technology gets it for every MemoView once install() has run.
class MemoViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit MemoViewAccessible(MemoView *view);

    // Installs the factory that gives every MemoView this interface; call it
    // at start-up, before any MemoView is shown. Calling it again does
    // nothing.
    static void install();

    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;

    int cursorPosition() const override;
    void setCursorPosition(int position) override;

    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;

    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;

    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    using Segment = std::pair<qsizetype, qsizetype>;

    MemoView *view() const;
    const IndexedText &content() const;
    qsizetype positionOf(int offset) const;
    int offsetOf(qsizetype position) const;
    // The piece of text of that kind holding the character at `position`;
    // at the end of the text, the one before it, except for a character.
    Segment segmentAt(qsizetype position, QAccessible::TextBoundaryType type) const;
    QString segmentText(const Segment &segment, int *startOffset, int *endOffset) const;
    // False for an offset outside the text; its end is inside.
    bool findPosition(int offset, qsizetype *position) const;
};

#endif // MEMOVIEWACCESSIBLE_H
