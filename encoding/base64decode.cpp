/*
 * Turns Base64 text back into bytes, skipping whitespace and reporting a wrong byte with its
 * position. A block function, picked once for the processor, takes clean runs of whole
 * four-character groups; wherever it stops, the slower loops in Decoder::read and
 * StreamDecoder::add go on one character at a time and return to it at the next group boundary,
 * when m_count is 0. Decoder has the whole text and can look ahead past a "=", while StreamDecoder
 * gets it in pieces and leaves the verdict on padding to finish(). decode() counts first, then
 * drives a Decoder into one buffer.
 */
#include "encoding/base64decode.h"

#include "encoding/base64decode_x86.h"
#include "encoding/bigbuffer.h"

#include <cstddef>
#include <cstdint>

namespace base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Classes past the 64 character values.
constexpr unsigned char whitespace = 64;
constexpr unsigned char padding = 65;
constexpr unsigned char invalid = 66;

// Built at compile time. The constructor's order matters: every byte starts as invalid, the known
// ones are then overwritten, and `placed` comes last because it is derived from `classes`.
struct Tables
{
    unsigned char classes[256]{};
    // Each character's six bits already in their place in a group's 24, one
    // table per place; every other byte sets bit 31, so one test after the
    // four reads tells whether the group was clean.
    std::uint32_t placed[4][256]{};

    constexpr Tables()
    {
        for (unsigned i = 0; i < 256; ++i)
            classes[i] = invalid;
        for (unsigned v = 0; v < 64; ++v)
            classes[static_cast<unsigned char>(alphabet[v])] = static_cast<unsigned char>(v);
        // Vertical tab is not in this list, so it is refused like any other foreign byte.
        for (const char c : {'\t', '\n', '\f', '\r', ' '})
            classes[static_cast<unsigned char>(c)] = whitespace;
        classes[static_cast<unsigned char>('=')] = padding;
        // Worked through, "TWFu" has the values 19, 22, 5 and 46; shifted by 18, 12, 6 and 0 and
        // joined they give 0x4D616E, the bytes "Man".
        for (unsigned place = 0; place < 4; ++place) {
            for (unsigned i = 0; i < 256; ++i) {
                placed[place][i] =
                    classes[i] < 64 ? std::uint32_t(classes[i]) << (18 - 6 * place) : 0x80000000u;
            }
        }
    }
};

constexpr Tables tables;

} // namespace

// Stops without saying why: at a byte that is no character, at whitespace inside a group, with
// under four bytes left or under three of room. `read` then stands at a group's start, with any
// whitespace before it counted, so the caller can go on from there.
DecodedGroups decodeGroupsScalar(const char *text, qsizetype size, char *out, qsizetype room)
{
    const auto *src = reinterpret_cast<const unsigned char *>(text);
    qsizetype read = 0;
    qsizetype written = 0;
    while (read < size) {
        if (tables.classes[src[read]] == whitespace) {
            ++read;
            continue;
        }
        if (size - read < 4 || room - written < 3)
            break;
        const std::uint32_t group = tables.placed[0][src[read]] | tables.placed[1][src[read + 1]] |
                                    tables.placed[2][src[read + 2]] |
                                    tables.placed[3][src[read + 3]];
        if (group & 0x80000000u)
            break;
        out[written] = char(group >> 16);
        out[written + 1] = char(group >> 8);
        out[written + 2] = char(group);
        read += 4;
        written += 3;
    }
    return {read, written};
}

// Padding and invalid bytes are passed over just like whitespace, so for a faulty text the count
// is only an upper bound of what gets decoded.
qint64 countAlphabetScalar(const char *text, qsizetype size)
{
    const auto *src = reinterpret_cast<const unsigned char *>(text);
    qint64 count = 0;
    for (qsizetype i = 0; i < size; ++i)
        count += tables.classes[src[i]] < 64;
    return count;
}

