/*
 * rdstmc::MpxDecoder: RDS from the FM multiplex itself, as the FM
 * demodulator of a software radio gives it (rtl_fm -M fm, for one): samples
 * in, RDS groups out, each block with how it was received. No thread, no
 * input or output, and no allocation once made: a program hands it the
 * samples it has read, from a file, a pipe or a radio, and passes the groups
 * on (for instance to TmcFeedGroup).
 */
#ifndef RDSTMC_MPX_H
#define RDSTMC_MPX_H

#include <cstddef>
#include <cstdint>

#include "rdstmc.h"

namespace rdstmc {

/* How a block came: right as received, right after a burst of wrong bits was
 * mended, or lost (its value is then 0 and says nothing). */
enum class MpxBlockState : uint8_t { Good, Corrected, Lost };

struct MpxGroup {
    uint16_t blocks[4];
    MpxBlockState states[4];
    uint8_t correctedBits[4];  /* the bits mended in each block */
};

class RDSTMC_API MpxDecoder {
public:
    /* The lowest sample rate it takes: the subcarrier at 57 kHz and its
     * sidebands must lie below half of it. */
    static constexpr double kMinSampleRate = 128000;

    /* A decoder for samples taken `sampleRate` times a second; one below
     * kMinSampleRate makes a decoder that takes nothing (Valid() false).
     * Throws std::bad_alloc when there is no memory. */
    explicit MpxDecoder(double sampleRate);
    ~MpxDecoder();
    MpxDecoder(const MpxDecoder&) = delete;
    MpxDecoder& operator=(const MpxDecoder&) = delete;

    bool Valid() const;

    /* Called for every group received, from inside Process. */
    typedef void (*GroupFunction)(void* context, const MpxGroup& group);
    void OnGroup(GroupFunction function, void* context);

    /* Takes samples of the multiplex, full scale ±32768 or ±1.0 (a float
     * that is no number counts as 0); returns how many groups they completed. */
    size_t Process(const int16_t* samples, size_t count);
    size_t Process(const float* samples, size_t count);

    /* Whether the 19 kHz pilot is heard, and the share of blocks lost of
     * the last hundred or so since the stream was found (0 to 1; 1 before). */
    bool PilotLocked() const;
    double BlockErrorRate() const;

    /* Forgets the signal, as after tuning elsewhere. */
    void Reset();

private:
    struct State;
    State* state_;
};

}  /* namespace rdstmc */

#endif
