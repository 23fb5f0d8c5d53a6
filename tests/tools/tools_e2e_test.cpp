// The tools as a user runs them: separate processes, a pseudo-terminal
// between the emulator and the monitor, output read from their pipes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <memory>
#include <sstream>

#include "receiver_emulator.h"
#include "recording.h"
#include "support/json.h"
#include "support/patterns.h"
#include "support/test_support.h"
#include "tools/child_process.h"
#include "support/tmc_tables.h"
#include "tools/samples.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

// Starts rdstmc-emulator and returns the device it printed.
std::string StartEmulator(ChildProcess& emulator) {
    // Waits only for the first newline, as the device line is expected on the emulator's first
    // line of output. The check is an EXPECT, so on a timeout or a missing "device:" match the
    // function still returns, with an empty string, and each caller asserts that the result is
    // non-empty. An empty match vector means no match, and element 1 holds the captured path.
    EXPECT_TRUE(emulator.WaitForOutput("\n", 10s)) << emulator.Errors();
    const std::vector<std::string> device = test::FirstMatch(emulator.Output(), "device: (\\S+)");
    return device.empty() ? "" : device[1];
}

// Splits on '\n' with getline. A last line without a newline still counts, a trailing newline adds
// no empty line, and any '\r' stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The status values of the JSON output, repeats left out.
std::vector<std::string> StatusWalk(const std::string& json) {
    // Only adjacent repeats are collapsed, so a status that returns later is kept. For example
    // NoRds, NoRds, RdsOnly, NoRds walks as NoRds, RdsOnly, NoRds.
    std::vector<std::string> walk;
    // The pattern needs "status" to follow "event":"status" directly, so the walk depends on the
    // monitor writing those two keys in that order.
    for (const auto& status : test::AllMatches(json, "\"event\":\"status\",\"status\":\"(\\w+)\"")) {
        if (walk.empty() || walk.back() != status[1]) walk.push_back(status[1]);
    }
    return walk;
}

// A plain substring test. Every output check in this file is "contains", never an exact match of
// the whole output.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the emulator with its default recording and a separate monitor process on the
// pseudo-terminal it prints, with JSON output for a fixed duration.
TEST(Tools, MonitorFollowsTheEmulatedStationThroughEveryStatus) {
    ChildProcess emulator({EMULATOR_PATH});
    const std::string device = StartEmulator(emulator);
    ASSERT_FALSE(device.empty());
    // The bundled recording lasts 40 s; its RDS ends at 32 s and the status
    // falls to "no RDS" about five seconds later.
    ChildProcess monitor({MONITOR_PATH, "--port", device, "--json", "--duration", "42"});
    // The wait allows far more than the 42-second duration, so a slow start does not fail the run.
    // A non-zero exit shows the monitor's stderr.
    ASSERT_EQ(monitor.Wait(70s), 0) << monitor.Errors();
    const std::string out = monitor.Output();

    // The expected substrings keep the monitor's JSON key order, so reordering keys in the output
    // breaks these checks even when the values are right.
    EXPECT_TRUE(Has(out, "\"event\":\"station\",\"pi\":\"D3C5\",\"name\":\"RIVER FM\"")) << out;
    EXPECT_TRUE(Has(out, "\"text\":\"RIVER FM - news and traffic every half hour\""));
    EXPECT_TRUE(Has(out, "\"text\":\"Now: The Morning Drive with live traffic updates\""));
    EXPECT_TRUE(Has(out, "\"event\":\"time\",\"date\":\"2026-12-08\",\"weekday\":\"Tue\",\"utc\":\"07:31\""));
    EXPECT_TRUE(Has(out, "\"event\":\"af\",\"mhz\":[96.9,89.3,101.2,104.6,91.7]"));
    EXPECT_TRUE(Has(out, "\"event\":\"frequency\",\"mhz\":96.9"));
    EXPECT_TRUE(Has(out, "\"event\":\"tmc_change\",\"change\":\"new\",\"pi\":\"D3C5\",\"ltn\":6,\"events\":[101],"
                         "\"location\":12345,\"extent\":1,\"direction\":\"positive\",\"diversion\":false,"
                         "\"duration\":1,\"urgency\":\"urgent\",\"groups\":1"))
        << out;
    // Without --raw the groups are decoded into events, so no raw block with a group type may show
    // up.
    EXPECT_FALSE(Has(out, "\"group\":\"8A\"")) << "decoded groups are not shown as blocks";
    // The full walk, including the return from Tmc through RdsOnly to NoRds as RDS ends, and
    // "Stopped" written as the monitor finishes at its duration.
    EXPECT_EQ(StatusWalk(out), (std::vector<std::string>{"NoRds", "RdsOnly", "Tmc", "RdsOnly", "NoRds", "Stopped"}))
        << out;
    // The emulator saw the library's start-up commands.
    EXPECT_TRUE(Has(emulator.Output(), "< $PLTCM,H2,8800*3C"));
    EXPECT_TRUE(Has(emulator.Output(), "< $PLTCM,RFA,65535*23"));
}

// The frequencies a monitor's --json output reports, in order.
std::vector<std::string> Frequencies(const std::string& json) {
    // Collects the frequency values in output order as text, such as "96.9", so they compare
    // exactly, with no floating-point rounding.
    std::vector<std::string> mhz;
    for (const auto& frequency : test::AllMatches(json, "\"event\":\"frequency\",\"mhz\":([0-9.]+)")) mhz.push_back(frequency[1]);
    return mhz;
}

