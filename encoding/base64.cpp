#include "encoding/base64.h"

#include "encoding/base64_x86.h"
#include "encoding/bigbuffer.h"

#include <cstdint>
#include <cstring>

namespace base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit group, so each 3-byte block costs
// two table reads.
struct PairTable
{
    char pairs[4096][2]{};
    constexpr PairTable()
    {
        for (unsigned i = 0; i < 4096; ++i) {
            pairs[i][0] = alphabet[i >> 6];
            pairs[i][1] = alphabet[i & 63];
        }
    }
};

constexpr PairTable table;

std::uint64_t loadBigEndian64(const unsigned char *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The eight characters of the six bytes in the top 48 bits of `v`.
void encodeSix(std::uint64_t v, char *dst)
{
    std::memcpy(dst, table.pairs[v >> 52], 2);
    std::memcpy(dst + 2, table.pairs[(v >> 40) & 0xfff], 2);
    std::memcpy(dst + 4, table.pairs[(v >> 28) & 0xfff], 2);
    std::memcpy(dst + 6, table.pairs[(v >> 16) & 0xfff], 2);
}

void encodeTail(const unsigned char *src, std::size_t n, char *dst)
{
    if (n == 0)
        return;
    const unsigned b0 = src[0];
    const unsigned b1 = n > 1 ? src[1] : 0;
    dst[0] = alphabet[b0 >> 2];
    dst[1] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    dst[2] = n > 1 ? alphabet[(b1 & 15) << 2] : '=';
    dst[3] = '=';
}

} // namespace

void encodeScalar(const unsigned char *src, std::size_t n, char *dst)
{
    // One 8-byte load per six bytes instead of six byte loads: about 3.1 to
    // 4.1 GiB/s on 10 MiB. The 3-byte loop takes the last few bytes so that
    // no load passes the end.
    const unsigned char *const end = src + n;
    while (end - src >= 14) {
        encodeSix(loadBigEndian64(src), dst);
        encodeSix(loadBigEndian64(src + 6), dst + 8);
        src += 12;
        dst += 16;
    }
    while (end - src >= 3) {
        const std::uint32_t v =
            (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
        std::memcpy(dst, table.pairs[v >> 12], 2);
        std::memcpy(dst + 2, table.pairs[v & 0xfff], 2);
        src += 3;
        dst += 4;
    }
    encodeTail(src, std::size_t(end - src), dst);
}

std::vector<Path> availablePaths()
{
    std::vector<Path> paths{{"scalar", encodeScalar}};
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run before the constructors that do it
    if (__builtin_cpu_supports("avx2"))
        paths.push_back({"avx2", x86::encodeAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        paths.push_back({"avx512vbmi", x86::encodeAvx512Vbmi});
#endif
    return paths;
}

EncodeFunction bestPath()
{
    static const EncodeFunction chosen = availablePaths().back().encode;
    return chosen;
}

QByteArray encode(const QByteArray &bytes)
{
    const std::size_t n = static_cast<std::size_t>(bytes.size());
    QByteArray out = uninitializedBuffer(encodedLength(n));
    encode(reinterpret_cast<const unsigned char *>(bytes.constData()), n, out.data());
    return out;
}

} // namespace base64
