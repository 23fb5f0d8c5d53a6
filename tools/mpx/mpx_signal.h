// A test signal of our own: an FM multiplex as a receiver's FM demodulator
// gives it, built from RDS groups. Groups are encoded block by block with
// their check and offset words, differentially coded, sent as biphase
// symbols shaped as the standard shapes them (to 2.4 kHz) on a 57 kHz
// subcarrier locked to three times the 19 kHz pilot, beside programme audio
// (mono, and a stereo difference signal on 38 kHz), with white noise at a
// stated Eb/N0 and the faults a real signal has.
#pragma once
#include <cstdint>
#include <vector>

#include <rdstmc_rds.h>

namespace rdstmc::mpx {

struct SignalSettings {
    double sampleRate = 171000;
    // Eb/N0 in dB: Eb the RDS power over 1187.5 bits a second, N0 the
    // one-sided density of the noise added to the multiplex; above 200: none.
    double ebN0Db = 300;
    double clockPpm = 0;          // the sample clock's error
    double pilotOffsetHz = 0;     // the pilot (and the subcarrier with it) off 19 kHz
    bool pilot = true;            // false: a mono station, no pilot and no stereo
    double carrierOffsetHz = 0;   // a mono station's subcarrier off 57 kHz
    double carrierPhase = 0;      // the subcarrier's phase against three times the pilot's, radians
    double audioLevel = 0.6;      // programme audio, of full scale
    bool stereo = true;           // a stereo difference signal beside the mono sum
    double pilotLevel = 0.09;
    double rdsLevel = 0.03;       // a symbol's peak
    // A fade: the RDS and pilot gone from `fadeStart` for `fadeSeconds`.
    double fadeStart = 0, fadeSeconds = 0;
    uint32_t seed = 1;
};

struct Group {
    uint16_t blocks[4];
    bool versionB() const { return rdstmc::RdsIsVersionB(rdstmc::RdsGroupTypeOf(blocks[1])); }
};

// The multiplex, in samples of full scale ±1, for `groups` sent back to back
// (1187.5 bits a second), with `leadSeconds` of the signal before the first
// group's first bit and after the last one's last bit.
std::vector<float> MakeMultiplex(const std::vector<Group>& groups, const SignalSettings& settings,
                                 double leadSeconds = 0.5);

// The bits a group is sent as, first bit first: four blocks of 26 bits.
std::vector<uint8_t> GroupBits(const Group& group);

}  // namespace rdstmc::mpx
