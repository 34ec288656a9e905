/*
 * Measures what gzip and Brotli make of one text by running both side by side and counting their
 * output, which is not kept. add() cuts the text into pieces and queues them in the Shared state;
 * two threads in Shared::run() walk the queue at their own pace, and a piece leaves it once both
 * are done with it. One mutex and one condition variable serve the caller and both threads. Calls
 * to add() must come before finish(), which joins the threads: after that nobody empties the
 * queue.
 */
#include "forms/compressedsizes.h"

#include <QByteArray>

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Pieces either compression may lag behind the text handed over, and their
// largest size: memory for a megabyte of text, whatever its length.
constexpr std::size_t mostWaiting = 4;
constexpr qsizetype largestPiece = qsizetype(256) << 10;
// The largest Brotli window used; see the header.
constexpr int largestBrotliWindow = 20;
constexpr std::size_t outputChunk = std::size_t(64) << 10;

// One compression: its state, fed piece by piece, counting what it makes.
class Compression
{
public:
    virtual ~Compression() = default;
    // False when it failed.
    virtual bool add(QByteArrayView piece) = 0;
    virtual bool finish() = 0;
    qint64 size() const { return m_size; }

protected:
    qint64 m_size = 0;
    unsigned char m_out[outputChunk];
};

class Gzip final : public Compression
{
public:
    Gzip()
    {
        // 15 window bits and 16 for the gzip wrapper, as gzip itself.
        m_ok = deflateInit2(&m_stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Gzip() override
    {
        if (m_ok)
            deflateEnd(&m_stream);
    }

    bool add(QByteArrayView piece) override { return run(piece, Z_NO_FLUSH); }
    bool finish() override { return run({}, Z_FINISH); }

private:
    bool run(QByteArrayView piece, int flush)
    {
        if (!m_ok)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
        // The size fits a uInt, since CompressedSizes::add() hands out at most 256 KiB at a time.
        m_stream.avail_in = uInt(piece.size());
        // Each round reuses the buffer and counts what it held. A piece is done when its input is
        // used up, though zlib may hold output back for later calls; the end is reached at
        // Z_STREAM_END alone. With 150000 bytes still to come out then, three rounds count 65536,
        // 65536 and 18928.
        for (;;) {
            m_stream.next_out = m_out;
            m_stream.avail_out = uInt(outputChunk);
            const int result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR)
                return m_ok = false;
            m_size += qint64(outputChunk - m_stream.avail_out);
            if (flush == Z_FINISH ? result == Z_STREAM_END : m_stream.avail_in == 0)
                return true;
        }
    }

    z_stream m_stream{};
    bool m_ok = false;
};

class Brotli final : public Compression
{
public:
    explicit Brotli(qint64 length)
        : m_state(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr))
    {
        if (!m_state)
            return;
        BrotliEncoderSetParameter(m_state, BROTLI_PARAM_QUALITY, 11);
        BrotliEncoderSetParameter(m_state, BROTLI_PARAM_LGWIN,
                                  uint32_t(CompressedSizes::brotliWindowBits(length)));
        if (length > 0) {
            BrotliEncoderSetParameter(m_state, BROTLI_PARAM_SIZE_HINT,
                                      uint32_t(std::min<qint64>(length, qint64(1) << 30)));
        }
    }
    ~Brotli() override
    {
        if (m_state)
            BrotliEncoderDestroyInstance(m_state);
    }

    bool add(QByteArrayView piece) override { return run(piece, BROTLI_OPERATION_PROCESS); }
    bool finish() override { return run({}, BROTLI_OPERATION_FINISH); }

private:
    bool run(QByteArrayView piece, BrotliEncoderOperation operation)
    {
        if (!m_state)
            return false;
        std::size_t availableIn = std::size_t(piece.size());
        const auto *nextIn = reinterpret_cast<const uint8_t *>(piece.data());
        for (;;) {
            // With no room offered, the encoder keeps its output in its own memory, and the loop
            // below takes it from there, so that no buffer is needed here.
            std::size_t availableOut = 0;
            if (!BrotliEncoderCompressStream(m_state, operation, &availableIn, &nextIn,
                                             &availableOut, nullptr, nullptr))
                return false;
            std::size_t made = 0;
            while (BrotliEncoderHasMoreOutput(m_state)) {
                BrotliEncoderTakeOutput(m_state, &made);
                m_size += qint64(made);
            }
            const bool done = operation == BROTLI_OPERATION_FINISH
                                  ? BrotliEncoderIsFinished(m_state)
                                  : availableIn == 0;
            if (done)
                return true;
        }
    }

    BrotliEncoderState *m_state;
};

} // namespace

