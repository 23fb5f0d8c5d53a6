// Sound files for the multiplex input: read through libsndfile where the
// build has it, else refused with a clear word. One implementation each,
// chosen by the build.
#pragma once
#include <memory>
#include <string>

#include "mpx_input.h"

namespace rdstmc::app {

// Channel `channel` (from 1; 0 for a mono file) of the sound file `name`;
// null, with why, when it cannot be decoded.
std::unique_ptr<MpxInput> OpenSoundFile(const std::string& name, int channel, std::string& error);

}  // namespace rdstmc::app
