#ifndef ASCIIBYTES_H
#define ASCIIBYTES_H

#include <QByteArrayView>

// What the stages of a text's reading take a byte for, as the HTML, CSS,
// URL and fetch standards name them: one home for the small tests each
// stage asks.
namespace asciibytes {

// TAB, LF, FF, CR and SPACE.
inline bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline bool isAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A hex digit's value; -1 for any other byte.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What a URL's scheme holds after its first letter: "data:" right after one
// of these ends another scheme, as in "metadata:".
inline bool isSchemeByte(char c)
{
    return isAlphanumeric(c) || c == '+' || c == '-' || c == '.';
}

// For an ASCII `name`, Qt's folding of Latin-1 letters matches nothing else.
inline bool equalsIgnoringCase(QByteArrayView bytes, QByteArrayView name)
{
    return bytes.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace asciibytes

#endif // ASCIIBYTES_H