struct CompressedSizes::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    // Pieces not yet taken by both; the first is piece number `first`.
    std::deque<QByteArray> pieces;
    // Each entry of `next`, gzip's and then Brotli's, stays between `first` and `first` plus the
    // number of pieces. With `first` 5 and three pieces, 5 to 7 are held; `next` of {5, 8} means
    // that gzip is at the oldest and Brotli waits for number 8.
    qint64 first = 0;
    qint64 next[2] = {0, 0};
    bool ended = false;
    bool stopped = false;
    bool failed = false;
    qint64 sizes[2] = {0, 0};
    std::thread threads[2];

    void run(int which, std::unique_ptr<Compression> compression)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] {
                return stopped || ended || next[which] < first + qint64(pieces.size());
            });
            if (stopped)
                return;
            if (next[which] == first + qint64(pieces.size())) {
                // Ended, and every piece taken.
                lock.unlock();
                const bool ok = compression->finish();
                lock.lock();
                // A failure here leaves `stopped` alone, so the other compression still runs to
                // its end; finish() looks at both flags.
                failed = failed || !ok;
                sizes[which] = compression->size();
                return;
            }
            // Shared, not copied: the list may grow meanwhile, but never
            // drops a piece this one has yet to take.
            const QByteArray piece = pieces[std::size_t(next[which] - first)];
            // Compressing is the slow part: without the lock, the other thread and the caller can
            // go on meanwhile.
            lock.unlock();
            const bool ok = compression->add(piece);
            lock.lock();
            if (!ok) {
                // Raising `stopped` as well frees a caller waiting in add() for room that this
                // thread would no longer make.
                failed = true;
                stopped = true;
                changed.notify_all();
                return;
            }
            ++next[which];
            // The slower thread does the dropping: with `first` 5 and `next` going from {5, 7} to
            // {6, 7}, piece 5 goes and piece 6 stays for gzip.
            while (!pieces.empty() && next[0] > first && next[1] > first) {
                pieces.pop_front();
                ++first;
            }
            changed.notify_all();
        }
    }
};

CompressedSizes::CompressedSizes(qint64 length)
    : m_shared(std::make_shared<Shared>())
{
    std::unique_ptr<Compression> gzip = std::make_unique<Gzip>();
    std::unique_ptr<Compression> brotli = std::make_unique<Brotli>(length);
    Shared *const shared = m_shared.get();
    // The threads hold a plain pointer to the shared state; it stays valid because the destructor
    // joins them before m_shared is released.
    shared->threads[0] = std::thread(&Shared::run, shared, 0, std::move(gzip));
    shared->threads[1] = std::thread(&Shared::run, shared, 1, std::move(brotli));
}

CompressedSizes::~CompressedSizes()
{
    stop();
    for (std::thread &thread : m_shared->threads) {
        if (thread.joinable())
            thread.join();
    }
}

int CompressedSizes::brotliWindowBits(qint64 length)
{
    // The brotli tool's choice: the smallest window that reaches back over
    // the whole text, a window of 2^bits reaching 16 bytes short of that.
    const auto reach = [](int bits) { return (qint64(1) << bits) - 16; };
    // A text of 1000 bytes gets 10 bits, which reach 1008; one of 1009 bytes needs 11, which reach
    // 2032. From 1048561 bytes on, the loop passes 20 bits and the cap below brings the result
    // back to 20.
    int bits = BROTLI_MIN_WINDOW_BITS;
    while (reach(bits) < length && bits < BROTLI_MAX_WINDOW_BITS)
        ++bits;
    return std::min(bits, largestBrotliWindow);
}

void CompressedSizes::add(QByteArrayView text)
{
    // 600 KiB becomes pieces of 256, 256 and 88 KiB, each waiting for room by itself.
    while (text.size() > largestPiece) {
        add(text.first(largestPiece));
        text = text.sliced(largestPiece);
    }
    const QByteArrayView piece = text;
    if (piece.isEmpty())
        return;
    Shared &shared = *m_shared;
    QByteArray copy = piece.toByteArray();
    std::unique_lock lock(shared.mutex);
    // A piece still being compressed counts as waiting, as it is dropped only after both have
    // finished it.
    shared.changed.wait(lock, [&] { return shared.stopped || shared.pieces.size() < mostWaiting; });
    if (shared.stopped)
        return;
    shared.pieces.push_back(std::move(copy));
    shared.changed.notify_all();
}

std::optional<CompressedSizes::Sizes> CompressedSizes::finish()
{
    Shared &shared = *m_shared;
    {
        const std::lock_guard lock(shared.mutex);
        shared.ended = true;
        shared.changed.notify_all();
    }
    for (std::thread &thread : shared.threads) {
        if (thread.joinable())
            thread.join();
    }
    if (shared.stopped || shared.failed)
        return std::nullopt;
    return Sizes{shared.sizes[0], shared.sizes[1]};
}

// Raises the flag without joining: finish() or the destructor waits for the threads.
void CompressedSizes::stop()
{
    Shared &shared = *m_shared;
    const std::lock_guard lock(shared.mutex);
    shared.stopped = true;
    shared.changed.notify_all();
}
