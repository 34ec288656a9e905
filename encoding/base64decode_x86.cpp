#include "encoding/base64decode_x86.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined"
// vector, which -Wmaybe-uninitialized reports wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// As for the encoder: each function carries its own target, and callers
// reach it only through availableDecodePaths() and bestDecodePath().
namespace base64::x86 {
namespace {

bool isWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
}

// Up to 24 bytes in overlapping 8- and 4-byte moves: memcpy with a length
// known only at run time was a library call.
void copyShort(char *dst, const char *src, int n)
{
    if (n >= 8) {
        std::memcpy(dst, src, 8);
        if (n > 16)
            std::memcpy(dst + 8, src + 8, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        for (int i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}

// The whole groups before the first bit set in a block's mask of other
// bytes, counted by branches: the next block's address then waits on
// predicted branches, where the mask's trailing zeros made it wait on this
// block's lookup. Wrapped lines repeat the same count; at 100 MiB this took
// MIME lines from 6.1 to 9.2 GiB/s and PEM lines from 5.0 to 9.5 GiB/s
// (avx512vbmi).
int cleanGroups(std::uint64_t bad)
{
    int groups = 0;
    while ((bad & 0xf) == 0) {
        bad >>= 4;
        ++groups;
    }
    return groups;
}

// A byte's high nibble picks a class (bit 0x10 for nibbles that hold no
// alphabet character, one bit each for 2, 3, 4 and 6, 5 and 7) and its low
// nibble the classes it is not valid in: -1 where the byte is an alphabet
// character, 0 elsewhere.
__attribute__((target("avx2"))) __m256i alphabetAvx2(__m256i c)
{
    const __m256i invalidLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a, //
                                                0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
    const __m256i classHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, //
                                               0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
    const __m256i low = _mm256_and_si256(c, nibble);
    const __m256i clash = _mm256_and_si256(_mm256_shuffle_epi8(invalidLow, low),
                                           _mm256_shuffle_epi8(classHigh, high));
    return _mm256_cmpeq_epi8(clash, _mm256_setzero_si256());
}

// Characters to six-bit values, 32 at a time; returns the bytes that are
// not alphabet characters as bits. The value is the character plus an
// offset picked by its high nibble, with "/" moved to a slot of its own as
// it shares its nibble with "+".
__attribute__((target("avx2"))) unsigned translateAvx2(__m256i c, __m256i &values)
{
    const __m256i offsets = _mm256_setr_epi8(
        0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0, //
        0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi8(0x0f));
    const __m256i slot = _mm256_add_epi8(high, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
    values = _mm256_add_epi8(c, _mm256_shuffle_epi8(offsets, slot));
    return ~unsigned(_mm256_movemask_epi8(alphabetAvx2(c)));
}

// Four six-bit values to three bytes in each 32-bit word, then the 24
// bytes together at the start.
__attribute__((target("avx2"))) __m256i packAvx2(__m256i values)
{
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// The six-bit value of every ASCII character, 0x80 for the others; a byte
// past 0x7f is looked up by its low seven bits and caught by its own high
// bit.
struct Avx512Table
{
    alignas(64) unsigned char values[128]{};
    constexpr Avx512Table()
    {
        constexpr char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (unsigned i = 0; i < 128; ++i)
            values[i] = 0x80;
        for (unsigned v = 0; v < 64; ++v)
            values[static_cast<unsigned char>(alphabet[v])] = static_cast<unsigned char>(v);
    }
};

alignas(64) constexpr Avx512Table avx512Table;

// Byte k of the 48 comes from byte 2 - k % 3 of word k / 3.
struct Avx512Pack
{
    alignas(64) unsigned char order[64]{};
    constexpr Avx512Pack()
    {
        for (unsigned k = 0; k < 48; ++k)
            order[k] = static_cast<unsigned char>(k / 3 * 4 + 2 - k % 3);
    }
};

alignas(64) constexpr Avx512Pack avx512Pack;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __mmask64 translateAvx512(__m512i c,
                                                                                 __m512i &values)
{
    values = _mm512_permutex2var_epi8(_mm512_load_si512(avx512Table.values), c,
                                      _mm512_load_si512(avx512Table.values + 64));
    return _mm512_movepi8_mask(_mm512_or_si512(values, c));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i packAvx512(__m512i values)
{
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    return _mm512_permutexvar_epi8(_mm512_load_si512(avx512Pack.order), groups);
}

} // namespace

__attribute__((target("avx2"))) DecodedGroups decodeGroupsAvx2(const char *text, qsizetype size,
                                                               char *out, qsizetype room)
{
    qsizetype read = 0;
    qsizetype written = 0;
    while (size - read >= 32 && room - written >= 24) {
        if (isWhitespace(text[read])) {
            ++read;
            continue;
        }
        __m256i values;
        const unsigned bad = translateAvx2(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + read)), values);
        const __m256i bytes = packAvx2(values);
        if (bad == 0) {
            // Two stores of 16 and 8 bytes, so that nothing past the block is
            // written.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + written),
                             _mm256_castsi256_si128(bytes));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + written + 16),
                             _mm256_extracti128_si256(bytes, 1));
            read += 32;
            written += 24;
            continue;
        }
        // The whole groups before the first other byte: a line's last few.
        const int groups = cleanGroups(bad);
        if (groups > 0) {
            alignas(32) char block[32];
            _mm256_store_si256(reinterpret_cast<__m256i *>(block), bytes);
            copyShort(out + written, block, 3 * groups);
            read += 4 * groups;
            written += 3 * groups;
        }
        // Whitespace after a whole group, as at a line's end, is skipped
        // here, so that wrapped text stays in this loop: leaving it to the
        // Decoder held MIME lines to a quarter of the speed of one line.
        if (!isWhitespace(text[read]))
            return {read, written};
        while (read < size && isWhitespace(text[read]))
            ++read;
    }
    const DecodedGroups rest =
        decodeGroupsScalar(text + read, size - read, out + written, room - written);
    return {read + rest.read, written + rest.written};
}

__attribute__((target("avx2"))) qint64 countAlphabetAvx2(const char *text, qsizetype size)
{
    // Per-byte counters, summed before any of them can pass 255.
    qint64 count = 0;
    qsizetype i = 0;
    while (size - i >= 32) {
        const qsizetype blocks = std::min<qsizetype>((size - i) / 32, 255);
        __m256i counters = _mm256_setzero_si256();
        for (qsizetype b = 0; b < blocks; ++b, i += 32) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i));
            counters = _mm256_sub_epi8(counters, alphabetAvx2(c));
        }
        const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
        count += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    return count + countAlphabetScalar(text + i, size - i);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) DecodedGroups
