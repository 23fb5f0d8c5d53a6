#include "band/survey.h"

#include <algorithm>
#include <cmath>

namespace rdstmc::band {
namespace {

constexpr double kRasterHz = 100000;
constexpr double kChannelHalfWidthHz = 60000;

float Quantile(std::vector<float> values, double q) {
    if (values.empty()) return 0;
    const auto at = values.begin() + static_cast<long>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

}  // namespace

std::vector<double> FindStations(const std::vector<float>& spectrum, double binHz, double centreHz, double aboveDb) {
    std::vector<double> found;
    const long size = static_cast<long>(spectrum.size());
    const double halfSpan = binHz * static_cast<double>(size) / 2;
    // The capture's edges are where the receiver's own filter falls off.
    const double reach = halfSpan * 0.9 - kChannelHalfWidthHz;
    const float floor = Quantile(spectrum, 0.2);
    const double threshold = floor * std::pow(10.0, aboveDb / 10);
    const long first = std::lround(std::ceil((centreHz - reach) / kRasterHz));
    const long last = std::lround(std::floor((centreHz + reach) / kRasterHz));
    std::vector<double> offsets;
    std::vector<float> levels;
    for (long point = first; point <= last; ++point) {
        const double offset = static_cast<double>(point) * kRasterHz - centreHz;
        const long from = std::lround((offset - kChannelHalfWidthHz) / binHz) + size / 2;
        const long to = std::lround((offset + kChannelHalfWidthHz) / binHz) + size / 2;
        if (from < 0 || to >= size) continue;
        offsets.push_back(offset);
        levels.push_back(Quantile(std::vector<float>(spectrum.begin() + from, spectrum.begin() + to + 1), 0.5));
    }
    // A strong station's skirts reach into its neighbours' channels: only
    // a channel at least as strong as both neighbours counts.
    for (size_t i = 0; i < levels.size(); ++i) {
        const bool peak = (i == 0 || levels[i] >= levels[i - 1]) && (i + 1 == levels.size() || levels[i] > levels[i + 1]);
        if (peak && levels[i] >= threshold) found.push_back(offsets[i]);
    }
    return found;
}

}  // namespace rdstmc::band
