// Sound files through libsndfile: any form it reads, one channel of it,
// samples as floats of full scale ±1.
#include <sndfile.h>

#include <array>
#include <cstring>

#include "sound_file.h"

namespace rdstmc::app {
namespace {

// Files with more channels are refused at open, so frames_ can always hold kFrames frames of any
// file that is accepted.
constexpr int kMaxChannels = 8;
constexpr size_t kFrames = 4096;

// Owns the SNDFILE handle that OpenSoundFile hands over and closes it when destroyed. Each Read
// pulls interleaved frames into frames_ and copies out the one channel.
class SoundFile final : public MpxInput {
public:
    SoundFile(SNDFILE* file, const SF_INFO& info, int channel, std::string name)
        : file_(file), info_(info), channel_(channel), name_(std::move(name)) {}
    ~SoundFile() override { sf_close(file_); }

    size_t Read(float* samples, size_t count, const std::atomic<bool>& stop) override {
        if (stop.load()) return 0;
        // At most 4096 frames are read per call, whatever count asks for, and one sample comes out
        // per frame.
        const size_t frames = std::min(count, kFrames);
        const sf_count_t got = sf_readf_float(file_, frames_.data(), static_cast<sf_count_t>(frames));
        // No frames means the file has ended or a fault occurred. Only a fault sets trouble_, so
        // at a plain end Trouble turns to libsndfile's log.
        if (got <= 0) {
            if (sf_error(file_) != SF_ERR_NO_ERROR) trouble_ = name_ + ": " + sf_strerror(file_);
            return 0;
        }
        const size_t n = static_cast<size_t>(got);
        const size_t stride = static_cast<size_t>(info_.channels);
        // The frames are interleaved: with stereo and channel_ 1, sample i is frames_[2*i + 1].
        for (size_t i = 0; i < n; ++i) samples[i] = frames_[i * stride + static_cast<size_t>(channel_)];
        return n;
    }
    double Rate() const override { return info_.samplerate; }
    // A read fault is reported first. Otherwise a "should be" in libsndfile's log is taken to mean
    // a file cut short.
    std::string Trouble() const override {
        if (!trouble_.empty()) return trouble_;
        // libsndfile reads what there is of a cut file and says so in its log.
        char log[4096] = {};
        sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
        if (std::strstr(log, "should be") != nullptr) return name_ + ": shorter than its header says (cut short?)";
        return "";
    }

private:
    SNDFILE* const file_;
    const SF_INFO info_;
    const int channel_;
    const std::string name_;
    std::array<float, kFrames * kMaxChannels> frames_{};
    std::string trouble_;
};

}  // namespace

std::unique_ptr<MpxInput> OpenSoundFile(const std::string& name, int channel, std::string& error) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = name + ": cannot be decoded (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    // The sample encoding is the part of format under SF_FORMAT_SUBMASK.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    std::string why;
    // The first reason that holds is given, and the file is closed before returning.
    if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_ULAW ||
        subtype == SF_FORMAT_ALAW) {
        why = ": 8-bit samples are too coarse for RDS beside the programme; record 16 bits or more";
    } else if (info.channels > kMaxChannels) {
        why = ": more than " + std::to_string(kMaxChannels) + " channels";
    } else if (info.channels > 1 && channel == 0) {
        why = ": " + std::to_string(info.channels) + " channels; say which one carries the multiplex (--channel N)";
    } else if (channel > info.channels) {
        why = ": has no channel " + std::to_string(channel) + ", only " + std::to_string(info.channels);
    }
    if (!why.empty()) {
        sf_close(file);
        error = name + why;
        return nullptr;
    }
    // Integer samples are read at full scale ±1, as raw ones are.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    // Turns the channel into an index from 0; channel 2 becomes index 1, and 0 on a mono file
    // stays 0.
    return std::make_unique<SoundFile>(file, info, channel > 0 ? channel - 1 : 0, name);
}

}  // namespace rdstmc::app
