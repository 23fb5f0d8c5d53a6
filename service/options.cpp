/*
 * Turns rdstmcd's argument vector into ServiceOptions and supplies its usage text. Parsing walks
 * the arguments once and tries each in turn as a flag, then as a source option handled by the app
 * layer, then as a valued option. Each valued option has a setter that checks the value as it
 * stores it. Checks across options that no single setter can see run after the walk. The first
 * failure stops parsing with a message for the user and false.
 */
#include "options.h"

#include <functional>
#include <map>

#include "source_options.h"
#include "tool_support.h"

namespace rdstmc::service {

const char* ServiceUsage() {
    return "Usage: rdstmcd [OPTION]...\n"
           "Serve one RDS-TMC receiver to many programs: JSON lines on a TCP address and a\n"
           "Unix socket, HTTP with a live traffic map, and MQTT. With no source it plays\n"
           "the bundled recording in a loop.\n"
           "\n"
           "Source:\n"
           "  --port DEVICE     a receiver on a serial device, or tcp:HOST:PORT for one behind\n"
           "                    a network serial bridge; followed when it goes and comes back\n"
           "  --baud N|auto     line speed for a device; by default the usual rates are tried\n"
           "  --replay FILE     play a recording: the library's log, an RDS Spy log or a list\n"
           "                    of hexadecimal groups; what it said is served after its end\n"
           "  --speed X|max     play it X times its recorded pace, or as fast as it goes\n"
           "  --loop            play the recording again whenever it ends\n"
           "  --mpx FILE|-      decode the FM multiplex itself: raw 16-bit mono as rtl_fm\n"
           "                    writes it, or a sound file\n"
           "  --rate HZ         raw samples a second for --mpx (default 171000)\n"
           "  --channel N       the channel of a sound file with several that carries it\n"
           "  --rtl-sdr FREQ    run rtl_fm on FREQ (e.g. 94.5M); clients' tuning retunes it\n"
           "  --iq FILE|-       serve every station of a radio's capture of the band: raw IQ,\n"
           "                    SigMF or two-channel WAV, as rdstmc-monitor reads them\n"
           "  --format F        raw IQ samples: cu8 (the default), cs8, cs16, cf32\n"
           "  --center FREQ     where the radio was tuned for --iq, --rtl-tcp or --sdr\n"
           "  --rtl-tcp HOST:PORT  every station a stick behind an rtl_tcp server hears\n"
           "  --sdr ARGS        every station a radio here hears through SoapySDR\n"
           "  --gain DB|auto    the radio's gain for --rtl-tcp and --sdr (default auto)\n"
           "Tables and picture:\n"
           "  --events FILE     event texts, as rdstmc-monitor reads them\n"
           "  --locations DIR   a location table (its .DAT files): names and map geometry\n"
           "  --picture-file FILE  keep the traffic picture in FILE across restarts\n"
           "Serving:\n"
           "  --listen HOST:PORT  JSON clients (default 127.0.0.1:2950; none for none)\n"
           "  --socket PATH     JSON clients on a Unix socket too\n"
           "  --http HOST:PORT  the live map page at /, /picture.geojson, /state.json and\n"
           "                    /events (Server-Sent Events)\n"
           "  --tiles URL       the page's map tiles, e.g. https://tile.example/{z}/{x}/{y}.png;\n"
           "                    none by default: the traffic layer draws without them\n"
           "  --attribution TEXT  the tile server's credit line on the map\n"
           "  --leaflet DIR     where leaflet.js and leaflet.css are (default\n"
           "                    /usr/share/javascript/leaflet)\n"
           "  --mqtt HOST[:PORT]  publish the picture and the state, retained, to a broker\n"
           "  --name NAME       the receiver's name in MQTT topics (default: the host's name)\n"
           "  --allow-control   let clients tune and seek\n"
           "  --queue-bytes N   changes a client may leave unread before it is dropped\n"
           "                    (default 4194304)\n"
           "  --help, --version\n"
           "\n"
           "Each client gets a hello, the state (status, station, the traffic picture), then\n"
           "every change; every object has a sequence number. With a band, each station's\n"
           "objects carry its \"mhz\" and the picture is merged: a message several stations\n"
           "carry is one entry listing their \"stations\". SIGHUP reloads the tables,\n"
           "SIGTERM stops. Exit status: 0 after a stop, 1 when a source or an address cannot\n"
           "be used, 2 for a bad argument.\n";
}

// argv[0] is the program name and is skipped; fields for options not given keep what `o` already
// held, so defaults come from ServiceOptions' initializers, and on false `o` may already be partly
// filled.
bool ParseServiceOptions(const std::vector<std::string>& argv, ServiceOptions& o, std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    // The setter stores the value into the referenced field first and only then refuses an empty
    // one; the comma operator makes the assignment happen even when the result is false.
    const auto text = [](std::string& into) { return Setter([&into](const std::string& v) { return into = v, !v.empty(); }); };
    // For --listen, the word none becomes the empty string, which ServiceOptions reads as no TCP
    // clients, while an empty argument is still refused.
    const std::map<std::string, Setter> valued = {
        {"--events", text(o.events)},
        {"--locations", text(o.locations)},
        {"--picture-file", text(o.pictureFile)},
        {"--socket", text(o.socket)},
        {"--http", text(o.http)},
        {"--tiles", text(o.tiles)},
        {"--attribution", text(o.attribution)},
        {"--leaflet", text(o.leaflet)},
        {"--mqtt", text(o.mqtt)},
        {"--name", text(o.name)},
        {"--listen", [&o](const std::string& v) { return o.listen = v == "none" ? "" : v, !v.empty(); }},
        {"--queue-bytes",
         [&o](const std::string& v) {
             // Anything ParseUnsigned rejects, or any value below 4096, is refused; queueBytes is
             // assigned only after both checks pass, so a refused value leaves the default
             // 4194304.
             unsigned long bytes = 0;
             constexpr unsigned long kLeast = 4096;
             return app::ParseUnsigned(v, bytes) && bytes >= kLeast && (o.queueBytes = bytes, true);
         }},
    };
    // Flags take no value; -h is the only short spelling, and repeating a flag just sets it true
    // again.
    const std::map<std::string, bool*> flags = {
        {"--loop", &o.loop}, {"--allow-control", &o.allowControl}, {"--help", &o.help}, {"-h", &o.help},
        {"--version", &o.version}};
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // Flags are looked up first, so an argument that is a flag is never taken as an option
        // that needs a value.
        if (const auto flag = flags.find(arg); flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        // A source option's value goes to TakeSourceOption, which writes it into o.source and
        // fills `error` when it refuses it.
        if (const app::SourceOption* source = app::FindSourceOption(arg)) {
            // The value must be the next argument; an option at the very end is reported instead
            // of reading past the vector.
            if (i + 1 >= argv.size()) return error = arg + " needs a value", false;
            if (!app::TakeSourceOption(*source, argv[++i], o.source, error)) return false;
            continue;
        }
        // An argument that is no flag, source option or valued option is refused, including a
        // stray word that is not an option at all.
        const auto option = valued.find(arg);
        if (option == valued.end()) return error = "unknown option " + arg, false;
        if (i + 1 >= argv.size()) return error = arg + " needs a value", false;
        // ++i consumes the value, so the loop resumes after it; the value is taken as it stands
        // even when it looks like an option, e.g. --name --loop sets name to "--loop".
        const std::string& v = argv[++i];
        // The message quotes option and value, e.g. "--queue-bytes 100: not a value it takes (see
        // --help)".
        if (!option->second(v)) return error = arg + " " + v + ": not a value it takes (see --help)", false;
    }
    // Checks across options run only once every argument has been taken, so the order of options
    // on the command line does not matter.
    if (!app::CheckSourceSettings(o.source, error)) return false;
    // A band's stations are found, not tuned, and their pictures are
    // merged as they stand rather than kept station by station.
    if (app::ReadsTheBand(o.source) && o.allowControl) {
        return error = "--allow-control: the stations of --iq, --rtl-tcp and --sdr are found, not tuned", false;
    }
    if (app::ReadsTheBand(o.source) && !o.pictureFile.empty()) {
        return error = "--picture-file keeps one station's picture; with --iq, --rtl-tcp or --sdr there are many", false;
    }
    // Only sources that IsLive reports are refused with --loop; the check comes last, after the
    // band checks above.
    if (app::IsLive(o.source) && o.loop) return error = "--loop is for recordings", false;
    return true;
}

}  // namespace rdstmc::service
