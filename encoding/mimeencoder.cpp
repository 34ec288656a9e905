#include "encoding/mimeencoder.h"

#include "encoding/base64.h"
#include "encoding/bigbuffer.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// Whole Base64 groups, so that only the last read can need padding; small
// enough to stay in the processor's cache between the read and the encoding.
constexpr qsizetype readChunk = 3 * (qsizetype(1) << 19);
// No buffer grows past this, whatever the limit.
constexpr qint64 maxText = qint64(1) << 60;

qint64 textLengthOf(qint64 bytes)
{
    return qint64(base64::encodedLength(std::size_t(bytes)));
}

// Reads `source` to its end into `input`, a buffer of readChunk bytes, and
// hands `piece` the number of bytes at its start that are whole three-byte
// groups, all but the last of them, which ends with the one or two bytes to
// be padded. `piece` returns false to stop; so does this, then.
template <typename Piece> bool readPieces(MimeEncoder::Source &source, char *input, Piece &&piece)
{
    qsizetype carried = 0; // bytes of a group begun in the last read
    for (;;) {
        const qsizetype got = source.read(input + carried, readChunk - carried);
        const qsizetype available = carried + got;
        const qsizetype whole = got == 0 ? available : available / 3 * 3;
        if (whole > 0 && !piece(whole))
            return false;
        if (got == 0)
            return true;
        carried = available - whole;
        std::memmove(input, input + whole, std::size_t(carried));
    }
}

// Faults in a buffer from its far end, on a thread of its own, towards the
// encoder, which faults in each stretch of it just before it writes there:
// fresh memory can cost more to fault in than to encode into, on a virtual
// machine many times more (bench_program_conversion; bench/README.md), and
// this way both cores share it.
class FarEndFaulter
{
public:
    FarEndFaulter(char *data, qint64 size)
        : m_data(data)
        , m_reached(size)
    {
        if (size >= farEndFrom)
            m_thread = std::thread(&FarEndFaulter::run, this);
    }
    ~FarEndFaulter() { stop(); }
    FarEndFaulter(const FarEndFaulter &) = delete;
    FarEndFaulter &operator=(const FarEndFaulter &) = delete;

