// The RDS groups of a recording in any form the converter reads, as the
// test signals send them.
#pragma once
#include <string>
#include <vector>

#include "mpx_signal.h"

namespace rdstmc::mpx {

// False, with why, for a recording that cannot be read or holds no group.
bool ReadRecordingGroups(const std::string& path, std::vector<Group>& groups, std::string& error);

}  // namespace rdstmc::mpx
