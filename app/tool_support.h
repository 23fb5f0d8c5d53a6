// Small helpers the command-line tools share, the same on every system.
#pragma once
#include <filesystem>
#include <string>

namespace rdstmc::app {

// The recording that ships with the library: beside the program, in
// share/rdstmc of the tree the program is in, beside the sources in a build
// tree, or where it was installed. Returns the installed path when none
// exists, so the caller's message names where it should be.
std::string BundledRecording();

// Tells the user what was wrong with the command line and where the help
// is, on standard error; returns 2, the exit status for a bad argument.
int RefuseArguments(const char* program, const std::string& why);

// Whole-string number parsing: false on anything but a number that fits.
bool ParseDecimal(const std::string& text, double& value);
bool ParseUnsigned(const std::string& text, unsigned long& value);

// Whether `mhz` lies in the FM broadcast band, 87.5 to 108.0 MHz.
bool InBand(double mhz);

// A frequency as people write it: 94.5 (MHz), 94.5M, 94500k or 94500000;
// in Hz. False for anything else or nothing above 0.
bool ParseFrequency(const std::string& text, double& hz);
// An FM broadcast frequency as people write it: 94.5 (MHz), 94.5M, 94500k
// or 94500000; in Hz. False outside the band.
bool ParseBroadcastFrequency(const std::string& text, double& hz);
// A frequency in MHz (96.9); false outside the band.
bool ParseBroadcastMhz(const std::string& text, double& mhz);

// Whether a serial port can be set to `baud` bits/s: the standard rates,
// 50 to 4000000, as the library accepts them.
bool IsLineSpeed(unsigned long baud);

// A file name the tools hold as UTF-8, as the file system wants it.
inline std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// "2026-12-08T07:31:00Z" for seconds since 1970, UTC.
std::string IsoUtc(long long utcSeconds);

}  // namespace rdstmc::app
