#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class QWidget;

// Answers the modal windows that a handler opens while it runs (the file
// dialog, the error box), one after another, as a person would.
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget *modal)>;

    ModalDriver();

    // Types `path` into the file dialog's name box and opens it.
    void chooseFile(const QString &path);
    void cancelDialog();
    // Records the error box's text, title and icon, then presses OK.
    void acknowledgeError();
    void add(Step step);

    bool finished() const { return m_steps.empty(); }
    QStringList errors;
    QStringList errorTitles;
    int dialogsSeen = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();

    std::deque<Step> m_steps;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

void writeFile(const QString &path, const QByteArray &bytes);
QByteArray fileContent(const QString &path);

#endif // TESTSUPPORT_H
