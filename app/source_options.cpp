/*
 * Holds the one table of source options and the checks between them. An entry either names a
 * string field of SourceSettings, which TakeSourceOption copies the value into, or carries a take
 * function that parses and range-checks the value and builds its refusal through Refuse.
 * FindSourceOption looks names up in the table. CheckSourceSettings runs once all options are
 * taken and reports the first rule broken, and IsLive, ReadsTheBand and TunesTheBand sort settings
 * by which fields are set.
 */
#include "source_options.h"

#include <limits>

#include <rdstmc_band.h>

#include "tool_support.h"

namespace rdstmc::app {
namespace {

// Returns false so a take function can return it directly; --speed -1 gives "--speed -1: give a
// factor above 0 ...".
bool Refuse(const char* option, const std::string& value, const char* why, std::string& error) {
    error = std::string(option) + " " + value + ": " + why;
    return false;
}

}  // namespace

const std::vector<SourceOption>& SourceOptions() {
    // Built on the first call and kept for the program's life, so the pointers FindSourceOption
    // returns stay valid.
    static const std::vector<SourceOption> kOptions = {
        {"--port", &SourceSettings::port, "a device name", nullptr},
        {"--baud", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             unsigned long baud = 0;
             // "auto" stores 0, which PortSource takes as a request to hunt for the rate.
             if (v == "auto") return s.baud = 0, true;
             if (ParseUnsigned(v, baud) && IsLineSpeed(baud)) return s.baud = static_cast<unsigned>(baud), true;
             return Refuse("--baud", v, "not a supported line speed (e.g. 9600, 38400, 115200)", error);
         }},
        {"--replay", &SourceSettings::recording, "a file name", nullptr},
        {"--speed", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             // "max" stores 0, and any parsed factor must be above 0, so a speed of exactly 0
             // comes only from max; Fast() counts 0 and up as fast.
             if (v == "max") return s.speed = 0, true;
             if (ParseDecimal(v, s.speed) && s.speed > 0) return true;
             return Refuse("--speed", v, "give a factor above 0 (2 plays twice as fast) or max", error);
         }},
        {"--mpx", &SourceSettings::mpx, "a file name or -", nullptr},
        {"--rate", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             if (ParseDecimal(v, s.mpxRate) && s.mpxRate > 0) return true;
             return Refuse("--rate", v, "give samples a second, e.g. 171000", error);
         }},
        {"--channel", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             unsigned long channel = 0;
             // Channels count from 1 and go up to 8. A file with fewer channels is refused when it
             // is opened.
             if (ParseUnsigned(v, channel) && channel >= 1 && channel <= 8) return s.channel = static_cast<int>(channel), true;
             return Refuse("--channel", v, "give a channel from 1", error);
         }},
        {"--rtl-sdr", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             if (ParseBroadcastFrequency(v, s.radioHz)) return true;
             return Refuse("--rtl-sdr", v, "give an FM broadcast frequency, e.g. 94.5M", error);
         }},
        {"--iq", &SourceSettings::iq, "a file name, a SigMF recording or -", nullptr},
        {"--format", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             BandSampleFormat format;
             // Only the name is stored; the parsed format serves to check the name here.
             if (BandSampleFormatNamed(v.c_str(), format)) return s.iqFormat = v, true;
             return Refuse("--format", v, "not a sample format (cu8, cs8, cs16 or cf32)", error);
         }},
        {"--rtl-tcp", &SourceSettings::rtlTcp, "HOST:PORT", nullptr},
        {"--sdr", &SourceSettings::sdr, "a radio's SoapySDR arguments, e.g. driver=rtlsdr", nullptr},
        {"--gain", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             // NaN marks automatic gain. Since NaN never equals itself, gainDb == gainDb is the
             // test for a gain that was given as a number.
             if (v == "auto") return s.gainDb = std::numeric_limits<double>::quiet_NaN(), true;
             if (ParseDecimal(v, s.gainDb) && s.gainDb >= -10 && s.gainDb <= 60) return true;
             return Refuse("--gain", v, "give the gain in dB (e.g. 29.7) or auto", error);
         }},
        {"--center", nullptr, nullptr,
         [](const std::string& v, SourceSettings& s, std::string& error) {
             // A frequency from 1 MHz to 10 GHz is taken.
             if (ParseFrequency(v, s.centreHz) && s.centreHz >= 1e6 && s.centreHz <= 1e10) return true;
             return Refuse("--center", v, "give the frequency the radio was tuned to, e.g. 98.0M", error);
         }},
    };
    return kOptions;
}

bool TakeSourceOption(const SourceOption& option, const std::string& value, SourceSettings& settings,
                      std::string& error) {
    // Options with a take function judge their own value, empty ones included. Name options refuse
    // an empty value with their needs text, e.g. "--port needs a device name".
    if (option.take != nullptr) return option.take(value, settings, error);
    if (value.empty()) return error = std::string(option.name) + " needs " + option.needs, false;
    settings.*option.text = value;
    return true;
}

const SourceOption* FindSourceOption(const std::string& name) {
    for (const SourceOption& option : SourceOptions()) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// Live input is a serial port, a multiplex, --rtl-sdr, or anything that reads the band; a
// recording is the only input left out.
bool IsLive(const SourceSettings& s) {
    return !s.port.empty() || !s.mpx.empty() || s.radioHz > 0 || ReadsTheBand(s);
}

bool ReadsTheBand(const SourceSettings& s) { return !s.iq.empty() || TunesTheBand(s); }

bool TunesTheBand(const SourceSettings& s) { return !s.rtlTcp.empty() || !s.sdr.empty(); }

bool CheckSourceSettings(const SourceSettings& s, std::string& error) {
    const bool band = ReadsTheBand(s);
    // Each input given adds 1 through the bool-to-int conversion, and that includes --replay, so
    // two inputs of any kind make a count of 2.
    const int inputs = !s.port.empty() + !s.mpx.empty() + (s.radioHz > 0) + !s.recording.empty() + !s.iq.empty() +
                       !s.rtlTcp.empty() + !s.sdr.empty();
    // Rules are checked in this order, and the first one that holds is the message returned;
    // --baud 9600 with no --port gives "--baud needs --port".
    const std::pair<bool, const char*> kRules[] = {
        {inputs > 1, "--port, --replay, --mpx, --rtl-sdr, --iq, --rtl-tcp and --sdr exclude each other"},
        {s.port.empty() && s.baud != 0, "--baud needs --port"},
        {s.mpx.empty() && !band && s.mpxRate > 0, "--rate is for --mpx, --iq, --rtl-tcp and --sdr"},
        {s.mpx.empty() && s.channel > 0, "--channel is for --mpx"},
        {s.iq.empty() && !s.iqFormat.empty(), "--format is for --iq"},
        {!band && s.centreHz > 0, "--center is for --iq, --rtl-tcp and --sdr"},
        {!TunesTheBand(s) && s.gainDb == s.gainDb, "--gain is for --rtl-tcp and --sdr"},
        {IsLive(s) && s.speed >= 0, "--speed is for recordings; a receiver plays at its own pace"},
    };
    for (const auto& [broken, message] : kRules) {
        if (broken) return error = message, false;
    }
    return true;
}

}  // namespace rdstmc::app
