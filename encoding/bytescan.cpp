/*
 * Finds the first byte of a text that belongs to a set, and the length of a text's ASCII start. A
 * vector loop takes whole blocks and returns either the offset of a hit or the offset where the
 * blocks ran out; the plain loops after it carry on from there, so both results are handled alike.
 * The set is kept twice: as a 256-entry table, which is complete, and as a short list of bytes for
 * the vector loops, which is used only while it holds them all.
 */
#include "encoding/bytescan.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

ByteSet::ByteSet(std::initializer_list<char> bytes, bool controls)
    : m_controls(controls)
{
    for (const char c : bytes) {
        // A repeated byte must not take a second slot, or eight distinct bytes could overflow the
        // list.
        if (m_table[static_cast<unsigned char>(c)])
            continue;
        m_table[static_cast<unsigned char>(c)] = true;
        // The ninth distinct byte has no slot, so the flag turns the vector search off; the table
        // above already has it.
        if (m_count < int(sizeof m_bytes))
            m_bytes[m_count++] = c;
        else
            m_overflow = true;
    }
    if (controls) {
        for (int c = 0; c <= 0x20; ++c)
            m_table[c] = true;
    }
}

#if defined(__x86_64__)

namespace {

// The build stays at baseline x86-64, where SSE2 is; AVX2 is asked of the
// processor once. Each size of set has a loop of its own, unrolled, 64
// bytes a turn: a loop over the bytes went at a third of the speed.
template <int count, bool controls>
__attribute__((target("avx2"))) __m256i foundAvx2(__m256i block, const __m256i *wanted)
{
    // The unsigned minimum equals the byte exactly when the byte is at most 0x20. A signed
    // comparison would also take 0x80 and up, as negative numbers.
    __m256i found = controls
                        ? _mm256_cmpeq_epi8(_mm256_min_epu8(block, _mm256_set1_epi8(0x20)), block)
                        : _mm256_setzero_si256();
    for (int i = 0; i < count; ++i)
        found = _mm256_or_si256(found, _mm256_cmpeq_epi8(block, wanted[i]));
    return found;
}

template <int count, bool controls>
__attribute__((target("avx2"))) qsizetype findAvx2(const char *text, qsizetype size,
                                                   const char *bytes)
{
    // An array cannot have zero elements, so an empty list still gets one, which is never read.
    __m256i wanted[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i)
        wanted[i] = _mm256_set1_epi8(bytes[i]);
    qsizetype at = 0;
    for (; at + 64 <= size; at += 64) {
        const auto *const blocks = reinterpret_cast<const __m256i *>(text + at);
        const __m256i low = foundAvx2<count, controls>(_mm256_loadu_si256(blocks), wanted);
        const __m256i high = foundAvx2<count, controls>(_mm256_loadu_si256(blocks + 1), wanted);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high)))
            continue;
        const unsigned lowMask = unsigned(_mm256_movemask_epi8(low));
        // The low half goes first because the earliest hit is wanted. When it has none, the high
        // half must, so the count of trailing zeros never sees 0, for which it is undefined. A hit
        // at byte 5 of the high half gives at + 37.
        return lowMask ? at + __builtin_ctz(lowMask)
                       : at + 32 + __builtin_ctz(unsigned(_mm256_movemask_epi8(high)));
    }
    // No hit in the whole blocks: for a size of 100 this is 64, and the caller looks at the other
    // 36 bytes.
    return at;
}

template <int count, bool controls>
qsizetype findSse2(const char *text, qsizetype size, const char *bytes)
{
    __m128i wanted[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i)
        wanted[i] = _mm_set1_epi8(bytes[i]);
    const __m128i space = _mm_set1_epi8(0x20);
    qsizetype at = 0;
    for (; at + 16 <= size; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        __m128i found =
            controls ? _mm_cmpeq_epi8(_mm_min_epu8(block, space), block) : _mm_setzero_si128();
        for (int i = 0; i < count; ++i)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(block, wanted[i]));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(found)))
            return at + __builtin_ctz(mask);
    }
    return at;
}

using FindFunction = qsizetype (*)(const char *, qsizetype, const char *);

template <int... counts>
FindFunction findFor(int count, bool controls, bool avx2, std::integer_sequence<int, counts...>)
{
    static constexpr FindFunction avx2Table[2][sizeof...(counts)] = {{findAvx2<counts, false>...},
                                                                     {findAvx2<counts, true>...}};
    static constexpr FindFunction sse2Table[2][sizeof...(counts)] = {{findSse2<counts, false>...},
                                                                     {findSse2<counts, true>...}};
    // The row is picked by `controls`, the column by the number of listed bytes, which must be
    // below the length of the sequence.
    return (avx2 ? avx2Table : sse2Table)[controls][count];
}

__attribute__((target("avx2"))) qsizetype asciiAvx2(const char *text, qsizetype size)
{
    qsizetype at = 0;
    // 128 bytes a turn while they are all ASCII, then the 32 that are not.
    for (; at + 128 <= size; at += 128) {
        const auto *const blocks = reinterpret_cast<const __m256i *>(text + at);
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_loadu_si256(blocks), _mm256_loadu_si256(blocks + 1)),
            _mm256_or_si256(_mm256_loadu_si256(blocks + 2), _mm256_loadu_si256(blocks + 3)));
        // The mask gathers each byte's top bit, set only outside ASCII. Stopping leaves `at` at
        // the start of the 128 bytes, for the next loop to find the place.
        if (_mm256_movemask_epi8(any))
            break;
    }
    for (; at + 32 <= size; at += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
        if (const unsigned mask = unsigned(_mm256_movemask_epi8(block)))
            return at + __builtin_ctz(mask);
    }
    return at;
}

bool hasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init(); // may run before the constructors that do it
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

} // namespace

#endif

qsizetype ByteSet::findIn(QByteArrayView text) const
{
    const char *const data = text.data();
    const qsizetype size = text.size();
    qsizetype at = 0;
#if defined(__x86_64__)
    if (!m_overflow) {
        static const bool avx2 = hasAvx2();
        // Nine instantiations, for 0 to 8 listed bytes, match the capacity of the list.
        at = findFor(m_count, m_controls, avx2, std::make_integer_sequence<int, 9>())(data, size,
                                                                                      m_bytes);
    }
#endif
    // The tail the vectors leave, or every byte of a larger set.
    while (at < size && !m_table[static_cast<unsigned char>(data[at])])
        ++at;
    return at;
}

qsizetype asciiPrefix(QByteArrayView text)
{
    const char *const data = text.data();
    const qsizetype size = text.size();
    qsizetype at = 0;
#if defined(__x86_64__)
    if (hasAvx2())
        at = asciiAvx2(data, size);
#endif
    for (; at + 8 <= size; at += 8) {
        unsigned long long word;
        std::memcpy(&word, data + at, sizeof word);
        // The same bit is tested in each byte, so byte order does not matter; the loop below finds
        // which one it was.
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (at < size && static_cast<unsigned char>(data[at]) < 0x80)
        ++at;
    return at;
}
