// A stick on another machine, through rtl_tcp's protocol: the server greets
// with 12 bytes ("RTL0", the tuner's type and its number of gains, both
// big-endian) and then streams unsigned 8-bit IQ; the client tunes it with
// 5-byte commands (a command byte and a big-endian value).
#include <chrono>
#include <cstdio>
#include <cstring>

#include "iq_input.h"
#include "tcp.h"

namespace rdstmc::app {
namespace {

using namespace std::chrono_literals;

// The limit for opening the connection; reads use kSilenceLimit instead.
constexpr auto kConnectTimeout = 5s;
// A greeting or samples slower than this mean the server is not streaming.
constexpr auto kSilenceLimit = 5s;

// The command bytes of rtl_tcp's protocol, each sent with a 4-byte big-endian value by Send.
enum Command : unsigned char { kFrequency = 0x01, kSampleRate = 0x02, kGainMode = 0x03, kGain = 0x04, kAgc = 0x08 };

const char* TunerName(uint32_t type) {
    // Indexed by the tuner type from the greeting; any type past the table, such as 7, names
    // "unknown", and type 5 names "R820T".
    static const char* const kNames[] = {"unknown", "E4000", "FC0012", "FC0013", "FC2580", "R820T", "R828D"};
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "unknown";
}

class RtlTcpInput final : public IqInput {
public:
    RtlTcpInput(std::string address, double rate, double centreHz)
        : address_(std::move(address)), rate_(rate), centreHz_(centreHz) {}

    // Connects, reads the greeting and tunes; false, with why.
    bool Open(const IqSettings& settings, std::string& error) {
        std::string host;
        unsigned port = 0;
        // A missing or zero port is refused before connecting.
        if (!SplitHostPort(address_, host, port) || port == 0) return error = "--rtl-tcp " + address_ + ": give HOST:PORT", false;
        if (!connection_.Connect(host, port, kConnectTimeout, error)) return error = address_ + ": " + error, false;
        unsigned char greeting[12];
        // A stop flag that is never set, so only ReadExactly's 5 s deadline can end the wait for
        // the greeting.
        const std::atomic<bool> never{false};
        if (!ReadExactly(greeting, sizeof greeting, never)) {
            return error = address_ + ": the server sent no whole greeting (is it rtl_tcp?)", false;
        }
        if (std::memcmp(greeting, "RTL0", 4) != 0) {
            return error = address_ + ": not an rtl_tcp server (its greeting does not start with RTL0)", false;
        }
        // Bytes 4 to 7 of the greeting hold the tuner type; the number of gains in bytes 8 to 11
        // is not used.
        tuner_ = TunerName(Be32(greeting + 4));
        // Only NaN differs from itself, so a NaN gain selects automatic gain.
        const bool autoGain = !(settings.gainDb == settings.gainDb);  // NaN: automatic
        // Sent in order: rate, frequency, gain mode (0 automatic, 1 manual), manual gain in tenths
        // of a dB (32.8 dB sends 328), then AGC off. The && chain stops at the first write that
        // fails.
        const bool sent = Send(kSampleRate, static_cast<uint32_t>(rate_)) && Send(kFrequency, static_cast<uint32_t>(centreHz_)) &&
                          Send(kGainMode, autoGain ? 0 : 1) &&
                          (autoGain || Send(kGain, static_cast<uint32_t>(static_cast<int32_t>(settings.gainDb * 10)))) &&
                          Send(kAgc, 0);
        if (!sent) return error = address_ + ": the server closed the connection while being tuned", false;
        return true;
    }

