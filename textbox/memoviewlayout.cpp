#include "textbox/memoviewparts.h"

#include "encoding/utf8.h"
#include "textbox/readablecolours.h"

#include <QPainter>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>
#include <cstddef>

using namespace memoview;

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
