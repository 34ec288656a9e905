/*
 * Turns bytes into padded Base64 through a table of character pairs built at compile time.
 * encodeScalar() converts the whole 3-byte blocks and leaves the last zero to two bytes to
 * encodeTail(). The QByteArray overload of encode() allocates the full length first, then has the
 * pointer overload fill it.
 */
#include "base64.h"

#include "bigbuffer.h"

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

void encodeTail(const unsigned char *src, std::size_t n, char *dst)
{
    if (n == 0)
        return;
    // One byte "M" (77) gives indexes 19 and 16, so "TQ=="; "Ma" gives 19, 22 and 4, so "TWE=".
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
    const std::size_t blocks = n / 3;
    for (std::size_t i = 0; i < blocks; ++i) {
        // "Man" is 0x4D616E: the upper half 0x4D6 looks up "TW" and the lower half 0x16E "Fu". dst
        // needs four bytes for each block, a partial one included; no terminator is written.
        const std::uint32_t v =
            (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
        std::memcpy(dst, table.pairs[v >> 12], 2);
        std::memcpy(dst + 2, table.pairs[v & 0xfff], 2);
        src += 3;
        dst += 4;
    }
    encodeTail(src, n % 3, dst);
}

EncodeFunction bestPath()
{
    return encodeScalar;
}

QByteArray encode(const QByteArray &bytes)
{
    const std::size_t n = static_cast<std::size_t>(bytes.size());
    QByteArray out = uninitializedBuffer(encodedLength(n));
    encode(reinterpret_cast<const unsigned char *>(bytes.constData()), n, out.data());
    return out;
}

} // namespace base64
