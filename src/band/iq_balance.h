// A cheap radio's I and Q differ a little in gain and are not quite at
// right angles, and carry a DC offset: every strong station then has a
// mirror image on the other side of the centre, where it can drown a weak
// station. The errors are estimated blindly from the capture itself (a
// band of many stations is, on average, the same in every phase) and
// undone, before anything else looks at the samples.
#pragma once
#include <complex>
#include <cstddef>

namespace rdstmc::band {

class IqBalance {
public:
    explicit IqBalance(double sampleRate) : sampleRate_(sampleRate) {}
    // Corrects `count` samples in place, learning from them as it goes.
    void Process(std::complex<float>* iq, size_t count);

private:
    double sampleRate_;
    double seen_ = 0;  // samples learned from, up to the memory's length
    // Running means: of I and Q, of I², Q² and IQ about those.
    double meanI_ = 0, meanQ_ = 0, powerI_ = 0, powerQ_ = 0, cross_ = 0;
};

}  // namespace rdstmc::band
