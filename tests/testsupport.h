#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include "tests/testfiles.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class MemoView;
class QFileDialog;
class QLineEdit;
class QMimeData;
class QPushButton;
class QRadioButton;
class QTemporaryDir;
class QWidget;
class TForm1;
class TForm2;
class WebBrowser;

// Answers the modal windows that a handler opens while it runs (the file
// dialog, the error box), one after another, as a person would.
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget *modal)>;

    ModalDriver();

    // Types `path` into the file dialog's name box and opens it; runs
    // `meanwhile` between the typing and the opening.
    void chooseFile(const QString &path, std::function<void()> meanwhile = {});
    // Types `path` key by key into the name box, as a person does, and
    // presses Enter while the name box's completions are on screen.
    void typeFile(const QString &path);
    // Clicks the file in the dialog's list and opens it: for names that
    // cannot be typed, such as those with a double quote.
    void pickFile(const QString &path);
    // Double-clicks the file in the dialog's list.
    void doubleClickFile(const QString &path);
    // Picks several files of one folder in the dialog's multi-selection mode.
    void chooseFiles(const QStringList &paths);
    void cancelDialog();
    // Answers a save dialog: notes the path it suggests, then types `path`
    // and saves.
    void saveAs(const QString &path, QString *suggested = nullptr);
    // Answers a question box with `button`, noting its text in `questions`.
    void answer(int button);
    QStringList questions;
    // Records the error box's text, title and icon, then presses OK.
    void acknowledgeError();
    void add(Step step);

    // Every expected window came and went as answered, and no other came:
    // a modal window no step expects fails the running test.
    bool finished() const { return m_steps.empty() && !m_stuck && !m_unexpected; }
    QStringList errors;
    QStringList errorTitles;
    int dialogsSeen = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();
    void clickFile(const QString &path, bool twice);

    std::deque<Step> m_steps;
    QPointer<QWidget> m_last;
    QList<QPointer<QWidget>> m_answered;
    QElapsedTimer m_handled;
    bool m_stuck = false;
    bool m_unexpected = false;
    QTimer m_timer;
};

// The converter and preview windows as the program makes them, created with
// a fresh temporary directory (or `startDirectory`) as the current one, and
// a second temporary directory for pictures. The current directory is
// restored afterwards, as a file dialog would leave it.
class ConverterWindows
{
public:
    explicit ConverterWindows(const QByteArray &startDirectory = QByteArray());
    ~ConverterWindows();
    ConverterWindows(const ConverterWindows &) = delete;
    ConverterWindows &operator=(const ConverterWindows &) = delete;

    TForm1 *form1() const { return m_form1.get(); }
    TForm2 *form2() const { return m_form2.get(); }
    MemoView *mmo1() const;
    QPushButton *button(const char *name) const;
    QRadioButton *radio(const char *name) const;
    WebBrowser *wb1() const;

    // The start-up directory the fixture made or was given, and "a.htm" in
    // it: where the converter must write, known without asking it.
    QString startPath() const;
    QString previewPath() const;
    QString picturesPath() const;
    // Writes a picture file of that name and content; returns its path.
    QString picture(const QString &name, const QByteArray &bytes) const;

    // Presses "打开图片" and lets `driver` answer what it opens.
    void open(ModalDriver &driver) const;

private:
    QByteArray m_startDirectory;
    std::unique_ptr<QTemporaryDir> m_start;
    std::unique_ptr<QTemporaryDir> m_pictures;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
};

// Drags `data` onto `window` and drops it there, as a file manager does;
// returns whether the window took the drag.
bool dragAndDrop(QWidget *window, const QMimeData &data);

// The list's entry for `path` once the dialog shows it; invalid if it never does.
QModelIndex waitForEntry(QFileDialog *dialog, const QString &path);
// The dialog's name box with the focus in it, as when a person clicks there.
QLineEdit *focusNameBox(QFileDialog *dialog);

// The page the browser shows now, as HTML; empty if it does not answer.
QString pageHtml(WebBrowser *browser);

#endif // TESTSUPPORT_H
