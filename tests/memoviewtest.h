#ifndef MEMOVIEWTEST_H
#define MEMOVIEWTEST_H

#include "tests/textboxwindow.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>

#include <memory>

class MemoView;
class QKeySequence;
class QScrollBar;

// The base of the text box's suites: every test gets a fresh TextBoxWindow,
// shown, active and with the text box focused, and goes when the test ends.
class MemoViewTest : public QObject
{
    Q_OBJECT

protected:
    MemoView *view() const { return m_window->view; }
    QScrollBar *hbar() const;
    QScrollBar *vbar() const;
    // The middle of the caret's height at `position`, which must be in view.
    QPoint pointAt(qsizetype position) const;
    QPoint middleOfCharacter(qsizetype position) const;
    // Another text box of the same size and font, showing `text`.
    MemoView *secondView(const QByteArray &text) const;

    std::unique_ptr<TextBoxWindow> m_window;

private slots:
    void init();
    void cleanup();
};

// Each key of the sequence in turn.
void pressKeys(QWidget *widget, const QKeySequence &keys);

// "line 0\n" to "line <count - 1>\n".
QByteArray numberedLines(int count);
// Short lines, one of three million bytes, then lines of every length up to
// a few hundred bytes, the last one without a break: mostly past what
// setText() searches for line breaks before it returns.
const QByteArray &mixedText();
qsizetype lineCountOf(const QByteArray &text);

#endif // MEMOVIEWTEST_H
