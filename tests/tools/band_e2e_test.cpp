// The band through the monitor, as a user feeds it a capture: raw samples
// on standard input and a SigMF recording, three stations 300 and 400 kHz
// apart, one of them 12 dB weaker than its neighbour; each comes out on its
// own, its lines carrying its frequency, and nothing is found elsewhere.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/test_support.h"
#include "tools/child_process.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

// `input`: a file for its standard input.
std::string RunTool(const std::vector<std::string>& argv, const std::string& input = "") {
    ChildProcess child(argv, -1, input);
    EXPECT_EQ(child.Wait(60s), 0) << argv[1] << ": " << child.Errors() << child.Output();
    return child.Output() + child.Errors();
}

// Each station the monitor named: "PI NAME MHZ".
std::set<std::string> Stations(const std::string& json) {
    std::set<std::string> found;
    const std::regex station("\"event\":\"station\",\"pi\":\"(\\w+)\",\"name\":\"([^\"]*)\",\"mhz\":([0-9.]+)");
    for (std::sregex_iterator it(json.begin(), json.end(), station), end; it != end; ++it) {
        found.insert((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
    }
    return found;
}

// Every frequency a line carried.
std::set<std::string> Frequencies(const std::string& json) {
    std::set<std::string> found;
    const std::regex mhz("\"mhz\":([0-9.]+)");
    for (std::sregex_iterator it(json.begin(), json.end(), mhz), end; it != end; ++it) found.insert((*it)[1].str());
    return found;
}

TEST(Band, TheMonitorNamesEveryStationOfARawCaptureAndOfItsSigmfCopyWithItsFrequency) {
    test::TempDir dir;
    const std::string raw = dir.File("capture.cu8"), sigmf = dir.File("capture");
    const std::string recording = BUNDLED_RECORDING_PATH;
    RunTool({IQ_SIGNAL_PATH, "--rate", "1024000", "--center", "98.4M", "--groups", "30", "--lead", "0.2",
             "--station", "98.0:" + recording, "--pi", "1111",
             "--station", "98.3:" + recording, "--pi", "2222", "--level", "-30",
             "--station", "98.7:" + recording, "--pi", "3333", "--level", "-18", raw});
    // The same samples as a SigMF recording: its metadata says the rate and the tuning.
    test::WriteFile(sigmf + ".sigmf-data", test::ReadFile(raw));
    test::WriteFile(sigmf + ".sigmf-meta", R"({"global":{"core:datatype":"cu8","core:sample_rate":1024000,
        "core:version":"1.0.0"},"captures":[{"core:sample_start":0,"core:frequency":98400000}],"annotations":[]})");

    const std::string piped = RunTool({MONITOR_PATH, "--iq", "-", "--rate", "1024000", "--center", "98.4M", "--json"}, raw);
    EXPECT_EQ(Stations(piped), (std::set<std::string>{"1111 RIVER FM 98.0", "2222 RIVER FM 98.3", "3333 RIVER FM 98.7"}))
        << piped;
    EXPECT_EQ(Frequencies(piped), (std::set<std::string>{"98.0", "98.3", "98.7"})) << "the spike at 98.4 is no station";
    // The human view, each line with the frequency in a column of its own.
    const std::string words = RunTool({MONITOR_PATH, "--iq", sigmf + ".sigmf-meta"});
    for (const char* line : {"  98.0  station    PI 1111  \"RIVER FM\"", "  98.3  station    PI 2222  \"RIVER FM\"",
                             "  98.7  station    PI 3333  \"RIVER FM\""}) {
        EXPECT_NE(words.find(line), std::string::npos) << line << " in " << words;
    }

    ChildProcess child({MONITOR_PATH, "--iq", raw, "--rate", "1024000"}, -1);
    EXPECT_EQ(child.Wait(30s), 1);
    EXPECT_NE(child.Errors().find("where the radio was tuned is not known: give --center"), std::string::npos)
        << child.Errors();
}

}  // namespace
}  // namespace rdstmc
