#ifndef OPTIMIZATIONRUN_H
#define OPTIMIZATIONRUN_H

// One request of the window's to optimise the pictures it holds. The work
// runs off the GUI thread, on every core (BatchOptimizer); the window
// answers clicks meanwhile. Once it takes longer than a moment a progress
// dialog tells how far it is and which picture it is on; Esc or its
// button cancels. It reports once, on the GUI thread, and the window
// deletes it then.

#include "optimizer/optimizer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class BatchOptimizer;
class QProgressDialog;
class QTimer;
class QWidget;

class OptimizationRun : public QObject
{
    Q_OBJECT

public:
    struct Picture
    {
        // As the progress dialog names it.
        QString name;
        // Its length in bytes, and what gives them, on a worker thread.
        qint64 size;
        std::function<QByteArray()> read;
    };

    // Starts at once; the progress dialog, a child of `window`, shows only
    // if the run is still going after `moment` milliseconds; never when
    // `moment` is negative, for a caller that shows progress itself.
    OptimizationRun(QList<Picture> pictures, QWidget *window, int moment = 400);
    ~OptimizationRun() override;

    void cancel();

signals:
    // Every picture's result, in order; not after cancel().
    void finished(const QList<Optimization> &results);
    // A picture could not be read or optimised (out of memory): what it threw.
    void failed(std::exception_ptr error);
    void cancelled();
    // Now and then while it runs: the share done, 0 to 1, and the picture
    // it is on, as its progress dialog names it.
    void progressed(double done, const QString &label);

private:
    void poll();

    QList<Picture> m_pictures;
    std::unique_ptr<BatchOptimizer> m_batch;
    QWidget *m_window;
    QProgressDialog *m_dialog = nullptr;
    QTimer *m_timer;
    qint64 m_moment;
    qint64 m_started;
    bool m_done = false;
};

#endif // OPTIMIZATIONRUN_H
