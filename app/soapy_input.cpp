// A radio on this machine through SoapySDR, which speaks to RTL-SDR sticks,
// Airspy, HackRF, SDRplay and LimeSDR alike through their modules. Samples
// are taken in the device's own format where the band decoder reads it, so
// nothing is converted twice.
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "iq_input.h"

namespace rdstmc::app {
namespace {

using namespace std::chrono_literals;

// An RTL-SDR's best rate that drops no samples over USB, and 2.4 MHz of
// the band: a dozen stations.
constexpr double kBestRate = 2400000;
// Reads wait this long at a time, so a stop is heard at once.
constexpr long kReadSliceUs = 200000;
// A radio that sends nothing for this long has stopped.
constexpr auto kSilenceLimit = 5s;
constexpr auto kEmptyReadPause = 10ms;

struct StreamFormat {
    const char* soapy;
    BandSampleFormat band;
};
constexpr StreamFormat kFormats[] = {{SOAPY_SDR_CU8, BandSampleFormat::Cu8},
                               {SOAPY_SDR_CS8, BandSampleFormat::Cs8},
                               {SOAPY_SDR_CS16, BandSampleFormat::Cs16},
                               {SOAPY_SDR_CF32, BandSampleFormat::Cf32}};

// The arguments that name `device` alone: its driver, and serial if it has one.
std::string Arguments(const SoapySDR::Kwargs& device) {
    std::string args = "driver=" + (device.count("driver") ? device.at("driver") : std::string("?"));
    if (device.count("serial")) args += ",serial=" + device.at("serial");
    return args;
}

// A device as a person tells it apart: its label, else its arguments.
std::string Named(const SoapySDR::Kwargs& device) {
    return device.count("label") ? device.at("label") : Arguments(device);
}

// `wanted` where the device offers it; else the fastest it offers below,
// else its slowest.
double RateOffered(const SoapySDR::Device& device, double wanted) {
    double below = 0, lowest = 0;
    for (const SoapySDR::Range& range : device.getSampleRateRange(SOAPY_SDR_RX, 0)) {
        if (range.minimum() <= wanted && wanted <= range.maximum()) return wanted;
        if (range.maximum() < wanted && range.maximum() > below) below = range.maximum();
        if (lowest == 0 || range.minimum() < lowest) lowest = range.minimum();
    }
    return below > 0 ? below : lowest;
}

class SoapyInput final : public IqInput {
public:
    ~SoapyInput() override {
        if (device_ == nullptr) return;
        try {
            if (stream_ != nullptr) {
                device_->deactivateStream(stream_);
                device_->closeStream(stream_);
            }
            SoapySDR::Device::unmake(device_);
        } catch (const std::exception&) {
            // A radio pulled out may refuse to be closed; it is gone either way.
        }
    }

    // Finds the radio `settings.sdr` names and starts it streaming, tuned;
    // false, with why, and the radios there are when none matches.
    bool Open(const IqSettings& settings, std::string& error) {
        const std::string& args = settings.sdr;
        try {
            const SoapySDR::KwargsList matches = SoapySDR::Device::enumerate(args);
            if (matches.empty()) return error = NoneMatches(args), false;
            named_ = Named(matches.front());
            device_ = SoapySDR::Device::make(matches.front());
            if (device_->getNumChannels(SOAPY_SDR_RX) == 0) return error = named_ + ": the radio cannot receive", false;
            device_->setSampleRate(SOAPY_SDR_RX, 0, settings.rate > 0 ? settings.rate : RateOffered(*device_, kBestRate));
            rate_ = device_->getSampleRate(SOAPY_SDR_RX, 0);
            device_->setFrequency(SOAPY_SDR_RX, 0, settings.centreHz);
            centreHz_ = device_->getFrequency(SOAPY_SDR_RX, 0);
            const bool automatic = !(settings.gainDb == settings.gainDb);  // NaN: automatic
            if (device_->hasGainMode(SOAPY_SDR_RX, 0)) device_->setGainMode(SOAPY_SDR_RX, 0, automatic);
            if (!automatic) device_->setGain(SOAPY_SDR_RX, 0, settings.gainDb);
            const char* format = ChooseFormat();
            stream_ = device_->setupStream(SOAPY_SDR_RX, format, {0});
            const int started = device_->activateStream(stream_);
            if (started != 0) return error = named_ + ": the radio did not start (" + SoapySDR::errToStr(started) + ")", false;
        } catch (const std::exception& e) {
            return error = (named_.empty() ? "--sdr " + args : named_) + ": " + e.what(), false;
        }
        return true;
    }