// One live monitor logs what it hears through the emulator's symlink. A replay of that log must
// report the same frequency sequence.
TEST(Tools, TheLogOfALiveMonitorReplaysToTheSameEventsAndTheEmulatorLoopsAndLinks) {
    test::TempDir dir;
    // Half a second on each of two frequencies; looped, they alternate.
    const std::string recording = dir.File("two.log");
    // Three records: 96.9 MHz at 0 ms, then 101.2 MHz at 500 and at 1000 ms. The third record
    // keeps the second frequency on air for its half second before the loop starts again.
    // TuningSentence's first argument is in tens of kHz, so 9690 is 96.9 MHz.
    test::WriteFile(recording, app::LogRecord(0, app::TuningSentence(9690, 20)) +
                                   app::LogRecord(500, app::TuningSentence(10120, 30)) +
                                   app::LogRecord(1000, app::TuningSentence(10120, 30)));
    const std::string link = dir.File("ttyRDS");
    ChildProcess emulator({EMULATOR_PATH, "--recording", recording, "--loop", "--link", link});
    const std::string device = StartEmulator(emulator);
    ASSERT_FALSE(device.empty());
    // readlink does not write a terminating NUL. The zeroed buffer, and a size one short of it,
    // leave the result terminated.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link << " is no link";
    EXPECT_EQ(std::string(target), device);

    const std::string log = dir.File("monitor.log");
    // Opens the symlink rather than the device, with an explicit rate, and writes the library's
    // log to a file for the replay below.
    ChildProcess live({MONITOR_PATH, "--port", link, "--baud", "38400", "--log", log, "--json", "--duration", "4"});
    ASSERT_EQ(live.Wait(30s), 0) << live.Errors();
    const std::vector<std::string> heard = Frequencies(live.Output());
    // The recording lasts one second, so 96.9 heard at least twice within four seconds shows that
    // --loop restarted it.
    ASSERT_GE(std::count(heard.begin(), heard.end(), "96.9"), 2) << "the recording did not loop: " << live.Output();

    // "--speed max" plays the log without its recorded gaps, so the replay finishes quickly, yet
    // in the same order.
    ChildProcess replay({MONITOR_PATH, "--replay", log, "--speed", "max", "--json"});
    ASSERT_EQ(replay.Wait(30s), 0) << replay.Errors();
    std::vector<std::string> replayed = Frequencies(replay.Output());
    // A sentence logged as the live run stopped may have missed its output.
    if (replayed.size() == heard.size() + 1) replayed.pop_back();
    EXPECT_EQ(replayed, heard) << replay.Output();
}

// Runs two monitors at the same time to show that one's reception status does not leak into the
// other.
TEST(Tools, TwoMonitorsKeepTheirOwnReceptionStatus) {
    // One plays the bundled station; the other a recording with no RDS group
    // at all, which must stay "no RDS" whatever the first one receives.
    test::TempDir dir;
    // Builds a recording of 28 tuning records, at 0, 500, … 13500 ms, all at 96.9 MHz and with no
    // RDS group.
    std::string silent;
    // The stamps are written by hand in the "[ms]," form that LogRecord produces.
    for (int t = 0; t < 14000; t += 500) silent += "[" + std::to_string(t) + "]," + app::TuningSentence(9690, 20);
    test::WriteFile(dir.File("silent.log"), silent);
    // With no --port or --replay the monitor plays the bundled station, as the test without
    // arguments below shows.
    ChildProcess station({MONITOR_PATH, "--json", "--duration", "13"});
    // Waiting for the first status ensures the station monitor is running before the quiet one
    // starts, so the two overlap.
    ASSERT_TRUE(station.WaitForOutput("\"status\":\"NoRds\"", 10s)) << station.Errors();
    // The 11-second duration ends the quiet replay before its 14-second recording is over.
    ChildProcess quiet({MONITOR_PATH, "--replay", dir.File("silent.log"), "--json", "--duration", "11"});
    ASSERT_EQ(quiet.Wait(40s), 0) << quiet.Errors();
    ASSERT_EQ(station.Wait(40s), 0) << station.Errors();
    // Only NoRds and the final Stopped are allowed, even while the other process decodes RDS and
    // TMC.
    EXPECT_EQ(StatusWalk(quiet.Output()), (std::vector<std::string>{"NoRds", "Stopped"})) << quiet.Output();
    const std::vector<std::string> walk = StatusWalk(station.Output());
    // The station run lasts 13 s, so only its first three statuses are certain. Later transitions
    // are not checked.
    ASSERT_GE(walk.size(), 3u) << station.Output();
    EXPECT_EQ(std::vector<std::string>(walk.begin(), walk.begin() + 3),
              (std::vector<std::string>{"NoRds", "RdsOnly", "Tmc"}));
}

// The receiver is pulled out by ending its emulator while the monitor holds the symlink open.
TEST(Tools, MonitorSaysWhenTheReceiverIsPulledOutAndWhenItIsBack) {
    test::TempDir dir;
    const std::string link = dir.File("ttyRDS");
    // Held in a unique_ptr so that it can be destroyed mid-test. The test then expects the monitor
    // to report the disconnect.
    auto first = std::make_unique<ChildProcess>(std::vector<std::string>{EMULATOR_PATH, "--idle", "--link", link});
    ASSERT_FALSE(StartEmulator(*first).empty());
    ChildProcess monitor({MONITOR_PATH, "--port", link, "--baud", "38400", "--tune", "101.5", "--duration", "20"});
    // The first frequency line shows that the monitor has opened the port and tuned, before the
    // receiver disappears.
    ASSERT_TRUE(monitor.WaitForOutput("101.5 MHz", 10s)) << monitor.Output() << monitor.Errors();
    first.reset();
    EXPECT_TRUE(monitor.WaitForOutput("the receiver was disconnected", 10s)) << monitor.Output();
    // The second emulator takes over the same symlink path, which is all the monitor knows of the
    // device.
    ChildProcess second({EMULATOR_PATH, "--idle", "--link", link});
    ASSERT_FALSE(StartEmulator(second).empty());
    // The monitor must notice the new device behind the link without being restarted.
    EXPECT_TRUE(monitor.WaitForOutput("the receiver is back", 10s)) << monitor.Output();
    // A receiver that lost power forgot its tuning; the monitor gives it again.
    EXPECT_TRUE(test::WaitUntil([&] { return Has(second.Output(), "< $PLTCM,H2,10150*09"); }, 10s))
        << second.Output();
    // A SIGINT is expected to end the monitor with status 0.
    EXPECT_EQ(monitor.Stop(SIGINT, 10s), 0);
}

