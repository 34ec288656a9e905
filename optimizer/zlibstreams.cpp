/*
 * Compresses bytes into complete zlib streams. The libdeflate path makes a compressor for each
 * call, writes into a worst-case buffer and trims it. The zopfli path yields bare deflate data,
 * built up part by part, so the header and checksum are added by hand around it. Between parts it
 * checks for cancellation and compares the thread's CPU clock with its budget.
 */
#include "optimizer/zlibstreams.h"

#include <libdeflate.h>
#include <zopfli/deflate.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)>;

Compressor compressorAt(int level)
{
    Compressor compressor(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    return compressor;
}

// zopfli's own master block: the parts it would cut the data into itself.
constexpr qsizetype zopfliPart = 1000000;

} // namespace

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray libdeflateZlib(QByteArrayView data, int level)
{
    const Compressor compressor = compressorAt(level);
    const std::size_t bound =
        libdeflate_zlib_compress_bound(compressor.get(), std::size_t(data.size()));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), data.data(),
                                                      std::size_t(data.size()), out.data(), bound);
    out.resize(qsizetype(size));
    return out;
}

// Runs the whole compression and discards the bytes, so it costs as much as libdeflateZlib.
qsizetype libdeflateSize(QByteArrayView data, int level)
{
    return libdeflateZlib(data, level).size();
}

std::optional<QByteArray> zopfliZlib(QByteArrayView data, int iterations,
                                     const OptimizeControl &control, double cpuSeconds)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    const double start = threadCpuSeconds();
    const auto *in = reinterpret_cast<const unsigned char *>(data.data());
    unsigned char bit = 0;
    unsigned char *deflated = nullptr;
    std::size_t deflatedSize = 0;
    // Holds the address of `deflated`, not its value: zopfli reallocates the buffer as it grows,
    // and the last one must be freed on every return.
    const std::unique_ptr<unsigned char *, void (*)(unsigned char **)> owner(
        &deflated, [](unsigned char **p) { std::free(*p); });
    // `at == 0` lets empty input through once, to get its final block. 2,500,000 bytes make three
    // parts, the last of 500,000.
    for (qsizetype at = 0; at < data.size() || at == 0; at += zopfliPart) {
        if (control.isCancelled() || (at > 0 && threadCpuSeconds() - start > cpuSeconds))
            return std::nullopt;
        const qsizetype end = std::min(data.size(), at + zopfliPart);
        // `bit` carries the position within the last byte, so the next part continues mid-byte.
        ZopfliDeflatePart(&options, 2, end == data.size(), in, std::size_t(at), std::size_t(end),
                          &bit, &deflated, &deflatedSize);
        if (end == data.size())
            break;
    }
    QByteArray zlib;
    zlib.reserve(qsizetype(deflatedSize) + 6);
    // CMF: deflate, a 32 KiB window; FLG: the strongest level, its check bits.
    zlib.append(char(0x78));
    zlib.append(char(0xDA));
    zlib.append(reinterpret_cast<const char *>(deflated), qsizetype(deflatedSize));
    // Adler-32 covers the uncompressed data and is stored high byte first.
    const quint32 adler = libdeflate_adler32(1, data.data(), std::size_t(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib.append(char(adler >> shift));
    return zlib;
}
