/*
 * Keeps the buttons' focus policies in step with the checked option, and takes their key presses
 * through an event filter before the buttons handle them.
 */
#include "converter/optiongroup.h"

#include <QKeyEvent>
#include <QRadioButton>

OptionGroup::OptionGroup(const QList<QRadioButton *> &options, QAbstractButton *enterButton,
                         QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_enterButton(enterButton)
{
    for (QRadioButton *option : m_options) {
        connect(option, &QAbstractButton::toggled, this, &OptionGroup::updateTabStops);
        option->installEventFilter(this);
    }
    // An option checked before the connections were made sends no signal, so the first state is
    // set here.
    updateTabStops();
}

void OptionGroup::updateTabStops()
{
    for (QRadioButton *option : m_options)
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool OptionGroup::eventFilter(QObject *watched, QEvent *event)
{
    const qsizetype at = m_options.indexOf(qobject_cast<QRadioButton *>(watched));
    if (at < 0 || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_enterButton->click();
        return true;
    }
    int step = 0;
    if (key == Qt::Key_Right || key == Qt::Key_Down)
        step = 1;
    else if (key == Qt::Key_Left || key == Qt::Key_Up)
        step = -1;
    if (step == 0)
        return QObject::eventFilter(watched, event);
    // Adding the size keeps the left side of % from going negative: with three options, stepping
    // back from 0 gives (0 - 1 + 3) % 3 = 2, the last.
    QRadioButton *next = m_options[(at + step + m_options.size()) % m_options.size()];
    next->setFocus(Qt::TabFocusReason);
    next->setChecked(true);
    return true;
}
