#ifndef BATCHOPTIMIZER_H
#define BATCHOPTIMIZER_H

#include "optimizer/optimizer.h"

#include <QByteArray>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// Optimises several pictures at once, on every core, each taken in the
// order given: for a batch in the window and for --print of many files.
// A picture is read by the worker that optimises it, so that a long list
// is never held whole; workers run at most a few pictures ahead of the
// one taken next. A picture so large that optimising it takes a good part
// of the memory runs alone, and is read alone where its size is known
// beforehand.
class BatchOptimizer
{
public:
    struct Picture
    {
        // Its length in bytes where known before it is read; -1 otherwise.
        qint64 size = -1;
        // Gives its bytes; may throw the platform's errors, which take()
        // throws again for that picture.
        std::function<QByteArray()> read;
    };

    // Starts `threads` workers (0: one per core), which stop between steps
    // once cancel() is called and tell their progress to progress().
    explicit BatchOptimizer(std::vector<Picture> pictures, int threads = 0,
                            double zopfliSeconds = OptimizeControl().zopfliSeconds);
    // Cancels what is not done and waits for the workers.
    ~BatchOptimizer();
    BatchOptimizer(const BatchOptimizer &) = delete;
    BatchOptimizer &operator=(const BatchOptimizer &) = delete;

    std::size_t size() const;
    // Waits for the `index`th picture's result, taken once, in order; throws
    // what reading it threw.
    Optimization take(std::size_t index);
    // Whether take(index) would return at once.
    bool isReady(std::size_t index) const;
    // The share of the whole done, 0 to 1, from any thread.
    double progress() const;
    // Stops the pictures not yet done: their results keep their originals,
    // KeptReason::Cancelled.
    void cancel();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

#endif // BATCHOPTIMIZER_H
