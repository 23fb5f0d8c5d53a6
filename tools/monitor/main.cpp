// rdstmc-monitor: shows, event by event, what the library reports from a
// receiver or a recording. Uses only the exported interface, as any client.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <optional>
#include <thread>

#include <rdstmc.h>
#include <rdstmc_receiver.h>
#include <rdstmc_rds.h>
#include <rdstmc_tmc.h>

#include "options.h"
#include "ports.h"
#include "station.h"
#include "system.h"
#include "traffic.h"
#include "tool_support.h"
#include "view.h"

namespace rdstmc::monitor {
namespace {

using namespace rdstmc::app;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFailed = 1;
// How often the main loop looks at the clock, the health figure and signals.
constexpr auto kPollPeriod = 100ms;
// A fast replay's end is looked for this often: it may take less than a
// poll period all in all.
constexpr auto kFastPollPeriod = 2ms;

void Fail(const std::string& message) { std::fprintf(stderr, "rdstmc-monitor: %s\n", message.c_str()); }

StationSettings SettingsOf(const Options& o, const TrafficOptions& tables) {
    StationSettings settings;
    settings.source = o.source;
    settings.source.tellSteps = true;
    settings.traffic = tables;
    settings.log = o.log;
    settings.tuneUnits = o.tune ? o.tuneUnits : 0;
    settings.seek = o.seek;
    return settings;
}

// Shows what comes until the recording ends, the time is up or the user stops.
void FollowUntilDone(Station& station, const Options& options) {
    const auto start = Clock::now();
    const auto limit = std::chrono::duration<double>(options.duration);
    for (;;) {
        const app::Request request = app::WaitForRequest(station.Fast() ? kFastPollPeriod : kPollPeriod);
        if (request == app::Request::kStop || request == app::Request::kHangup) {
            return station.view().Note("interrupted");
        }
        if (request == app::Request::kReport) station.traffic().ShowPicture();
        if (station.Follow() != Station::Progress::kRunning) return;
        if (options.duration > 0 && Clock::now() - start >= limit) return station.view().Note("duration reached");
    }
}

int Run(const Options& options) {
    // Before the library starts a thread, so a stop request never
    // interrupts a callback halfway through a line.
    app::CatchStopRequests();
    EventTable events;
    LocationTable locations;
    TrafficOptions tables;
    tables.raw = options.raw;
    tables.allMessages = options.allMessages;
    tables.pictureFile = options.pictureFile;
    tables.geoJsonFile = options.geoJsonFile;
    std::string error;
    if (!LoadTables(options.events, options.locations, events, locations, error)) return Fail(error), kFailed;
    if (!options.events.empty()) tables.events = &events;
    if (!options.locations.empty()) tables.locations = &locations;
    // An analysis at full speed into a file or pipe writes in large blocks.
    View view(stdout, options.json, options.source.speed < 0 || app::StandardOutputIsTerminal());
    Station station(SettingsOf(options, tables), view, Fail);
    if (!station.Prepare(error)) return Fail(error), kFailed;
    if (!options.log.empty()) {
        std::ofstream log(app::PathOf(options.log), std::ios::binary | std::ios::app);
        if (!log) return Fail(options.log + ": cannot write the log (" + std::strerror(errno) + ")"), kFailed;
    }
    if (!station.Start(error)) return Fail(error), kFailed;
    FollowUntilDone(station, options);
    station.Stop(true);
    return 0;
}

}  // namespace
}  // namespace rdstmc::monitor

int main(int argc, char** argv) {
    using namespace rdstmc::monitor;
    Options options;
    std::string error;
    if (!ParseOptions(rdstmc::app::Utf8Arguments(argc, argv), options, error)) {
        return rdstmc::app::RefuseArguments("rdstmc-monitor", error);
    }
    if (options.help) {
        std::fputs(Usage(), stdout);
        return 0;
    }
    if (options.listPorts) {
        ListPorts(stdout);
        return 0;
    }
    return Run(options);
}
