// Where stations stand in a capture's spectrum.
#pragma once
#include <vector>

namespace rdstmc::band {

// Looks at spectrum after spectrum with the same memory: once the first
// look has sized it, a look allocates nothing.
class StationSurvey {
public:
    // The FM raster points (whole multiples of 100 kHz) within the capture,
    // as offsets from its centre in Hz, whose channel stands at least
    // `aboveDb` over the capture's noise floor. `spectrum` is the mean power
    // of each bin, lowest frequency first and the centre at size/2. A
    // station's signal fills its channel, so a channel's level is its middle
    // bin by power, which neither an RTL-SDR's spike at the centre nor a
    // narrow carrier moves. Valid until the next look.
    const std::vector<double>& Find(const std::vector<float>& spectrum, double binHz, double centreHz,
                                    double aboveDb = 10);

private:
    float Quantile(const float* begin, const float* end, double q);

    std::vector<float> sorted_, levels_;
    std::vector<double> offsets_, found_;
};

}  // namespace rdstmc::band