TEST(Tools, TuningThroughTheEmulatorComesBackAsAFrequencyChange) {
    // --idle starts the emulator without playing a recording, so the frequency the monitor reports
    // comes from its own tuning.
    ChildProcess emulator({EMULATOR_PATH, "--idle"});
    const std::string device = StartEmulator(emulator);
    ASSERT_FALSE(device.empty());
    {
        // Each monitor is scoped so that it has finished before the next one opens the same
        // device.
        ChildProcess monitor({MONITOR_PATH, "--port", device, "--json", "--tune", "101.5", "--duration", "1.5"});
        ASSERT_EQ(monitor.Wait(20s), 0) << monitor.Errors();
        // The quality and tuner-mode values come from the emulator's answer to the tuning command.
        EXPECT_TRUE(Has(monitor.Output(), "\"event\":\"frequency\",\"mhz\":101.5,\"quality\":15,\"tuner_mode\":1"))
            << monitor.Output();
        // The requested 101.5 MHz reaches the module as 10150, in tens of kHz.
        EXPECT_TRUE(Has(emulator.Output(), "< $PLTCM,H2,10150*09"));
    }
    {
        // The open tunes to 88.0; the next station up in the emulator's list is 89.3.
        ChildProcess monitor({MONITOR_PATH, "--port", device, "--json", "--seek", "up", "--duration", "1.5"});
        ASSERT_EQ(monitor.Wait(20s), 0) << monitor.Errors();
        // The emulator answers the seek with 89.3 MHz at quality 48, different from the 15 of a
        // plain tune.
        EXPECT_TRUE(Has(monitor.Output(), "\"event\":\"frequency\",\"mhz\":89.3,\"quality\":48"))
            << monitor.Output();
    }
}

TEST(Tools, MonitorWithoutArgumentsShowsTheBundledStationWithinSeconds) {
    ChildProcess monitor({MONITOR_PATH});
    // The human-readable line shows the PI and the station name. The bundled recording must reach
    // it within 10 s.
    EXPECT_TRUE(monitor.WaitForOutput("PI D3C5  \"RIVER FM\"", 10s)) << monitor.Output() << monitor.Errors();
    EXPECT_TRUE(Has(monitor.Output(), "96.9 MHz"));
    // Ctrl-C ends it cleanly, the library reporting "stopped" on the way out.
    EXPECT_EQ(monitor.Stop(SIGINT, 10s), 0);
    // After Ctrl-C the output says "interrupted" and still shows the final "stopped" status.
    EXPECT_TRUE(Has(monitor.Output(), "interrupted"));
    EXPECT_TRUE(Has(monitor.Output(), "status     stopped"));
}

TEST(Tools, MonitorFailuresSayWhatIsWrongAndExitNonZero) {
    // Each case gives the arguments, the exit status expected, and a substring of stderr. Status 1
    // is used for a device or file that fails, and 2 for bad usage.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--port", "/dev/rdstmc-no-such-device"}, 1, "no such device"},
        {{"--replay", "/nonexistent/recording.log"}, 1, "No such file or directory"},
        {{"--replay", "/dev"}, 1, "is a directory"},
        {{"--replay", "/etc/passwd"}, 1, "nothing to play. Expected a recording in the library's log format"},
        {{"--port"}, 2, "--port needs a value"},
        {{"--tune", "96.9"}, 2, "need --port"},
        {{"--port", "/dev/null", "--baud", "12345"}, 2, "not a supported line speed"},
        {{"--seek", "sideways", "--port", "/dev/null"}, 2, "say up or down"},
        {{"--frobnicate"}, 2, "unknown option"},
    };
    // Each case starts a fresh monitor. All checks are EXPECTs, so one failing case does not hide
    // the ones after it.
    for (const Case& c : cases) {
        std::vector<std::string> argv{MONITOR_PATH};
        // The monitor path always comes first as argv[0], followed by the case's arguments in
        // order.
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess monitor(argv);
        EXPECT_EQ(monitor.Wait(10s), c.status) << c.message;
        EXPECT_TRUE(Has(monitor.Errors(), c.message)) << monitor.Errors();
        // Guards against a monitor that announces it is listening before its open has succeeded.
        EXPECT_FALSE(Has(monitor.Output(), "listening")) << "claims to listen on what it could not open";
    }
    {
        // A recording is played by one program at a time.
        test::TempDir dir;
        const std::string recording = dir.File("river-fm.log");
        // A copy in a private directory, so the lock held on it belongs to this test alone.
        test::WriteFile(recording, test::ReadFile(BUNDLED_RECORDING_PATH));
        ChildProcess first({MONITOR_PATH, "--replay", recording});
        // Once the first replay reports a frequency it is playing, and therefore holds the
        // recording.
        ASSERT_TRUE(first.WaitForOutput("frequency", 10s)) << first.Errors();
        ChildProcess second({MONITOR_PATH, "--replay", recording});
        // The second replay must refuse with status 1 instead of playing the file alongside the
        // first.
        EXPECT_EQ(second.Wait(10s), 1);
        EXPECT_TRUE(Has(second.Errors(), recording + ": in use by another program")) << second.Errors();
    }
    ChildProcess help({MONITOR_PATH, "--help"});
    EXPECT_EQ(help.Wait(10s), 0);
    // --help must name each of these options. The check is presence only, with no format.
    for (const char* option :
         {"--port", "--baud", "--list-ports", "--replay", "--log", "--tune", "--seek", "--duration", "--json"})
        EXPECT_TRUE(Has(help.Output(), option)) << option;
}

