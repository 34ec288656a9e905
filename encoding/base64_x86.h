#ifndef BASE64_X86_H
#define BASE64_X86_H

#include <cstddef>

// The vector paths, built for x86-64 only and called only after the
// processor has been asked whether it runs them.
namespace base64::x86 {

#if defined(__x86_64__)
void encodeAvx2(const unsigned char *src, std::size_t n, char *dst);
void encodeAvx512Vbmi(const unsigned char *src, std::size_t n, char *dst);
#endif

} // namespace base64::x86

#endif // BASE64_X86_H
