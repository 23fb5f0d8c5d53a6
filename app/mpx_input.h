// Samples of the FM multiplex as the programs read them: raw signed 16-bit
// little-endian mono, as rtl_fm writes it (a file, standard input, a pipe,
// or rtl_fm run by the program itself), or a sound file (WAV, FLAC and the
// other forms libsndfile reads) with its rate from its header.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include <rdstmc_mpx.h>
#include <rdstmc_receiver.h>

#include "byte_stream.h"

namespace rdstmc::app {

// The rate rtl_fm is asked for (-s 171k), and so the one raw input is
// taken to have unless told otherwise.
constexpr double kRtlFmRate = 171000;

class MpxInput {
public:
    virtual ~MpxInput() = default;
    // Reads up to `count` samples, full scale ±1: how many, 0 at the end or
    // once `stop` is set.
    virtual size_t Read(float* samples, size_t count, const std::atomic<bool>& stop) = 0;
    virtual double Rate() const = 0;
    // Whether the rate is only what the program was told (raw samples carry
    // none of their own), so a wrong one is the user's to mend.
    virtual bool RateIsTold() const { return false; }
    // Why the input ended early (cut in the middle of a sample or short of
    // what its header promised, a read error, the program that wrote it
    // quitting); "" when it simply ended.
    virtual std::string Trouble() const = 0;
};

// `name` ("-" for standard input): a sound file when it starts as one, else
// raw samples at `rate` (0: kRtlFmRate). A sound file's rate is its own, and
// one of several channels reads `channel` (from 1; 0 only for a mono file).
// Null, with why, for what cannot be decoded: too low a rate, 8-bit
// samples, a form libsndfile does not read, a missing channel.
std::unique_ptr<MpxInput> OpenMpxInput(const std::string& name, double rate, int channel, std::string& error);

// Raw samples at `rate` from `stream` (rtl_fm's output, for one).
std::unique_ptr<MpxInput> RawMpxInput(std::unique_ptr<ByteStream> stream, double rate);

// Whether every block of `group` came: only whole groups are passed on,
// a lost block never as a value.
bool WholeGroup(const MpxGroup& group);

// `name`, a station's name as the RDS decoder keeps it, told to `receiver`
// as a module reports it: eight plain characters (a name in other letters
// is left to the RDS listeners).
void FeedNameAsModule(Receiver& receiver, const char* name, unsigned tick);

// The quality sample of a module's tuning report ("$PLTTQ") for a share
// of blocks lost: about 60 for none, which the library takes as full
// health, falling in step with the share.
int MpxQuality(double blockErrorRate);

// Why input without groups had none, when its pilot was not found either:
// " (no pilot either: ...)", with the mend of a wrong rate when the rate was
// the user's to give.
std::string NoPilotWords(const MpxInput& input, bool rateGivenByUser);

// Whether `rate` carries the multiplex; else why not, for `name`.
bool RateCarriesMultiplex(const std::string& name, double rate, std::string& error);

}  // namespace rdstmc::app