std::vector<DecodePath> availableDecodePaths()
{
    // Scalar comes first so that the list is never empty; faster paths must be appended after
    // slower ones, since bestDecodePath() takes the last.
    std::vector<DecodePath> paths{{"scalar", decodeGroupsScalar, countAlphabetScalar}};
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run before the constructors that do it
    if (__builtin_cpu_supports("avx2"))
        paths.push_back({"avx2", x86::decodeGroupsAvx2, x86::countAlphabetAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        paths.push_back({"avx512vbmi", x86::decodeGroupsAvx512Vbmi, x86::countAlphabetAvx512Vbmi});
#endif
    return paths;
}

const DecodePath &bestDecodePath()
{
    static const DecodePath chosen = availableDecodePaths().back();
    return chosen;
}

qint64 decodedLength(QByteArrayView text)
{
    return decodedLength(text, bestDecodePath());
}

qint64 decodedLength(QByteArrayView text, const DecodePath &path)
{
    const qint64 characters = path.countAlphabet(text.data(), text.size());
    const int lastGroup[4] = {0, 0, 1, 2};
    // Ten characters give 10 / 4 * 3 = 6 bytes for the two whole groups and 1 for the two left
    // over, 7 in all. A single leftover character holds six bits, too few for a byte, and adds
    // nothing.
    return characters / 4 * 3 + lastGroup[characters % 4];
}

Decoder::Decoder(QByteArrayView text)
    : Decoder(text, bestDecodePath())
{}

// Keeps pointers into `text` without copying it, so the text must outlive the decoder.
Decoder::Decoder(QByteArrayView text, const DecodePath &path)
    : m_begin(reinterpret_cast<const unsigned char *>(text.data()))
    , m_next(m_begin)
    , m_end(m_begin + text.size())
    , m_decodeGroups(path.decodeGroups)
{}

bool Decoder::paddingEndsText(const unsigned char *pad) const
{
    // "=" ends the text only when nothing but whitespace and at most one
    // more "=" follows, and the padding brings the count to a multiple of
    // four.
    int pads = 0;
    for (const unsigned char *p = pad; p < m_end; ++p) {
        const unsigned char c = tables.classes[*p];
        if (c == padding) {
            if (++pads > 2)
                return false;
        } else if (c != whitespace) {
            return false;
        }
    }
    // "TQ==" and "TWE=" pass. "TWFu=" does not, since no group is open there, nor does "TQ=",
    // which is one "=" short.
    return (m_count == 2 && pads == 2) || (m_count == 3 && pads == 1);
}

// Returns 0 only once the text is finished or refused: with room for three bytes, each break for
// lack of room comes after something was written. Bytes decoded before an error are still
// returned, so the caller has to look at error() at the end.
qsizetype Decoder::read(char *out, qsizetype room)
{
    Q_ASSERT(room >= 3);
    qsizetype written = 0;
    while (!m_finished) {
        // With characters already waiting in m_bits, the block function would start in the middle
        // of a group and misread all that follows.
        if (m_count == 0) {
            const DecodedGroups groups =
                m_decodeGroups(reinterpret_cast<const char *>(m_next), m_end - m_next,
                               out + written, room - written);
            m_next += groups.read;
            written += groups.written;
        }
        if (m_next == m_end) {
            // A last group of two or three characters gives one or two bytes.
            if (m_count >= 2 && room - written < m_count - 1)
                break;
            if (m_count == 1) {
                m_error = {DecodeError::Kind::LoneCharacter, m_first, m_begin[m_first]};
            } else if (m_count == 2) {
                // Two characters hold 12 bits, of which the low four are dropped unchecked: "TQ"
                // and "TR" both give "M". Three hold 18 and lose two. Text without its padding is
                // thus accepted.
                out[written++] = char(m_bits >> 4);
            } else if (m_count == 3) {
                out[written++] = char(m_bits >> 10);
                out[written++] = char(m_bits >> 2);
            }
            m_finished = true;
            break;
        }
        const unsigned char c = tables.classes[*m_next];
        if (c < 64) {
            if (m_count == 3) {
                // Tested before the fourth character is consumed: m_next stays on it and the three
                // before it stay in m_bits, so the next call completes the group.
                if (room - written < 3)
                    break;
                const unsigned group = (m_bits << 6) | c;
                out[written] = char(group >> 16);
                out[written + 1] = char(group >> 8);
                out[written + 2] = char(group);
                written += 3;
                m_count = 0;
                m_bits = 0;
            } else {
                // Kept for the LoneCharacter error, because whitespace may stand between that
                // character and the end where the error is found.
                if (m_count == 0)
                    m_first = m_next - m_begin;
                m_bits = (m_bits << 6) | c;
                ++m_count;
            }
        } else if (c == padding && paddingEndsText(m_next)) {
            if (room - written < m_count - 1)
                break;
            if (m_count == 2) {
                out[written++] = char(m_bits >> 4);
            } else {
                out[written++] = char(m_bits >> 10);
                out[written++] = char(m_bits >> 2);
            }
            // The rest was already checked by paddingEndsText(), so it can be skipped.
            m_next = m_end;
            m_finished = true;
            break;
        } else if (c != whitespace) {
            // A "=" that does not properly end the text lands here too and is reported at its own
            // position.
            m_error = {DecodeError::Kind::InvalidCharacter, m_next - m_begin, *m_next};
            m_finished = true;
            break;
        }
        ++m_next;
    }
    return written;
}

StreamDecoder::StreamDecoder()
    : StreamDecoder(bestDecodePath())
{}

StreamDecoder::StreamDecoder(const DecodePath &path)
    : m_decodeGroups(path.decodeGroups)
{}

// `out` needs room for mostDecoded(piece.size()) bytes. Up to three characters wait in m_bits
// between calls: "TW" writes nothing, and a following "Fu" writes all three bytes.
qsizetype StreamDecoder::add(QByteArrayView piece, char *out)
{
    if (failed())
        return 0;
    const auto *const text = reinterpret_cast<const unsigned char *>(piece.data());
    const qsizetype size = piece.size();
    qsizetype at = 0;
    qsizetype written = 0;
    const auto fail = [&](qint64 position, unsigned char byte) {
        // Positions count from the start of the whole stream, not of this piece. What was written
        // before the bad byte is still returned.
        m_error = {DecodeError::Kind::InvalidCharacter, qsizetype(position), byte};
        m_offset += at;
        return written;
    };
    while (at < size) {
        if (m_count == 0 && m_padding < 0) {
            const DecodedGroups groups = m_decodeGroups(piece.data() + at, size - at, out + written,
                                                        mostDecoded(size) - written);
            at += groups.read;
            written += groups.written;
            if (at == size)
                break;
        }
        const unsigned char c = tables.classes[text[at]];
        // A third "=" fails the test on m_pads and falls through to the refusal. The error names
        // the first "=", possibly from an earlier piece, as Decoder does.
        if (m_padding >= 0) {
            // Only whitespace and a second "=" may follow the first.
            if (c == padding && ++m_pads <= 2) {
                ++at;
                continue;
            }
            if (c != whitespace)
                return fail(m_padding, '=');
        } else if (c < 64) {
            if (m_count == 0) {
                m_first = m_offset + at;
                // The byte itself is saved because its piece may be gone when finish() reports it.
                m_firstByte = text[at];
            }
            m_bits = (m_bits << 6) | c;
            if (++m_count == 4) {
                out[written] = char(m_bits >> 16);
                out[written + 1] = char(m_bits >> 8);
                out[written + 2] = char(m_bits);
                written += 3;
                m_count = 0;
                m_bits = 0;
            }
        } else if (c == padding) {
            // Whether this "=" is right depends on text that may not have arrived yet, so it is
            // only noted here.
            m_padding = m_offset + at;
            m_pads = 1;
        } else if (c != whitespace) {
            return fail(m_offset + at, text[at]);
        }
        ++at;
    }
    m_offset += size;
    return written;
}

// To be called once, after the last piece; writes at most two bytes. m_count is not reset, so a
// second call would give the same bytes again.
qsizetype StreamDecoder::finish(char *out)
{
    if (failed())
        return 0;
    if (m_padding >= 0 && !((m_count == 2 && m_pads == 2) || (m_count == 3 && m_pads == 1))) {
        m_error = {DecodeError::Kind::InvalidCharacter, qsizetype(m_padding), '='};
        return 0;
    }
    switch (m_count) {
    case 1:
        m_error = {DecodeError::Kind::LoneCharacter, qsizetype(m_first), m_firstByte};
        return 0;
    case 2:
        out[0] = char(m_bits >> 4);
        return 1;
    case 3:
        out[0] = char(m_bits >> 10);
        out[1] = char(m_bits >> 2);
        return 2;
    default:
        return 0;
    }
}

QByteArray decode(QByteArrayView text, DecodeError *error)
{
    return decode(text, error, bestDecodePath());
}

// Returns an empty array for a refused text as well as for an empty one; only `error`, which may
// be null, tells them apart.
QByteArray decode(QByteArrayView text, DecodeError *error, const DecodePath &path)
{
    // Counting first costs a pass over the text but gives the result its
    // final size: no growing, no copy, no memory held past its end.
    const qint64 length = decodedLength(text, path);
    // The decoder never writes more than the count gives; three more bytes
    // keep every read's room at three or more.
    QByteArray bytes = uninitializedBuffer(std::size_t(length) + 3);
    // In one call: 100 MiB of text went from 4.0 to 5.0 GiB/s with it.
    faultIn(bytes.data(), std::size_t(bytes.size()));
    Decoder decoder(text, path);
    qsizetype written = 0;
    while (const qsizetype n = decoder.read(bytes.data() + written, bytes.size() - written))
        written += n;
    if (error)
        *error = decoder.error();
    if (decoder.error().kind != DecodeError::Kind::None)
        return QByteArray();
    // Cuts off the three spare bytes.
    bytes.resize(written);
    return bytes;
}

} // namespace base64
