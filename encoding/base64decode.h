#ifndef BASE64DECODE_H
#define BASE64DECODE_H

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// Base64 text back into bytes, read as browsers read the Base64 body of a
// data: URL (the WHATWG's forgiving-base64 decode). ASCII whitespace (TAB,
// LF, FF, CR, SPACE) is ignored wherever it stands. When the other
// characters count a multiple of four, one or two "=" may end them; a last
// group of two or three characters needs none, and the bits it leaves over
// are dropped. Any other byte outside A-Z a-z 0-9 + / is an error, "-" and
// "_" too, and so is a lone character in the last group. An error names the
// first offending byte and its offset in the text; a lone character is named
// only when no byte is invalid.
namespace base64 {

struct DecodeError
{
    enum class Kind { None, InvalidCharacter, LoneCharacter };
    Kind kind = Kind::None;
    qsizetype position = -1; // byte offset of the offending byte in the text
    unsigned char byte = 0;  // that byte
};

// What a decoding path got through: bytes of text read, bytes written.
struct DecodedGroups
{
    qsizetype read = 0;
    qsizetype written = 0;
};

// A path decodes the text from its start into `out` as long as it is
// whitespace and whole groups of four alphabet characters in a row, three
// bytes a group. It stops at the first byte that is neither whitespace nor
// the start of such a group (a group with whitespace inside or cut off by
// the text's end included), or before a group whose bytes would pass
// `room`: at the first character of the group it did not decode. It reads
// nothing outside the text and writes nothing past what it reports, so
// every path reports the same for the same arguments. The rest, groups
// broken by whitespace, padding and errors, is the Decoder's.
using DecodeGroupsFunction = DecodedGroups (*)(const char *text, qsizetype size, char *out,
                                               qsizetype room);
// How many bytes of the text are alphabet characters.
using CountFunction = qint64 (*)(const char *text, qsizetype size);

DecodedGroups decodeGroupsScalar(const char *text, qsizetype size, char *out, qsizetype room);
qint64 countAlphabetScalar(const char *text, qsizetype size);

struct DecodePath
{
    const char *name; // "scalar", "avx2", "avx512vbmi"
    DecodeGroupsFunction decodeGroups;
    CountFunction countAlphabet;
};

// Every path this processor runs, "scalar" first and the fastest last; for
// tests and benchmarks.
std::vector<DecodePath> availableDecodePaths();

// The fastest path this processor runs; chosen once.
const DecodePath &bestDecodePath();

// The number of bytes a valid text decodes to, found without decoding (one
// pass counting alphabet characters), so that a caller can refuse a text too
// large before decoding it. For an invalid text: whatever the count gives,
// never less than the decoder writes before it finds the error.
qint64 decodedLength(QByteArrayView text);
qint64 decodedLength(QByteArrayView text, const DecodePath &path);

// Reads a text as its decoded bytes, a piece at a time, so that a 100 MiB
// text needs no second buffer of its size. The text must stay where it is
// while this object lives.
class Decoder
{
public:
    explicit Decoder(QByteArrayView text);
    Decoder(QByteArrayView text, const DecodePath &path);

    // Writes the next decoded bytes to `out`, at most `room` (room >= 3), and
    // returns how many; 0 once the whole text is decoded or an error is found
    // (then error() says what and where). A group's bytes come once all its
    // characters are read: before an error, those of every whole group ahead
    // of it, nothing of the group it is in or after it. An error may be found
    // before any byte is returned, or after some; a caller that must not act
    // on a bad text reads to the end before acting. Nothing past the
    // returned count is written.
    qsizetype read(char *out, qsizetype room);

    const DecodeError &error() const { return m_error; }

private:
    bool paddingEndsText(const unsigned char *pad) const;

    const unsigned char *m_begin;
    const unsigned char *m_next;
    const unsigned char *m_end;
    DecodeGroupsFunction m_decodeGroups;
    unsigned m_bits = 0;   // the characters of an unfinished group, six bits each
    int m_count = 0;       // how many
    qsizetype m_first = 0; // the offset of its first character
    bool m_finished = false;
    DecodeError m_error;
};

// A text that comes a piece at a time, such as from a pipe, decoded by the
// same rules as Decoder's, in constant memory: each piece's bytes come as it
// is given, those of a group cut by the piece's end with the next piece,
// and a fault is found in the piece it is in. Padding can only be judged
// at the text's end, where finish() judges it.
class StreamDecoder
{
public:
    StreamDecoder();
    explicit StreamDecoder(const DecodePath &path);

    // The most bytes add() writes for a piece of `size` bytes.
    static constexpr qsizetype mostDecoded(qsizetype size) { return size / 4 * 3 + 3; }

    // Decodes the text's next bytes into `out`, which has room for
    // mostDecoded(piece.size()); returns how many it wrote. On a fault,
    // those of the whole groups before it, and error() says what and where,
    // counted from the text's start; nothing more is decoded then.
    qsizetype add(QByteArrayView piece, char *out);
    // The text has ended: writes the bytes of its last group, at most two,
    // or finds its padding wrong or a character alone.
    qsizetype finish(char *out);

    bool failed() const { return m_error.kind != DecodeError::Kind::None; }
    const DecodeError &error() const { return m_error; }
    // How many bytes of text it has been given.
    qint64 consumed() const { return m_offset; }
    // What a fault found later may name from the text given so far, counted
    // from its start: the first character of an unfinished group, the first
    // "=" of the padding; -1 for none.
    qint64 groupStart() const { return m_count > 0 ? m_first : -1; }
    qint64 paddingStart() const { return m_padding; }

private:
    DecodeGroupsFunction m_decodeGroups;
    qint64 m_offset = 0;
    unsigned m_bits = 0;
    int m_count = 0;
    qint64 m_first = 0;
    unsigned char m_firstByte = 0;
    // Where the padding starts, and how long it is so far.
    qint64 m_padding = -1;
    int m_pads = 0;
    DecodeError m_error;
};

// The whole text at once; on failure an empty array. *error, when given,
// says what was found, Kind::None on success. Throws std::bad_alloc when the
// result cannot be held.
QByteArray decode(QByteArrayView text, DecodeError *error);
QByteArray decode(QByteArrayView text, DecodeError *error, const DecodePath &path);

} // namespace base64

#endif // BASE64DECODE_H
