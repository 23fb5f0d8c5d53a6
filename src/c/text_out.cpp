#include "c/text_out.h"

#include <cstring>

#include "text/text.h"

namespace rdstmc::c_interface {

size_t CopyOut(const char* text, size_t length, char* out, size_t capacity) {
    if (capacity == 0) return length + 1;
    if (out == nullptr) return 0;
    size_t n = length < capacity - 1 ? length : capacity - 1;
    // Never end inside a character: back up over continuation bytes.
    if (n < length) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
    return length + 1;
}

size_t Utf16ToUtf8(const uint16_t* in, char* out, size_t capacity) {
    // Long enough for the longest text the library hands out (64 characters).
    char buffer[1024];
    size_t length = 0;
    for (const unsigned short* p = reinterpret_cast<const unsigned short*>(in); p != nullptr && *p != 0 &&
                                                                             length + 4 <= sizeof buffer;) {
        const uint32_t cp = rdstmc_detail::NextCodePoint(p);
        length += text::EncodeUtf8(cp == rdstmc_detail::kUnpaired ? 0xFFFD : cp, buffer + length);
    }
    return CopyOut(buffer, length, out, capacity);
}

}  // namespace rdstmc::c_interface