    // The encoder will write below `front` next; the thread stops there.
    void encoderAt(qint64 front) { m_front.store(front, std::memory_order_relaxed); }
    // Must come before the buffer moves.
    void stop()
    {
        m_stop.store(true, std::memory_order_relaxed);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static constexpr qint64 farEndFrom = qint64(8) << 20;
    static constexpr qint64 step = qint64(4) << 20;

    void run()
    {
        qint64 at = m_reached;
        while (!m_stop.load(std::memory_order_relaxed)) {
            const qint64 front = m_front.load(std::memory_order_relaxed) + step;
            if (at <= front)
                break;
            const qint64 from = std::max(front, at - step);
            faultIn(m_data + from, std::size_t(at - from));
            at = from;
        }
    }

    char *const m_data;
    const qint64 m_reached;
    std::atomic<qint64> m_front{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Grows `out` to at least `needed` bytes; the encoder faults in the new
// part as it goes.
void grow(QByteArray &out, qint64 needed, qint64 largest)
{
    const qint64 oldSize = out.size();
    const qint64 size = std::min(std::max(needed, oldSize + oldSize / 2), largest);
    out.resize(qsizetype(size));
    adviseHugePages(out.data() + oldSize, std::size_t(size - oldSize));
}

} // namespace

MimeEncoder::MimeEncoder() = default;

MimeEncoder::~MimeEncoder() = default;

qint64 MimeEncoder::framedLength(qint64 bytes, QByteArrayView before, QByteArrayView after)
{
    return before.size() + textLengthOf(std::max<qint64>(bytes, 0)) + after.size();
}

EncodedStream MimeEncoder::encode(Source &source, QByteArrayView before, QByteArrayView after,
                                  qsizetype textLimit, Sink *sink)
{
    // A source of the size it announces is refused before anything is read.
    const qint64 expectedText = framedLength(source.sizeHint(), {}, {});
    if (expectedText > textLimit)
        return {{}, qsizetype(expectedText), true};

    char *const input = readBuffer();

    const qint64 frame = before.size() + after.size();
    QByteArray out = uninitializedBuffer(std::size_t(expectedText + frame));
    // Until this returns, whatever way it does, `sink` may read `out`.
    const auto finishCopy = qScopeGuard([sink] {
        if (sink)
            sink->drain();
    });
    FarEndFaulter faulter(out.data(), out.size());

    if (!before.isEmpty())
        std::memcpy(out.data(), before.data(), std::size_t(before.size()));
    qint64 end = before.size();
    qint64 tooLongText = 0;
    const bool whole = readPieces(source, input, [&](qsizetype bytes) {
        const qint64 text = end - before.size() + textLengthOf(bytes);
        // A file that grows while it is read meets the same limit.
        if (text > textLimit) {
            tooLongText = text;
            return false;
        }
        if (text + frame > out.size()) {
            // Neither may touch `out` while it moves.
            faulter.stop();
            if (sink)
                sink->drain();
            grow(out, text + frame, std::min<qint64>(textLimit, maxText) + frame);
        }
        const qint64 stretch = textLengthOf(bytes);
        faulter.encoderAt(end + stretch);
        faultIn(out.data() + end, std::size_t(stretch));
        base64::encode(reinterpret_cast<const unsigned char *>(input), std::size_t(bytes),
                       out.data() + end);
        end += stretch;
        if (sink)
            sink->extend(out.constData(), end);
        return true;
    });
    if (!whole)
        return {{}, qsizetype(tooLongText), true};
    if (!after.isEmpty())
        std::memcpy(out.data() + end, after.data(), std::size_t(after.size()));
    out.truncate(qsizetype(end + after.size()));
    if (sink)
        sink->extend(out.constData(), out.size());
    return {std::move(out), qsizetype(end - before.size()), false};
}

char *MimeEncoder::readBuffer()
{
    if (!m_readBuffer) {
        m_readBuffer = std::make_unique<char[]>(std::size_t(readChunk));
        faultIn(m_readBuffer.get(), std::size_t(readChunk));
    }
    return m_readBuffer.get();
}

void MimeEncoder::stream(Source &source, QByteArrayView before, QByteArrayView after,
                         Output &output)
{
    char *const input = readBuffer();
    constexpr qsizetype textChunk = qsizetype(base64::encodedLength(std::size_t(readChunk)));
    if (!m_textBuffer)
        m_textBuffer = std::make_unique<char[]>(std::size_t(textChunk));
    char *const text = m_textBuffer.get();
    if (!before.isEmpty())
        output.write(before.data(), before.size());
    readPieces(source, input, [&](qsizetype bytes) {
        base64::encode(reinterpret_cast<const unsigned char *>(input), std::size_t(bytes), text);
        output.write(text, textLengthOf(bytes));
        return true;
    });
    if (!after.isEmpty())
        output.write(after.data(), after.size());
}

QByteArray MimeEncoder::encode(const QByteArray &bytes, QByteArrayView before,
                               QByteArrayView after) const
{
    const std::size_t n = std::size_t(bytes.size());
    const std::size_t textSize = base64::encodedLength(n);
    QByteArray out =
        uninitializedBuffer(std::size_t(before.size()) + textSize + std::size_t(after.size()));
    char *at = out.data();
    if (!before.isEmpty())
        std::memcpy(at, before.data(), std::size_t(before.size()));
    at += before.size();
    base64::encode(reinterpret_cast<const unsigned char *>(bytes.constData()), n, at);
    at += textSize;
    if (!after.isEmpty())
        std::memcpy(at, after.data(), std::size_t(after.size()));
    return out;
}
