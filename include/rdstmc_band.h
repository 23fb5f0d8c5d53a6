/*
 * rdstmc::BandDecoder: RDS from every station of a complex capture at once,
 * as a software radio gives it (an RTL-SDR stick hears 2.4 MHz of the FM
 * band, a dozen stations). Carriers are looked for on the 100 kHz raster;
 * each one that turns out to carry an FM multiplex gets a demodulator and a
 * multiplex decoder of its own, and its groups come out with its frequency.
 * A station that falls silent is let go, and taken up again when heard.
 * No thread and no input or output: a program hands it the samples it has
 * read and passes each station's groups on (for instance to a receiver's
 * feed, one receiver per station).
 */
#ifndef RDSTMC_BAND_H
#define RDSTMC_BAND_H

#include <cstddef>
#include <cstdint>

#include "rdstmc.h"
#include "rdstmc_mpx.h"

namespace rdstmc {

/* Complex samples as radios and their recordings hold them. */
enum class BandSampleFormat : uint8_t {
    Cu8,   /* unsigned 8-bit pairs, 127.5 the middle: rtl_sdr, rtl_tcp */
    Cs8,   /* signed 8-bit pairs: HackRF */
    Cs16,  /* signed 16-bit little-endian pairs: most SDR programs */
    Cf32   /* 32-bit float little-endian pairs, full scale 1.0 */
};

/* The format `name` says: "cu8", "cs8", "cs16", "cf32", or SigMF's own
 * "cu8", "ci8", "ci16_le", "cf32_le"; false for any other. */
RDSTMC_API bool BandSampleFormatNamed(const char* name, BandSampleFormat& format);
/* The bytes one complex sample takes. */
RDSTMC_API size_t BandSampleBytes(BandSampleFormat format);

class RDSTMC_API BandDecoder {
public:
    /* The lowest rate it takes: one station's channel and a little more. */
    static constexpr double kMinSampleRate = 250000;

    /* A decoder for a capture of `sampleRate` complex samples a second
     * centred on `centreHz`; a rate below kMinSampleRate, or a centre
     * outside 1 kHz to 10 GHz, makes a decoder that takes nothing (Valid()
     * false). Throws std::bad_alloc when there is no memory. */
    BandDecoder(double sampleRate, double centreHz);
    ~BandDecoder();
    BandDecoder(const BandDecoder&) = delete;
    BandDecoder& operator=(const BandDecoder&) = delete;
    bool Valid() const;

    /* Called from inside Process: each group of a station, with the
     * station's frequency in Hz (a multiple of 100 kHz). */
    typedef void (*GroupFunction)(void* context, double stationHz, const MpxGroup& group);
    /* A station heard (its pilot or its RDS found: `heard`), or let go
     * after a long silence. Always before the station's first group. */
    typedef void (*StationFunction)(void* context, double stationHz, bool heard);
    void OnGroup(GroupFunction function, void* context);
    void OnStation(StationFunction function, void* context);

    /* Takes `count` complex samples: interleaved I and Q floats of full
     * scale 1.0 (a float that is no number counts as 0). */
    void Process(const float* iq, size_t count);
    /* Takes `count` complex samples in `format` (whole samples only). */
    void Process(BandSampleFormat format, const void* samples, size_t count);

    /* The station at `stationHz` now: the share of blocks lost of its last
     * hundred or so (0 to 1), whether its pilot is heard, and its level in
     * its channel (dB of full scale, over the last second or so); false for
     * a frequency not watched now. */
    bool StationState(double stationHz, double& blockErrorRate, bool& pilot, double& levelDb) const;
    /* The frequencies watched now, heard or still being tried, lowest
     * first: how many there are, the first `capacity` written to `hz`. */
    size_t Watched(double* hz, size_t capacity) const;

private:
    struct State;
    State* state_;
};

}  /* namespace rdstmc */

#endif
