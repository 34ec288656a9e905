#include "textbox/memoviewparts.h"

#include <QScrollBar>

#include <new>

using namespace memoview;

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
