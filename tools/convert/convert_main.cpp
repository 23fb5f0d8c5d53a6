// rdstmc-convert: RDS group recordings of other tools to the library's log.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "converter.h"
#include "mpx_convert.h"
#include "replay_source.h"
#include "system.h"
#include "tool_support.h"

namespace {

// Printed to standard output for --help and to standard error when no INPUT is given.
const char kUsage[] =
    "Usage: rdstmc-convert [--frequency MHZ] INPUT [OUTPUT]\n"
    "       rdstmc-convert --mpx [--rate HZ] [--channel N] [--hex] INPUT [OUTPUT]\n"
    "Turn an RDS Spy log or a plain list of hexadecimal RDS groups into a recording\n"
    "the library can replay (rdstmc-monitor --replay OUTPUT). INPUT '-' reads\n"
    "standard input; without OUTPUT the recording goes to standard output.\n"
    "\n"
    "  --frequency MHZ   start with a tuning report for MHZ; by default a header\n"
    "                    line of the input that names a frequency is used, if any\n"
    "  --mpx             INPUT is the FM multiplex (raw 16-bit mono as rtl_fm writes\n"
    "                    it, or a sound file): decode its RDS\n"
    "  --rate HZ         raw samples a second (default 171000, rtl_fm -s 171k)\n"
    "  --channel N       the channel of a sound file with several that carries it\n"
    "  --hex             write every group decoded as four hexadecimal blocks, a\n"
    "                    line each, \"----\" for a block that was lost\n"
    "\n"
    "Groups keep the source's time stamps (\"@2017/04/04 21:43:12.34\"); without\n"
    "them they are placed about 88 ms apart, the RDS group rate. Groups with a\n"
    "missing block (\"----\") are skipped and counted.\n";

// A run that makes no recording leaves no file under the output's name: an
// older one left there would be taken for this run's. Returns `status`.
int Failed(const std::string (&paths)[2], int given, int status) {
    // The error_code overloads do not throw. If `equivalent` cannot compare the two paths, for
    // instance because the input does not exist, it yields false and the output is still removed.
    std::error_code error;
    const auto output = rdstmc::app::PathOf(paths[1]);
    // Removal happens only when an OUTPUT was given, it is a regular file, and it is not the input
    // itself. A failed run with the same path twice therefore keeps the source.
    if (given == 2 && std::filesystem::is_regular_file(output, error) &&
        !std::filesystem::equivalent(rdstmc::app::PathOf(paths[0]), output, error) &&
        std::filesystem::remove(output, error)) {
        std::fprintf(stderr, "rdstmc-convert: %s removed: it is not a conversion of %s\n", paths[1].c_str(),
                     paths[0].c_str());
    }
    return status;
}

// Writes `text` to the output path, or standard output without one.
bool WriteOut(const std::string (&paths)[2], int given, const std::string& text) {
    // Without OUTPUT the text goes to standard output, and the result is the stream's state after
    // the flush.
    if (given < 2) {
        std::cout << text << std::flush;
        return static_cast<bool>(std::cout);
    }
    // Binary mode keeps the recording's CR LF unchanged, and truncation drops any longer file that
    // was there. If the open fails, the write and the flush fail too, and false is returned after
    // the message.
    std::ofstream out(rdstmc::app::PathOf(paths[1]), std::ios::binary | std::ios::trunc);
    out << text;
    if (out.flush()) return true;
    std::fprintf(stderr, "rdstmc-convert: cannot write %s\n", paths[1].c_str());
    return false;
}

int ConvertMultiplex(const std::string (&paths)[2], int given, double rate, int channel, bool hex, double mhz) {
    std::string error;
    std::unique_ptr<rdstmc::app::MpxInput> input = rdstmc::app::OpenMpxInput(paths[0], rate, channel, error);
    if (!input) {
        std::fprintf(stderr, "rdstmc-convert: %s\n", error.c_str());
        return Failed(paths, given, 1);
    }
    // The MHz value becomes hundredths, rounded: 98.7 gives 9870, and the +0.5 keeps a product
    // such as 9869.999 from becoming 9869. Without --frequency, mhz is 0, so wire is 0.
    const int wire = static_cast<int>(mhz * 100 + 0.5);
    const rdstmc::app::MpxConversion c = rdstmc::app::ConvertMpx(*input, hex, wire);
    // `trouble` is only reported; it does not end the run.
    if (!c.trouble.empty()) std::fprintf(stderr, "rdstmc-convert: %s\n", c.trouble.c_str());
    if (c.groups == 0) {
        std::fprintf(stderr, "rdstmc-convert: no RDS groups in %s%s\n", paths[0].c_str(),
                     c.pilot ? "" : rdstmc::app::NoPilotWords(*input, true).c_str());
        return Failed(paths, given, 1);
    }
    if (!WriteOut(paths, given, c.out)) return Failed(paths, given, 1);
    // The summary goes to standard error, so standard output carries only the recording.
    std::fprintf(stderr, "rdstmc-convert: %u groups decoded, %u of them whole\n", c.groups, c.whole);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit codes used below: 0 for success and --help, 2 for a usage error, and 1 when reading,
    // decoding or writing fails.
    const std::vector<std::string> args = rdstmc::app::Utf8Arguments(argc, argv);
    // The output is a recording: its CR LF must stay as it is.
    rdstmc::app::UseBinaryStandardStreams();
    double mhz = 0, rate = 0;
    unsigned long channel = 0;
    bool mpx = false, hex = false;
    std::string paths[2];
    int given = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--frequency") {
            // A missing value or one that ParseBroadcastMhz rejects ends the run with 2.
            if (i + 1 >= args.size() || !rdstmc::app::ParseBroadcastMhz(args[i + 1], mhz)) {
                std::fprintf(stderr, "rdstmc-convert: --frequency needs MHz from 87.5 to 108.0\n");
                return 2;
            }
            ++i;
        } else if (arg == "--mpx" || arg == "--hex") {
            (arg == "--mpx" ? mpx : hex) = true;
        } else if (arg == "--rate" || arg == "--channel") {
            // --rate must be a decimal above 0 and --channel a whole number from 1 to 8. Both keep
            // 0 when not given, which the check after the loop relies on.
            const bool ok = i + 1 < args.size() && (arg == "--rate" ? rdstmc::app::ParseDecimal(args[i + 1], rate) && rate > 0
                                                                    : rdstmc::app::ParseUnsigned(args[i + 1], channel) &&
                                                                          channel >= 1 && channel <= 8);
            if (!ok) {
                std::fprintf(stderr, "rdstmc-convert: %s needs %s\n", arg.c_str(),
                             arg == "--rate" ? "samples a second, e.g. 171000" : "a channel from 1");
                return 2;
            }
            ++i;
        } else if (given < 2 && (arg == "-" || arg[0] != '-')) {
            paths[given++] = arg;
        } else {
            return rdstmc::app::RefuseArguments("rdstmc-convert", "bad argument " + arg);
        }
    }
    if (given == 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // This check runs after every argument has been read, so the options may appear in any order.
    if (!mpx && (hex || rate > 0 || channel > 0)) {
        std::fprintf(stderr, "rdstmc-convert: --hex, --rate and --channel are for --mpx\n");
        return 2;
    }
    if (mpx) return ConvertMultiplex(paths, given, rate, static_cast<int>(channel), hex, mhz);

    std::string text, error;
    if (!rdstmc::app::ReadInput(paths[0], text, error)) {
        std::fprintf(stderr, "rdstmc-convert: %s\n", error.c_str());
        return Failed(paths, given, 1);
    }
    const rdstmc::convert::Conversion c = rdstmc::convert::Convert(text, mhz);
    // A run without a single complete group writes nothing and removes any previous OUTPUT.
    if (c.groups == 0) {
        std::fprintf(stderr, "rdstmc-convert: %s holds no complete RDS group (%u incomplete, %u other lines)\n",
                     paths[0].c_str(), c.incomplete, c.otherLines);
        return Failed(paths, given, 1);
    }
    if (!WriteOut(paths, given, c.log)) return Failed(paths, given, 1);
    // The report tells whether the time stamps came from the source or the groups were spaced 88
    // ms apart, and hints at --frequency when no frequency was known.
    std::fprintf(stderr, "rdstmc-convert: %u groups (%s), %u skipped with a missing block, %u other lines ignored%s\n",
                 c.groups, c.timed ? "times from the source" : "88 ms apart", c.incomplete, c.otherLines,
                 c.frequency ? "" : "; no frequency known (use --frequency)");
    return 0;
}
