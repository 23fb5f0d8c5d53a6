// UTF-8, as the tools hold text, to and from Windows' UTF-16.
#pragma once
#include <windows.h>

#include <string>

namespace rdstmc::app {

// Two passes: the first call measures the UTF-16 length, the second converts into a string of
// exactly that size. Empty input, or a failed measurement, gives an empty string.
inline std::wstring Wide(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// The same two-pass conversion back to UTF-8. The explicit length means embedded null characters
// are converted too and no terminator is added.
inline std::string Utf8(const std::wstring& text) {
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace rdstmc::app
