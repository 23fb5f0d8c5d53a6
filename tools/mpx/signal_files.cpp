/*
 * Helpers shared by the test-signal tools: reporting an error under the program's name while
 * returning false, reading a recording's groups with that reporting, and building a WAV header
 * whose 16- and 32-bit fields Put16 and Put32 write low byte first.
 */
#include "signal_files.h"

#include <cstdio>

#include <rdstmc_ext.h>

#include "replay_source.h"

namespace rdstmc::mpx {
namespace {

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
// The low half goes first, which keeps the order little-endian; bits above 32 are dropped.
void Put32(std::string& out, uint64_t v) {
    Put16(out, static_cast<unsigned>(v & 0xFFFF));
    Put16(out, static_cast<unsigned>(v >> 16 & 0xFFFF));
}

}  // namespace

bool Fail(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return false;
}

bool ReadRecordingGroups(const char* program, const std::string& path, std::vector<Group>& groups) {
    std::vector<app::RecordedSentence> records;
    std::string error;
    if (!app::ReadAnyRecording(path, records, error)) return Fail(program, error);
    for (const app::RecordedSentence& r : records) {
        TmcRdsGroup g;
        if (TmcReadGroupSentence(r.sentence.data(), r.sentence.size(), g)) {
            groups.push_back({{g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3]}});
        }
    }
    // The || prints the message only when no group was read, and the result is still false.
    return !groups.empty() || Fail(program, path + " holds no RDS group");
}

std::string WavHeader(uint64_t dataBytes, double rate, int channels, int bits, bool floats) {
    const auto frame = static_cast<unsigned>(channels * bits / 8);
    std::string h = "RIFF";
    // The RIFF size is the data plus the 36 bytes after this field: "WAVE", the 24-byte fmt chunk
    // and the 8-byte data chunk header.
    Put32(h, 36 + dataBytes);
    h += "WAVEfmt ";
    Put32(h, 16);
    Put16(h, floats ? 3 : 1);
    Put16(h, static_cast<unsigned>(channels));
    // The rate is cut to whole samples a second; the byte rate is that times the frame, e.g.
    // 171000 × 2 = 342000 for 16-bit mono.
    const auto r = static_cast<uint64_t>(rate);
    Put32(h, r);
    Put32(h, r * frame);
    Put16(h, frame);
    Put16(h, static_cast<unsigned>(bits));
    h += "data";
    Put32(h, dataBytes);
    return h;
}

}  // namespace rdstmc::mpx