TEST(Tools, MonitorExplainsADeviceItMayNotOpen) {
    // Switching to another user needs root. Without root the test is skipped, not failed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the monitor as another user";
    {
        // A build tree inside a private directory is out of that user's reach.
        ChildProcess reachable({MONITOR_PATH, "--help"}, 65534);
        // If that user cannot even print the help, for example because it cannot reach the build
        // tree, the test skips.
        if (reachable.Wait(10s) != 0) GTEST_SKIP() << "user 65534 cannot run " << MONITOR_PATH;
    }
    // A pseudo-terminal belongs to its owner; another user may not open it.
    emulator::ReceiverEmulator receiver;
    ChildProcess monitor({MONITOR_PATH, "--port", receiver.DevicePath()}, 65534);
    ASSERT_EQ(monitor.Wait(10s), 1) << monitor.Errors();
    EXPECT_TRUE(Has(monitor.Errors(), "permission denied")) << monitor.Errors();
    // The message names the command a user would run to join the group that may open the device.
    EXPECT_TRUE(Has(monitor.Errors(), "sudo usermod -aG"));
}

TEST(Tools, MonitorFindsTheRateTheModuleRunsAt) {
    // The module is started at 19200 and the monitor is given no --baud, so the monitor has to
    // search for the rate.
    ChildProcess emulator({EMULATOR_PATH, "--idle", "--baud", "19200"});
    const std::string device = StartEmulator(emulator);
    ASSERT_FALSE(device.empty());
    ChildProcess monitor({MONITOR_PATH, "--port", device, "--duration", "1.5"});
    ASSERT_EQ(monitor.Wait(40s), 0) << monitor.Output() << monitor.Errors();
    const std::string out = monitor.Output();
    // Rates are tried in order, with 9600 before 19200. Seeing 9600 tried shows the search ran.
    EXPECT_TRUE(Has(out, "listening at 9600 baud")) << out;
    EXPECT_TRUE(Has(out, "found the receiver at 19200 baud")) << out;
    // 57600 comes after 19200 in the order, so it must never be tried.
    EXPECT_FALSE(Has(out, "listening at 57600 baud")) << "the hunt stops at the first rate that works";
    // Only output after the rate was found is searched, so the frequency must have been decoded at
    // the right rate.
    EXPECT_TRUE(Has(out.substr(out.find("found the receiver")), "frequency  88.0 MHz")) << out;
}

TEST(Tools, MonitorSaysWhenTheModuleAnswersAtNoUsualRate) {
    // 1200 baud is outside the monitor's list, so every rate it tries fails.
    ChildProcess emulator({EMULATOR_PATH, "--idle", "--baud", "1200"});
    const std::string device = StartEmulator(emulator);
    ASSERT_FALSE(device.empty());
    ChildProcess monitor({MONITOR_PATH, "--port", device});
    // The long wait covers trying all seven rates before the monitor exits with status 1.
    ASSERT_EQ(monitor.Wait(60s), 1) << monitor.Output() << monitor.Errors();
    // The message lists the rates in the order they were tried.
    EXPECT_TRUE(Has(monitor.Errors(), "no answer from a receiver at 38400, 9600, 19200, 57600, 115200, 4800, 230400 baud"))
        << monitor.Errors();
    // Bytes read at a wrong rate must not be decoded into any event.
    EXPECT_FALSE(Has(monitor.Output(), "frequency")) << "nothing was decoded from the garbled line";
}

// Builds a fake device directory and points the monitor at it through RDSTMC_DEVICE_DIR.
TEST(Tools, MonitorListsTheSerialDevicesWithTheirStableNames) {
    emulator::ReceiverEmulator receiver;
    test::TempDir dev;
    // The layout copies a stable-name tree: serial/by-id holds a relative link to ttyUSB0, which
    // links to the emulator's pseudo-terminal.
    ASSERT_EQ(mkdir((dev.Path() + "/serial").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dev.Path() + "/serial/by-id").c_str(), 0755), 0);
    ASSERT_EQ(symlink(receiver.DevicePath().c_str(), dev.File("ttyUSB0").c_str()), 0);
    ASSERT_EQ(symlink("../../ttyUSB0", dev.File("serial/by-id/usb-FTDI_RDS_Receiver-if00-port0").c_str()), 0);
    // A dangling link, so the listing has to report a device that cannot be opened.
    ASSERT_EQ(symlink("/nonexistent/rdstmc", dev.File("ttyACM3").c_str()), 0);
    // Set just before the child starts so that it inherits the variable, and removed right after
    // so that later tests in this process do not see it.
    setenv("RDSTMC_DEVICE_DIR", dev.Path().c_str(), 1);
    ChildProcess monitor({MONITOR_PATH, "--list-ports"});
    unsetenv("RDSTMC_DEVICE_DIR");
    ASSERT_EQ(monitor.Wait(10s), 0) << monitor.Errors();
    const std::string out = monitor.Output();
    // A stable name is listed with its resolved target on the next line, after "-> ".
    EXPECT_TRUE(Has(out, dev.File("serial/by-id/usb-FTDI_RDS_Receiver-if00-port0") + "\n      -> " +
                             receiver.DevicePath()))
        << out;
    // Finds the listing line that starts with two spaces, the device path and a space. rfind at
    // position 0 is a prefix test, and an empty string means no such line.
    const auto line = [&](const std::string& device) {
        for (const std::string& l : Lines(out)) {
            if (l.rfind("  " + device + " ", 0) == 0) return l;
        }
        return std::string();
    };
    EXPECT_TRUE(Has(line(dev.File("ttyUSB0")), "can be opened")) << out;
    EXPECT_TRUE(Has(line(dev.File("ttyACM3")), "No such file or directory")) << out;
    // The devices are listed with ttyUSB0 before ttyACM3.
    EXPECT_LT(out.find("ttyUSB0 "), out.find("ttyACM3 "));
}

TEST(Tools, MonitorReplaysAnRdsSpyLogByConvertingIt) {
    test::TempDir dir;
    const std::string spy = dir.File("capture.spy");
    // The RDS Spy sample comes from tools/samples.h. The monitor converts it before replaying it.
    test::WriteFile(spy, test::kSpyExcerpt);
    ChildProcess monitor({MONITOR_PATH, "--replay", spy, "--json"});
    ASSERT_EQ(monitor.Wait(20s), 0) << monitor.Errors();
    const std::string out = monitor.Output();
    // The counts in the message come from that sample: three complete groups converted and one
    // incomplete group skipped.
    EXPECT_TRUE(Has(out, "converted 3 RDS groups with their own times, 1 incomplete ones skipped")) << out;
    EXPECT_TRUE(Has(out, "\"event\":\"text\",\"text\":\"HELLO WORLD\"")) << out;
    EXPECT_TRUE(Has(out, "\"event\":\"frequency\",\"mhz\":96.9")) << out;
}

