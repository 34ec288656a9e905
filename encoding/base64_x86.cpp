#include "encoding/base64_x86.h"

#include "encoding/base64.h"

#if defined(__x86_64__)

#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined"
// vector, which -Wmaybe-uninitialized reports wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The build stays at baseline x86-64: each function here carries its own
// target, and callers reach it only through availablePaths() and bestPath().
namespace base64::x86 {
namespace {

// Six-bit indices to characters: each index gets a class, 0 for 0..25, 1
// for 26..51, 2..13 for 52..63, and one in-lane table lookup gives the
// offset from index to character.
__attribute__((target("avx2"))) __m256i toCharactersAvx2(__m256i indices)
{
    const __m256i past51 = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i past25 = _mm256_cmpgt_epi8(indices, _mm256_set1_epi8(25)); // -1 there
    const __m256i classes = _mm256_sub_epi8(past51, past25);
    const __m256i offsets =
        _mm256_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0, //
                         'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
    return _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, classes));
}

// 24 bytes to 32 characters. The low lane holds its 12 bytes at offset 4,
// the high lane at offset 0, so the main loop needs one plain 32-byte load.
__attribute__((target("avx2"))) __m256i encodeBlockAvx2(__m256i in)
{
    // Each 3-byte block b0 b1 b2 becomes the 32-bit word with bytes
    // b1 b0 b2 b1: its low half holds b0:b1, its high half b1:b2.
    const __m256i spread =
        _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, //
                         1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    in = _mm256_shuffle_epi8(in, spread);
    // Indices 0 and 2 shifted down into bytes 0 and 2 by a high multiply,
    // indices 1 and 3 shifted up into bytes 1 and 3 by a low one.
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                            _mm256_set1_epi32(0x04000040));
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                           _mm256_set1_epi32(0x01000010));
    return toCharactersAvx2(_mm256_or_si256(high, low));
}

// 48 bytes to 64 characters. vpermb spreads each 3-byte block b0 b1 b2 to
// the 32-bit word b1 b0 b2 b1; vpmultishiftqb then moves each 6-bit index to
// its own byte, and vpermb again looks the characters up in the alphabet,
// which ignores the two high bits of every index.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i encodeBlockAvx512Vbmi(__m512i in)
{
    alignas(64) static constexpr unsigned char spreadBytes[64] = {
        1,  0,  2,  1,  4,  3,  5,  4,  7,  6,  8,  7,  10, 9,  11, 10, //
        13, 12, 14, 13, 16, 15, 17, 16, 19, 18, 20, 19, 22, 21, 23, 22, //
        25, 24, 26, 25, 28, 27, 29, 28, 31, 30, 32, 31, 34, 33, 35, 34, //
        37, 36, 38, 37, 40, 39, 41, 40, 43, 42, 44, 43, 46, 45, 47, 46};
    alignas(64) static constexpr char alphabet[65] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    in = _mm512_permutexvar_epi8(_mm512_load_si512(spreadBytes), in);
    // Bit offsets of the four indices in each word, two words per qword.
    const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
    return _mm512_permutexvar_epi8(_mm512_multishift_epi64_epi8(shifts, in),
                                   _mm512_load_si512(alphabet));
}

} // namespace

__attribute__((target("avx2"))) void encodeAvx2(const unsigned char *src, std::size_t n, char *dst)
{
    // Each step reads [src + i - 4, src + i + 28); the first step reads
    // [src, src + 28) in two halves instead. The output pointer runs beside
    // i: working it out as i / 3 * 4 cost a multiply per step (13.3 against
    // 15.5 GiB/s on 1 MiB).
    std::size_t i = 0;
    if (n >= 28) {
        const __m128i first =
            _mm_slli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)), 4);
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 12));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst),
                            encodeBlockAvx2(_mm256_set_m128i(second, first)));
        char *out = dst + 32;
        for (i = 24; i + 28 <= n; i += 24, out += 32) {
            const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i - 4));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), encodeBlockAvx2(in));
        }
    }
    encodeScalar(src + i, n - i, dst + i / 3 * 4);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
encodeAvx512Vbmi(const unsigned char *src, std::size_t n, char *dst)
{
    // Full 64-byte loads while they fit, one masked load for a last block
    // that would not, the rest (under 48 bytes) by the scalar path.
    std::size_t i = 0;
    for (; i + 64 <= n; i += 48, dst += 64)
        _mm512_storeu_si512(dst, encodeBlockAvx512Vbmi(_mm512_loadu_si512(src + i)));
    if (n - i >= 48) {
        // Masked-off bytes are never read, so this stays inside the input.
        const __m512i in = _mm512_maskz_loadu_epi8(0x0000ffffffffffff, src + i);
        _mm512_storeu_si512(dst, encodeBlockAvx512Vbmi(in));
        i += 48;
        dst += 64;
    }
    encodeScalar(src + i, n - i, dst);
}

} // namespace base64::x86

#endif // __x86_64__
