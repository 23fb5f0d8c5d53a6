// A test capture of our own: several FM stations as a radio tuned between
// them receives them, each frequency-modulated by a multiplex built from
// its own RDS groups, at its own offset and level, with white noise and the
// faults of a cheap stick (a DC offset, I and Q of unequal gain and not
// quite at right angles).
#pragma once
#include <complex>
#include <cstdint>
#include <vector>

#include "mpx_signal.h"

namespace rdstmc::mpx {

struct IqStation {
    double offsetHz = 0;     // from the capture's centre
    double levelDb = -12;    // the carrier's amplitude, dB of full scale
    std::vector<Group> groups;
    SignalSettings multiplex;  // its rate is chosen here
};

struct CaptureSettings {
    double sampleRate = 2400000;
    double noiseDb = -45;      // white noise power per complex sample, dB of full scale
    double dcLevel = 0.02;     // added to I and to Q
    double gainImbalanceDb = 0.5;
    double phaseImbalanceDegrees = 3;
    double leadSeconds = 0.5;  // each station's signal without RDS before and after its groups
    uint32_t seed = 1;
};

// Makes the capture a block at a time: `write` gets each block of complex
// samples (full scale 1, clipped), in order, until the longest station's
// signal ends. Returns the number of samples made.
class CaptureWriter {
public:
    virtual ~CaptureWriter() = default;
    virtual bool Write(const std::complex<float>* samples, size_t count) = 0;
};
uint64_t MakeCapture(const std::vector<IqStation>& stations, const CaptureSettings& settings, CaptureWriter& write);

// The whole capture in memory, for the tests and the benchmark.
std::vector<std::complex<float>> MakeCapture(const std::vector<IqStation>& stations, const CaptureSettings& settings);

}  // namespace rdstmc::mpx
