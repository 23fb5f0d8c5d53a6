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

#include "all_listeners.h"
#include "listeners.h"
#include "options.h"
#include "ports.h"
#include "recording_clock.h"
#include "source.h"
#include "system.h"
#include "traffic.h"
#include "tool_support.h"
#include "view.h"

namespace rdstmc::monitor {
namespace {

using namespace rdstmc::app;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFailed = 1, kBadArgument = 2;
// How often the main loop looks at the clock, the health figure and signals.
constexpr auto kPollPeriod = 100ms;
// The status worker reports "stopped" within about a second of the end.
constexpr auto kStoppedWait = 3s;
// A fast replay's end is looked for this often: it may take less than a
// poll period all in all.
constexpr auto kFastPollPeriod = 2ms;

void Fail(const std::string& message) { std::fprintf(stderr, "rdstmc-monitor: %s\n", message.c_str()); }

// One run of the monitor: what it reads from, what it shows, how it ends.
class Monitor {
public:
    Monitor(const Options& options, const TrafficOptions& tables)
        : options_(options),
          // An analysis at full speed into a file or pipe writes in large blocks.
          view_(stdout, options.json, options.source.speed < 0 || app::StandardOutputIsTerminal()),
          source_(MakeSource(receiver_, Settings(options), [this](const std::string& note) { view_.Note(note); })),
          tables_(tables) {}

    int Run() {
        std::string error;
        if (!source_->Prepare(error)) return Fail(error), kFailed;
        if (!options_.log.empty()) {
            std::ofstream log(app::PathOf(options_.log), std::ios::binary | std::ios::app);
            if (!log) return Fail(options_.log + ": cannot write the log (" + std::strerror(errno) + ")"), kFailed;
        }
        if (const ReplaySource* recording = source_->Recording()) {
            clock_.emplace(*recording);
        } else {
            clock_.emplace();
        }
        traffic_.emplace(view_, tables_, *clock_, [this](unsigned& tick) { return source_->SentenceTick(tick); });
        listeners_.emplace(view_, *traffic_);
        std::string warning;
        if (!traffic_->Restore(error, warning)) return Fail(error), kFailed;
        app::ConnectAll(receiver_, &*listeners_);
        const int result = Start();
        if (result == 0) {
            SendTunerCommands();
            FollowUntilDone();
            Stop();
        }
        if (!options_.log.empty()) receiver_.StopLogging();
        app::DisconnectAll(receiver_);
        return result;
    }

private:
    static SourceSettings Settings(const Options& o) {
        SourceSettings settings = o.source;
        settings.tellSteps = true;
        return settings;
    }

    int Start() {
        if (!options_.log.empty() && !receiver_.StartLogging(options_.log.c_str())) {
            return Fail(options_.log + ": the library refused the log path"), kFailed;
        }
        std::string error;
        return source_->Start(error, *listeners_) ? 0 : (Fail(error), kFailed);
    }

    void SendTunerCommands() {
        if (options_.tune && !receiver_.ControlTuner(TmcTune, options_.tuneUnits)) Fail("the tune command could not be sent");
        if (options_.seek != 0 && !receiver_.ControlTuner(options_.seek > 0 ? TmcSeekUp : TmcSeekDown, 0)) {
            Fail("the seek command could not be sent");
        }
    }

    // Shows what comes until the recording ends, the time is up or the user stops.
    void FollowUntilDone() {
        const auto start = Clock::now();
        const auto limit = std::chrono::duration<double>(options_.duration);
        int health = -1;
        for (;;) {
            const app::Request request = app::WaitForRequest(source_->Fast() ? kFastPollPeriod : kPollPeriod);
            if (request == app::Request::kStop || request == app::Request::kHangup) return view_.Note("interrupted");
            if (request == app::Request::kReport) traffic_->ShowPicture();
            traffic_->Tick();
            int h = 0;
            const bool available = receiver_.GetRdsHealth(h);
            // Only a recording or a file ends by itself.
            if (source_->Ended()) {
                if (const convert::Conversion* c = source_->Converted()) view_.Note(ConversionNote(*c));
                RunClockToTheEnd();
                return view_.Note(source_->Recording() != nullptr ? "end of recording" : "end of input");
            }
            if (available && h != health) view_.Health(health = h);
            // A receiver that lost power forgets its tuning: give it again.
            if (listeners_->CameBack() && options_.tune && !receiver_.ControlTuner(TmcTune, options_.tuneUnits)) {
                Fail("the tune command could not be sent");
            }
            if (options_.duration > 0 && Clock::now() - start >= limit) return view_.Note("duration reached");
        }
    }

    // The recording has played to its end: its own time has reached its last
    // stamp, whether or not that sentence made a listener call.
    void RunClockToTheEnd() {
        unsigned tick = 0;
        if (source_->Fast() && source_->SentenceTick(tick)) {
            clock_->At(tick);
            return;
        }
        const ReplaySource* recording = source_->Recording();
        if (recording == nullptr) return;
        int32_t stamp = 0, last = 0;
        std::string_view sentence;
        bool any = false;
        for (RecordStream records(*recording); records.Next(stamp, sentence); any = true) last = stamp;
        if (any) clock_->At(static_cast<uint32_t>(last));
    }

    void Stop() {
        source_->Stop();
        // Let the last status change be shown before leaving.
        const auto deadline = Clock::now() + kStoppedWait;
        while (!listeners_->Stopped() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        traffic_->ShowPicture();
    }

    const Options& options_;
    Receiver receiver_;
    View view_;
    std::unique_ptr<Source> source_;
    const TrafficOptions& tables_;
    std::optional<RecordingClock> clock_;
    std::optional<Traffic> traffic_;
    std::optional<Listeners> listeners_;
};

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
    return Monitor(options, tables).Run();
}

}  // namespace
}  // namespace rdstmc::monitor

int main(int argc, char** argv) {
    using namespace rdstmc::monitor;
    Options options;
    std::string error;
    if (!ParseOptions(rdstmc::app::Utf8Arguments(argc, argv), options, error)) {
        std::fprintf(stderr, "rdstmc-monitor: %s\nTry 'rdstmc-monitor --help'.\n", error.c_str());
        return kBadArgument;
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
