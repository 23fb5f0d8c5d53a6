/*
 * Builds receiver sentences as text: a body, then "*", two hex digits of the XOR checksum and CR
 * LF. Frame and FrameWithBadChecksum frame any body. WriteGroupSentence writes a "$PLTTR" group
 * sentence straight into a caller's buffer without allocating, and GroupSentence wraps it in a
 * string.
 */
#include "sentences.h"

#include <cstdio>

namespace rdstmc::app {
namespace {

// The XOR of the body's bytes between '$' and '*'. The library frames only
// sentences a module may send; these frame any body, as tests need ones the
// library must refuse (too long, a wrong checksum).
unsigned Checksum(const char* body, const char* end) {
    unsigned sum = 0;
    for (const char* c = body; c < end && *c != '*'; ++c) {
        if (*c != '$') sum ^= static_cast<unsigned char>(*c);
    }
    return sum & 0xFF;
}

unsigned Checksum(const std::string& body) { return Checksum(body.data(), body.data() + body.size()); }

std::string WithChecksum(const std::string& body, unsigned sum) {
    char tail[8];
    // "*", two digits, CR, LF and the terminator take 6 of the 8 bytes.
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

}  // namespace

std::string Frame(const std::string& body) { return WithChecksum(body, Checksum(body)); }

// XOR with a nonzero constant always changes the checksum, so the result never matches.
std::string FrameWithBadChecksum(const std::string& body) { return WithChecksum(body, Checksum(body) ^ 0x5A); }

std::string TuningSentence(int wireFrequency, int quality) {
    return Frame("$PLTTQ," + std::to_string(wireFrequency) + "," + std::to_string(quality) + ",0,0,0");
}

std::string GroupSentence(unsigned a, unsigned b, unsigned c, unsigned d) {
    // The longest sentence is 57 bytes: 8 for the prefix, up to 11 for each of 4 blocks (a comma
    // and up to 10 decimal digits), and 5 for the tail, within the 64 of kGroupSentenceSize.
    char out[kGroupSentenceSize];
    return std::string(out, WriteGroupSentence(a, b, c, d, out));
}

size_t WriteGroupSentence(unsigned a, unsigned b, unsigned c, unsigned d, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    char* p = out;
    // The blocks are written in decimal, most significant digit first, after a fixed 0 field.
    for (const char* s = "$PLTTR,0"; *s; ++s) *p++ = *s;
    for (unsigned block : {a, b, c, d}) {
        *p++ = ',';
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + block % 10);
        } while ((block /= 10) != 0);
        while (n > 0) *p++ = digits[--n];
    }
    // The leading '$' is skipped by Checksum, so the sum covers the same bytes as Frame's.
    const unsigned sum = Checksum(out, p);
    *p++ = '*';
    *p++ = kHex[(sum >> 4) & 0xF];
    *p++ = kHex[sum & 0xF];
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

std::string StationSentence(const std::string& eightChars) { return Frame("$PLTCH,\"" + eightChars + "\""); }

}  // namespace rdstmc::app
