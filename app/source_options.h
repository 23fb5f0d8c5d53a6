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
    // A name (a device, a file): the setting it fills, and what the user is
    // told it needs when it is empty. Null for an option with a value.
    std::string SourceSettings::*text;
    const char* needs;
    // An option with a value: sets it; false, with what the user is told,
    // for a value it does not take.
    bool (*take)(const std::string& value, SourceSettings& settings, std::string& error);
};

// Sets `option` from `value`; false, with what the user is told, when the
// value is not one it takes.
bool TakeSourceOption(const SourceOption& option, const std::string& value, SourceSettings& settings,
                      std::string& error);

// --port, --baud, --replay, --speed, --mpx, --rate, --channel, --rtl-sdr,
// --iq, --format, --center, --rtl-tcp, --sdr, --gain.
const std::vector<SourceOption>& SourceOptions();

// The source option called `name`; null for any other.
const SourceOption* FindSourceOption(const std::string& name);

// The rules between source options; false with the one broken.
bool CheckSourceSettings(const SourceSettings& settings, std::string& error);

// Input that comes as it happens (a receiver, a multiplex, rtl_fm), not a
// recording.
bool IsLive(const SourceSettings& settings);

// Input that holds a stretch of the band, every station in it decoded: a
// capture, or a radio that streams it (rtl_tcp, SoapySDR).
bool ReadsTheBand(const SourceSettings& settings);

// A radio streaming the band, which a scan can step over it.
bool TunesTheBand(const SourceSettings& settings);

}  // namespace rdstmc::app
