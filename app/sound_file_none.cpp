// Sound files in a build without libsndfile: told apart from raw samples,
// so that a WAV file is not decoded as noise, and refused.
#include "sound_file.h"

namespace rdstmc::app {

std::unique_ptr<MpxInput> OpenSoundFile(const std::string& name, int, std::string& error) {
    error = name + ": a sound file, and this build reads raw 16-bit samples only (it was built without libsndfile)";
    return nullptr;
}

}  // namespace rdstmc::app
