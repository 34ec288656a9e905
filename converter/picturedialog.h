#ifndef PICTUREDIALOG_H
#define PICTUREDIALOG_H

#include <QFileDialog>

class QLabel;

// The picture-open dialog: Qt's own file dialog (the same on every
// desktop), listing pictures by extension whatever their letter case, with a
// preview pane. Any name may be typed, including one that does not exist.
class OpenPictureDialog : public QFileDialog
{
    Q_OBJECT

public:
    // What the preview pane says while it shows no picture.
    static const QString previewPlaceholder;
    static const QString filterLabel;
    static const QStringList patterns;

    explicit OpenPictureDialog(QWidget *parent = nullptr);

    // Runs the dialog on the previously chosen file, if any. Returns the
    // chosen file's path, or an empty string when the user cancels.
    QString execute();

    // The same dialog choosing any number of existing files; returns them in
    // the order listed, or nothing when the user cancels.
    QStringList executeMany();

    // A file chosen by other means, to open on next time.
    void rememberFile(const QString &path) { m_lastFile = path; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void applyPatterns();
    void showPreview(const QString &path);

    QLabel *m_preview;
    QString m_lastFile;
};

// What the program's file dialogs do to their list so that its entries
// read whole: its columns fit their contents, and the dialog first shows
// wide enough for them.
void fitListColumns(QFileDialog *dialog);
void widenForList(QFileDialog *dialog);

#endif // PICTUREDIALOG_H
