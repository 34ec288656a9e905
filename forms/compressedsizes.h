#ifndef COMPRESSEDSIZES_H
#define COMPRESSEDSIZES_H

#include <QByteArrayView>

#include <memory>
#include <optional>

// How large a text becomes when a server compresses it: its size after
// gzip -9 and after Brotli at quality 11, made with the system's zlib and
// Brotli. The text is handed over a piece at a time, as it is made, and
// each compression runs on a thread of its own, so that one read of a
// picture serves both and they run side by side; a few pieces wait at
// most, whatever the text's length.
//
// gzip's is the gzip format of zlib's deflate at level 9, the same as
// `gzip -9n` makes for a text of up to some 20 KB; past that the two fill
// their blocks differently, and zlib's comes out up to 2 % smaller.
// Brotli's uses the window and size hint the `brotli` tool chooses for a
// file of the text's length, up to a window of 1 MiB, so that its size is
// the tool's for any text shorter than that. The tool's own window for a
// larger text, up to 16 MiB, takes up to 200 MiB of memory at quality 11;
// 1 MiB takes 30 MiB, and its result was within 2 % of the tool's
// (bench_info; bench/README.md).
class CompressedSizes
{
public:
    // `length` is the whole text's, for Brotli's window and size hint.
    explicit CompressedSizes(qint64 length);
    // Stops both compressions, waiting only for the step each is in.
    ~CompressedSizes();
    CompressedSizes(const CompressedSizes &) = delete;
    CompressedSizes &operator=(const CompressedSizes &) = delete;

    // Takes the next piece of the text, copied; waits while the two are
    // more than a few pieces behind. Does nothing once stopped.
    void add(QByteArrayView piece);

    struct Sizes
    {
        qint64 gzip = 0;
        qint64 brotli = 0;
    };
    // Ends the text and waits for both sizes; none when stopped, or when
    // either compression ran out of memory.
    std::optional<Sizes> finish();

    // May be called from any thread: the compressions stop after the step
    // each is in, and add() and finish() return at once.
    void stop();

    // The window, in bits, that Brotli's compression of a text of
    // `length` bytes uses.
    static int brotliWindowBits(qint64 length);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

#endif // COMPRESSEDSIZES_H
