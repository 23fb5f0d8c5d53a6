// The band decoder in C.
#include <new>

#include "c/mpx_group.h"
#include "rdstmc_band.h"
#include "rdstmc_c.h"

// Holds the C++ decoder and relays its group and station events to the C functions with the
// caller's user pointer; the decoder is registered with this object's address as context.
struct rdstmc_band_decoder {
    rdstmc_band_decoder(double rate, double centreHz, rdstmc_band_group_fn groupFn, rdstmc_band_station_fn stationFn,
                        void* context)
        : decoder(rate, centreHz), group(groupFn), station(stationFn), user(context) {
        decoder.OnGroup(&rdstmc_band_decoder::TakeGroup, this);
        decoder.OnStation(&rdstmc_band_decoder::TakeStation, this);
    }

    static void TakeGroup(void* context, double hz, const rdstmc::MpxGroup& g) {
        auto* self = static_cast<rdstmc_band_decoder*>(context);
        // Either C function may be null; that event is then dropped.
        if (self->group == nullptr) return;
        // The C struct lives on this stack frame, so the pointer passed is only good during the
        // call.
        const rdstmc_mpx_group out = rdstmc::c_interface::GroupOut(g);
        self->group(self->user, hz, &out);
    }

    static void TakeStation(void* context, double hz, bool heard) {
        auto* self = static_cast<rdstmc_band_decoder*>(context);
        if (self->station != nullptr) self->station(self->user, hz, heard);
    }

    rdstmc::BandDecoder decoder;
    const rdstmc_band_group_fn group;
    const rdstmc_band_station_fn station;
    void* const user;
};

// process casts the C format constant straight to the enum, so each must equal its enumerator;
// this fails the build otherwise.
static_assert(RDSTMC_IQ_CU8 == static_cast<int>(rdstmc::BandSampleFormat::Cu8) &&
                  RDSTMC_IQ_CS8 == static_cast<int>(rdstmc::BandSampleFormat::Cs8) &&
                  RDSTMC_IQ_CS16 == static_cast<int>(rdstmc::BandSampleFormat::Cs16) &&
                  RDSTMC_IQ_CF32 == static_cast<int>(rdstmc::BandSampleFormat::Cf32),
              "sample formats");

extern "C" {

rdstmc_band_decoder* rdstmc_band_decoder_new(double sample_rate, double centre_hz, rdstmc_band_group_fn group,
                                             rdstmc_band_station_fn station, void* user) {
    try {
        auto* made = new rdstmc_band_decoder(sample_rate, centre_hz, group, station, user);
        // A decoder that reports itself not Valid is deleted and the caller gets null, as when
        // allocation throws bad_alloc.
        if (made->decoder.Valid()) return made;
        delete made;
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

void rdstmc_band_decoder_free(rdstmc_band_decoder* decoder) { delete decoder; }

bool rdstmc_band_decoder_process(rdstmc_band_decoder* decoder, int format, const void* samples, size_t count) {
    // Only formats from CU8 to CF32 inclusive reach the cast; a null decoder or any other value
    // returns false with nothing processed.
    if (decoder == nullptr || format < RDSTMC_IQ_CU8 || format > RDSTMC_IQ_CF32) return false;
    decoder->decoder.Process(static_cast<rdstmc::BandSampleFormat>(format), samples, count);
    return true;
}

size_t rdstmc_band_decoder_watched(const rdstmc_band_decoder* decoder, double* hz, size_t capacity) {
    return decoder == nullptr ? 0 : decoder->decoder.Watched(hz, capacity);
}

bool rdstmc_band_decoder_station(const rdstmc_band_decoder* decoder, double station_hz, double* block_error_rate,
                                 bool* pilot, double* level_db) {
    double lost = 1, level = 0;
    bool heard = false;
    // Each output pointer may be null and is then skipped; when the decoder is null or
    // StationState fails, none is written.
    if (decoder == nullptr || !decoder->decoder.StationState(station_hz, lost, heard, level)) return false;
    if (block_error_rate != nullptr) *block_error_rate = lost;
    if (pilot != nullptr) *pilot = heard;
    if (level_db != nullptr) *level_db = level;
    return true;
}

}  // extern "C"
