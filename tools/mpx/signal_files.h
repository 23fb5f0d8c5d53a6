// What the test-signal tools read and write beside their samples: the RDS
// groups of a recording in any form the converter reads, and the header of
// a WAV file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mpx_signal.h"

namespace rdstmc::mpx {

// False, once `program` has said `message` on standard error.
bool Fail(const char* program, const std::string& message);

// False for a recording that cannot be read or holds no group, once
// `program` has said why on standard error.
bool ReadRecordingGroups(const char* program, const std::string& path, std::vector<Group>& groups);

// The header of a PCM (or, with `floats`, IEEE float) WAV file of
// `channels` channels of `bits` bits whose samples take `dataBytes`.
std::string WavHeader(uint64_t dataBytes, double rate, int channels, int bits, bool floats);

}  // namespace rdstmc::mpx
