/*
 * Helpers for the command-line tools. Strict whole-string number parsers are the base that the
 * frequency, band and host:port parsers build on. The file also finds the bundled recording and
 * builds an ISO 8601 UTC timestamp by hand.
 */
#include "tool_support.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <rdstmc_ext.h>
#include <rdstmc_tmc.h>

#include "system.h"
#include "tcp.h"

namespace rdstmc::app {

std::string BundledRecording() {
    const std::string beside = ProgramDirectory();
    const size_t up = beside.find_last_of("/\\");
    // The parent of the program's directory, which is empty when that path holds no separator.
    const std::string tree = up == std::string::npos ? std::string() : beside.substr(0, up);
    // The program's own tree first: a package unpacked or installed anywhere
    // finds its own copy, whatever the build machine's paths were.
    const std::string candidates[] = {
        beside.empty() ? std::string() : beside + "/" + RDSTMC_BUNDLED_RECORDING,
        tree.empty() ? std::string() : tree + "/share/rdstmc/" + RDSTMC_BUNDLED_RECORDING,
        std::string(RDSTMC_SOURCE_DATA_DIR) + "/" + RDSTMC_BUNDLED_RECORDING,
        std::string(RDSTMC_INSTALLED_DATA_DIR) + "/" + RDSTMC_BUNDLED_RECORDING,
    };
    for (const std::string& path : candidates) {
        std::error_code ignored;
        // Empty candidates are skipped, and a filesystem error counts as not found rather than
        // throwing.
        if (!path.empty() && std::filesystem::is_regular_file(PathOf(path), ignored)) return path;
    }
    return candidates[3];
}

bool IsLineSpeed(unsigned long baud) {
    static const unsigned long kRates[] = {50,      75,      110,     134,     150,     200,     300,    600,
                                           1200,    1800,    2400,    4800,    9600,    19200,   38400,  57600,
                                           115200,  230400,  460800,  500000,  576000,  921600,  1000000,
                                           1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    // Only an exact match counts: 9601 is refused, as is any rate between entries.
    for (unsigned long rate : kRates) {
        if (rate == baud) return true;
    }
    return false;
}

bool ParseDecimal(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // errno is cleared first because strtod only ever sets it, to ERANGE on overflow, and never
    // clears it.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Rejects trailing text such as "94.5x", and also the infinities and NaN that strtod accepts
    // as words.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

int RefuseArguments(const char* program, const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, why.c_str(), program);
    return 2;
}

bool InBand(double mhz) {
    // A hertz either side: 108.0 written as 108000000 stays in.
    constexpr double kHertz = 1e-6;
    // The band limits are divided by ten to give MHz. The margin of 1e-6 MHz is one hertz, which
    // absorbs rounding when hertz are converted back to megahertz.
    return mhz >= TmcBandBottom / 10.0 - kHertz && mhz <= TmcBandTop / 10.0 + kHertz;
}

bool ParseBroadcastMhz(const std::string& text, double& mhz) { return ParseDecimal(text, mhz) && InBand(mhz); }

bool ParseFrequency(const std::string& text, double& hz) {
    if (text.empty()) return false;
    const char unit = text.back();
    double scale = 1;
    std::string number = text;
    // Only the last character may be a unit, in either case: "94.5M" gives 94.5 with scale 1e6,
    // and "94500k" gives 94500 with scale 1e3.
    if (unit == 'M' || unit == 'm' || unit == 'k' || unit == 'K') {
        scale = unit == 'k' || unit == 'K' ? 1e3 : 1e6;
        number.pop_back();
    }
    double v = 0;
    if (!ParseDecimal(number, v) || v <= 0) return false;
    // A bare number small enough to be megahertz is taken as such.
    if (scale == 1 && v < 1000) scale = 1e6;
    hz = v * scale;
    return true;
}

bool ParseBroadcastFrequency(const std::string& text, double& hz) {
    double v = 0;
    if (!ParseFrequency(text, v) || !InBand(v / 1e6)) return false;
    hz = v;
    return true;
}

bool ParseUnsigned(const std::string& text, unsigned long& value) {
    // strtoul would accept leading spaces, a sign, or a minus that wraps around, so only a leading
    // digit is let through.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = v;
    return true;
}

bool SplitHostPort(const std::string& address, std::string& host, unsigned& port) {
    // The split is at the last colon, so an IPv6 host keeps its own colons: "[::1]:8080" gives
    // "[::1]" and 8080.
    const size_t colon = address.rfind(':');
    unsigned long value = 0;
    if (colon == std::string::npos || !ParseUnsigned(address.substr(colon + 1), value) || value > 65535) return false;
    host = address.substr(0, colon);
    // An IPv6 address is written in brackets, as in a URL.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = static_cast<unsigned>(value);
    // An empty host, as in ":80", is refused.
    return !host.empty();
}

bool ParseTcpName(const std::string& name, std::string& host, unsigned& port) {
    constexpr char kPrefix[] = "tcp:";
    // sizeof counts the terminator, hence the minus one: four characters are compared and then
    // skipped.
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
    unsigned found = 0;
    if (!SplitHostPort(name.substr(sizeof kPrefix - 1), host, found) || found == 0) return false;
    port = found;
    return true;
}

std::string IsoUtc(long long utcSeconds) {
    // The division is floored for negative seconds: -1 gives day -1 and second 86399, which prints
    // as 23:59:59.
    const long long days = utcSeconds / 86400 - (utcSeconds % 86400 < 0);
    const long long second = utcSeconds - days * 86400;
    int year = 0, monthOfYear = 0, dayOfMonth = 0;
    TmcDateFromDays(days, year, monthOfYear, dayOfMonth);
    const unsigned month = static_cast<unsigned>(monthOfYear), day = static_cast<unsigned>(dayOfMonth);
    // By hand, not printf: a replay writes one per traffic change.
    std::string text;
    // A year outside four digits is printed plainly, with a sign when it is negative.
    if (year < 0 || year > 9999) {
        text = std::to_string(year);
    } else {
        const unsigned y = static_cast<unsigned>(year);
        text = {static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
                static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10)};
    }
    // Appends the separator and then v as two digits, so v must be below 100.
    const auto two = [&text](char before, unsigned v) {
        text += before;
        text += static_cast<char>('0' + v / 10);
        text += static_cast<char>('0' + v % 10);
    };
    two('-', month);
    two('-', day);
    two('T', static_cast<unsigned>(second / 3600));
    two(':', static_cast<unsigned>(second / 60 % 60));
    two(':', static_cast<unsigned>(second % 60));
    text += 'Z';
    return text;
}

}  // namespace rdstmc::app
