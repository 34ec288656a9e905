#ifndef MEMOVIEW_H
#define MEMOVIEW_H

#include <QPlainTextEdit>

// The program's read-only text box. It holds its text as UTF-8 bytes and
// refuses text longer than its capacity.
class MemoView : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qsizetype defaultCapacity = 2147483647;

    explicit MemoView(QWidget *parent = nullptr);

    qsizetype capacity() const { return m_capacity; }
    void setCapacity(qsizetype capacity) { m_capacity = capacity; }

    // Replaces the whole text. Text equal to the current one leaves the view
    // untouched. Throws MemoCapacityError when the text is longer than the
    // capacity, leaving the view as it was.
    void setText(const QByteArray &text);
    const QByteArray &text() const { return m_text; }

    QByteArray selectedText() const;

signals:
    void textReplaced();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QByteArray m_text;
    qsizetype m_capacity = defaultCapacity;
};

#endif // MEMOVIEW_H
