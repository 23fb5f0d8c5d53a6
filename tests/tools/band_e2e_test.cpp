// The band through the monitor, as a user feeds it a capture: raw samples
// on standard input and a SigMF recording, three stations 300 and 400 kHz
// apart, one of them 12 dB weaker than its neighbour; each comes out on its
// own, its lines carrying its frequency, and nothing is found elsewhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <set>
#include <string>

#include "support/patterns.h"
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
    for (const auto& station : test::AllMatches(json, "\"event\":\"station\",\"pi\":\"(\\w+)\",\"name\":\"([^\"]*)\",\"mhz\":([0-9.]+)")) {
        found.insert(station[1] + " " + station[2] + " " + station[3]);
    }
    return found;
}

// Every frequency a line carried.
std::set<std::string> Frequencies(const std::string& json) {
    std::set<std::string> found;
    for (const auto& mhz : test::AllMatches(json, "\"mhz\":([0-9.]+)")) found.insert(mhz[1]);
    return found;
}

// A stand-in rtl_tcp server on a port of the loopback: it greets one client
// with `greeting`, takes the commands it sends while tuning, then streams
// `samples` and closes the connection.
class RtlTcpStandIn {
public:
    RtlTcpStandIn(std::string greeting, std::string samples) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("no loopback port for the stand-in");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, greeting = std::move(greeting), samples = std::move(samples)] { Serve(greeting, samples); });
    }
    ~RtlTcpStandIn() {
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The commands received, each as "command value", once the client is gone.
    const std::vector<std::string>& Commands() {
        if (thread_.joinable()) thread_.join();
        return commands_;
    }

private:
    void Serve(const std::string& greeting, const std::string& samples) {
        pollfd waiting = {listener_, POLLIN, 0};
        if (poll(&waiting, 1, 30000) != 1) return;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        // The client tunes before it reads: its commands come within a moment.
        std::string received;
        pollfd readable = {client, POLLIN, 0};
        while (poll(&readable, 1, 500) == 1) {
            char bytes[64];
            const ssize_t n = recv(client, bytes, sizeof bytes, 0);
            if (n <= 0) break;
            received.append(bytes, static_cast<size_t>(n));
        }
        for (size_t at = 0; at < samples.size();) {
            const ssize_t n = send(client, samples.data() + at, std::min<size_t>(65536, samples.size() - at), MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
            // Commands that come while it streams (a scan's retuning).
            char bytes[64];
            for (ssize_t got; poll(&readable, 1, 0) == 1 && (got = recv(client, bytes, sizeof bytes, 0)) > 0;) {
                received.append(bytes, static_cast<size_t>(got));
            }
        }
        // Closing with commands unread would reset the connection and throw
        // away samples the client has not read yet: the client closes first.
        shutdown(client, SHUT_WR);
        for (char bytes[64]; poll(&readable, 1, 30000) == 1;) {
            const ssize_t n = recv(client, bytes, sizeof bytes, 0);
            if (n <= 0) break;
            received.append(bytes, static_cast<size_t>(n));
        }
        close(client);
        for (size_t at = 0; at + 5 <= received.size(); at += 5) {
            uint32_t value = 0;
            for (int i = 1; i <= 4; ++i) value = value << 8 | static_cast<unsigned char>(received[at + i]);
            commands_.push_back(std::to_string(static_cast<unsigned char>(received[at])) + " " + std::to_string(value));
        }
    }

    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
    std::vector<std::string> commands_;  // the server thread's until Commands joins it
};

// Three stations 300 and 400 kHz apart, one 12 dB weaker than its
// neighbour, in 1 MHz of the band about 98.4 MHz, as a cu8 capture.
void WriteCapture(const std::string& raw) {
    const std::string recording = BUNDLED_RECORDING_PATH;
    RunTool({IQ_SIGNAL_PATH, "--rate", "1024000", "--center", "98.4M", "--groups", "30", "--lead", "0.2",
             "--station", "98.0:" + recording, "--pi", "1111",
             "--station", "98.3:" + recording, "--pi", "2222", "--level", "-30",
             "--station", "98.7:" + recording, "--pi", "3333", "--level", "-18", raw});
}

const std::set<std::string> kCapturedStations = {"1111 RIVER FM 98.0", "2222 RIVER FM 98.3", "3333 RIVER FM 98.7"};

TEST(Band, TheMonitorNamesEveryStationOfACaptureRawSigmfOrRemoteAndAScanTabulatesThem) {
    test::TempDir dir;
    const std::string raw = dir.File("capture.cu8"), sigmf = dir.File("capture");
    WriteCapture(raw);
    // The same samples as a SigMF recording: its metadata says the rate and the tuning.
    test::WriteFile(sigmf + ".sigmf-data", test::ReadFile(raw));
    test::WriteFile(sigmf + ".sigmf-meta", R"({"global":{"core:datatype":"cu8","core:sample_rate":1024000,
        "core:version":"1.0.0"},"captures":[{"core:sample_start":0,"core:frequency":98400000}],"annotations":[]})");

    const std::string piped = RunTool({MONITOR_PATH, "--iq", "-", "--rate", "1024000", "--center", "98.4M", "--json"}, raw);
    EXPECT_EQ(Stations(piped), kCapturedStations) << piped;
    EXPECT_EQ(Frequencies(piped), (std::set<std::string>{"98.0", "98.3", "98.7"})) << "the spike at 98.4 is no station";
    // Alternative frequencies give "mhz" to the station's.
    EXPECT_EQ(piped.find("\"mhz\":["), std::string::npos) << piped;
    EXPECT_NE(piped.find("\"event\":\"af\",\"af_mhz\":[96.9,"), std::string::npos) << piped;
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

    // A stick behind rtl_tcp (an R820T with 29 gains): tuned as asked, every
    // station decoded, and the server's leaving said.
    std::string remote;
    std::vector<std::string> commands;
    {
        RtlTcpStandIn server(std::string("RTL0\0\0\0\x05\0\0\0\x1d", 12), test::ReadFile(raw));
        remote = RunTool({MONITOR_PATH, "--rtl-tcp", server.Address(), "--center", "98.4M", "--rate", "1024000", "--json"});
        commands = {server.Commands()};
    }
    EXPECT_EQ(Stations(remote), kCapturedStations) << remote;
    const size_t greeted = remote.find("R820T tuner"), left = remote.find("the rtl_tcp server closed the connection");
    EXPECT_TRUE(greeted != std::string::npos && left != std::string::npos && greeted < left) << remote;
    EXPECT_EQ(commands, (std::vector<std::string>{"2 1024000", "1 98400000", "3 0", "8 0"})) << "rate, frequency, automatic gain";

    // A scan: the recording's stations in a table, with their levels.
    const std::string table = RunTool({MONITOR_PATH, "--iq", raw, "--rate", "1024000", "--center", "98.4M", "--scan"});
    EXPECT_TRUE(test::Matches(table, "\n  98\\.0  1111  RIVER FM  10 Pop music +- +-1[0-4]\\.\\d dBFS\n"
                                     "  98\\.3  2222  RIVER FM  10 Pop music +- +-3[0-4]\\.\\d dBFS\n"
                                     "  98\\.7  3333  RIVER FM .* -(1[5-9]|2[0-1])\\.\\d dBFS\n$"))
        << table;
    // Live: 800 kHz of the band at a time from its bottom, each step's
    // first quarter second left out, until the stick's stream ends.
    std::string live;
    {
        RtlTcpStandIn server(std::string("RTL0\0\0\0\x05\0\0\0\x1d", 12), test::ReadFile(raw));
        live = RunTool({MONITOR_PATH, "--rtl-tcp", server.Address(), "--center", "98.4M", "--rate", "1024000", "--scan",
                        "--duration", "0.5"});
        commands.clear();
        for (const std::string& c : server.Commands()) {
            if (c.rfind("1 ", 0) == 0) commands.push_back(c);
        }
    }
    EXPECT_NE(live.find("scanning 88.3 to 89.1 MHz"), std::string::npos) << live;
    EXPECT_NE(live.find("   MHz  PI    name"), std::string::npos) << live;
    EXPECT_NE(live.find("the rtl_tcp server closed the connection"), std::string::npos) << live;
    ASSERT_GE(commands.size(), 3u) << live;
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
              (std::vector<std::string>{"1 98400000", "1 87900000", "1 88700000"}));
}

