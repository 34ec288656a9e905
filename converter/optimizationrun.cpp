/*
 * Carries one batch of pictures through the optimiser and reports how it ended. The constructor
 * hands the reading functions to a BatchOptimizer and starts a timer; each tick of poll() asks the
 * batch how far it is, so all signals leave from the thread that owns this object. The run ends in
 * poll() with finished() or failed(), or in cancel() with cancelled(), and m_done keeps a second
 * ending out.
 */
#include "converter/optimizationrun.h"

#include "optimizer/batchoptimizer.h"

#include <QDateTime>
#include <QProgressDialog>
#include <QTimer>

#include <cmath>
#include <vector>

namespace {

// How often the progress is looked at: often enough for a bar that moves,
// seldom enough to cost nothing.
constexpr int pollInterval = 50;
constexpr int progressSteps = 1000;

} // namespace

OptimizationRun::OptimizationRun(QList<Picture> pictures, QWidget *window, int moment)
    : QObject(window)
    , m_pictures(std::move(pictures))
    , m_window(window)
    , m_timer(new QTimer(this))
    , m_moment(moment)
    , m_started(QDateTime::currentMSecsSinceEpoch())
{
    // The readers keep the order of m_pictures, so an index into the batch is also an index into
    // the list of names.
    std::vector<BatchOptimizer::Picture> readers;
    for (const Picture &picture : std::as_const(m_pictures))
        readers.push_back({picture.size, picture.read});
    m_batch = std::make_unique<BatchOptimizer>(std::move(readers));
    connect(m_timer, &QTimer::timeout, this, &OptimizationRun::poll);
    m_timer->start(pollInterval);
}

OptimizationRun::~OptimizationRun()
{
    // The workers stop after the step they are in.
    m_batch->cancel();
    // The dialog's parent is the window, not this object, so it would otherwise stay behind after
    // the run.
    delete m_dialog;
}

void OptimizationRun::cancel()
{
    // One gesture may reach this through both canceled and rejected; the second call finds the run
    // over and emits nothing.
    if (m_done)
        return;
    m_done = true;
    m_timer->stop();
    m_batch->cancel();
    if (m_dialog)
        m_dialog->hide();
    emit cancelled();
}

void OptimizationRun::poll()
{
    if (m_done)
        return;
    // Only the unbroken row of ready pictures from the front counts: with the first and third of
    // three ready, this gives 1 and the label names picture 2.
    std::size_t ready = 0;
    while (ready < m_batch->size() && m_batch->isReady(ready))
        ++ready;
    if (ready == m_batch->size()) {
        m_done = true;
        m_timer->stop();
        if (m_dialog)
            m_dialog->hide();
        QList<Optimization> results;
        try {
            // If one take() throws, the results gathered so far are dropped and failed() is the
            // only report.
            for (std::size_t i = 0; i < m_batch->size(); ++i)
                results.append(m_batch->take(i));
        } catch (...) {
            emit failed(std::current_exception());
            return;
        }
        emit finished(results);
        return;
    }
    if (!m_dialog && m_moment >= 0 && QDateTime::currentMSecsSinceEpoch() - m_started >= m_moment) {
        m_dialog = new QProgressDialog(m_window);
        m_dialog->setWindowTitle(QStringLiteral("优化图片"));
        m_dialog->setCancelButtonText(QStringLiteral("取消"));
        m_dialog->setRange(0, progressSteps);
        // Shown at once, and never modal: the window answers meanwhile.
        m_dialog->setMinimumDuration(0);
        m_dialog->setWindowModality(Qt::NonModal);
        // Rounding can reach the maximum early: 0.9996 of the work gives 1000. The dialog would
        // then reset and hide itself while the run goes on.
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        // Esc, the button and closing the dialog all cancel.
        connect(m_dialog, &QProgressDialog::canceled, this, &OptimizationRun::cancel);
        connect(m_dialog, &QDialog::rejected, this, &OptimizationRun::cancel);
        m_dialog->show();
    }
    // In range, because the case where every picture is ready has returned above.
    const Picture &current = m_pictures[qsizetype(ready)];
    const QString label = m_pictures.size() == 1
                              ? QStringLiteral("正在优化 %1…").arg(current.name)
                              : QStringLiteral("正在优化 %1（第 %2 张，共 %3 张）…")
                                    .arg(current.name)
                                    .arg(ready + 1)
                                    .arg(m_pictures.size());
    const double done = m_batch->progress();
    if (m_dialog) {
        if (m_dialog->labelText() != label)
            m_dialog->setLabelText(label);
        m_dialog->setValue(int(std::lround(done * progressSteps)));
    }
    emit progressed(done, label);
}
