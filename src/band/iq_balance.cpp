#include "band/iq_balance.h"

#include <algorithm>
#include <cmath>

namespace rdstmc::band {
namespace {

// The estimates follow the capture over about this long: a stick's errors
// drift only with its temperature and tuning.
constexpr double kMemorySeconds = 1;
// Samples are passed on as they are until this much has been seen.
constexpr double kLearnSeconds = 0.01;

}  // namespace

void IqBalance::Process(std::complex<float>* iq, size_t count) {
    if (count == 0) return;
    double sumI = 0, sumQ = 0;
    for (size_t n = 0; n < count; ++n) sumI += iq[n].real(), sumQ += iq[n].imag();
    const double meanI = sumI / static_cast<double>(count), meanQ = sumQ / static_cast<double>(count);
    double ii = 0, qq = 0, iqSum = 0;
    for (size_t n = 0; n < count; ++n) {
        const double i = iq[n].real() - meanI, q = iq[n].imag() - meanQ;
        ii += i * i, qq += q * q, iqSum += i * q;
    }
    const double blockI = ii / static_cast<double>(count), blockQ = qq / static_cast<double>(count);
    const double blockCross = iqSum / static_cast<double>(count);
    // A plain mean over what was seen until the memory is full: a first
    // block of a few samples must not stand for the whole capture.
    seen_ = std::min(seen_ + static_cast<double>(count), kMemorySeconds * sampleRate_);
    const double weight = static_cast<double>(count) / std::max(seen_, static_cast<double>(count));
    meanI_ += weight * (meanI - meanI_), meanQ_ += weight * (meanQ - meanQ_);
    powerI_ += weight * (blockI - powerI_), powerQ_ += weight * (blockQ - powerQ_), cross_ += weight * (blockCross - cross_);
    // Q made square to I and of its power: Q' = a I + b Q, with E[I Q'] = 0
    // and E[Q'²] = E[I²]. Silence (or a dead channel) is left as it is.
    if (seen_ < kLearnSeconds * sampleRate_) return;
    const double orthogonal = powerQ_ - cross_ * cross_ / std::max(powerI_, 1e-30);
    if (powerI_ <= 1e-12 || orthogonal <= 1e-12 * powerI_) return;
    const auto b = static_cast<float>(std::sqrt(powerI_ / orthogonal));
    const auto a = static_cast<float>(-b * cross_ / powerI_);
    const auto dcI = static_cast<float>(meanI_), dcQ = static_cast<float>(meanQ_);
    for (size_t n = 0; n < count; ++n) {
        const float i = iq[n].real() - dcI, q = iq[n].imag() - dcQ;
        iq[n] = {i, a * i + b * q};
    }
}

}  // namespace rdstmc::band