// A radio here through SoapySDR (the tests' own device, playing the
// capture): set up as asked, every station decoded and its loss or its
// stall said; a scan steps it from the band's bottom at its best rate;
// arguments that match no radio are refused, naming the radios there are.
TEST(Band, ARadioThroughSoapySdrIsSetUpAsAskedItsStationsDecodedAndItsScanStepped) {
#if !RDSTMC_READS_SOAPY_SDR
    GTEST_SKIP() << "built without SoapySDR";
#else
    setenv("SOAPY_SDR_PLUGIN_PATH", SOAPY_TEST_MODULES, 1);
    test::TempDir dir;
    const std::string raw = dir.File("capture.cu8"), settings = dir.File("settings");
    WriteCapture(raw);
    const std::string radio = "driver=rdstmc_file,file=" + raw + ",settings=" + settings;
    const std::string live = RunTool({MONITOR_PATH, "--sdr", radio, "--center", "98.4M", "--rate", "1024000", "--gain", "29", "--json"});
    EXPECT_EQ(Stations(live), kCapturedStations) << live;
    EXPECT_NE(live.find("rdstmc test radio: the radio stopped streaming"), std::string::npos) << live;
    EXPECT_EQ(test::ReadFile(settings), "rate 1024000\nfrequency 98400000\ngain manual\ngain 29\n");
    const std::string stalled = RunTool({MONITOR_PATH, "--sdr", radio + ",end=silence", "--center", "98.4M", "--rate", "1024000"});
    EXPECT_NE(stalled.find("98.7  station    PI 3333"), std::string::npos) << stalled;
    EXPECT_NE(stalled.find("rdstmc test radio: the radio sent nothing for 5 s"), std::string::npos) << stalled;
    // Samples dropped now and then: said once a minute at most, the stations still decoded.
    const std::string late = RunTool({MONITOR_PATH, "--sdr", radio + ",overflows=40", "--center", "98.4M", "--rate", "1024000"});
    EXPECT_TRUE(test::Matches(late, "rdstmc test radio: the radio dropped samples \\d+ times? \\(this machine did not take them in time\\)"))
        << late;
    EXPECT_EQ(test::AllMatches(late, "dropped samples").size(), 1u) << late;
    EXPECT_NE(late.find("98.7  rds        PI 3333"), std::string::npos) << late;

    const std::string scan = RunTool({MONITOR_PATH, "--sdr", radio, "--center", "98.4M", "--scan", "--duration", "0.5"});
    EXPECT_NE(scan.find("   MHz  PI    name"), std::string::npos) << scan;
    const std::string steps = test::ReadFile(settings);
    EXPECT_EQ(steps.rfind("rate 2400000\nfrequency 98400000\ngain auto\nfrequency 88500000\nfrequency 90500000\n", 0), 0u)
        << steps;

    ChildProcess none({MONITOR_PATH, "--sdr", "driver=none", "--center", "98.4M"}, -1);
    EXPECT_EQ(none.Wait(30s), 1) << none.Output();
    EXPECT_NE(none.Errors().find("--sdr driver=none: no radio matches; SoapySDR finds"), std::string::npos) << none.Errors();
    EXPECT_NE(none.Errors().find("driver=rdstmc_file (rdstmc test radio)"), std::string::npos) << none.Errors();
#endif
}

TEST(Band, AnRtlTcpPeerThatIsNoneOrSaysNothingIsRefusedWithWhy) {
    for (const std::string& greeting : {std::string("SSH-2.0-OpenSSH_9.2\r\n"), std::string("RTL")}) {
        RtlTcpStandIn server(greeting, "");
        ChildProcess child({MONITOR_PATH, "--rtl-tcp", server.Address(), "--center", "98.4M"}, -1);
        EXPECT_EQ(child.Wait(30s), 1) << child.Output();
        EXPECT_NE(child.Errors().find(greeting.size() > 3 ? "not an rtl_tcp server" : "sent no whole greeting"), std::string::npos)
            << child.Errors();
    }
}

}  // namespace
}  // namespace rdstmc
