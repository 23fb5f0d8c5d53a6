// Every station in a complex capture at once: the channel bank's spectrum
// says where carriers stand, each gets FM demodulation and a multiplex
// decoder of its own, and its groups come out with its frequency. A
// carrier that shows no FM multiplex is let go; a station unheard for a
// while is dropped, and taken up again when it comes back.
#pragma once
#include <complex>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "band/channel_bank.h"
#include "band/fm_demodulator.h"
#include "band/iq_balance.h"
#include "band/survey.h"
#include "rdstmc_mpx.h"

namespace rdstmc::band {

// How patiently stations are looked for, tried and let go, in seconds of
// the capture. A radio's tuning wanders and a station fades: these keep a
// station through a fade, and spare the processor carriers that are no FM
// station (a data link, a neighbour's skirt).
struct BandTiming {
    double survey = 0.5;   // how often the spectrum is looked at for carriers
    double trial = 8;      // a carrier not heard as a station within this is let go
    double rest = 60;      // ... and not tried again for this long
    double silence = 30;   // a station that gave neither pilot nor group for this long is dropped
};

class BandDecoder {
public:
    // A capture of `sampleRate` complex samples a second centred on `centreHz`.
    BandDecoder(double sampleRate, double centreHz, BandTiming timing = BandTiming());
    ~BandDecoder();
    BandDecoder(const BandDecoder&) = delete;
    BandDecoder& operator=(const BandDecoder&) = delete;

    // Called from inside Process: each group of a station, with the
    // station's frequency in Hz.
    typedef void (*GroupFunction)(void* context, double stationHz, const MpxGroup& group);
    // A station heard (its pilot or its RDS found), or lost.
    typedef void (*StationFunction)(void* context, double stationHz, bool heard);
    void OnGroup(GroupFunction function, void* context) { onGroup_ = function, groupContext_ = context; }
    void OnStation(StationFunction function, void* context) { onStation_ = function, stationContext_ = context; }

    // Takes `count` samples, which it corrects in place first.
    void Process(std::complex<float>* iq, size_t count);

    // The frequencies watched now, heard or still being tried.
    std::vector<double> Watched() const;
    // The share of blocks lost lately, whether the pilot is heard and the
    // channel's level in dBFS, of the station at `stationHz`; false for one
    // not watched.
    bool StationState(double stationHz, double& blockErrorRate, bool& pilot, double& levelDb) const;

private:
    struct Station;
    void Survey();
    void Deliver(size_t channel, const std::complex<float>* samples, size_t count);
    static void TakeGroup(void* context, const MpxGroup& group);

    double sampleRate_, centreHz_;
    BandTiming timing_;
    IqBalance balance_;
    ChannelBank bank_;
    std::vector<std::unique_ptr<Station>> stations_;  // by channel number; null for none
    std::vector<std::pair<double, double>> resting_;  // carriers not tried again until: offset, seconds
    std::vector<float> multiplex_;
    StationSurvey survey_;
    double seconds_ = 0, lastSurvey_ = 0;
    GroupFunction onGroup_ = nullptr;
    void* groupContext_ = nullptr;
    StationFunction onStation_ = nullptr;
    void* stationContext_ = nullptr;
};

}  // namespace rdstmc::band