// TMC groups of PI D3C5, as "A B C D" in hexadecimal: the clock time
// (2026-12-08 07:00 UTC), system information (table 12), a single-group
// message (event 101 at 12345), and a two-group message (event 401 with
// additional event 742 at 42156, extent 3).
const char kTmcGroups[] =
    "D3C5 4001 DF8C 7000\n"
    "D3C5 3010 0300 CD46\n"
    "D3C5 8009 0865 3039\n"
    "D3C5 8002 9991 A4AC\n"
    "D3C5 8002 495C C000\n";

// The lines of the monitor's JSON output that hold `marker`, each from
// `from` on, so that their times are left out.
std::vector<std::string> ObjectsFrom(const std::string& json, const std::string& marker, const std::string& from) {
    // Lines without the marker are dropped. Each kept line is cut at the first occurrence of
    // `from`, which removes the leading time field so runs can be compared.
    std::vector<std::string> out;
    for (const std::string& line : Lines(json)) {
        if (Has(line, marker)) out.push_back(line.substr(line.find(from)));
    }
    return out;
}

std::vector<std::string> TrafficObjects(const std::string& json) {
    // The marker matches every tmc_ event. The cut keeps each object from its ",\"event\"" key
    // onwards.
    return ObjectsFrom(json, "\"event\":\"tmc_", ",\"event\"");
}

// Replays the TMC groups with an event text file and location tables, and checks each traffic
// object in order.
TEST(Tools, MonitorDecodesTmcMessagesAtFullSpeedAndNamesThemFromTables) {
    test::TempDir dir;
    const std::string hex = dir.File("groups.txt");
    test::WriteFile(hex, kTmcGroups);
    // Each line of the event file starts with a code and a text, separated by ';'. Event 401
    // carries a third field.
    test::WriteFile(dir.File("events.txt"), "401;closed;U\n742;queuing traffic\n");
    test::TempDir tables;
    test::WriteLocationTables(tables);
    // --all-messages also reports each repeated message, not only its changes, which gives the six
    // objects below.
    ChildProcess monitor({MONITOR_PATH, "--replay", hex, "--speed", "max", "--json", "--all-messages", "--events",
                          dir.File("events.txt"), "--locations", tables.Path()});
    ASSERT_EQ(monitor.Wait(20s), 0) << monitor.Errors();
    const std::vector<std::string> tmc = TrafficObjects(monitor.Output());
    // The order is system information, message, change, the two-group message, its change, and the
    // picture at the end.
    ASSERT_EQ(tmc.size(), 6u) << monitor.Output();
    EXPECT_TRUE(Has(tmc[0], "\"event\":\"tmc_system\",\"pi\":\"D3C5\",\"aid\":\"CD46\",\"ltn\":12")) << tmc[0];
    EXPECT_TRUE(Has(tmc[1], "\"event\":\"tmc_message\",\"pi\":\"D3C5\",\"ltn\":12,\"events\":[101],\"location\":12345"))
        << tmc[1];
    EXPECT_TRUE(Has(tmc[2], "\"event\":\"tmc_change\",\"change\":\"new\",\"pi\":\"D3C5\",\"ltn\":12,\"events\":[101]"))
        << tmc[2];
    EXPECT_TRUE(Has(tmc[3], "\"event\":\"tmc_message\",\"pi\":\"D3C5\",\"ltn\":12,\"events\":[401,742],"
                            "\"location\":42156,\"extent\":3,\"direction\":\"positive\",\"diversion\":false,"
                            "\"duration\":0,\"urgency\":\"urgent\",\"groups\":2"))
        << tmc[3];
    EXPECT_TRUE(Has(tmc[3], "\"location_text\":\"A1 Hamburg - Bremen: Dibbersen\"")) << tmc[3];
    EXPECT_TRUE(Has(tmc[3], "\"event_texts\":[\"closed\",\"queuing traffic\"]")) << tmc[3];
    // Received at 07:00:00.176 (the third group, 88 ms apart), closed (longer
    // lasting) with duration code 0: an hour.
    EXPECT_TRUE(Has(tmc[4], "\"update_class\":5,\"expires\":\"2026-12-08T08:00:00Z\"")) << tmc[4];
    EXPECT_TRUE(Has(tmc[5], "\"event\":\"tmc_picture\",\"messages\":[{\"pi\":\"D3C5\"")) << tmc[5];

    // The station says (1A) it is in the country of ECC E1, which the tables do not hold.
    test::WriteFile(hex, std::string("D3C5 1000 00E1 0000\n") + kTmcGroups);
    ChildProcess elsewhere({MONITOR_PATH, "--replay", hex, "--speed", "max", "--json", "--all-messages", "--locations",
                            tables.Path()});
    ASSERT_EQ(elsewhere.Wait(20s), 0) << elsewhere.Errors();
    const std::vector<std::string> there = TrafficObjects(elsewhere.Output());
    ASSERT_EQ(there.size(), 6u) << elsewhere.Output();
    EXPECT_TRUE(Has(there[0], "\"ecc\":\"E1\"")) << there[0];
    // With that country, location 42156 is not looked up, so it gets no text.
    EXPECT_FALSE(Has(there[3], "location_text")) << there[3];
    // Puts the original groups back for the human-readable run.
    test::WriteFile(hex, kTmcGroups);

    ChildProcess human({MONITOR_PATH, "--replay", hex, "--speed", "max", "--events", dir.File("events.txt")});
    ASSERT_EQ(human.Wait(20s), 0) << human.Errors();
    // The readable line joins the event texts with "+" and writes the extent with its sign.
    EXPECT_TRUE(Has(human.Output(), "tmc        new     event 401 \"closed\" + 742 \"queuing traffic\" at 42156 ext +3, urgent"))
        << human.Output();
    EXPECT_FALSE(Has(human.Output(), "8A  D3C5")) << "no blocks without --raw";
    EXPECT_FALSE(Has(human.Output(), "tmc        msg")) << "repeats only with --all-messages";
}

