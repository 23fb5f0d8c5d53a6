/*
 * Find turns a spectrum of mean bin powers into station offsets. The 20th percentile of all bins
 * is the noise floor, and each 100 kHz raster point's ±60 kHz channel is measured by its median
 * bin. A channel counts if it is a local peak that clears the floor by aboveDb. Quantile copies
 * into sorted_, and every vector is cleared, not freed, on each call.
 */
#include "band/survey.h"

#include <algorithm>
#include <cmath>

namespace rdstmc::band {
namespace {

constexpr double kRasterHz = 100000;
constexpr double kChannelHalfWidthHz = 60000;

}  // namespace

float StationSurvey::Quantile(const float* begin, const float* end, double q) {
    if (begin == end) return 0;
    sorted_.assign(begin, end);
    // Picks index floor(q·(n−1)) of the sorted copy: for 9 values and q = 0.5 that is the fifth
    // smallest.
    const auto at = sorted_.begin() + static_cast<long>(q * static_cast<double>(sorted_.size() - 1));
    std::nth_element(sorted_.begin(), at, sorted_.end());
    return *at;
}

const std::vector<double>& StationSurvey::Find(const std::vector<float>& spectrum, double binHz, double centreHz,
                                               double aboveDb) {
    found_.clear();
    offsets_.clear();
    levels_.clear();
    const long size = static_cast<long>(spectrum.size());
    const double halfSpan = binHz * static_cast<double>(size) / 2;
    // The capture's edges are where the receiver's own filter falls off.
    const double reach = halfSpan * 0.9 - kChannelHalfWidthHz;
    const float floor = Quantile(spectrum.data(), spectrum.data() + size, 0.2);
    // aboveDb taken as a power ratio: 10 dB multiplies the floor by 10.
    const double threshold = floor * std::pow(10.0, aboveDb / 10);
    const long first = std::lround(std::ceil((centreHz - reach) / kRasterHz));
    const long last = std::lround(std::floor((centreHz + reach) / kRasterHz));
    for (long point = first; point <= last; ++point) {
        const double offset = static_cast<double>(point) * kRasterHz - centreHz;
        const long from = std::lround((offset - kChannelHalfWidthHz) / binHz) + size / 2;
        const long to = std::lround((offset + kChannelHalfWidthHz) / binHz) + size / 2;
        if (from < 0 || to >= size) continue;
        offsets_.push_back(offset);
        levels_.push_back(Quantile(spectrum.data() + from, spectrum.data() + to + 1, 0.5));
    }
    // A strong station's skirts reach into its neighbours' channels: only
    // a channel at least as strong as both neighbours counts.
    for (size_t i = 0; i < levels_.size(); ++i) {
        // Ties break one way: of two equal adjacent channels only the higher-frequency one can
        // count.
        const bool peak =
            (i == 0 || levels_[i] >= levels_[i - 1]) && (i + 1 == levels_.size() || levels_[i] > levels_[i + 1]);
        if (peak && levels_[i] >= threshold) found_.push_back(offsets_[i]);
    }
    return found_;
}

}  // namespace rdstmc::band
