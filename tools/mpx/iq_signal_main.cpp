// rdstmc-iq-signal: a test capture of several FM stations as a radio
// receives them, for trying the band input without a radio and for the
// tests: raw IQ as rtl_sdr writes it (or in another sample format), a SigMF
// recording, or a two-channel WAV file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <rdstmc_band.h>
#include <rdstmc_ext.h>

#include "iq_signal.h"
#include "signal_files.h"
#include "sigmf.h"
#include "system.h"
#include "tool_support.h"

namespace {

// The options listed under --station apply to the station given most recently: the parse loop
// writes --level, --pi and --mono into the last entry of the station list.
const char kUsage[] =
    "Usage: rdstmc-iq-signal [OPTION]... --station MHZ:RECORDING [...] OUTPUT\n"
    "Write a radio's capture of FM stations, each sending the RDS groups of a\n"
    "recording (the library's log, an RDS Spy log or a list of hexadecimal groups),\n"
    "with noise and a cheap stick's faults. A test signal, for trying --iq.\n"
    "\n"
    "  --station MHZ:FILE  a station on MHZ sending FILE's groups; the options below\n"
    "                    up to the next --station are its own\n"
    "    --level DB      its carrier's level, dB of full scale (default -12)\n"
    "    --pi HEX        its groups sent with this PI code (one recording, many stations)\n"
    "    --mono          no pilot and no stereo\n"
    "  --center FREQ     where the radio is tuned (default 98.0M)\n"
    "  --rate HZ         complex samples a second (default 2400000)\n"
    "  --format F        cu8 (rtl_sdr's, the default), cs8, cs16 or cf32\n"
    "  --sigmf           OUTPUT names a SigMF recording: OUTPUT.sigmf-data and -meta\n"
    "  --wav             a two-channel WAV file (cu8, cs16 or cf32)\n"
    "  --noise DB        white noise power per sample, dB of full scale (default -45)\n"
    "  --dc LEVEL        the stick's DC offset on I and Q (default 0.02)\n"
    "  --imbalance DB:DEGREES  I and Q's gain and phase errors (default 0.5:3)\n"
    "  --groups N        at most the first N groups of each recording\n"
    "  --lead SECONDS    signal without RDS before and after the groups (default 0.5)\n"
    "  --seed N          the noise's seed (default 1)\n";

// Used as the prefix of error messages and passed to the recording reader for its own messages.
constexpr char kProgram[] = "rdstmc-iq-signal";

// Callers write "return Fail(...), 2;": the comma operator discards Fail's result, so the exit
// status is the number after it.
bool Fail(const std::string& message) { return rdstmc::mpx::Fail(kProgram, message); }

// `mhz` and `recording` come from --station. A `pi` of -1 keeps the recording's own PI codes, and
// `station` collects --level and --mono.
struct StationOption {
    double mhz = 0;
    std::string recording;
    rdstmc::mpx::IqStation station;
    long pi = -1;
};

// Samples in the chosen format, to a file.
class FileWriter final : public rdstmc::mpx::CaptureWriter {
public:
    // Holds the stream by reference, so the stream must outlive the writer; the samples go to it
    // in the order MakeCapture produces them.
    FileWriter(std::ofstream& out, rdstmc::BandSampleFormat format) : out_(out), format_(format) {}
    bool Write(const std::complex<float>* samples, size_t count) override {
        // One buffer is reused for every block and cleared first, so each call writes only this
        // block's bytes.
        bytes_.clear();
        for (size_t i = 0; i < count; ++i) {
            Put(samples[i].real());
            Put(samples[i].imag());
        }
        // Counts bytes rather than samples; Written() supplies the data length for the WAV header
        // rewritten at the end.
        written_ += bytes_.size();
        // A failed write returns false, which makes MakeCapture stop after this block.
        return static_cast<bool>(out_.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size())));
    }
    uint64_t Written() const { return written_; }

private:
    void Put(float x) {
        switch (format_) {
            // Maps the clipped range -1..1 onto 0..255: -1 becomes 0, 1 becomes 255, and 0 gives
            // 127.5, which lround turns into 128.
            case rdstmc::BandSampleFormat::Cu8: bytes_ += static_cast<char>(std::lround(x * 127.5f + 127.5f)); break;
            // -1 becomes -127 and 1 becomes 127, so -128 is never written.
            case rdstmc::BandSampleFormat::Cs8: bytes_ += static_cast<char>(std::lround(x * 127)); break;
            case rdstmc::BandSampleFormat::Cs16: {
                // Going through int16_t to uint16_t keeps the shift on an unsigned value. The low
                // byte goes first, so -1 becomes -32767 = 0x8001 and is written as 0x01 then 0x80.
                const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767)));
                bytes_ += static_cast<char>(v & 0xFF);
                bytes_ += static_cast<char>(v >> 8);
                break;
            }
            case rdstmc::BandSampleFormat::Cf32: {
                // Copies the float's bytes as they lie in memory.
                char raw[4];
                std::memcpy(raw, &x, 4);  // little-endian, as every target this builds for
                bytes_.append(raw, 4);
                break;
            }
        }
    }

    std::ofstream& out_;
    const rdstmc::BandSampleFormat format_;
    std::string bytes_;
    uint64_t written_ = 0;
};