// The converter's output must replay to the same traffic objects as the hex text it came from, and
// so must the hex read from standard input.
TEST(Tools, ConvertedRecordingsReplayToTheSameMessagesAsTheirSource) {
    test::TempDir dir;
    const std::string hex = dir.File("groups.txt"), log = dir.File("groups.log");
    test::WriteFile(hex, kTmcGroups);
    // Converts the hex groups into the library's log format.
    ChildProcess convert({CONVERT_PATH, hex, log});
    ASSERT_EQ(convert.Wait(10s), 0) << convert.Errors();
    // Both replays run at the same time and are compared only after both have exited.
    ChildProcess direct({MONITOR_PATH, "--replay", hex, "--speed", "max", "--json"});
    ChildProcess converted({MONITOR_PATH, "--replay", log, "--speed", "max", "--json"});
    ASSERT_EQ(direct.Wait(20s), 0) << direct.Errors();
    ASSERT_EQ(converted.Wait(20s), 0) << converted.Errors();
    // Without --all-messages there are four traffic objects rather than six. The count guards
    // against two empty lists comparing equal.
    EXPECT_EQ(TrafficObjects(direct.Output()).size(), 4u) << direct.Output();
    EXPECT_EQ(TrafficObjects(direct.Output()), TrafficObjects(converted.Output()));
    // And from standard input the same again.
    ChildProcess piped({MONITOR_PATH, "--replay", "-", "--speed", "max", "--json"}, -1, hex);
    ASSERT_EQ(piped.Wait(20s), 0) << piped.Errors();
    EXPECT_EQ(TrafficObjects(direct.Output()), TrafficObjects(piped.Output()));

    // A later conversion that finds nothing leaves no older recording
    // under its name to be taken for its own; its input is never touched.
    test::WriteFile(hex, "no groups here\n");
    ChildProcess nothing({CONVERT_PATH, hex, log});
    EXPECT_EQ(nothing.Wait(10s), 1);
    // The failed conversion leaves no file at the log path, including the one the earlier
    // conversion wrote.
    EXPECT_FALSE(std::filesystem::exists(log)) << nothing.Errors();
    // Converting a file onto itself must fail with status 1 and leave the file in place.
    ChildProcess onto_itself({CONVERT_PATH, hex, hex});
    EXPECT_EQ(onto_itself.Wait(10s), 1);
    EXPECT_TRUE(std::filesystem::exists(hex));
}

// An RDS Spy capture of 20 minutes, with its own times: a message cancelled,
// one that lapses, one that lasts.
const char kTrafficMinutes[] =
    "D3C5 4001 DF8C 7000 @2026/12/08 07:00:00.00\n"
    "D3C5 3010 0300 CD46 @2026/12/08 07:00:00.10\n"
    "D3C5 8008 0641 0064 @2026/12/08 07:00:01.00\n"   // 1601 delays at 100, dynamic, 15 min
    "D3C5 8008 0065 00C8 @2026/12/08 07:00:02.00\n"   // 101 stationary traffic at 200, 15 min
    "D3C5 8009 0191 012C @2026/12/08 07:00:03.00\n"   // 401 closed at 300, lasting code 1: 2 h
    "D3C5 8008 0654 0064 @2026/12/08 07:10:00.00\n"   // 1620 traffic back to normal at 100
    "D3C5 0000 E0CD 5249 @2026/12/08 07:20:00.00\n";

// RDS groups of PI D3C5 beyond the classic listeners' subset: a name over a method-B list
// (89.3 MHz: 99.5 the same programme, 101.7 a regional variant), RadioText+
// announced for 11A, a text whose successor (flag B) arrives tail first, the
// RT+ tags of the second, an other network's name, 1A (ECC E0) and the clock
// (2026-12-08 06:31 UTC, +01:00).
const char kRdsGroups[] =
    "D3C5 0548 E512 5249\nD3C5 0549 1278 5645\nD3C5 054A 8E12 5220\nD3C5 054F E512 464D\n"
    "D3C5 0548 1278 5249\nD3C5 0549 8E12 5645\nD3C5 054A E512 5220\nD3C5 054F 1278 464D\n"
    "D3C5 3556 0000 4BD7\nD3C5 2540 464F 4E4B\nD3C5 2541 2120 4465\nD3C5 2542 206C 6120\n"
    "D3C5 2543 536F 756C\nD3C5 2544 0D20 2020\nD3C5 2554 0D20 2020\nD3C5 2553 6C61 696E\n"
    "D3C5 2552 6F72 6365\nD3C5 2551 202D 2050\nD3C5 2550 4D6F 6279\nD3C5 B548 8006 08E8\n"
    "D3C5 E550 4F54 D301\nD3C5 E551 4845 D301\nD3C5 E552 5220 D301\nD3C5 E553 464D D301\n"
    "D3C5 1540 00E0 49DE\nD3C5 4541 DF8C 67C2\n\n";

// The monitor's JSON output for a recording of `content` in a file of that
// name, played as fast as it goes; a run that fails fails the test.
std::string ReplayedJson(const std::string& fileName, const std::string& content) {
    // The file keeps the given name, so a name such as minutes.spy reaches the monitor as given.
    test::TempDir dir;
    const std::string path = dir.File(fileName);
    test::WriteFile(path, content);
    ChildProcess monitor({MONITOR_PATH, "--replay", path, "--speed", "max", "--json"});
    const int status = monitor.Wait(20s);
    // An EXPECT, so the output is still returned for the caller's checks after a failed run.
    EXPECT_EQ(status, 0) << monitor.Errors();
    return monitor.Output();
}

