/*
 * Decodes one UTF-8 character per call: the lead byte sets the length and the range allowed for
 * the second byte, then the remaining bytes are checked and folded in. Malformed or cut-off input
 * gives U+FFFD with length 1, so a caller advancing by the length moves on after bad bytes too.
 */
#include "utf8.h"

#include <QtGlobal>

namespace utf8 {

// The lead byte is read before `end` is looked at, so `p` must be below `end`.
Character decodeAt(const char *p, const char *end)
{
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
    if (end - p < length)
        return {replacementCharacter, 1};
    // The narrowed range holds for the second byte alone; later ones get the full 0x80 to 0xBF.
    for (int i = 1; i < length; ++i) {
        const auto byte = uchar(p[i]);
        if (byte < low || byte > high)
            return {replacementCharacter, 1};
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, length};
}

} // namespace utf8
