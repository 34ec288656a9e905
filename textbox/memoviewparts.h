#ifndef MEMOVIEWPARTS_H
#define MEMOVIEWPARTS_H

// What the files of MemoView share: its measures and constants, the keys it
// knows, and the slice of a line it lays out. Only they include it.

#include "textbox/memoview.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <vector>

namespace memoview {

// Blank pixels between the frame and the text, on every side.
inline constexpr int margin = 2;
inline constexpr qreal caretWidth = 1;
// Characters laid out past the right edge, so that the last visible ones are
// kerned and shaped as in a layout of the whole line.
inline constexpr int slackCharacters = 4;
// A long run of zero-width characters must not make a slice unbounded.
inline constexpr int maxSliceUnits = 4096;
// How far past its first column a slice looks for its line's end: four bytes
// a unit at most, and one more, so that a slice that reaches the end knows it.
inline constexpr qsizetype sliceReach = 4 * qsizetype(maxSliceUnits) + 1;
// Searched for line breaks before setText() returns, so that a short text's
// scroll bars are right at once; too little to show in setText()'s time.
inline constexpr qsizetype firstScanBytes = qsizetype(128) << 10;
// The rest is searched in steps of this much from the event loop, each far
// shorter than a frame, where the whole of a large text searched up front
// would delay the paint that follows setText() (bench_memoview; the figures
// behind all three are in bench/README.md).
inline constexpr qsizetype scanStepBytes = qsizetype(8) << 20;
// And in lines: a step of many empty lines costs more than one of bytes.
inline constexpr qsizetype scanStepLines = qsizetype(128) << 10;
inline constexpr qsizetype allLines = std::numeric_limits<qsizetype>::max();
// About a quarter of the box's width per notch.
inline constexpr int wheelColumns = 16;
inline constexpr int dragScrollColumns = 4;
inline constexpr int dragScrollInterval = 50;
// A new text is told to assistive technology with the text it replaced and
// its own, in full, only while both are this short: the text of a large
// picture would cost a UTF-16 copy of it and a D-Bus message to every
// listener, past 128 MiB one larger than D-Bus allows. Readers ask for the
// ranges they need instead.
inline constexpr qsizetype announcedTextBytes = qsizetype(64) << 10;

// The width a character takes in the box's font.
inline qreal advanceOf(const QFontMetricsF &metrics, char32_t codePoint)
{
    if (codePoint == '\t')
        return QTextOption().tabStopDistance();
    if (QChar::requiresSurrogates(codePoint))
        return metrics.horizontalAdvance(QString::fromUcs4(&codePoint, 1));
    return metrics.horizontalAdvance(QChar(char16_t(codePoint)));
}

// Scroll bar values are int; text positions are not.
inline void scrollBy(QScrollBar *bar, qsizetype amount)
{
    const qsizetype value = qsizetype(bar->value()) + amount;
    bar->setValue(int(std::clamp<qsizetype>(value, bar->minimum(), bar->maximum())));
}

inline bool isCopyKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Copy) ||
           event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_C);
}

inline bool isSelectAllKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::SelectAll) ||
           event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_A);
}

inline bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace memoview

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

#endif // MEMOVIEWPARTS_H
