#include "band/channel_bank.h"

#include <algorithm>
#include <cmath>

namespace rdstmc::band {
namespace {

constexpr double kLeastChannelRate = 250000;
// Bins about this wide: fine enough that rounding a channel's centre to a
// bin moves it by less than 150 Hz (an offset FM demodulation ignores), and
// a transform a few milliseconds long.
constexpr double kBinHz = 300;
// The widest part of an FM station's signal that matters for its
// multiplex: its deviation and the subcarriers' sidebands.
constexpr double kPassHz = 130000;

size_t DecimationFor(double rate) {
    size_t d = 1;
    while (rate / static_cast<double>(2 * d) >= kLeastChannelRate) d *= 2;
    return d;
}

size_t SizeFor(double rate, size_t decimation) {
    size_t n = 2 * decimation;
    while (rate / static_cast<double>(n) > kBinHz) n *= 2;
    return std::max<size_t>(n, 64 * decimation);
}

}  // namespace

ChannelBank::ChannelBank(double sampleRate)
    : sampleRate_(sampleRate),
      decimation_(DecimationFor(sampleRate)),
      size_(SizeFor(sampleRate, decimation_)),
      overlap_(size_ / 4),
      hop_(size_ - overlap_),
      forward_(size_),
      inverse_(size_ / decimation_),
      input_(size_),
      spectrum_(size_),
      channel_(size_ / decimation_),
      power_(size_),
      meanPower_(size_) {
    // A windowed-sinc low-pass, centred, no longer than the overlap, so its
    // circular wrap stays in the parts of each block that are thrown away;
    // its response is kept for the channel's bins only (beyond them it is nil).
    const double cutoff = std::min(kPassHz, 0.85 * ChannelRate() / 2) / sampleRate_;
    std::vector<std::complex<float>> taps(size_);
    const long half = static_cast<long>(overlap_ / 2);
    for (long n = -half; n <= half; ++n) {
        const double x = static_cast<double>(n);
        const double sinc = n == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * x) / (kPi * x);
        const double window = 0.42 + 0.5 * std::cos(kPi * x / static_cast<double>(half)) +
                              0.08 * std::cos(2 * kPi * x / static_cast<double>(half));
        taps[static_cast<size_t>((n + static_cast<long>(size_)) % static_cast<long>(size_))] =
            static_cast<float>(sinc * window);
    }
    forward_.Forward(taps.data());
    const size_t bins = size_ / decimation_;
    response_.resize(bins);
    // Centre first, then the upper half, then the lower: the order the
    // channel's inverse transform takes its bins in. 1/N scales the round trip.
    for (size_t m = 0; m < bins; ++m) {
        const size_t k = m < bins / 2 ? m : size_ - (bins - m);
        response_[m] = taps[k].real() / static_cast<float>(size_);
    }
}

size_t ChannelBank::AddChannel(double offsetHz) {
    Channel channel;
    channel.active = true;
    channel.bin = std::lround(offsetHz / BinHz());
    for (size_t c = 0; c < channels_.size(); ++c) {
        if (!channels_[c].active) return channels_[c] = channel, c;
    }
    channels_.push_back(channel);
    return channels_.size() - 1;
}

void ChannelBank::RemoveChannel(size_t channel) {
    if (channel < channels_.size()) channels_[channel].active = false;
}

void ChannelBank::Transform() {
    std::copy(input_.begin(), input_.end(), spectrum_.begin());
    forward_.Forward(spectrum_.data());
    for (size_t k = 0; k < size_; ++k) power_[k] += std::norm(spectrum_[k]);
    ++powerBlocks_;
}

const std::complex<float>* ChannelBank::Extract(size_t c) {
    const Channel& channel = channels_[c];
    const size_t bins = channel_.size();
    const auto n = static_cast<int64_t>(size_);
    // The channel's centre bin, then the bins above it, then those below,
    // each wrapped into the transform once, without a division per bin.
    const auto centre = static_cast<size_t>((channel.bin % n + n) % n);
    for (size_t m = 0; m < bins; ++m) {
        size_t k = m < bins / 2 ? centre + m : centre + size_ - (bins - m);
        if (k >= size_) k -= size_;
        channel_[m] = spectrum_[k] * response_[m];
    }
    inverse_.Inverse(channel_.data());
    // Bringing the channel down by whole bins within each block leaves each
    // block's output turned by the phase its start had: turned back, the
    // blocks join without a jump the demodulator would hear as a click.
    const int64_t turn = ((channel.bin * blockStart_) % n + n) % n;
    const double angle = 2 * kPi * static_cast<double>(turn) / static_cast<double>(size_);
    const std::complex<float> back(static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle)));
    // The filter reaches half the overlap to each side: the block's first
    // and last such stretch are wrapped around, and left out.
    const size_t skip = overlap_ / 2 / decimation_;
    const size_t kept = hop_ / decimation_;
    for (size_t r = skip; r < skip + kept; ++r) channel_[r] *= back;
    return channel_.data() + skip;
}

const std::vector<float>& ChannelBank::TakeSpectrum() {
    const float scale = powerBlocks_ > 0 ? 1.0f / static_cast<float>(powerBlocks_) : 0.0f;
    // Bin 0 is the centre: the lower half of the band comes first.
    for (size_t k = 0; k < size_; ++k) meanPower_[(k + size_ / 2) % size_] = power_[k] * scale;
    std::fill(power_.begin(), power_.end(), 0.0f);
    powerBlocks_ = 0;
    return meanPower_;
}

}  // namespace rdstmc::band
