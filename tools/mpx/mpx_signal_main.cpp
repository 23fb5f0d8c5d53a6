// rdstmc-mpx-signal: the test signal as a file, for trying the multiplex
// input by hand and for the tests of every program and language: the groups
// of a recording (any form the converter reads) as an FM multiplex, raw
// 16-bit mono as rtl_fm writes it or a WAV file.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <rdstmc_ext.h>

#include "mpx_signal.h"
#include "signal_files.h"
#include "system.h"
#include "tool_support.h"

namespace {

// Printed to standard output with exit 0 for --help, and to standard error with exit 2 when there
// are not exactly two paths.
const char kUsage[] =
    "Usage: rdstmc-mpx-signal [OPTION]... RECORDING OUTPUT\n"
    "Write the RDS groups of RECORDING (the library's log, an RDS Spy log or a list\n"
    "of hexadecimal groups) as an FM multiplex: raw signed 16-bit mono, as rtl_fm\n"
    "writes it, or a WAV file. A test signal, for trying the multiplex input.\n"
    "\n"
    "  --rate HZ         samples a second (default 171000)\n"
    "  --ebn0 DB         white noise at this Eb/N0 (default none)\n"
    "  --ppm N           the sample clock N parts per million off\n"
    "  --mono            a mono station: no pilot, no stereo\n"
    "  --seed N          the noise's seed (default 1)\n"
    "  --lead SECONDS    signal without RDS before and after the groups (default 0.5)\n"
    "  --wav CHANNELS:N  a 16-bit WAV file of CHANNELS channels, the multiplex in\n"
    "                    channel N (from 1), the others silent\n"
    "  --bits            instead, the bits each group is sent as (with its check and\n"
    "                    offset words, before differential coding), a line of 0 and 1\n"
    "                    a group\n";

constexpr char kProgram[] = "rdstmc-mpx-signal";

bool Fail(const std::string& message) { return rdstmc::mpx::Fail(kProgram, message); }

// Interleaves little-endian signed 16-bit samples, with only channel (counted from 1) carrying the
// signal and the other channels zero. For example, x = 0.5 gives 16384, written as the bytes 0x00
// 0x40, and x = -1 gives -32768, masked to 0x8000 and written as 0x00 0x80.
std::string Samples(const std::vector<float>& signal, int channels, int channel) {
    std::string out;
    out.reserve(signal.size() * 2 * static_cast<size_t>(channels));
    for (float x : signal) {
        // The upper clip at 32767/32768 makes full scale +1 come out as 32767, not 32768, which
        // would overflow.
        const long v = std::lround(std::fmax(-1.0, std::fmin(32767.0 / 32768, x)) * 32768);
        for (int c = 1; c <= channels; ++c) {
            const unsigned u = c == channel ? static_cast<unsigned>(v) & 0xFFFF : 0;
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = rdstmc::app::Utf8Arguments(argc, argv);
    rdstmc::mpx::SignalSettings settings;
    double lead = 0.5;
    int channels = 0, channel = 0;
    bool bits = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") return std::fputs(kUsage, stdout), 0;
        // One assignment serves both flags: --mono sets settings.pilot to false, and --bits sets
        // bits to true.
        if (arg == "--mono" || arg == "--bits") {
            (arg == "--mono" ? settings.pilot : bits) = arg == "--bits";
            continue;
        }
        // Anything that doesn't start with '-', and also a lone "-", counts as a path.
        if (arg[0] != '-' || arg == "-") {
            paths.push_back(arg);
            continue;
        }
        // Every other option takes the next argument as its value, and that argument is used up
        // even if it starts with '-'.
        if (i + 1 >= args.size()) return Fail(arg + " needs a value"), 2;
        const std::string& v = args[++i];
        double number = 0;
        // The value is parsed once for every numeric option. Each branch adds its own range check,
        // and a value that fails it falls through to the error below.
        const bool isNumber = rdstmc::app::ParseDecimal(v, number);
        if (arg == "--rate" && isNumber && number >= 8000) {
            settings.sampleRate = number;
        } else if (arg == "--ebn0" && isNumber) {
            settings.ebN0Db = number;
        } else if (arg == "--ppm" && isNumber) {
            settings.clockPpm = number;
        } else if (arg == "--seed" && isNumber && number >= 0) {
            settings.seed = static_cast<uint32_t>(number);
        } else if (arg == "--lead" && isNumber && number >= 0) {
            lead = number;
        } else if (arg == "--wav" && std::sscanf(v.c_str(), "%d:%d", &channels, &channel) == 2 && channels >= 1 &&
                   channels <= 8 && channel >= 1 && channel <= channels) {
        } else {
            // Reached for an unknown option, or for a value that isn't a number or is out of
            // range. --wav accepts only CHANNELS:N, with CHANNELS from 1 to 8 and N from 1 to
            // CHANNELS.
            return Fail(arg + " " + v + ": not a value it takes (see --help)"), 2;
        }
    }
    if (paths.size() != 2) return std::fputs(kUsage, stderr), 2;
    std::vector<rdstmc::mpx::Group> groups;
    if (!rdstmc::mpx::ReadRecordingGroups(kProgram, paths[0], groups)) return 1;
    // If the open fails, the stream is left failed, so the problem shows up as the write error at
    // the flush.
    std::ofstream out(rdstmc::app::PathOf(paths[1]), std::ios::binary | std::ios::trunc);
    // With --bits the signal settings go unused, and each group becomes one text line of its 104
    // bits.
    if (bits) {
        for (const rdstmc::mpx::Group& g : groups) {
            for (uint8_t bit : rdstmc::mpx::GroupBits(g)) out << static_cast<char>('0' + bit);
            out << '\n';
        }
        return out.flush() ? 0 : (Fail("cannot write " + paths[1]), 1);
    }
    const std::vector<float> signal = rdstmc::mpx::MakeMultiplex(groups, settings, lead);
    // Without --wav there is a single channel carrying the signal, which is the raw mono form.
    const std::string samples = Samples(signal, channels > 0 ? channels : 1, channels > 0 ? channel : 1);
    // The header needs the data size, so the samples are built first; false asks for PCM rather
    // than float.
    if (channels > 0) out << rdstmc::mpx::WavHeader(samples.size(), settings.sampleRate, channels, 16, false);
    out << samples;
    if (!out.flush()) return Fail("cannot write " + paths[1]), 1;
    // The length includes the lead before and after the groups; for example, 342000 samples at
    // 171000 a second prints 2.0 s.
    std::fprintf(stderr, "rdstmc-mpx-signal: %zu groups, %.1f s\n", groups.size(),
                 static_cast<double>(signal.size()) / settings.sampleRate);
    return 0;
}
