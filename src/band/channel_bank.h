// The channels of a complex capture, each brought to baseband, filtered to
// an FM station's width and decimated, by fast convolution: one forward
// transform of the capture serves every channel, and each channel costs
// only a short inverse transform of its own bins. The same transform gives
// the capture's spectrum, for finding where stations stand.
#pragma once
#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "band/fft.h"

namespace rdstmc::band {

class ChannelBank {
public:
    // A capture of `sampleRate` complex samples a second, at least 256 000.
    explicit ChannelBank(double sampleRate);

    // Each channel's rate: the capture's divided by a power of two, at
    // least 250 000, enough for an FM station's whole multiplex.
    double ChannelRate() const { return sampleRate_ / static_cast<double>(decimation_); }
    // The transform's bin width, which a channel's centre is rounded to.
    double BinHz() const { return sampleRate_ / static_cast<double>(size_); }

    // A channel at `offsetHz` from the capture's centre (within the
    // capture); returns its number. Removed channels' numbers are reused.
    size_t AddChannel(double offsetHz);
    void RemoveChannel(size_t channel);

    // Takes capture samples; for every block they complete, `deliver` gets
    // each channel's new samples (channel, samples, count), and the power
    // of each bin is added to the spectrum.
    template <class Deliver>
    void Process(const std::complex<float>* iq, size_t count, Deliver&& deliver) {
        while (count > 0) {
            const size_t take = std::min(count, size_ - filled_);
            std::copy(iq, iq + take, input_.begin() + static_cast<long>(filled_));
            filled_ += take;
            iq += take;
            count -= take;
            if (filled_ < size_) continue;
            Transform();
            for (size_t c = 0; c < channels_.size(); ++c) {
                if (channels_[c].active) deliver(c, Extract(c), hop_ / decimation_);
            }
            // What overlaps the next block moves to the front.
            std::copy(input_.begin() + static_cast<long>(hop_), input_.end(), input_.begin());
            filled_ = size_ - hop_;
            blockStart_ += static_cast<int64_t>(hop_);
        }
    }

    // The mean power of each bin since the last call, from the lowest
    // frequency to the highest (the centre at Size()/2), then starts anew.
    const std::vector<float>& TakeSpectrum();
    size_t Size() const { return size_; }

private:
    struct Channel {
        bool active = false;
        int64_t bin = 0;  // the centre, in bins from the capture's centre
    };
    void Transform();
    const std::complex<float>* Extract(size_t channel);

    double sampleRate_;
    size_t decimation_ = 1, size_ = 0, overlap_ = 0, hop_ = 0;
    Fft forward_, inverse_;
    std::vector<float> response_;               // the filter's, over the channel's bins, centre first
    std::vector<std::complex<float>> input_;    // the block being filled
    std::vector<std::complex<float>> spectrum_; // its transform
    std::vector<std::complex<float>> channel_;  // one channel's bins, then its samples
    std::vector<float> power_, meanPower_;
    size_t powerBlocks_ = 0;
    size_t filled_ = 0;
    int64_t blockStart_ = 0;  // the capture sample the block starts at
    std::vector<Channel> channels_;
};

}  // namespace rdstmc::band
