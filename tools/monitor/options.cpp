/*
 * Parses the monitor's command line into an Options value and supplies its help text. ParseOptions
 * walks the arguments left to right and tries each one, in turn, as a bare flag, as a source
 * option handled by the app library, as a file-name option and as a number-or-word option. It then
 * checks the finished set against the rules that tie options together. The helpers in the
 * anonymous namespace each recognise one kind of option and return a pointer into Options or a
 * verdict, while ParseOptions keeps the loop and the messages about missing values. The first
 * error ends parsing with its message in `error`, and a repeated option keeps its last value.
 */
#include "options.h"

#include <cmath>
#include <utility>

#include "source_options.h"
#include "tool_support.h"

namespace rdstmc::monitor {

// Returns a string literal, so the pointer stays valid for the whole run and is never freed by the
// caller.
const char* Usage() {
    return "Usage: rdstmc-monitor [OPTION]...\n"
           "Show what an RDS-TMC receiver reports: reception status, frequency and health,\n"
           "station, radio text, clock time, alternative frequencies and raw TMC groups.\n"
           "With no options it plays the bundled recording.\n"
           "\n"
           "  --port DEVICE     read a receiver on a serial device, e.g. /dev/ttyUSB0,\n"
           "                    /dev/serial/by-id/... or COM3; runs until Ctrl-C or --duration\n"
           "  --baud N|auto     line speed for --port; by default (auto) the usual rates are\n"
           "                    tried, 38400 first, and the one the receiver answers at kept\n"
           "  --list-ports      list the serial devices there are, and whether you may open them\n"
           "  --replay FILE     play a recording: the library's log, an RDS Spy log or a list\n"
           "                    of hexadecimal groups; ends with it\n"
           "  --mpx FILE|-      decode RDS from the FM multiplex itself: raw 16-bit mono as\n"
           "                    rtl_fm writes it (a file, or - for standard input), or a WAV,\n"
           "                    FLAC or other sound file; runs until it ends\n"
           "  --rate HZ         raw samples a second for --mpx (default 171000, rtl_fm -s 171k)\n"
           "  --channel N       the channel of a sound file with several that carries it\n"
           "  --rtl-sdr FREQ    run rtl_fm on FREQ (e.g. 94.5M) and decode what it gives;\n"
           "                    --tune and --seek retune it\n"
           "  --iq FILE|-       decode every station of a radio's capture of the band at once:\n"
           "                    raw IQ (a file, or - for standard input, as rtl_sdr writes\n"
           "                    it), a SigMF recording (NAME.sigmf-meta or -data) or a\n"
           "                    two-channel WAV file; each station's lines carry its MHz\n"
           "  --format F        raw IQ samples: cu8 (rtl_sdr's, the default), cs8, cs16, cf32\n"
           "  --center FREQ     where the radio was tuned for --iq (e.g. 98.0M); a SigMF\n"
           "                    recording says it; --rate gives raw IQ's samples a second\n"
           "  --rtl-tcp HOST:PORT  every station a stick behind an rtl_tcp server hears:\n"
           "                    tuned to --center at --rate (default 2400000)\n"
           "  --sdr ARGS        every station a radio here hears through SoapySDR (ARGS\n"
           "                    such as driver=rtlsdr; none matching lists those found),\n"
           "                    tuned to --center at --rate (default its best to 2400000)\n"
           "  --gain DB|auto    the radio's gain for --rtl-tcp and --sdr (default auto)\n"
           "  --scan            with --iq: a table of the stations the capture holds (PI,\n"
           "                    name, programme type, TMC service, level); with a radio:\n"
           "                    the stick stepped over 87.5-108 MHz, --duration SECS (10)\n"
           "                    at each step\n"
           "  --log FILE        with a live input: append every received sentence to FILE\n"
           "  --tune MHZ        with --port or --rtl-sdr: tune to MHZ (87.5 to 108.0)\n"
           "  --seek up|down    with --port or --rtl-sdr: search for the next station\n"
           "  --speed X|max     with a recording: play it X times faster than recorded, or as\n"
           "                    fast as the library takes it (fed to it directly, on every\n"
           "                    system)\n"
           "  --events FILE     name TMC events with a table of \"code;text[;urgency]\" lines\n"
           "  --locations DIR   name TMC locations with a location table (its .DAT files)\n"
           "  --raw             also show the blocks of the TMC groups that were decoded\n"
           "  --all-messages    show every decoded TMC message as it comes, repeats included,\n"
           "                    beside the changes of the traffic picture\n"
           "  --picture-file FILE  keep the traffic picture in FILE: loaded at the start (what\n"
           "                    has ended meanwhile dropped), written as it changes and at the end\n"
           "  --geojson FILE    keep FILE equal to the traffic picture as a GeoJSON map layer,\n"
           "                    replaced whole at each change (stretches from --locations);\n"
           "                    with a band, its stations' pictures merged\n"
           "  --duration SECS   stop after SECS seconds\n"
           "  --json            one JSON object per event and line, for scripts\n"
           "  --help            show this text\n"
           "\n"
           "TMC messages build the traffic picture: the messages valid now, each change shown\n"
           "once (new, update, cancel, expire); the whole picture at the end of a recording\n"
           "and, on POSIX, when the monitor gets SIGUSR1. A recording runs on its own time.\n"
           "\n"
           "Each event is one line with the seconds since start. Exit status: 0 when the\n"
           "run ended normally or by Ctrl-C, 1 when the device or file could not be used,\n"
           "2 for a bad argument.\n";
}

namespace {

// Options that only switch something on.
bool* Flag(const std::string& arg, Options& o) {
    // Returns the address of the field to set, so the caller only writes true through it; a null
    // result means the argument is not a flag and the next kind is tried.
    if (arg == "--help" || arg == "-h") return &o.help;
    if (arg == "--json") return &o.json;
    if (arg == "--scan") return &o.scan;
    if (arg == "--list-ports") return &o.listPorts;
    if (arg == "--raw") return &o.raw;
    if (arg == "--all-messages") return &o.allMessages;
    return nullptr;
}

// Options that name a file, and what the user is told when the name is empty.
std::string* Name(const std::string& arg, Options& o, const char*& what) {
    // A pointer to member lets one static table name the field in whichever Options the caller
    // passes in.
    struct Named {
        const char* option;
        std::string Options::*member;
        const char* what;
    };
    // Built once. Nothing here checks that the path exists; --events and --locations differ from
    // the others only in the phrase shown for an empty value.
    static const Named kNames[] = {
        {"--log", &Options::log, "a file name"},          {"--picture-file", &Options::pictureFile, "a file name"},
        {"--geojson", &Options::geoJsonFile, "a file name"}, {"--events", &Options::events, "a file or directory"},
        {"--locations", &Options::locations, "a file or directory"},
    };
    // `what` is written only on a match; ParseOptions starts it at null and reads it only when a
    // field pointer came back.
    for (const Named& n : kNames) {
        if (arg == n.option) {
            what = n.what;
            return &(o.*n.member);
        }
    }
    return nullptr;
}

// Options whose value is a number or a word.
bool TakesValue(const std::string& arg) {
    // This list must name exactly the options TakeValue handles: one handled there but missing
    // here is reported as an unknown option before TakeValue is ever reached.
    for (const char* option : {"--tune", "--seek", "--duration"}) {
        if (arg == option) return true;
    }
    return false;
}

// Sets such an option from `v`; false with a message when `v` is not one
// the option takes.
bool TakeValue(const std::string& arg, const std::string& v, Options& o, std::string& error) {
    if (arg == "--tune") {
        double mhz = 0;
        if (app::ParseBroadcastMhz(v, mhz)) {
            o.tune = true;
            // Rounding rather than truncating keeps 94.5 MHz at 945 units even when 94.5 * 10
            // comes out a hair below 945 in floating point.
            o.tuneUnits = static_cast<int>(std::lround(mhz * 10));
            return true;
        }
        error = "--tune " + v + ": give a frequency in MHz from 87.5 to 108.0";
    } else if (arg == "--seek") {
        // The comma operator stores +1 for "up" or -1 for "down" and then returns true.
        if (v == "up" || v == "down") return o.seek = v == "up" ? 1 : -1, true;
        error = "--seek " + v + ": say up or down";
    } else if (arg == "--duration") {
        // Zero and negative values are refused because a negative duration is the default and
        // means running until the end or Ctrl-C.
        if (app::ParseDecimal(v, o.duration) && o.duration > 0) return true;
        error = "--duration " + v + ": give a number of seconds above 0";
    }
    return false;
}

// The options that make sense only together, or never together.
bool Consistent(const Options& o, std::string& error) {
    // The source's own settings are checked first, so their message wins over every rule below.
    if (!app::CheckSourceSettings(o.source, error)) return false;
    // A serial port, or a positive radio frequency, is what these rules treat as an input that
    // --tune and --seek can retune.
    const bool steerable = !o.source.port.empty() || o.source.radioHz > 0;
    // Each entry pairs a condition that breaks a rule with its message. The first broken entry in
    // table order is reported, so with --port --scan --json the user hears that --scan needs a
    // band input, not that it excludes --json.
    const std::pair<bool, const char*> kRules[] = {
        {!app::IsLive(o.source) && !o.log.empty(), "--log needs a live input (--port, --mpx or --rtl-sdr)"},
        {!steerable && (o.tune || o.seek != 0),
         "--tune and --seek need --port or --rtl-sdr (a replay or a file cannot be steered)"},
        {o.tune && o.seek != 0, "--tune and --seek exclude each other"},
        {o.scan && !app::ReadsTheBand(o.source), "--scan needs --iq, --rtl-tcp or --sdr"},
        {o.scan && o.json, "--scan prints a table; --json is for events"},
        {app::ReadsTheBand(o.source) && (!o.log.empty() || !o.pictureFile.empty()),
         "--log and --picture-file keep one station's; with --iq, --rtl-tcp or --sdr there are many"},
    };
    for (const auto& [broken, message] : kRules) {
        if (broken) {
            error = message;
            return false;
        }
    }
    return true;
}

}  // namespace

// Index 0 is skipped as the program's name. Parsing does not stop at --help, so a bad argument
// after it still makes the call fail.
bool ParseOptions(const std::vector<std::string>& argv, Options& o, std::string& error) {
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (bool* flag = Flag(arg, o)) {
            *flag = true;
            continue;
        }
        if (const app::SourceOption* source = app::FindSourceOption(arg)) {
            // The next argument is taken as the value whatever it starts with, so "--mpx -" passes
            // "-" through for standard input.
            if (i + 1 >= argv.size()) {
                error = arg + " needs a value";
                return false;
            }
            if (!app::TakeSourceOption(*source, argv[++i], o.source, error)) return false;
            continue;
        }
        const char* what = nullptr;
        std::string* name = Name(arg, o, what);
        // Only the file-name options and the three value options get past here; anything else is
        // rejected at once.
        if (name == nullptr && !TakesValue(arg)) {
            error = "unknown option " + arg;
            return false;
        }
        // Shared by both kinds of option: a file name or a value missing at the end of the line.
        if (i + 1 >= argv.size()) {
            error = arg + " needs a value";
            return false;
        }
        const std::string& v = argv[++i];
        if (name == nullptr) {
            if (!TakeValue(arg, v, o, error)) return false;
        } else if (v.empty()) {
            error = arg + " needs " + what;
            return false;
        } else {
            *name = v;
        }
    }
    // The cross-option rules run only after every argument has been read, so the order in which
    // options are given does not change which combinations are refused.
    return Consistent(o, error);
}

}  // namespace rdstmc::monitor
