#ifndef BASE64DECODE_X86_H
#define BASE64DECODE_X86_H

#include "encoding/base64decode.h"

// The decoder's vector paths, built for x86-64 only and called only after
// the processor has been asked whether it runs them.
namespace base64::x86 {

#if defined(__x86_64__)
DecodedGroups decodeGroupsAvx2(const char *text, qsizetype size, char *out, qsizetype room);
qint64 countAlphabetAvx2(const char *text, qsizetype size);
DecodedGroups decodeGroupsAvx512Vbmi(const char *text, qsizetype size, char *out, qsizetype room);
qint64 countAlphabetAvx512Vbmi(const char *text, qsizetype size);
#endif

} // namespace base64::x86

#endif // BASE64DECODE_X86_H