// Maps each format to its SigMF datatype name: the signed formats are "ci", and the formats wider
// than a byte carry "_le". Any value not listed falls back to "cu8".
const char* SigmfType(rdstmc::BandSampleFormat format) {
    switch (format) {
        case rdstmc::BandSampleFormat::Cu8: return "cu8";
        case rdstmc::BandSampleFormat::Cs8: return "ci8";
        case rdstmc::BandSampleFormat::Cs16: return "ci16_le";
        case rdstmc::BandSampleFormat::Cf32: return "cf32_le";
    }
    return "cu8";
}

}  // namespace

int main(int argc, char** argv) {
    using rdstmc::app::ParseDecimal;
    const std::vector<std::string> args = rdstmc::app::Utf8Arguments(argc, argv);
    rdstmc::mpx::CaptureSettings settings;
    // 98.0 MHz, the default --center in the help text.
    double centreHz = 98.0e6;
    rdstmc::BandSampleFormat format = rdstmc::BandSampleFormat::Cu8;
    bool sigmf = false, wav = false;
    // -1 means every group is kept; only a positive --groups cuts the recordings.
    long groupLimit = -1;
    std::vector<StationOption> stations;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Prints the help text and exits 0 at once, before any later argument is looked at.
        if (arg == "--help" || arg == "-h") return std::fputs(kUsage, stdout), 0;
        if (arg == "--sigmf" || arg == "--wav") {
            (arg == "--sigmf" ? sigmf : wav) = true;
            continue;
        }
        if (arg == "--mono") {
            // --mono before any --station has no station to apply to, so it ends the run with
            // status 2.
            if (stations.empty()) return Fail("--mono belongs to a --station"), 2;
            stations.back().station.multiplex.pilot = false;
            continue;
        }
        // Any argument that does not start with '-' is taken as the output path; more than one is
        // refused after the loop.
        if (arg[0] != '-') {
            paths.push_back(arg);
            continue;
        }
        // Every other option takes the next argument as its value even when it starts with '-', so
        // "--noise -50" works.
        if (i + 1 >= args.size()) return Fail(arg + " needs a value"), 2;
        const std::string& v = args[++i];
        double number = 0;
        // Parsed once here; the branches below that take a single number reuse `number` and
        // `isNumber`.
        const bool isNumber = ParseDecimal(v, number);
        const size_t colon = v.find(':');
        double second = 0;
        // Splits at the first colon only, so "94.5:C:\rec.txt" gives 94.5 MHz and the recording
        // "C:\rec.txt". A first part that is not a number falls through to the final error.
        if (arg == "--station" && colon != std::string::npos && ParseDecimal(v.substr(0, colon), number)) {
            StationOption s;
            s.mhz = number;
            s.recording = v.substr(colon + 1);
            stations.push_back(s);
        } else if ((arg == "--level" || arg == "--pi") && stations.empty()) {
            return Fail(arg + " belongs to a --station"), 2;
        } else if (arg == "--level" && isNumber && number <= 0) {
            stations.back().station.levelDb = number;
        } else if (arg == "--pi" && v.size() == 4 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            stations.back().pi = std::stol(v, nullptr, 16);
        } else if (arg == "--center" && rdstmc::app::ParseFrequency(v, centreHz)) {
        } else if (arg == "--rate" && isNumber && number >= 250000 && number <= 1e8) {
            settings.sampleRate = number;
        } else if (arg == "--format" && rdstmc::BandSampleFormatNamed(v.c_str(), format)) {
        } else if (arg == "--noise" && isNumber) {
            settings.noiseDb = number;
        } else if (arg == "--dc" && isNumber) {
            settings.dcLevel = number;
        } else if (arg == "--imbalance" && colon != std::string::npos && ParseDecimal(v.substr(0, colon), number) &&
                   ParseDecimal(v.substr(colon + 1), second)) {
            settings.gainImbalanceDb = number;
            settings.phaseImbalanceDegrees = second;
        } else if (arg == "--groups" && isNumber && number >= 1) {
            // A fractional count is truncated: --groups 2.7 keeps the first 2 groups.
            groupLimit = static_cast<long>(number);
        } else if (arg == "--lead" && isNumber && number >= 0) {
            settings.leadSeconds = number;
        } else if (arg == "--seed" && isNumber && number >= 0) {
            settings.seed = static_cast<uint32_t>(number);
        } else {
            return Fail(arg + " " + v + ": not a value it takes (see --help)"), 2;
        }
    }
    // Exactly one output path and at least one station are needed; otherwise the help text goes to
    // standard error with status 2.
    if (paths.size() != 1 || stations.empty()) return std::fputs(kUsage, stderr), 2;
    if (sigmf && wav) return Fail("--sigmf and --wav exclude each other"), 2;
    if (wav && format == rdstmc::BandSampleFormat::Cs8) return Fail("a WAV file holds cu8, cs16 or cf32"), 2;
    std::vector<rdstmc::mpx::IqStation> made;
    for (StationOption& s : stations) {
        // With the default 98.0 MHz centre and 2.4 MHz rate, a station must lie within 1.2 MHz -
        // 100 kHz = 1.1 MHz of the centre: 98.8 MHz (+0.8 MHz) fits, while 94.5 MHz (-3.5 MHz) is
        // refused.
        const double offset = s.mhz * 1e6 - centreHz;
        if (std::fabs(offset) > settings.sampleRate / 2 - 100000) {
            return Fail("--station " + std::to_string(s.mhz) + ": outside the capture"), 2;
        }
        // A recording that cannot be read ends the run with status 1, like any file that cannot be
        // used.
        if (!rdstmc::mpx::ReadRecordingGroups(kProgram, s.recording, s.station.groups)) return 1;
        if (groupLimit > 0 && s.station.groups.size() > static_cast<size_t>(groupLimit)) s.station.groups.resize(groupLimit);
        // PI goes into block 1 of every group and, in version-B groups, into block 3 as well,
        // which carries PI there. A negative `pi` leaves the groups untouched.
        for (rdstmc::mpx::Group& g : s.station.groups) {
            if (s.pi < 0) break;
            g.blocks[0] = static_cast<uint16_t>(s.pi);
            if (g.versionB()) g.blocks[2] = static_cast<uint16_t>(s.pi);
        }
        s.station.offsetHz = offset;
        // Each station's seed is the capture's seed plus its index, so stations differ from one
        // another while the same --seed gives the same file again.
        s.station.multiplex.seed = settings.seed + static_cast<uint32_t>(made.size());
        made.push_back(s.station);
    }
    std::string data = paths[0], base;
    // When IsSigmfName accepts the path it fills `base`; otherwise the path itself is the base.
    // The data goes to base.sigmf-data and the metadata beside it.
    if (sigmf) {
        base = rdstmc::app::IsSigmfName(paths[0], base) ? base : paths[0];
        data = base + ".sigmf-data";
    }
    std::ofstream out(rdstmc::app::PathOf(data), std::ios::binary | std::ios::trunc);
    // A WAV file's header, its length filled in at the end.
    const int bits = format == rdstmc::BandSampleFormat::Cu8 ? 8 : format == rdstmc::BandSampleFormat::Cs16 ? 16 : 32;
    const bool floats = format == rdstmc::BandSampleFormat::Cf32;
    // Written with length 0 because the length is known only after the capture is made. It is
    // overwritten in place after seekp(0), which relies on both headers having the same size.
    if (wav) out << rdstmc::mpx::WavHeader(0, settings.sampleRate, 2, bits, floats);
    FileWriter writer(out, format);
    // Returns the number of samples made, which is fewer than planned if the writer failed part
    // way.
    const uint64_t samples = rdstmc::mpx::MakeCapture(made, settings, writer);
    if (wav) {
        out.seekp(0);
        out << rdstmc::mpx::WavHeader(writer.Written(), settings.sampleRate, 2, bits, floats);
    }
    // A failed write leaves the stream's failbit set, so this one check also catches failures
    // during the capture and the header rewrite.
    if (!out.flush()) return Fail("cannot write " + data), 1;
    if (sigmf) {
        // The metadata is written only after the data file flushed without error.
        std::ofstream meta(rdstmc::app::PathOf(base + ".sigmf-meta"), std::ios::trunc);
        meta << rdstmc::app::SigmfMetaText(SigmfType(format), settings.sampleRate, centreHz,
                                           "rdstmc-iq-signal: " + std::to_string(made.size()) + " stations");
        if (!meta.flush()) return Fail("cannot write " + base + ".sigmf-meta"), 1;
    }
    // The duration is the sample count divided by the rate: 4.8 million samples at 2.4 MHz print
    // as 2.0 s.
    std::fprintf(stderr, "rdstmc-iq-signal: %zu stations, %.1f s\n", made.size(),
                 static_cast<double>(samples) / settings.sampleRate);
    return 0;
}
