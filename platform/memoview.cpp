/*
 * Keeps the UTF-8 bytes in m_text and the displayed text in step: setText() is where both change,
 * followed by textReplaced().
 */
#include "memoview.h"

#include "errors.h"

#include <QKeyEvent>

MemoView::MemoView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Comes after setReadOnly(), which sets interaction flags of its own and would replace these.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void MemoView::setText(const QByteArray &text)
{
    // Measured in UTF-8 bytes, not characters, and checked before anything changes, so a refused
    // text leaves the old one in place.
    if (text.size() > m_capacity)
        throw MemoCapacityError();
    if (text == m_text)
        return;
    m_text = text;
    setPlainText(QString::fromUtf8(m_text));
    emit textReplaced();
}

QByteArray MemoView::selectedText() const
{
    return textCursor().selectedText().toUtf8();
}

void MemoView::keyPressEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyPressEvent(event);
    // Enter does nothing here; it must not reach the window's buttons.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}
