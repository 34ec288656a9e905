#ifndef UTF8_H
#define UTF8_H

#include <QString>

#include <cstdint>

// The text box's reading of UTF-8. A byte that starts no well-formed
// sequence stands for itself as U+FFFD, so that every byte belongs to
// exactly one character and stray bytes cannot hide the text after them.
// Everything that counts characters in the text box reads them this way.
namespace utf8 {

constexpr char32_t replacementCharacter = 0xFFFD;

struct Character
{
    char32_t codePoint;
    int length;
};

// The character starting at `p`; `end` bounds the bytes it may take.
Character decodeAt(const char *p, const char *end);

inline bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

inline int utf16Length(char32_t codePoint)
{
    return codePoint > 0xFFFF ? 2 : 1;
}

// Where the characters starting in [from, to) end, and their length in
// UTF-16 units. `from` must start a character; `end` is the text's end.
struct Walk
{
    const char *stop;
    std::int64_t units;
};
Walk walkUnits(const char *from, const char *to, const char *end);

// From `from`, which starts a character, over whole characters until `units`
// UTF-16 units are passed or the next character would go past them.
Walk walkToUnit(const char *from, const char *end, std::int64_t units);

// The characters starting in [from, to) as UTF-16.
QString decode(const char *from, const char *to, const char *end);

} // namespace utf8

#endif // UTF8_H
