// rdstmc-monitor: shows, event by event, what the library reports from a
// receiver or a recording. Uses only the exported interface, as any client.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <memory>
#include <optional>
#include <vector>

#include <rdstmc.h>
#include <rdstmc_receiver.h>
#include <rdstmc_rds.h>
#include <rdstmc_tmc.h>

#include "band_scan.h"
#include "band_stations.h"
#include "options.h"
#include "ports.h"
#include "source_options.h"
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

// Every station of a capture of the band, each with its frequency on its
// lines, until the input ends, the time is up or the user stops.
int FollowTheBand(const Options& options, const TrafficOptions& tables, View& view) {
    BandStations band(options.source, tables, view, Fail);
    std::string error;
    if (!band.Prepare(error) || !band.Start(error)) return Fail(error), kFailed;
    const auto start = Clock::now();
    const auto limit = std::chrono::duration<double>(options.duration);
    while (!band.Ended()) {
        const app::Request request = app::WaitForRequest(kPollPeriod);
        if (request == app::Request::kStop || request == app::Request::kHangup) {
            view.Note("interrupted");
            break;
        }
        band.Follow(request == app::Request::kReport);
        if (options.duration > 0 && Clock::now() - start >= limit) {
            view.Note("duration reached");
            break;
        }
    }
    band.Stop();
    return 0;
}

// Reads `seconds` of `input` (all of it when 0) into `scan`, or past it when
// null; false once the input ended or the user stopped.
bool ScanFor(app::IqInput& input, app::BandScan* scan, double seconds, std::vector<unsigned char>& bytes) {
    const std::atomic<bool> never{false};
    const double wanted = seconds * input.Rate();
    double read = 0;
    while (seconds <= 0 || read < wanted) {
        const app::Request request = app::WaitForRequest(std::chrono::milliseconds(0));
        if (request == app::Request::kStop || request == app::Request::kHangup) return false;
        const size_t n = input.Read(bytes.data(), bytes.size() / input.SampleBytes(), never);
        if (n == 0) return false;
        if (scan != nullptr) scan->Process(input.Format(), bytes.data(), n);
        read += static_cast<double>(n);
    }
    return true;
}

// The stations a capture holds, as a table: a recording read to its end, or
// a live stick stepped over the band a capture's width at a time.
int Scan(const Options& options, View& view) {
    std::string error;
    std::unique_ptr<app::IqInput> input = app::OpenIqInput(app::BandInputOf(options.source), error);
    if (!input) return Fail(error), kFailed;
    std::vector<unsigned char> bytes(16384 * input->SampleBytes());
    std::vector<app::ScannedStation> found;
    if (!input->Tunable()) {
        view.Note("scanning " + input->Described());
        app::BandScan scan(input->Rate(), input->CentreHz());
        ScanFor(*input, &scan, options.duration > 0 ? options.duration : 0, bytes);
        found = scan.Stations();
    } else {
        // Each step covers the capture less its edges, on the 100 kHz raster.
        const double width = std::floor((input->Rate() * 0.9 - 120000) / 100000) * 100000;
        const double dwell = options.duration > 0 ? options.duration : 10;
        for (double centre = TmcBandBottom * 1e5 + width / 2; centre - width / 2 < TmcBandTop * 1e5; centre += width) {
            // A stick lost halfway still leaves the steps already scanned.
            if (!input->Retune(centre)) {
                if (centre == TmcBandBottom * 1e5 + width / 2) return Fail(input->Described() + ": could not be tuned"), kFailed;
                break;
            }
            char words[64];
            std::snprintf(words, sizeof words, "scanning %.1f to %.1f MHz", (centre - width / 2) / 1e6, (centre + width / 2) / 1e6);
            view.Note(words);
            app::BandScan scan(input->Rate(), centre);
            // What the stick sent before it was retuned is left out.
            const bool going = ScanFor(*input, nullptr, 0.25, bytes) && ScanFor(*input, &scan, dwell, bytes);
            for (const app::ScannedStation& s : scan.Stations()) {
                if (std::fabs(s.hz - centre) <= width / 2) found.push_back(s);
            }
            if (!going) break;
        }
    }
    const std::string trouble = input->Trouble();
    if (!trouble.empty()) view.Note(trouble);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.hz < b.hz; });
    std::fputs(app::ScanTable(found).c_str(), stdout);
    return 0;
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
    if (options.scan) return Scan(options, view);
    if (app::ReadsTheBand(options.source)) return FollowTheBand(options, tables, view);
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
