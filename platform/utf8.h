#ifndef UTF8_H
#define UTF8_H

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

} // namespace utf8

#endif // UTF8_H
