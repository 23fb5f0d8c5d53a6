// The monitor's command line: what each option sets, and what it refuses.
#include "options.h"

#include <gtest/gtest.h>

namespace rdstmc::monitor {
namespace {

// ParseOptions takes the whole command line with the program name first, so each case's arguments
// go after one.
bool Parse(std::vector<std::string> args, Options& o, std::string& error) {
    args.insert(args.begin(), "rdstmc-monitor");
    return ParseOptions(args, o, error);
}

// All of these options are parsed together, so each one must set its own field without disturbing
// the others.
TEST(MonitorOptions, EachKindOfOptionSetsItsField) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--port", "/dev/ttyUSB0", "--baud", "1800", "--log", "x.log", "--tune", "101.25", "--json",
                       "--duration", "2.5", "--events", "ev.txt", "--geojson", "map.json"},
                      o, error))
        << error;
    EXPECT_EQ(o.source.port, "/dev/ttyUSB0");
    EXPECT_EQ(o.source.baud, 1800u) << "every rate the port layer takes";
    EXPECT_EQ(o.log, "x.log");
    EXPECT_TRUE(o.tune);
    // 101.25 MHz in tenths of a MHz is 1012.5, which is kept as 1013.
    EXPECT_EQ(o.tuneUnits, 1013);
    EXPECT_TRUE(o.json);
    EXPECT_DOUBLE_EQ(o.duration, 2.5);
    EXPECT_EQ(o.events, "ev.txt");
    EXPECT_EQ(o.geoJsonFile, "map.json");

    // A separate Options for each parse keeps fields set by an earlier parse out of the later
    // checks.
    Options fast;
    ASSERT_TRUE(Parse({"--speed", "max", "--all-messages"}, fast, error)) << error;
    // "max" is kept as a speed of 0, and a literal "--speed 0" is refused among the cases below.
    EXPECT_EQ(fast.source.speed, 0);
    EXPECT_TRUE(fast.allMessages);

    // The multiplex, and a radio frequency as people write it.
    Options mpx;
    // --rate is accepted here because --mpx is the source; given alone, --rate is refused.
    ASSERT_TRUE(Parse({"--mpx", "-", "--rate", "228000", "--channel", "2", "--log", "m.log"}, mpx, error)) << error;
    EXPECT_EQ(mpx.source.mpx, "-");
    EXPECT_EQ(mpx.source.mpxRate, 228000);
    EXPECT_EQ(mpx.source.channel, 2);
    // A bare number is read as MHz, M and k scale by a million and a thousand, and a large plain
    // number is hertz, so all four give 94.5e6.
    for (const char* written : {"94.5", "94.5M", "94500k", "94500000"}) {
        Options radio;
        // --seek is allowed with --rtl-sdr, one of the two sources that can be steered.
        ASSERT_TRUE(Parse({"--rtl-sdr", written, "--seek", "up"}, radio, error)) << written << ": " << error;
        EXPECT_DOUBLE_EQ(radio.source.radioHz, 94.5e6) << written;
    }
}

// Refusals name the option and the value given; combinations are checked too: sources exclude each
// other, and --baud, --tune, --rate, --gain and others need a fitting source.
TEST(MonitorOptions, RefusalsSayWhatIsWrong) {
    // Each case pairs arguments with the exact error text, and most add a source such as --port p
    // so that the rule under test is what fails.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--port"}, "--port needs a value"},
        {{"--port", ""}, "--port needs a device name"},
        {{"--events", ""}, "--events needs a file or directory"},
        {{"--port", "p", "--baud", "12345"}, "--baud 12345: not a supported line speed (e.g. 9600, 38400, 115200)"},
        {{"--port", "p", "--tune", "120"}, "--tune 120: give a frequency in MHz from 87.5 to 108.0"},
        {{"--port", "p", "--seek", "sideways"}, "--seek sideways: say up or down"},
        {{"--speed", "0"}, "--speed 0: give a factor above 0 (2 plays twice as fast) or max"},
        {{"--duration", "-1"}, "--duration -1: give a number of seconds above 0"},
        {{"--baud", "9600"}, "--baud needs --port"},
        {{"--port", "p", "--replay", "r"}, "--port, --replay, --mpx, --rtl-sdr, --iq, --rtl-tcp and --sdr exclude each other"},
        {{"--mpx", "m", "--rtl-sdr", "94.5"}, "--port, --replay, --mpx, --rtl-sdr, --iq, --rtl-tcp and --sdr exclude each other"},
        {{"--sdr", "driver=rtlsdr", "--rtl-tcp", "h:1"}, "--port, --replay, --mpx, --rtl-sdr, --iq, --rtl-tcp and --sdr exclude each other"},
        {{"--tune", "96.9"}, "--tune and --seek need --port or --rtl-sdr (a replay or a file cannot be steered)"},
        {{"--mpx", "m", "--seek", "up"}, "--tune and --seek need --port or --rtl-sdr (a replay or a file cannot be steered)"},
        {{"--replay", "r", "--log", "l"}, "--log needs a live input (--port, --mpx or --rtl-sdr)"},
        {{"--rate", "171000"}, "--rate is for --mpx, --iq, --rtl-tcp and --sdr"},
        {{"--center", "98M"}, "--center is for --iq, --rtl-tcp and --sdr"},
        {{"--iq", "c", "--gain", "20"}, "--gain is for --rtl-tcp and --sdr"},
        {{"--rtl-tcp", "h:1", "--gain", "loud"}, "--gain loud: give the gain in dB (e.g. 29.7) or auto"},
        {{"--iq", "c", "--format", "cu16"}, "--format cu16: not a sample format (cu8, cs8, cs16 or cf32)"},
        {{"--iq", "c", "--center", "0"}, "--center 0: give the frequency the radio was tuned to, e.g. 98.0M"},
        {{"--iq", "c", "--picture-file", "p"}, "--log and --picture-file keep one station's; with --iq, --rtl-tcp or --sdr there are many"},
        {{"--mpx", "m", "--channel", "0"}, "--channel 0: give a channel from 1"},
        {{"--rtl-sdr", "120M"}, "--rtl-sdr 120M: give an FM broadcast frequency, e.g. 94.5M"},
        {{"--mpx", "m", "--speed", "max"}, "--speed is for recordings; a receiver plays at its own pace"},
        {{"--port", "p", "--speed", "2"}, "--speed is for recordings; a receiver plays at its own pace"},
        {{"--port", "p", "--tune", "96.9", "--seek", "up"}, "--tune and --seek exclude each other"},
    };
    // Fresh Options and error text for each case keep an earlier case from changing the outcome.
    for (const auto& [args, message] : cases) {
        Options o;
        std::string error;
        // Both the refusal and its exact wording are checked, so rewording a message in
        // ParseOptions means updating it here.
        EXPECT_FALSE(Parse(args, o, error)) << message;
        EXPECT_EQ(error, message);
    }
}

}  // namespace
}  // namespace rdstmc::monitor
