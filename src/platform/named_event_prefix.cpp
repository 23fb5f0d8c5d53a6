#include "platform/named_event_prefix.h"

#include <cstdio>

namespace rdstmc::platform {
namespace {

char g_prefix[64] = "";

}  // namespace

const char* NamedEventPrefix() { return g_prefix; }

// The tests' seam (declared in tests/support/seams.h), set before any event
// is opened.
void SetNamedEventPrefixForTesting(const char* prefix);
void SetNamedEventPrefixForTesting(const char* prefix) {
    std::snprintf(g_prefix, sizeof g_prefix, "%s", prefix ? prefix : "");
}

}  // namespace rdstmc::platform
