// The two system-wide activity events: set as RDS and TMC groups arrive (at
// most once a second each), for any program to wait on, and opened once for
// the whole process.
#pragma once

#include "platform/named_event.h"

namespace rdstmc {

// Their names, as other programs open them.
extern const char kRdsEventName[];
extern const char kTmcEventName[];

// Opens the events once for the process; later calls reuse them. They are
// the process's, shared by all its receivers, and kept until it ends, so a
// group handler never sets a closed one.
void OpenActivityEvents();
// The events once opened, null before.
platform::NamedEvent* RdsActivityEvent();
platform::NamedEvent* TmcActivityEvent();

}  // namespace rdstmc
