#ifndef TEXTBOXWINDOW_H
#define TEXTBOXWINDOW_H

#include <QList>
#include <QStringList>
#include <QWidget>

class MemoView;
class QLineEdit;
class QPushButton;

// The converter window's text box at its size, font and colour, with a
// widget before and after it in the tab order, and a record of the keys
// and shortcuts that reach the window.
class TextBoxWindow : public QWidget
{
public:
    TextBoxWindow();

    QLineEdit *before;
    MemoView *view;
    QPushButton *after;
    // Keys other than modifiers that the text box left to the window.
    QList<int> keys;
    // "paste" and "copy", as the window's shortcuts fired.
    QStringList shortcuts;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // TEXTBOXWINDOW_H
