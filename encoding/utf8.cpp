/*
 * Decodes UTF-8 held between two pointers and counts it in UTF-16 units. decodeAt() alone settles
 * the value and length of a character outside ASCII; both walks and decode() skip ASCII runs eight
 * bytes at a time and ask it about the rest, so they agree on where characters begin. The
 * functions share no state.
 */
#include "encoding/utf8.h"

#include <algorithm>
#include <cstring>

namespace utf8 {

namespace {

// Eight bytes at a time while they are all ASCII: the program's texts are.
bool asciiWordAt(const char *p, const char *limit)
{
    if (limit - p < 8)
        return false;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // The top bit of a byte is set only outside ASCII, so one mask tests all eight, whatever the
    // byte order.
    return (word & 0x8080808080808080u) == 0;
}

const char *asciiPrefixEnd(const char *p, const char *limit)
{
    while (asciiWordAt(p, limit))
        p += 8;
    while (p < limit && uchar(*p) < 0x80)
        ++p;
    return p;
}

} // namespace

Character decodeAt(const char *p, const char *end)
{
    // Read before any bound is checked: `p` must be below `end`.
    const auto lead = uchar(*p);
    if (lead < 0x80)
        return {lead, 1};
    int length = 0;
    char32_t codePoint = 0;
    // Bounds of the second byte that rule out overlong forms, surrogates and
    // code points past U+10FFFF.
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {replacementCharacter, 1};
    }
    // A sequence cut off by `end` gives U+FFFD for its first byte alone; the next call starts at
    // the byte after it.
    if (end - p < length)
        return {replacementCharacter, 1};
    for (int i = 1; i < length; ++i) {
        const auto byte = uchar(p[i]);
        if (byte < low || byte > high)
            return {replacementCharacter, 1};
        // Six bits from each further byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
        // Only the second byte has narrowed bounds; later ones take the full continuation range.
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, length};
}

Walk walkUnits(const char *from, const char *to, const char *end)
{
    const char *p = from;
    std::int64_t units = 0;
    while (p < to) {
        const char *const ascii = asciiPrefixEnd(p, to);
        units += ascii - p;
        p = ascii;
        if (p == to)
            break;
        // Bounded by `end`, not `to`, so the last character is read whole and the walk may stop
        // past `to`.
        const Character character = decodeAt(p, end);
        units += utf16Length(character.codePoint);
        p += character.length;
    }
    return {p, units};
}

Walk walkToUnit(const char *from, const char *end, std::int64_t units)
{
    const char *p = from;
    std::int64_t passed = 0;
    while (p < end && passed < units) {
        if (uchar(*p) < 0x80) {
            const char *const ascii =
                asciiPrefixEnd(p, p + std::min<std::int64_t>(end - p, units - passed));
            passed += ascii - p;
            p = ascii;
            continue;
        }
        const Character character = decodeAt(p, end);
        // A surrogate pair is never split: with one unit left before U+1F600, the walk stops short
        // and returns one unit fewer than asked.
        if (passed + utf16Length(character.codePoint) > units)
            break;
        passed += utf16Length(character.codePoint);
        p += character.length;
    }
    return {p, passed};
}

QString decode(const char *from, const char *to, const char *end)
{
    const char *const ascii = asciiPrefixEnd(from, to);
    if (ascii == to)
        return QString::fromLatin1(from, to - from);
    // A character that starts before `to` may end past it and take two units.
    QString text(qsizetype(to - from) + 2, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    for (const char *p = from; p < to;) {
        for (const char *const run = asciiPrefixEnd(p, to); p < run; ++p)
            *out++ = char16_t(*p);
        if (p == to)
            break;
        const Character character = decodeAt(p, end);
        if (QChar::requiresSurrogates(character.codePoint)) {
            *out++ = QChar::highSurrogate(character.codePoint);
            *out++ = QChar::lowSurrogate(character.codePoint);
        } else {
            *out++ = char16_t(character.codePoint);
        }
        p += character.length;
    }
    // No character takes more units than bytes, so the buffer suffices; "aé" is 3 bytes, gets room
    // for 5 units and keeps 2.
    text.truncate(out - begin);
    return text;
}

} // namespace utf8
