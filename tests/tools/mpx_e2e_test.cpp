// The FM multiplex through the programs, as a user feeds it: a raw file,
// standard input, a sound file, rtl_fm (a stand-in on PATH plays a signal,
// the only way to try that path without a radio), and the converter; each
// must give the traffic picture the same groups give as a recording. What
// cannot be decoded is refused with a word that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <string>

#include "support/patterns.h"
#include "support/test_support.h"
#include "tools/child_process.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The monitor's final picture, its time and the messages' expiry left out:
// a multiplex runs on the clock, a recording on its own time.
std::string Picture(const std::string& json) {
    const std::vector<std::string> picture = test::FirstMatch(json, "\"event\":\"tmc_picture\",.*");
    if (picture.empty()) return "no picture in: " + json;
    return test::ReplaceAll(picture[0], "\"expires\":\"[^\"]*\"", "");
}

std::string RunTool(const std::vector<std::string>& argv, const std::string& input = "") {
    ChildProcess child(argv, -1, input);
    EXPECT_EQ(child.Wait(60s), 0) << argv[1] << ": " << child.Errors() << child.Output();
    return child.Output() + child.Errors();
}

// The bundled recording's groups as a multiplex, in `dir`, and the picture
// the recording itself gives.
struct Signal {
    test::TempDir dir;
    std::string raw = dir.File("station.s16");
    std::string picture;
    Signal() {
        RunTool({MPX_SIGNAL_PATH, BUNDLED_RECORDING_PATH, raw});
        picture = Picture(RunTool({MONITOR_PATH, "--speed", "max", "--json"}));
    }
};

TEST(Mpx, MonitorGivesTheRecordingsPictureFromAFileStandardInputAndASoundFile) {
    Signal s;
    const std::string file = RunTool({MONITOR_PATH, "--mpx", s.raw, "--json"});
    EXPECT_TRUE(Has(file, "\"event\":\"station\",\"pi\":\"D3C5\",\"name\":\"RIVER FM\"")) << file;
    EXPECT_EQ(Picture(file), s.picture);
    EXPECT_EQ(Picture(RunTool({MONITOR_PATH, "--mpx", "-", "--json"}, s.raw)), s.picture) << "standard input";
#if RDSTMC_READS_SOUND_FILES
    const std::string wav = s.dir.File("station.wav");
    RunTool({MPX_SIGNAL_PATH, "--wav", "2:2", BUNDLED_RECORDING_PATH, wav});
    EXPECT_EQ(Picture(RunTool({MONITOR_PATH, "--mpx", wav, "--channel", "2", "--json"})), s.picture) << "a WAV file";
#endif
}

TEST(Mpx, ConverterWritesEveryGroupAsHexAndTheWholeOnesAsARecording) {
    Signal s;
    const std::string hex = RunTool({CONVERT_PATH, "--mpx", "--hex", s.raw});
    // The first group goes to finding the stream; every other one comes whole.
    EXPECT_TRUE(Has(hex, "D3C5 2540 5249 5645\r\nD3C5 0549 1289 5645\r\n")) << hex;
    EXPECT_TRUE(Has(hex, "331 groups decoded, 331 of them whole")) << hex;
    const std::string log = s.dir.File("decoded.log");
    RunTool({CONVERT_PATH, "--mpx", s.raw, log});
    // A tuning report each second of signal, its quality full once no block is lost.
    const std::string recorded = test::ReadFile(log);
    EXPECT_TRUE(Has(recorded, "[1000],$PLTTQ,0,0,0,0,0*")) << recorded.substr(0, 200);
    EXPECT_TRUE(Has(recorded, "[3000],$PLTTQ,0,60,0,0,0*")) << recorded.substr(0, 2000);
    EXPECT_EQ(Picture(RunTool({MONITOR_PATH, "--replay", log, "--speed", "max", "--json"})), s.picture);
}

