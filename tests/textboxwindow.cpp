/*
 * Builds a window holding a line edit, a memo view and a button in that tab order, so that a test
 * can see which input the view leaves to its parent. Key presses that reach the window go into
 * `keys`, and the two shortcuts append a name to `shortcuts` instead of acting on text.
 */
#include "tests/textboxwindow.h"

#include "textbox/memoview.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>

TextBoxWindow::TextBoxWindow()
    : before(new QLineEdit(this))
    , view(new MemoView(this))
    , after(new QPushButton(QStringLiteral("after"), this))
{
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(466, 360);
    before->setGeometry(16, 300, 100, 24);
    view->setGeometry(16, 19, 433, 276);
    after->setGeometry(130, 300, 100, 24);
    setTabOrder(before, view);
    setTabOrder(view, after);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, QColor(230, 247, 255));
    view->setPalette(palette);
    // Both shortcuts are children of the window and go with it, so the captured `this` stays valid
    // whenever a lambda runs.
    connect(new QShortcut(QKeySequence::Paste, this), &QShortcut::activated, this,
            [this] { shortcuts << QStringLiteral("paste"); });
    connect(new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_C), this),
            &QShortcut::activated, this, [this] { shortcuts << QStringLiteral("copy"); });
}

void TextBoxWindow::keyPressEvent(QKeyEvent *event)
{
    // QTest presses the modifiers on their own first.
    static const QList<int> modifiers{Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta};
    if (!modifiers.contains(event->key()))
        keys << event->key();
}
