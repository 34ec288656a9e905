#ifndef BASE64_H
#define BASE64_H

#include <QByteArray>

#include <cstddef>
#include <vector>

// Base64 of RFC 4648 section 4: standard alphabet, "=" padding, no line
// breaks. Every path writes exactly encodedLength(n) characters and touches
// no byte outside [src, src + n) and [dst, dst + encodedLength(n)).
namespace base64 {

constexpr std::size_t encodedLength(std::size_t n)
{
    return (n + 2) / 3 * 4;
}

using EncodeFunction = void (*)(const unsigned char *src, std::size_t n, char *dst);

void encodeScalar(const unsigned char *src, std::size_t n, char *dst);

struct Path
{
    const char *name; // "scalar", "avx2", "avx512vbmi"
    EncodeFunction encode;
};

// Every path this processor runs, "scalar" first and the fastest last; for
// tests and benchmarks.
std::vector<Path> availablePaths();

// The fastest path this processor runs; chosen once.
EncodeFunction bestPath();

inline void encode(const unsigned char *src, std::size_t n, char *dst)
{
    bestPath()(src, n, dst);
}

// Throws std::bad_alloc when the result cannot be held.
QByteArray encode(const QByteArray &bytes);

} // namespace base64

#endif // BASE64_H