TEST(Mpx, RtlSdrRunsRtlFmAndTuningStartsItAgainOnTheNewFrequency) {
    Signal s;
    // rtl_fm as a script: it notes its arguments and plays the signal, but
    // on the first frequency only waits, so the station can come from the
    // second alone.
    const std::string bin = s.dir.File("bin"), said = s.dir.File("arguments");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    test::WriteFile(bin + "/rtl_fm", "#!/bin/sh\necho \"$@\" >> '" + said + "'\ncase \"$*\" in *94500000*) exec sleep 60;; esac\n"
                                     "echo 'Found 1 device(s)' >&2\nexec cat '" + s.raw + "'\n");
    ASSERT_EQ(chmod((bin + "/rtl_fm").c_str(), 0700), 0);
    ASSERT_EQ(setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1), 0);

    const std::string out = RunTool({MONITOR_PATH, "--rtl-sdr", "94.5M", "--tune", "101.1", "--json", "--duration", "20"});
    // The first may be stopped by the tune before its script says anything.
    const std::string first = "-M fm -l 0 -A std -s 171k -F 9 -f 94500000 -\n";
    const std::string retuned = "-M fm -l 0 -A std -s 171k -F 9 -f 101100000 -\n";
    const std::string runs = test::ReadFile(said);
    EXPECT_TRUE(runs == first + retuned || runs == retuned) << runs;
    EXPECT_TRUE(Has(out, "\"event\":\"frequency\",\"mhz\":101.1")) << out;
    EXPECT_TRUE(Has(out, "\"name\":\"RIVER FM\"")) << out;
    EXPECT_TRUE(Has(out, "rtl_fm ended: Found 1 device(s)")) << out;

    // A seek up from 94.5 MHz: two seconds of silence on 94.6, the station on 94.7.
    test::WriteFile(said, "");
    test::WriteFile(bin + "/rtl_fm", "#!/bin/sh\necho \"$@\" >> '" + said + "'\ncase \"$*\" in\n"
                                     "*94700000*) exec cat '" + s.raw + "';;\n"
                                     "*94600000*) head -c 684000 /dev/zero; exec sleep 60;;\nesac\nexec sleep 60\n");
    const std::string seek = RunTool({MONITOR_PATH, "--rtl-sdr", "94.5", "--seek", "up", "--json", "--duration", "30"});
    const std::string stepped = "-M fm -l 0 -A std -s 171k -F 9 -f 94600000 -\n"
                                "-M fm -l 0 -A std -s 171k -F 9 -f 94700000 -\n";
    const std::string seeks = test::ReadFile(said);
    EXPECT_TRUE(seeks == first + stepped || seeks == stepped) << seeks;
    EXPECT_TRUE(Has(seek, "found a station on 94.70 MHz")) << seek;
    EXPECT_TRUE(Has(seek, "\"name\":\"RIVER FM\"")) << seek;

    // rtl_fm that finds no stick: what it said is told.
    test::WriteFile(bin + "/rtl_fm", "#!/bin/sh\necho 'No supported devices found.' >&2\nexit 1\n");
    const std::string none = RunTool({MONITOR_PATH, "--rtl-sdr", "94.5"});
    EXPECT_TRUE(Has(none, "rtl_fm ended: No supported devices found.")) << none;
    // No rtl_fm at all (not where the emulator of a cross build must be found on PATH too).
    if (std::string(RDSTMC_TEST_LAUNCHER).empty()) {
        ASSERT_EQ(setenv("PATH", s.dir.File("nowhere").c_str(), 1), 0);
        ChildProcess missing({MONITOR_PATH, "--rtl-sdr", "94.5"});
        EXPECT_EQ(missing.Wait(20s), 1);
        EXPECT_TRUE(Has(missing.Errors(), "rtl_fm: cannot be run")) << missing.Errors();
    }
}

// Each with the exit status and a part of what the monitor must say.
TEST(Mpx, WhatCannotBeDecodedIsRefusedOrToldAndNothingIsPassedOn) {
    test::TempDir dir;
    std::mt19937 random(3);
    std::string noise(171000 * 2 * 4, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    test::WriteFile(dir.File("noise.s16"), noise);
    test::WriteFile(dir.File("silence.s16"), std::string(171000 * 2 * 4, '\0'));
    test::WriteFile(dir.File("cut.s16"), std::string(171001, '\0'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--mpx", dir.File("noise.s16"), "--rate", "96000"}, 1, "96000 samples a second are too few"},
        {{"--mpx", dir.File("missing.s16")}, 1, "No such file"},
        {{"--mpx", dir.File("noise.s16")}, 0, "no RDS groups in " + dir.File("noise.s16") +
                                                   " (no pilot either: none found at 19 kHz taking the samples as 171000 "
                                                   "a second; if they were recorded at another rate, give it with --rate)"},
        {{"--mpx", dir.File("silence.s16")}, 0, "silence, no signal at all"},
        {{"--mpx", dir.File("cut.s16")}, 0, "ends in the middle of a sample"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {MONITOR_PATH, "--json"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess monitor(argv);
        EXPECT_EQ(monitor.Wait(30s), c.status) << c.says;
        const std::string out = monitor.Output() + monitor.Errors();
        EXPECT_TRUE(Has(out, c.says)) << out;
        EXPECT_FALSE(Has(out, "\"event\":\"rds\"")) << c.says << ": nothing was received";
    }
#if RDSTMC_READS_SOUND_FILES
    // An 8-bit WAV file: a header of its own, then a second of samples.
    const auto le = [](unsigned v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
        return out;
    };
    test::WriteFile(dir.File("eight.wav"), "RIFF" + le(36 + 171000, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                                               le(171000, 4) + le(171000, 4) + le(1, 2) + le(8, 2) + "data" +
                                               le(171000, 4) + std::string(171000, '\x80'));
    ChildProcess eight({MONITOR_PATH, "--mpx", dir.File("eight.wav")});
    EXPECT_EQ(eight.Wait(30s), 1);
    EXPECT_TRUE(Has(eight.Errors(), "8-bit samples are too coarse")) << eight.Errors();
#endif
}

}  // namespace
}  // namespace rdstmc
