// The prefix every named event's system name takes, for each system's
// implementation: empty in use; the tests set their own, so that their
// events never meet those of a program running beside them.
#pragma once

namespace rdstmc::platform {

const char* NamedEventPrefix();

}  // namespace rdstmc::platform