TEST(Tools, MonitorShowsEveryRdsFeatureAsItChanges) {
    const std::string out = ReplayedJson("groups.txt", kRdsGroups);
    // Keeps each rds object from its "pi" key on, so that the times are left out.
    const std::vector<std::string> rds = ObjectsFrom(out, "\"event\":\"rds\"", "\"pi\"");
    // Counts whole objects that equal the PI plus exactly the given field, so an object carrying
    // any other field does not count.
    const auto seen = [&](const std::string& object) {
        return std::count(rds.begin(), rds.end(), "\"pi\":\"D3C5\"," + object + "}");
    };
    // Exactly one of each object: features are reported when they change, not on every repeat.
    EXPECT_EQ(seen("\"ps\":\"RIVER FM\""), 1) << out;
    EXPECT_EQ(seen("\"alt_frequencies_b\":{\"tuned_frequency\":89300,\"same_programme\":[99500],"
                   "\"regional_variants\":[101700]}"), 1);
    EXPECT_EQ(seen("\"open_data_app\":[{\"oda_group\":\"11A\",\"aid\":\"4BD7\"}]"), 1);
    EXPECT_EQ(seen("\"radiotext\":\"FONK! De la Soul\""), 1);
    EXPECT_EQ(seen("\"radiotext\":\"Moby - Porcelain\""), 1);
    // The two radiotexts are reported whole and apart. The second one's segments arrive in reverse
    // order.
    EXPECT_EQ(std::count_if(rds.begin(), rds.end(), [](const std::string& o) { return Has(o, "radiotext\""); }), 2)
        << "no text glued from the two";
    EXPECT_EQ(seen("\"radiotext_plus\":{\"item_running\":true,\"item_toggle\":0,\"tags\":["
                   "{\"content-type\":\"item.artist\",\"data\":\"Moby\"},"
                   "{\"content-type\":\"item.title\",\"data\":\"Porcelain\"}]}"), 1);
    EXPECT_EQ(seen("\"other_network\":{\"pi\":\"D301\",\"ps\":\"OTHER FM\",\"tp\":true,\"ta\":false}"), 1);
    EXPECT_EQ(seen("\"ecc\":\"E0\""), 1);
    EXPECT_EQ(seen("\"clock_time\":\"2026-12-08T07:31:00+01:00\""), 1);
    // The classic listeners report as before: the method-B list read as method A.
    EXPECT_TRUE(Has(out, "\"event\":\"af\",\"mhz\":[89.3,89.3,99.5,101.7,89.3]")) << out;
}

TEST(Tools, AReplayEndsWithThePictureValidOnAirAtItsEnd) {
    const std::string out = ReplayedJson("minutes.spy", kTrafficMinutes);
    std::vector<std::string> changes;
    std::string picture;
    for (const std::string& line : Lines(out)) {
        // Captures the change kind and the location from each change line, in output order.
        const std::vector<std::string> change = test::FirstMatch(line, "\"change\":\"(\\w+)\",.*\"location\":(\\d+)");
        if (!change.empty()) changes.push_back(change[1] + " " + change[2]);
        // Keeps the last picture line, the one written as the replay ends.
        if (Has(line, "\"event\":\"tmc_picture\"")) picture = line;
    }
    // 100 is cancelled by its later message and 200 expires after its 15 minutes. 300 is never
    // changed.
    EXPECT_EQ(changes, (std::vector<std::string>{"new 100", "new 200", "new 300", "cancel 100", "expire 200"}))
        << out;
    EXPECT_TRUE(Has(picture, "\"location\":300,")) << picture;
    EXPECT_FALSE(Has(picture, "\"location\":100,") || Has(picture, "\"location\":200,")) << picture;
    // The closure received at 07:00:03 lasts two hours, so it expires at 09:00:03.
    EXPECT_TRUE(Has(picture, "\"expires\":\"2026-12-08T09:00:03Z\"")) << picture;
}

// The ring road of WriteRingRoadTable (table 7, PI D201): the clock time,
// the system information, and three messages: at Zentrum Süd (11) over two
// locations in positive direction, at a location the table lacks (99), and
// at Messe (12) over one location in negative direction.
const char kRingRoadGroups[] =
    "D201 4001 DF8C 7000\n"
    "D201 3010 01C0 CD46\n"
    "D201 8008 1065 000B\n"
    "D201 8008 0191 0063\n"
    "D201 8008 4E41 000C\n";

TEST(Tools, MonitorKeepsAGeoJsonLayerWhoseFeaturesFollowTheTablesChains) {
    test::TempDir dir, tables;
    test::WriteRingRoadTable(tables);
    test::WriteFile(dir.File("groups.txt"), kRingRoadGroups);
    const std::string layer = dir.File("traffic.geojson");
    // --geojson writes the traffic layer to a file, which is read after the monitor exits.
    ChildProcess monitor({MONITOR_PATH, "--replay", dir.File("groups.txt"), "--speed", "max", "--locations",
                          tables.Path(), "--geojson", layer});
    ASSERT_EQ(monitor.Wait(20s), 0) << monitor.Errors();
    // The literal is split after each \x escape so that the next letter, which is a hex digit, is
    // not taken into the escape.
    EXPECT_TRUE(Has(monitor.Output(), "A99 Nordring: Zentrum S\xC3\xBC" "d (3) \xE2\x86\x92 \xC3\x9C" "berseestadt, "
                                      "2 locations, towards Hafen"))
        << monitor.Output();

    // The layer's features are in message order: first the two-location message, then the missing
    // location, then Messe.
    const test::Json map = test::Json::Parse(test::ReadFile(layer));
    EXPECT_EQ(map["type"].string, "FeatureCollection");
    const auto& features = map["features"].array;
    ASSERT_EQ(features.size(), 3u);
    const test::Json& along = features[0];
    EXPECT_EQ(along["geometry"]["type"].string, "LineString");
    // The chain covers two locations plus the one at its end, but the last has no coordinates, so
    // the line has two points.
    ASSERT_EQ(along["geometry"]["coordinates"].array.size(), 2u) << "Überseestadt has no coordinates";
    EXPECT_DOUBLE_EQ(along["geometry"]["coordinates"][0][0].number, 1.5);
    EXPECT_DOUBLE_EQ(along["geometry"]["coordinates"][1][1].number, 51.355);
    EXPECT_EQ(along["properties"]["pi"].string, "D201");
    EXPECT_EQ(along["properties"]["direction"].string, "positive");
    EXPECT_EQ(along["properties"]["extent"].number, 2);
    EXPECT_EQ(along["properties"]["road"].string, "A99 Nordring");
    EXPECT_EQ(along["properties"]["towards"].string, "Hafen");
    EXPECT_EQ(along["properties"]["expires"].string, "2026-12-08T07:15:00Z");
    // A location the table lacks still gets a feature, with null geometry and no road.
    EXPECT_EQ(features[1]["geometry"].type, test::Json::Type::Null) << "a location the table lacks";
    EXPECT_FALSE(features[1]["properties"].Has("road"));
    const test::Json& back = features[2];
    EXPECT_EQ(back["properties"]["direction"].string, "negative");
    // In the negative direction the line runs back from Messe, so its second point has Zentrum
    // Süd's longitude of 1.5.
    EXPECT_DOUBLE_EQ(back["geometry"]["coordinates"][1][0].number, 1.5) << "from Messe back to Zentrum Süd";
}