decodeGroupsAvx512Vbmi(const char *text, qsizetype size, char *out, qsizetype room)
{
    qsizetype read = 0;
    qsizetype written = 0;
    while (size - read >= 64 && room - written >= 48) {
        if (isWhitespace(text[read])) {
            ++read;
            continue;
        }
        __m512i values;
        const __mmask64 bad = translateAvx512(_mm512_loadu_si512(text + read), values);
        const __m512i bytes = packAvx512(values);
        if (bad == 0) {
            // Stores of 32 and 16 bytes: one masked store of 48 took 100 MiB
            // into a buffer of their size from 17 to 12 GiB/s.
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + written),
                                _mm512_castsi512_si256(bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + written + 32),
                             _mm512_extracti32x4_epi32(bytes, 2));
            read += 64;
            written += 48;
            continue;
        }
        const int groups = cleanGroups(bad);
        _mm512_mask_storeu_epi8(out + written, (__mmask64(1) << (3 * groups)) - 1, bytes);
        read += 4 * groups;
        written += 3 * groups;
        if (!isWhitespace(text[read]))
            return {read, written};
        while (read < size && isWhitespace(text[read]))
            ++read;
    }
    const DecodedGroups rest =
        decodeGroupsScalar(text + read, size - read, out + written, room - written);
    return {read + rest.read, written + rest.written};
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) qint64
countAlphabetAvx512Vbmi(const char *text, qsizetype size)
{
    // Aligned loads from the first 64-byte boundary: unaligned ones, each
    // across two cache lines, counted 100 MiB at 16 GiB/s instead of 25.
    qsizetype i = std::min<qsizetype>(size, (64 - reinterpret_cast<quintptr>(text) % 64) % 64);
    qint64 count = countAlphabetScalar(text, i);
    while (size - i >= 64) {
        const qsizetype blocks = std::min<qsizetype>((size - i) / 64, 255);
        __m512i counters = _mm512_setzero_si512();
        for (qsizetype b = 0; b < blocks; ++b, i += 64) {
            __m512i values;
            const __mmask64 valid = ~translateAvx512(_mm512_load_si512(text + i), values);
            counters = _mm512_mask_sub_epi8(counters, valid, counters, _mm512_set1_epi8(-1));
        }
        count += _mm512_reduce_add_epi64(_mm512_sad_epu8(counters, _mm512_setzero_si512()));
    }
    return count + countAlphabetScalar(text + i, size - i);
}

} // namespace base64::x86

#endif // __x86_64__
