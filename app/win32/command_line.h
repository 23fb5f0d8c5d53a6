// A program's arguments as one Windows command line.
#pragma once
#include <string>

namespace rdstmc::app {

// `arg` quoted so that the C runtime's command-line parser reads it back
// unchanged: spaces, tabs and quotes kept, backslashes doubled only where
// they precede a quote.
inline std::wstring QuotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace rdstmc::app
