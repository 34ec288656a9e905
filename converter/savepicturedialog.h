#ifndef SAVEPICTUREDIALOG_H
#define SAVEPICTUREDIALOG_H

#include <QByteArray>
#include <QFileDialog>

// The dialog "保存图片…" opens: Qt's own file dialog, the same on every
// desktop, suggesting a name, its list's entries read whole as in the open
// dialog. Made afresh each time, so that nothing of it outlives the choice.
class SavePictureDialog : public QFileDialog
{
    Q_OBJECT

public:
    // Suggests `suggested`, a path as the system takes it.
    SavePictureDialog(const QByteArray &suggested, QWidget *parent);

    // Runs the dialog; returns the chosen file's name as the system takes
    // it, or nothing when the user cancels.
    QByteArray execute();
};

#endif // SAVEPICTUREDIALOG_H
