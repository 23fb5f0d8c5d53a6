// Text conversions that need no OS call: inside the library paths and device
// names are UTF-8 on every platform, and a platform whose OS takes another
// encoding converts where it makes the call.
#include "text/text.h"

namespace rdstmc::text {

bool WideToAscii(const uint16_t* in, char* out, size_t capacity) {
    if (in == nullptr || capacity == 0) return false;
    size_t n = 0;
    for (; in[n]; ++n) {
        if (in[n] > 0x7F || n + 1 >= capacity) return false;
        out[n] = static_cast<char>(in[n]);
    }
    out[n] = 0;
    return true;
}

bool WideToNativePath(const uint16_t* in, char* out, size_t capacity) {
    if (in == nullptr) return false;
    size_t n = 0;
    for (const unsigned short* p = reinterpret_cast<const unsigned short*>(in); *p;) {
        const uint32_t cp = rdstmc_detail::NextCodePoint(p);
        if (cp == rdstmc_detail::kUnpaired) return false;
        char bytes[4];
        const size_t len = EncodeUtf8(cp, bytes);
        if (n + len + 1 > capacity) return false;
        for (size_t k = 0; k < len; ++k) out[n++] = bytes[k];
    }
    if (n + 1 > capacity) return false;
    out[n] = 0;
    return true;
}


size_t WideLength(const uint16_t* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

bool ValidUtf8(const char* s, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        const size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (extra == 0 || length - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra;
    }
    return true;
}

}  // namespace rdstmc::text
