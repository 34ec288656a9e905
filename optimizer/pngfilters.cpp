/*
 * Filters a raster row by row, from the top down. A fixed strategy runs one filter; the others run
 * all five on copies of the row, score the outputs and keep the lowest. The winner's copy then
 * becomes the row above for the next one, since filtering may have rewritten its free bytes. Each
 * choice therefore bears on the rows below it, and rows cannot be filtered out of order.
 */
#include "optimizer/pngfilters.h"

#include <libdeflate.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Byte = unsigned char;

// Picks whichever of left, above and upper left is nearest to a + b - c. With 10, 20 and 12 that
// is 18, at distances 8, 2 and 6, so 20 is the prediction. Ties go to a, then b, then c; a decoder
// breaks them the same way, so the order must stay.
inline Byte paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return Byte(a);
    return Byte(pb <= pc ? b : c);
}

// `Type` is the filter number written in the stream. The average is summed as int, so 200 and 100
// give 150 without wrapping.
template <int Type> inline Byte predict(int a, int b, int c)
{
    if constexpr (Type == 0)
        return 0;
    else if constexpr (Type == 1)
        return Byte(a);
    else if constexpr (Type == 2)
        return Byte(b);
    else if constexpr (Type == 3)
        return Byte((a + b) >> 1);
    else
        return paeth(a, b, c);
}

// Filters `cur` against `prev` into `out`; a byte `free` marks takes the
// value predicted for it.
template <int Type>
void filterRowAs(const Byte *prev, Byte *cur, const Byte *free, qsizetype n, int bpp, Byte *out)
{
    // Must run left to right: `a` is read from `cur` after any free byte there was replaced, which
    // is the value a decoder will have. The first `bpp` bytes have no left neighbour and use 0.
    for (qsizetype i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        const Byte p = predict<Type>(a, b, c);
        if (free && free[i])
            cur[i] = p;
        // The difference wraps modulo 256: 3 predicted as 5 is stored as 254, and adding 5 gives 3
        // back.
        out[i] = Byte(cur[i] - p);
    }
}

// Picks the template instance once per row, which keeps the choice of filter out of the byte loop.
void filterRow(int type, const Byte *prev, Byte *cur, const Byte *free, qsizetype n, int bpp,
               Byte *out)
{
    switch (type) {
    case 0:
        filterRowAs<0>(prev, cur, free, n, bpp, out);
        break;
    case 1:
        filterRowAs<1>(prev, cur, free, n, bpp, out);
        break;
    case 2:
        filterRowAs<2>(prev, cur, free, n, bpp, out);
        break;
    case 3:
        filterRowAs<3>(prev, cur, free, n, bpp, out);
        break;
    default:
        filterRowAs<4>(prev, cur, free, n, bpp, out);
        break;
    }
}

// A byte counts by its distance from zero either way round: 2 and 254 both add 2, and 128 adds the
// most.
double minimumSumScore(const Byte *out, qsizetype n)
{
    qint64 sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += out[i] < 128 ? out[i] : 256 - out[i];
    return double(sum);
}

// The total bits for the row, not the mean per byte. Four bytes made of two values used twice each
// score 4; a row of one repeated value scores 0.
double entropyScore(const Byte *out, qsizetype n)
{
    std::array<quint32, 256> counts{};
    for (qsizetype i = 0; i < n; ++i)
        ++counts[out[i]];
    double bits = 0;
    for (const quint32 count : counts) {
        if (count)
            bits -= count * std::log2(double(count) / double(n));
    }
    return bits;
}

// Keeps its table of 65536 flags between rows and clears just the ones the last row set, so a
// short row does not pay for the whole table.
class BigramCounter
{
public:
    double score(Byte type, const Byte *out, qsizetype n)
    {
        for (const quint16 pair : touched)
            seen[pair] = false;
        touched.clear();
        // The filter byte stands before the row in the stream, so it forms the first pair. Type 1
        // followed by 0 0 0 holds (1,0) and (0,0), and scores 2.
        Byte before = type;
        for (qsizetype i = 0; i < n; ++i) {
            const quint16 pair = quint16(before << 8 | out[i]);
            if (!seen[pair]) {
                seen[pair] = true;
                touched.push_back(pair);
            }
            before = out[i];
        }
        return double(touched.size());
    }

private:
    std::vector<bool> seen = std::vector<bool>(1 << 16);
    std::vector<quint16> touched;
};

// The size a row adds to the stream compressed so far, told by compressing
// the stream's last stretch with the row.
class RowTrials
{
public:
    RowTrials()
        : compressor(libdeflate_alloc_compressor(trialLevel), libdeflate_free_compressor)
    {
        if (!compressor)
            throw std::bad_alloc();
    }

    double score(const QByteArray &stream, Byte type, const Byte *out, qsizetype n)
    {
        // The stretch before the row is the same for all five filters, so the compressed sizes
        // compare directly and nothing is subtracted.
        const qsizetype from = std::max<qsizetype>(0, stream.size() - window);
        buffer.clear();
        buffer.append(stream.constData() + from, stream.size() - from);
        buffer.append(char(type));
        buffer.append(reinterpret_cast<const char *>(out), n);
        const std::size_t bound =
            libdeflate_deflate_compress_bound(compressor.get(), std::size_t(buffer.size()));
        // The buffer grows and never shrinks. With room for the bound the compressor cannot run
        // out of space and return 0, which would pass for the best score.
        if (scratch.size() < qsizetype(bound))
            scratch.resize(qsizetype(bound));
        return double(libdeflate_deflate_compress(compressor.get(), buffer.constData(),
                                                  std::size_t(buffer.size()), scratch.data(),
                                                  bound));
    }

private:
    static constexpr int trialLevel = 4;
    static constexpr qsizetype window = 8192;
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> compressor;
    QByteArray buffer;
    QByteArray scratch;
};