// An encrypted service's location code is no table's: with the ring road
// loaded, a message "at" Zentrum Süd's code (11) is not placed there, and
// every view says the location is encrypted.
TEST(Tools, AnEncryptedLocationIsNeverLookedUpAndSaidToBeEncrypted) {
    test::TempDir dir, tables;
    test::WriteRingRoadTable(tables);
    // The system information, then a group that makes the location encrypted, then the message at
    // code 11.
    test::WriteFile(dir.File("groups.txt"), "D201 3010 01C0 CD46\nD201 8000 0021 1C00\nD201 8008 1065 000B\n");
    const std::string layer = dir.File("traffic.geojson");
    ChildProcess human({MONITOR_PATH, "--replay", dir.File("groups.txt"), "--speed", "max", "--locations",
                        tables.Path(), "--geojson", layer});
    ASSERT_EQ(human.Wait(20s), 0) << human.Errors();
    // The readable output says the location is encrypted and never names the ring road.
    EXPECT_TRUE(Has(human.Output(), "event 101 at encrypted location 11 ext +2")) << human.Output();
    EXPECT_FALSE(Has(human.Output(), "Nordring")) << human.Output();
    // The first and only feature has no geometry and carries location_encrypted instead of a road.
    const test::Json feature = test::Json::Parse(test::ReadFile(layer))["features"][0];
    EXPECT_EQ(feature["geometry"].type, test::Json::Type::Null);
    EXPECT_TRUE(feature["properties"]["location_encrypted"].boolean);
    EXPECT_FALSE(feature["properties"].Has("road"));

    ChildProcess json({MONITOR_PATH, "--replay", dir.File("groups.txt"), "--speed", "max", "--json", "--locations",
                       tables.Path()});
    ASSERT_EQ(json.Wait(20s), 0) << json.Errors();
    // The JSON still reports the raw code 11, marked as encrypted and with no location text.
    EXPECT_TRUE(Has(json.Output(), "\"location\":11,")) << json.Output();
    EXPECT_TRUE(Has(json.Output(), "\"location_encrypted\":true")) << json.Output();
    EXPECT_FALSE(Has(json.Output(), "location_text")) << json.Output();
}

TEST(Tools, MonitorReadsAReceiverThroughATcpBridgeAndComesBackWhenItDoes) {
    // "--tcp 0" lets the emulator choose the port, which is read back from its "tcp:" line.
    auto bridge = std::make_unique<ChildProcess>(std::vector<std::string>{EMULATOR_PATH, "--tcp", "0"});
    ASSERT_TRUE(bridge->WaitForOutput("tcp: ", 10s)) << bridge->Errors();
    const std::vector<std::string> address = test::FirstMatch(bridge->Output(), "tcp: 127\\.0\\.0\\.1:(\\d+)");
    ASSERT_EQ(address.size(), 2u) << bridge->Output();
    const std::string port = address[1];
    // A "tcp:host:port" value of --port makes the monitor connect through the bridge instead of
    // opening a device.
    ChildProcess monitor({MONITOR_PATH, "--port", "tcp:127.0.0.1:" + port, "--tune", "101.2", "--duration", "60"});
    EXPECT_TRUE(monitor.WaitForOutput("PI D3C5  \"RIVER FM\"", 20s)) << monitor.Output() << monitor.Errors();
    // The command is matched without its checksum, which depends on the frequency.
    EXPECT_TRUE(Has(bridge->Output(), "< $PLTCM,H2,10120*")) << "commands reach the module through the bridge";
    // Destroying the bridge closes the connection the monitor holds.
    bridge.reset();
    EXPECT_TRUE(monitor.WaitForOutput("closed the connection; trying again", 10s)) << monitor.Output();
    // The new bridge listens on the same port, so the monitor's retries can reach it.
    ChildProcess again({EMULATOR_PATH, "--tcp", port});
    ASSERT_TRUE(again.WaitForOutput("tcp: ", 10s)) << again.Errors();
    EXPECT_TRUE(monitor.WaitForOutput("connected to 127.0.0.1:" + port + " again", 15s)) << monitor.Output();
    // "playing " in the new bridge's output shows that it has started playing.
    EXPECT_TRUE(test::WaitUntil([&] { return Has(again.Output(), "playing "); }, 10s)) << "the new bridge is read";
    // After the SIGINT the monitor still writes the final stopped status before it exits.
    EXPECT_EQ(monitor.Stop(SIGINT, 10s), 0) << "Ctrl-C ends it in order";
    EXPECT_TRUE(Has(monitor.Output(), "status     stopped"));
}

}  // namespace
}  // namespace rdstmc
