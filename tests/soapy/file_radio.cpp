// A SoapySDR device for the tests: it plays a cu8 capture as if a radio
// received it, so the live path is tried through SoapySDR itself.
// "driver=rdstmc_file,file=PATH" makes one; with "settings=PATH" it writes
// each setting it is given there, a line each ("rate 1024000"), for the
// test to see how the radio was set up. The capture's end is the radio
// lost: its stream fails from then on; with "end=silence" it stalls
// instead, returning no samples at once, as some modules do. With
// "overflows=N" every Nth read drops its samples and says so, as a radio
// does whose samples were not taken in time.
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

class FileRadio final : public SoapySDR::Device {
public:
    explicit FileRadio(const SoapySDR::Kwargs& args) {
        if (!args.count("file")) throw std::runtime_error("give file=PATH, the capture to play");
        path_ = args.at("file");
        if (args.count("settings")) settings_ = std::fopen(args.at("settings").c_str(), "w");
        stalls_ = args.count("end") && args.at("end") == "silence";
        if (args.count("overflows")) overflowEvery_ = std::stoul(args.at("overflows"));
    }
    ~FileRadio() override {
        if (settings_ != nullptr) std::fclose(settings_);
    }

    std::string getDriverKey() const override { return "rdstmc_file"; }
    std::string getHardwareKey() const override { return "file"; }
    size_t getNumChannels(const int direction) const override { return direction == SOAPY_SDR_RX ? 1 : 0; }

    std::vector<std::string> getStreamFormats(const int, const size_t) const override { return {SOAPY_SDR_CU8}; }
    std::string getNativeStreamFormat(const int, const size_t, double& fullScale) const override {
        fullScale = 128;
        return SOAPY_SDR_CU8;
    }

    SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override {
        return {SoapySDR::Range(250000, 3200000)};
    }
    void setSampleRate(const int, const size_t, const double rate) override { rate_ = rate, Note("rate", rate); }
    double getSampleRate(const int, const size_t) const override { return rate_; }

    void setFrequency(const int, const size_t, const double frequency, const SoapySDR::Kwargs&) override {
        frequency_ = frequency, Note("frequency", frequency);
    }
    double getFrequency(const int, const size_t) const override { return frequency_; }

    bool hasGainMode(const int, const size_t) const override { return true; }
    void setGainMode(const int, const size_t, const bool automatic) override { Note(automatic ? "gain auto" : "gain manual", -1); }
    void setGain(const int, const size_t, const double value) override { Note("gain", value); }

    SoapySDR::Stream* setupStream(const int direction, const std::string& format, const std::vector<size_t>&,
                                  const SoapySDR::Kwargs&) override {
        if (direction != SOAPY_SDR_RX || format != SOAPY_SDR_CU8) throw std::runtime_error("only cu8 is received");
        samples_ = std::fopen(path_.c_str(), "rb");
        if (samples_ == nullptr) throw std::runtime_error(path_ + ": cannot be read");
        return reinterpret_cast<SoapySDR::Stream*>(samples_);
    }
    void closeStream(SoapySDR::Stream*) override {
        if (samples_ != nullptr) std::fclose(samples_);
        samples_ = nullptr;
    }
    int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override { return 0; }
    int deactivateStream(SoapySDR::Stream*, const int, const long long) override { return 0; }
    int readStream(SoapySDR::Stream*, void* const* buffers, const size_t count, int& flags, long long&,
                   const long) override {
        flags = 0;
        if (overflowEvery_ > 0 && ++reads_ % overflowEvery_ == 0) {
            std::fseek(samples_, static_cast<long>(2 * count), SEEK_CUR);
            return SOAPY_SDR_OVERFLOW;
        }
        const size_t got = std::fread(buffers[0], 2, count, samples_);
        if (got > 0) return static_cast<int>(got);
        return stalls_ ? 0 : SOAPY_SDR_STREAM_ERROR;
    }

private:
    void Note(const char* what, double value) {
        if (settings_ == nullptr) return;
        value < 0 ? std::fprintf(settings_, "%s\n", what) : std::fprintf(settings_, "%s %.0f\n", what, value);
        std::fflush(settings_);
    }

    std::string path_;
    std::FILE* settings_ = nullptr;
    std::FILE* samples_ = nullptr;
    double rate_ = 2400000, frequency_ = 100e6;
    bool stalls_ = false;
    unsigned long overflowEvery_ = 0, reads_ = 0;
};

// Found when asked for by its driver, or when every device is listed, so a
// program can name it among the radios it finds.
SoapySDR::KwargsList Find(const SoapySDR::Kwargs& args) {
    if (args.count("driver") && args.at("driver") != "rdstmc_file") return {};
    SoapySDR::Kwargs found = args;
    found["driver"] = "rdstmc_file";
    found["label"] = "rdstmc test radio";
    return {found};
}

SoapySDR::Device* Make(const SoapySDR::Kwargs& args) { return new FileRadio(args); }

const SoapySDR::Registry kRegistered("rdstmc_file", &Find, &Make, SOAPY_SDR_ABI_VERSION);

}  // namespace
