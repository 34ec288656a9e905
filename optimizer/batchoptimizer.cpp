/*
 * Runs a pool of threads over a fixed list of pictures, handing each result back through a slot of
 * its own. Workers claim indices in rising order, then read and optimise outside the mutex, which
 * guards the counters and the results. A second lock, shared or exclusive, decides which pictures
 * may be in memory together. take() waits for a slot to fill, and its progress through the list
 * lets workers claim further.
 */
#include "optimizer/batchoptimizer.h"

#include "forms/picturetype.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace {

// A picture of more pixels or bytes than this runs alone: its decoded
// looks and the encoders' state take a good part of the memory.
constexpr double largePixelCount = 25e6;
constexpr qsizetype largeByteCount = qsizetype(64) << 20;

bool isLarge(const QByteArray &bytes)
{
    if (bytes.size() > largeByteCount)
        return true;
    // A small file can still hold many pixels. 6000 by 5000 is 30 million and large; 5000 by 5000
    // is exactly the limit and is not. Without a size in the header, only the bytes count.
    const std::optional<PictureSize> size = pictureHeaderOf(bytes).size;
    return size && size->width * size->height > largePixelCount;
}

} // namespace

struct BatchOptimizer::State
{
    struct Entry
    {
        std::optional<Optimization> result;
        std::exception_ptr error;
        bool taken = false;
        // The entry's share done, for progress().
        std::atomic<double> done{0};
    };

    std::vector<Picture> pictures;
    std::vector<Entry> entries;
    double zopfliSeconds = 0;
    std::atomic<bool> cancelled{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    // Every picture before this one has been taken; one taken out of turn does not move it until
    // those before it are.
    std::size_t nextTaken = 0;
    std::size_t lookAhead = 1;
    // Large pictures take it alone; others share it.
    std::shared_mutex memory;
    std::vector<std::thread> workers;

    // The entries get their final number here: their atomics cannot be moved, and workers keep
    // references to them.
    explicit State(std::vector<Picture> given)
        : pictures(std::move(given))
        , entries(pictures.size())
    {}

    void work()
    {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] {
                    // With lookAhead 8 and nothing taken, indices 0 to 7 may be claimed; 8 waits
                    // until 0 is taken.
                    return next >= entries.size() || next < nextTaken + lookAhead;
                });
                if (next >= entries.size())
                    return;
                index = next++;
            }
            run(index);
            std::lock_guard lock(mutex);
            changed.notify_all();
        }
    }

    void run(std::size_t index)
    {
        Entry &entry = entries[index];
        try {
            // A picture known to be large is read alone too: several read
            // at once would hold them all.
            std::shared_lock shared(memory, std::defer_lock);
            std::unique_lock alone(memory, std::defer_lock);
            if (pictures[index].size > largeByteCount)
                alone.lock();
            else
                shared.lock();
            const QByteArray bytes = pictures[index].read();
            // Frees whatever the reader holds; only the worker that claimed this index touches it.
            pictures[index].read = nullptr;
            if (!alone.owns_lock() && isLarge(bytes)) {
                // A shared lock cannot be upgraded: waiting for the exclusive one while still
                // holding it would never end.
                shared.unlock();
                alone.lock();
            }
            OptimizeControl control;
            control.cancelled = &cancelled;
            control.zopfliSeconds = zopfliSeconds;
            control.progress = [&entry](double done) { entry.done = done; };
            Optimization result = optimizePicture(bytes, control);
            std::lock_guard lock(mutex);
            entry.result = std::move(result);
        } catch (...) {
            std::lock_guard lock(mutex);
            entry.error = std::current_exception();
        }
        // A failed picture counts as done too, so that progress() can reach 1.
        entry.done = 1;
    }
};

BatchOptimizer::BatchOptimizer(std::vector<Picture> pictures, int threads, double zopfliSeconds)
    : m_state(std::make_shared<State>(std::move(pictures)))
{
    m_state->zopfliSeconds = zopfliSeconds;
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    // No more threads than pictures, and none for an empty list.
    threads = int(std::min<std::size_t>(std::size_t(threads), m_state->entries.size()));
    m_state->lookAhead = std::size_t(threads) * 2;
    for (int i = 0; i < threads; ++i)
        m_state->workers.emplace_back([state = m_state] { state->work(); });
}

BatchOptimizer::~BatchOptimizer()
{
    cancel();
    {
        // Workers waiting for room ahead stop at once.
        std::lock_guard lock(m_state->mutex);
        // Set under the mutex, so that a worker about to wait cannot miss the wake-up.
        m_state->next = m_state->entries.size();
        m_state->changed.notify_all();
    }
    for (std::thread &worker : m_state->workers)
        worker.join();
}

std::size_t BatchOptimizer::size() const
{
    return m_state->entries.size();
}

Optimization BatchOptimizer::take(std::size_t index)
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    State::Entry &entry = state.entries[index];
    state.changed.wait(lock, [&entry] { return entry.result || entry.error; });
    entry.taken = true;
    while (state.nextTaken < state.entries.size() && state.entries[state.nextTaken].taken)
        ++state.nextTaken;
    state.changed.notify_all();
    if (entry.error)
        std::rethrow_exception(std::exchange(entry.error, nullptr));
    Optimization result = std::move(*entry.result);
    // A moved-from optional still holds a value; emptying it makes isReady() false again.
    entry.result.reset();
    return result;
}

bool BatchOptimizer::isReady(std::size_t index) const
{
    std::lock_guard lock(m_state->mutex);
    const State::Entry &entry = m_state->entries[index];
    return entry.result || entry.error;
}

double BatchOptimizer::progress() const
{
    if (m_state->entries.empty())
        return 1;
    // Each picture weighs the same whatever its size: one done and one half done give 0.75.
    double done = 0;
    for (const State::Entry &entry : m_state->entries)
        done += entry.done;
    return done / double(m_state->entries.size());
}

void BatchOptimizer::cancel()
{
    // Pictures not yet claimed still go through run(), so take() gets an outcome for them too.
    m_state->cancelled = true;
}