    size_t Read(unsigned char* bytes, size_t count, const std::atomic<bool>& stop) override {
        if (count == 0 || ended_) return 0;
        void* const buffers[] = {bytes};
        auto lastSamples = std::chrono::steady_clock::now();
        while (!stop.load()) {
            int flags = 0;
            long long timeNs = 0;
            const int n = device_->readStream(stream_, buffers, count, flags, timeNs, kReadSliceUs);
            if (n > 0) return static_cast<size_t>(n);
            // An overflow: the radio dropped samples this machine did not
            // take in time; the decoders ride out the gap as a short fade.
            if (n == SOAPY_SDR_OVERFLOW) {
                ++dropped_;
                lastSamples = std::chrono::steady_clock::now();
                continue;
            }
            // Some modules say nothing came by returning none at once, not
            // after the wait asked for: they are asked again a moment later.
            if (n == SOAPY_SDR_TIMEOUT || n == 0) {
                if (std::chrono::steady_clock::now() - lastSamples >= kSilenceLimit) {
                    return End(named_ + ": the radio sent nothing for 5 s");
                }
                if (n == 0) std::this_thread::sleep_for(kEmptyReadPause);
                continue;
            }
            return End(named_ + ": the radio stopped streaming (" + SoapySDR::errToStr(n) + ")");
        }
        return 0;
    }

    BandSampleFormat Format() const override { return format_; }
    double Rate() const override { return rate_; }
    double CentreHz() const override { return centreHz_; }
    std::string Trouble() const override { return trouble_; }
    std::string Described() const override { return "SDR " + named_; }
    bool Tunable() const override { return true; }
    uint64_t Dropped() const override { return dropped_; }
    bool Retune(double centreHz) override {
        if (ended_) return false;
        try {
            device_->setFrequency(SOAPY_SDR_RX, 0, centreHz);
            centreHz_ = device_->getFrequency(SOAPY_SDR_RX, 0);
        } catch (const std::exception& e) {
            return End(named_ + ": the radio was not tuned (" + e.what() + ")"), false;
        }
        return true;
    }

private:
    static std::string NoneMatches(const std::string& args) {
        std::string error = "--sdr " + args + ": no radio matches";
        const SoapySDR::KwargsList all = SoapySDR::Device::enumerate(std::string());
        if (all.empty()) {
            return error + "; SoapySDR finds none (is it plugged in, and its SoapySDR module installed? SoapySDRUtil --find)";
        }
        error += "; SoapySDR finds";
        for (const SoapySDR::Kwargs& device : all) {
            error += (&device == &all.front() ? " " : ", ") + Arguments(device) + " (" + Named(device) + ")";
        }
        return error;
    }

    // The device's own format where the decoder reads it, else complex floats,
    // which every SoapySDR module converts to.
    const char* ChooseFormat() {
        double fullScale = 0;
        const std::string native = device_->getNativeStreamFormat(SOAPY_SDR_RX, 0, fullScale);
        for (const StreamFormat& f : kFormats) {
            if (native == f.soapy) return format_ = f.band, f.soapy;
        }
        format_ = BandSampleFormat::Cf32;
        return SOAPY_SDR_CF32;
    }

    size_t End(const std::string& why) {
        trouble_ = why;
        ended_ = true;
        return 0;
    }

    SoapySDR::Device* device_ = nullptr;
    SoapySDR::Stream* stream_ = nullptr;
    std::string named_, trouble_;
    BandSampleFormat format_ = BandSampleFormat::Cf32;
    double rate_ = 0, centreHz_ = 0;
    bool ended_ = false;
    uint64_t dropped_ = 0;
};

}  // namespace

std::unique_ptr<IqInput> OpenSoapySdr(const IqSettings& settings, std::string& error) {
    if (settings.centreHz <= 0) return error = "--sdr: give --center, the frequency to tune the radio to", nullptr;
    // Its modules' chatter about their own workings is no news to a user.
    SoapySDR::setLogLevel(SOAPY_SDR_WARNING);
    auto input = std::make_unique<SoapyInput>();
    if (!input->Open(settings, error)) return nullptr;
    return input;
}

}  // namespace rdstmc::app
