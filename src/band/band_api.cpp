// The band decoder as the library exports it: the core behind a state that
// also holds a fixed buffer, so samples in a radio's own format are taken
// without an allocation.
#include <array>
#include <algorithm>
#include <complex>

#include "band/band_decoder.h"
#include "band/iq_format.h"
#include "rdstmc_band.h"

namespace rdstmc {
namespace {

// Both enums must list the formats in the same order, because Internal and BandSampleFormatNamed
// convert between them by casting the number; the build fails if the orders drift apart.
static_assert(static_cast<int>(BandSampleFormat::Cu8) == static_cast<int>(band::IqFormat::kCu8) &&
                  static_cast<int>(BandSampleFormat::Cs8) == static_cast<int>(band::IqFormat::kCs8) &&
                  static_cast<int>(BandSampleFormat::Cs16) == static_cast<int>(band::IqFormat::kCs16) &&
                  static_cast<int>(BandSampleFormat::Cf32) == static_cast<int>(band::IqFormat::kCf32),
              "one order of formats");

band::IqFormat Internal(BandSampleFormat format) { return static_cast<band::IqFormat>(format); }

// A rate below kMinSampleRate or above 1e9, or a centre outside 1 kHz to 10 GHz, gets no state at
// all.
bool Accepted(double rate, double centreHz) {
    return rate >= BandDecoder::kMinSampleRate && rate <= 1e9 && centreHz >= 1e3 && centreHz <= 1e10;
}

}  // namespace

struct BandDecoder::State {
    State(double rate, double centreHz) : core(rate, centreHz) {}
    band::BandDecoder core;
    // Holds at most 4096 converted samples, so a longer call reaches the core in slices of this
    // size.
    std::array<std::complex<float>, 4096> converted{};
};

bool BandSampleFormatNamed(const char* name, BandSampleFormat& format) {
    band::IqFormat internal;
    if (name == nullptr || !band::IqFormatNamed(name, internal)) return false;
    format = static_cast<BandSampleFormat>(internal);
    return true;
}

size_t BandSampleBytes(BandSampleFormat format) { return band::IqSampleBytes(Internal(format)); }

// With state_ null, every method does nothing or reports nothing, and Valid is how the caller
// tells.
BandDecoder::BandDecoder(double sampleRate, double centreHz)
    : state_(Accepted(sampleRate, centreHz) ? new State(sampleRate, centreHz) : nullptr) {}

BandDecoder::~BandDecoder() { delete state_; }

bool BandDecoder::Valid() const { return state_ != nullptr; }

void BandDecoder::OnGroup(GroupFunction function, void* context) {
    if (state_ != nullptr) state_->core.OnGroup(function, context);
}

void BandDecoder::OnStation(StationFunction function, void* context) {
    if (state_ != nullptr) state_->core.OnStation(function, context);
}

void BandDecoder::Process(const float* iq, size_t count) {
    Process(BandSampleFormat::Cf32, iq, count);
}

void BandDecoder::Process(BandSampleFormat format, const void* samples, size_t count) {
    if (state_ == nullptr || samples == nullptr) return;
    const auto* bytes = static_cast<const unsigned char*>(samples);
    const size_t size = BandSampleBytes(format);
    while (count > 0) {
        // For example, 10000 samples go as 4096, 4096 and 1808, with `bytes` advancing by n times
        // the format's sample size each time.
        const size_t n = std::min(count, state_->converted.size());
        band::ConvertIq(Internal(format), bytes, n, state_->converted.data());
        state_->core.Process(state_->converted.data(), n);
        bytes += n * size;
        count -= n;
    }
}

// Without a state this is false, just as for a frequency that is not watched.
bool BandDecoder::StationState(double stationHz, double& blockErrorRate, bool& pilot, double& levelDb) const {
    return state_ != nullptr && state_->core.StationState(stationHz, blockErrorRate, pilot, levelDb);
}

// Copies at most `capacity` frequencies but returns how many there are, so a result above capacity
// means some were left out.
size_t BandDecoder::Watched(double* hz, size_t capacity) const {
    if (state_ == nullptr) return 0;
    const std::vector<double> watched = state_->core.Watched();
    for (size_t i = 0; i < std::min(capacity, watched.size()); ++i) hz[i] = watched[i];
    return watched.size();
}

}  // namespace rdstmc