// Which bytes of a row are free: the colour of each pixel whose alpha is 0.
void markFree(const PngRaster &raster, const Byte *row, std::vector<Byte> &free)
{
    // Alpha is the last sample of a pixel: in 16-bit RGBA a pixel has 8 bytes and alpha starts at
    // 6. Needs samples of whole bytes; a depth below 8 would make the step 0 and the loop endless.
    const int sampleBytes = raster.header.bitDepth / 8;
    const int pixelBytes = raster.header.channels() * sampleBytes;
    const int alphaAt = pixelBytes - sampleBytes;
    std::fill(free.begin(), free.end(), Byte(0));
    for (std::size_t p = 0; p + std::size_t(pixelBytes) <= free.size();
         p += std::size_t(pixelBytes)) {
        // With 16 bits both alpha bytes must be 0; an alpha of 1 still shows.
        bool clear = true;
        for (int b = alphaAt; b < pixelBytes; ++b)
            clear = clear && row[p + std::size_t(b)] == 0;
        if (clear)
            std::fill_n(free.begin() + qsizetype(p), alphaAt, Byte(1));
    }
}

} // namespace

const char *filterStrategyName(FilterStrategy strategy)
{
    switch (strategy) {
    case FilterStrategy::None:
        return "none";
    case FilterStrategy::Sub:
        return "sub";
    case FilterStrategy::Up:
        return "up";
    case FilterStrategy::Average:
        return "average";
    case FilterStrategy::Paeth:
        return "paeth";
    case FilterStrategy::MinimumSum:
        return "minimum sum";
    case FilterStrategy::Entropy:
        return "entropy";
    case FilterStrategy::Bigrams:
        return "bigrams";
    case FilterStrategy::Trials:
        return "trials";
    }
    return "";
}

QByteArray filterRaster(const PngRaster &raster, FilterStrategy strategy)
{
    const PngHeader &header = raster.header;
    const qsizetype n = qsizetype(header.rowBytes(header.width));
    const int bpp = header.filterDistance();
    QByteArray stream;
    stream.reserve((n + 1) * header.height);
    // The row above the first counts as zeros, as PNG defines it.
    std::vector<Byte> prev(std::size_t(n), 0);
    std::vector<Byte> free(std::size_t(n), 0);
    std::array<std::vector<Byte>, 5> work;
    std::array<std::vector<Byte>, 5> out;
    for (int t = 0; t < 5; ++t) {
        work[std::size_t(t)].resize(std::size_t(n));
        out[std::size_t(t)].resize(std::size_t(n));
    }
    // The first five strategies have the values of PNG's filter types 0 to 4, so the cast gives
    // the filter. Reordering the enum would break this.
    const int fixed = int(strategy) <= int(FilterStrategy::Paeth) ? int(strategy) : -1;
    BigramCounter bigrams;
    std::unique_ptr<RowTrials> trials;
    if (strategy == FilterStrategy::Trials)
        trials = std::make_unique<RowTrials>();

    for (quint32 y = 0; y < header.height; ++y) {
        const Byte *row = reinterpret_cast<const Byte *>(raster.rows.constData()) + n * y;
        const Byte *freeBytes = nullptr;
        if (raster.hasFreeColour()) {
            markFree(raster, row, free);
            freeBytes = free.data();
        }
        int best = fixed;
        double bestScore = 0;
        for (int t = 0; t < 5; ++t) {
            if (fixed >= 0 && t != fixed)
                continue;
            std::vector<Byte> &w = work[std::size_t(t)];
            std::vector<Byte> &o = out[std::size_t(t)];
            // Each filter starts from the raster's own row, because another may have filled the
            // free bytes differently.
            std::memcpy(w.data(), row, std::size_t(n));
            filterRow(t, prev.data(), w.data(), freeBytes, n, bpp, o.data());
            if (fixed >= 0)
                break;
            double score = 0;
            switch (strategy) {
            case FilterStrategy::MinimumSum:
                score = minimumSumScore(o.data(), n);
                break;
            case FilterStrategy::Entropy:
                score = entropyScore(o.data(), n);
                break;
            case FilterStrategy::Bigrams:
                score = bigrams.score(Byte(t), o.data(), n);
                break;
            default:
                score = trials->score(stream, Byte(t), o.data(), n);
                break;
            }
            // The comparison is strict, so a tie keeps the lower filter type.
            if (best < 0 || score < bestScore) {
                best = t;
                bestScore = score;
            }
        }
        stream.append(char(best));
        stream.append(reinterpret_cast<const char *>(out[std::size_t(best)].data()), n);
        // The next row must be predicted from the bytes a decoder will have, free ones as
        // rewritten. The buffer swapped out is overwritten by the next row's copy.
        prev.swap(work[std::size_t(best)]);
    }
    return stream;
}