    // count is in IQ pairs and the buffer must hold 2 × count bytes. At least one whole pair is
    // returned, possibly fewer than count. An odd trailing byte is kept for the next call.
    size_t Read(unsigned char* bytes, size_t count, const std::atomic<bool>& stop) override {
        // Once the connection has ended, every later call returns 0 at once.
        if (count == 0 || ended_) return 0;
        const size_t room = count * 2;
        // A byte carried from the previous call becomes the first byte of this buffer.
        size_t have = carried_ ? (bytes[0] = carry_, 1) : 0;
        carried_ = false;
        auto lastBytes = std::chrono::steady_clock::now();
        while (have < 2) {
            if (stop.load()) return 0;
            // Each read waits at most one slice: a negative result means the server closed, and 0
            // means nothing arrived within the slice.
            const long n = connection_.Read(reinterpret_cast<char*>(bytes) + have, room - have, TcpConnection::kReadSlice);
            if (n < 0) {
                trouble_ = address_ + ": the rtl_tcp server closed the connection";
                ended_ = true;
                return 0;
            }
            // Silence is measured from the last bytes that arrived, so a slow but steady stream is
            // never cut off.
            if (n == 0 && std::chrono::steady_clock::now() - lastBytes >= kSilenceLimit) {
                trouble_ = address_ + ": the rtl_tcp server sent nothing for 5 s";
                ended_ = true;
                return 0;
            }
            if (n > 0) lastBytes = std::chrono::steady_clock::now();
            have += static_cast<size_t>(n);
        }
        // With 7 bytes, for example, 3 pairs are returned and byte 7 is carried to the next call.
        if (have % 2 != 0) {
            carry_ = bytes[have - 1];
            carried_ = true;
        }
        return have / 2;
    }

    BandSampleFormat Format() const override { return BandSampleFormat::Cu8; }
    double Rate() const override { return rate_; }
    double CentreHz() const override { return centreHz_; }
    std::string Trouble() const override { return trouble_; }
    std::string Described() const override { return "rtl_tcp " + address_ + " (" + tuner_ + " tuner)"; }
    bool Tunable() const override { return true; }
    // The new centre is kept only when the command was written; a failed write ends the input like
    // a closed connection.
    bool Retune(double centreHz) override {
        if (!Send(kFrequency, static_cast<uint32_t>(centreHz))) {
            trouble_ = address_ + ": the rtl_tcp server closed the connection";
            ended_ = true;
            return false;
        }
        centreHz_ = centreHz;
        return true;
    }

private:
    static uint32_t Be32(const unsigned char* p) {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    }

    bool Send(Command command, uint32_t value) {
        // Frequency 100 MHz, 0x05F5E100, goes out as 01 05 F5 E1 00.
        const char bytes[5] = {static_cast<char>(command), static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
        return connection_.Write(bytes, sizeof bytes);
    }

    bool ReadExactly(unsigned char* bytes, size_t size, const std::atomic<bool>& stop) {
        size_t have = 0;
        // One deadline covers the whole read, unlike Read, whose limit restarts whenever bytes
        // arrive.
        const auto deadline = std::chrono::steady_clock::now() + kSilenceLimit;
        while (have < size && !stop.load() && std::chrono::steady_clock::now() < deadline) {
            const long n = connection_.Read(reinterpret_cast<char*>(bytes) + have, size - have, TcpConnection::kReadSlice);
            if (n < 0) return false;
            have += static_cast<size_t>(n);
        }
        return have == size;
    }

    const std::string address_;
    const double rate_;
    double centreHz_;
    TcpConnection connection_;
    std::string tuner_ = "unknown", trouble_;
    unsigned char carry_ = 0;
    bool carried_ = false, ended_ = false;
};

}  // namespace

std::unique_ptr<IqInput> OpenRtlTcp(const IqSettings& settings, std::string& error) {
    // Without a given rate, 2.4 million samples a second is requested.
    const double rate = settings.rate > 0 ? settings.rate : 2400000;
    if (settings.centreHz <= 0) return error = "--rtl-tcp: give --center, the frequency to tune the stick to", nullptr;
    auto input = std::make_unique<RtlTcpInput>(settings.rtlTcp, rate, settings.centreHz);
    if (!input->Open(settings, error)) return nullptr;
    return input;
}

}  // namespace rdstmc::app
