#include "event.h"

#include <cmath>

namespace rdstmc::app {

void WriteJson(std::string& line, const Event& event, double seconds) {
    // Put together by hand: a replay at full speed writes thousands of
    // lines, and printf's floating-point path was a fifth of its time.
    const long long ms = std::llround(seconds * 1000);
    line.assign("{\"t\":");
    line += std::to_string(ms / 1000);
    const char fraction[5] = {'.', static_cast<char>('0' + ms / 100 % 10), static_cast<char>('0' + ms / 10 % 10),
                              static_cast<char>('0' + ms % 10), 0};
    line += fraction;
    line += ",\"event\":\"";
    line += event.name;
    line += '"';
    if (!event.fields.empty()) line += ',';
    line += event.fields;
    line += "}\n";
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char kDigits[] = "0123456789abcdef";
                out += "\\u00";
                out += kDigits[c >> 4];
                out += kDigits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string NumberList(const int* values, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return "[" + out + "]";
}

std::string NumberList(const uint16_t* values, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return "[" + out + "]";
}

void WriteWords(std::FILE* out, const Event& event, double seconds) {
    std::fprintf(out, "%8.3f  %-10s %s\n", seconds, event.label ? event.label : event.name, event.words.c_str());
}

}  // namespace rdstmc::app
