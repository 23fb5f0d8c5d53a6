#include "mpx_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <rdstmc_mpx.h>

#include "sound_file.h"
#include "tool_support.h"

namespace rdstmc::app {
namespace {

// Raw signed 16-bit little-endian samples; a byte left over from a read
// waits for its partner.
class RawInput final : public MpxInput {
public:
    RawInput(std::unique_ptr<ByteStream> stream, double rate) : stream_(std::move(stream)), rate_(rate) {}

    size_t Read(float* samples, size_t count, const std::atomic<bool>& stop) override {
        if (count == 0) return 0;
        const size_t want = std::min(count * 2, bytes_.size()) - carried_;
        const size_t got = stream_->Read(bytes_.data() + carried_, want, stop);
        if (got == 0) {
            if (carried_ != 0 && !stop.load()) cutInSample_ = true;
            return 0;
        }
        const size_t have = carried_ + got;
        const size_t n = have / 2;
        for (size_t i = 0; i < n; ++i) {
            const auto low = static_cast<uint16_t>(bytes_[2 * i]);
            const auto high = static_cast<uint16_t>(bytes_[2 * i + 1]);
            samples[i] = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(low | high << 8))) / 32768.0f;
        }
        carried_ = have % 2;
        if (carried_ != 0) bytes_[0] = bytes_[have - 1];
        // Only a byte came: read on, there was no whole sample yet.
        return n > 0 ? n : Read(samples, count, stop);
    }
    double Rate() const override { return rate_; }
    bool RateIsTold() const override { return true; }
    std::string Trouble() const override {
        const std::string trouble = stream_->Trouble();
        if (!trouble.empty()) return trouble;
        return cutInSample_ ? "the input ends in the middle of a sample (cut short?)" : "";
    }

private:
    std::unique_ptr<ByteStream> stream_;
    const double rate_;
    std::array<unsigned char, 1 << 15> bytes_{};
    size_t carried_ = 0;
    bool cutInSample_ = false;
};

// Whether `head`, a file's first bytes, starts a sound file's container:
// such a file is never taken for raw samples, which would decode as noise.
bool LooksLikeSoundFile(const unsigned char* head, size_t size) {
    static const char* const kMagic[] = {"RIFF", "RIFX", "RF64", "fLaC", "OggS", "FORM", ".snd", "caff"};
    if (size < 4) return false;
    for (const char* magic : kMagic) {
        if (std::memcmp(head, magic, 4) == 0) return true;
    }
    return false;
}

}  // namespace

bool WholeGroup(const MpxGroup& group) {
    for (MpxBlockState state : group.states) {
        if (state == MpxBlockState::Lost) return false;
    }
    return true;
}

void FeedNameAsModule(Receiver& receiver, const char* name, unsigned tick) {
    std::string eight(name);
    for (char c : eight) {
        if (c < 0x20 || c > 0x7E || c == '"') return;
    }
    eight.resize(8, ' ');
    receiver.FeedStationName(eight.data(), tick);
}

int MpxQuality(double blockErrorRate) {
    constexpr double kFullQuality = 60;
    return static_cast<int>(std::lround(kFullQuality * (1 - std::clamp(blockErrorRate, 0.0, 1.0))));
}

// Raw samples at a wrong rate put the pilot elsewhere: the likeliest reason
// a file given by the user has none, and its mend.
std::string NoPilotWords(const MpxInput& input, bool rateGivenByUser) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", input.Rate());
    std::string words = std::string(" (no pilot either: none found at 19 kHz taking the samples as ") + rate + " a second";
    if (rateGivenByUser && input.RateIsTold()) words += "; if they were recorded at another rate, give it with --rate";
    return words + ")";
}

bool RateCarriesMultiplex(const std::string& name, double rate, std::string& error) {
    if (rate >= MpxDecoder::kMinSampleRate) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  ": %.0f samples a second are too few for RDS, which lies at 57 kHz; it needs %.0f or more "
                  "(rtl_fm -s 171k gives 171000)",
                  rate, MpxDecoder::kMinSampleRate);
    error = name + text;
    return false;
}

std::unique_ptr<MpxInput> RawMpxInput(std::unique_ptr<ByteStream> stream, double rate) {
    return std::make_unique<RawInput>(std::move(stream), rate > 0 ? rate : kRtlFmRate);
}

std::unique_ptr<MpxInput> OpenMpxInput(const std::string& name, double rate, int channel, std::string& error) {
    // A sound file says what it is in its first bytes. A pipe's are not
    // looked at: they would be taken from the samples, and its open would
    // wait for a writer; what a pipe carries is raw samples.
    std::error_code ignored;
    if (name != "-" && !std::filesystem::is_fifo(PathOf(name), ignored)) {
        unsigned char head[12] = {};
        size_t size = 0;
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            size = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
        }
        if (LooksLikeSoundFile(head, size)) {
            std::unique_ptr<MpxInput> sound = OpenSoundFile(name, channel, error);
            if (sound && rate > 0 && rate != sound->Rate()) {
                char text[96];
                std::snprintf(text, sizeof text, ": its header says %.0f samples a second, not %.0f", sound->Rate(), rate);
                error = name + text;
                return nullptr;
            }
            if (sound && !RateCarriesMultiplex(name, sound->Rate(), error)) return nullptr;
            return sound;
        }
    }
    if (channel > 1) {
        error = name + ": raw samples have one channel only";
        return nullptr;
    }
    const double raw = rate > 0 ? rate : kRtlFmRate;
    if (!RateCarriesMultiplex(name == "-" ? "standard input" : name, raw, error)) return nullptr;
    std::unique_ptr<ByteStream> stream = OpenFileStream(name, error);
    if (!stream) return nullptr;
    return RawMpxInput(std::move(stream), raw);
}

}  // namespace rdstmc::app
