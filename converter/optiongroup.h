#ifndef OPTIONGROUP_H
#define OPTIONGROUP_H

#include <QList>
#include <QObject>

class QAbstractButton;
class QRadioButton;

// Option buttons that behave as one group, as in any toolkit's option
// group: only the selected option is a tab stop, the arrow keys step
// through the options in order and wrap around (Qt alone would go by
// position on screen, where Up and Down find nothing in one row), and Enter
// on an option presses the window's first default button.
class OptionGroup : public QObject
{
    Q_OBJECT

public:
    OptionGroup(const QList<QRadioButton *> &options, QAbstractButton *enterButton,
                QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTabStops();

    QList<QRadioButton *> m_options;
    QAbstractButton *m_enterButton;
};

#endif // OPTIONGROUP_H
