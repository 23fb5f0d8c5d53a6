// The options that name a program's input, as every program takes them:
// one table, read the same way and held to the same rules by the monitor,
// the service and any program to come.
#pragma once
#include <string>
#include <vector>

#include "source_settings.h"

namespace rdstmc::app {

struct SourceOption {
    const char* name;  // "--port"
    // Sets the option from `value`; false, with what the user is told, for
    // a value it does not take.
    bool (*take)(const std::string& value, SourceSettings& settings, std::string& error);
};

// --port, --baud, --replay, --speed, --mpx, --rate, --channel, --rtl-sdr.
const std::vector<SourceOption>& SourceOptions();

// The source option called `name`; null for any other.
const SourceOption* FindSourceOption(const std::string& name);

// The rules between source options; false with the one broken.
bool CheckSourceSettings(const SourceSettings& settings, std::string& error);

// Input that comes as it happens (a receiver, a multiplex, rtl_fm), not a
// recording.
bool IsLive(const SourceSettings& settings);

}  // namespace rdstmc::app
