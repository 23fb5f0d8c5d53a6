#include "station.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "all_listeners.h"

namespace rdstmc::app {
namespace {

using Clock = std::chrono::steady_clock;

// The status worker reports "stopped" within about a second of the end.
constexpr auto kStoppedWait = std::chrono::seconds(3);
// A live input is started again after a pause that doubles up to this; it
// is back to a second once the input has run this long.
constexpr std::chrono::seconds kLongestRestartPause{30};
constexpr std::chrono::seconds kRunningAgain{30};

}  // namespace

Station::Station(const StationSettings& settings, View& view, Note trouble, Note log)
    : settings_(settings),
      view_(view),
      trouble_(std::move(trouble)),
      log_(std::move(log)),
      source_(settings_.makeSource
                  ? settings_.makeSource(receiver_, [this](const std::string& note) { TellInput(note); })
                  : MakeSource(receiver_, settings_.source, [this](const std::string& note) { TellInput(note); })) {}

void Station::TellInput(const std::string& text) {
    view_.InputNote(text);
    if (log_) log_(text);
}

Station::~Station() {
    if (connected_) {
        source_->Stop();
        DisconnectAll(receiver_);
    }
}

bool Station::Prepare(std::string& error) {
    if (!source_->Prepare(error)) return false;
    if (const ReplaySource* recording = source_->Recording()) {
        clock_.emplace(*recording);
    } else {
        clock_.emplace();
    }
    traffic_.emplace(view_, settings_.traffic, *clock_, [this](unsigned& tick) { return source_->SentenceTick(tick); });
    listeners_.emplace(view_, *traffic_);
    std::string warning;
    if (!traffic_->Restore(error, warning)) return false;
    if (!warning.empty() && trouble_) trouble_(warning);
    return true;
}

bool Station::Start(std::string& error) {
    ConnectAll(receiver_, &*listeners_);
    connected_ = true;
    if (!settings_.log.empty() && !receiver_.StartLogging(settings_.log.c_str())) {
        error = settings_.log + ": the library refused the log path";
        return false;
    }
    if (!source_->Start(error, *listeners_)) return false;
    startedAt_ = Clock::now();
    SendTunerCommands();
    return true;
}

void Station::SendTunerCommands() {
    if (settings_.tuneUnits > 0 && !receiver_.ControlTuner(TmcTune, settings_.tuneUnits) && trouble_) {
        trouble_("the tune command could not be sent");
    }
    if (settings_.seek != 0 && !receiver_.ControlTuner(settings_.seek > 0 ? TmcSeekUp : TmcSeekDown, 0) && trouble_) {
        trouble_("the seek command could not be sent");
    }
}

Station::Progress Station::Follow() {
    traffic_->Tick();
    int health = 0;
    const bool available = receiver_.GetRdsHealth(health);
    if (ended_) {
        if (available && health != health_) view_.Health(health_ = health);
        return Progress::kEnded;
    }
    if (settings_.restartLive && source_->Live() && source_->Ended()) {
        RestartLive();
        return Progress::kRunning;
    }
    // Only a recording or a file ends by itself.
    if (source_->Ended()) {
        if (settings_.loop) {
            source_->Stop();
            std::string error;
            if (source_->Start(error, *listeners_)) return Progress::kRunning;
            if (trouble_) trouble_(error);
            return Progress::kFailed;
        }
        ended_ = true;
        if (const convert::Conversion* c = source_->Converted()) view_.Note(ConversionNote(*c));
        RunClockToTheEnd();
        view_.Note(source_->Recording() != nullptr ? "end of recording" : "end of input");
        return Progress::kEnded;
    }
    if (available && health != health_) view_.Health(health_ = health);
    // A receiver that lost power forgets its tuning: give it again.
    if (listeners_->CameBack() && settings_.tuneUnits > 0 && !receiver_.ControlTuner(TmcTune, settings_.tuneUnits) &&
        trouble_) {
        trouble_("the tune command could not be sent");
    }
    return Progress::kRunning;
}

void Station::RestartLive() {
    const auto now = Clock::now();
    if (!restartDue_) {
        if (now - startedAt_ >= kRunningAgain) restartPause_ = std::chrono::seconds(1);
        restartDue_ = true;
        restartAt_ = now + restartPause_;
        TellInput("the input ended; starting it again in " + std::to_string(restartPause_.count()) + " s");
        return;
    }
    if (now < restartAt_) return;
    restartDue_ = false;
    restartPause_ = std::min(restartPause_ * 2, kLongestRestartPause);
    source_->Stop();
    std::string error;
    if (!source_->Start(error, *listeners_)) {
        // Said as the input's own end would be: the next look starts the pause.
        TellInput(error);
        startedAt_ = now;
        return;
    }
    startedAt_ = now;
    TellInput("the input started again");
    SendTunerCommands();
}

// The recording has played to its end: its own time has reached its last
// stamp, whether or not that sentence made a listener call.
void Station::RunClockToTheEnd() {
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

void Station::Stop(bool awaitStopped) {
    source_->Stop();
    // Let the last status change be shown before leaving.
    const auto deadline = std::chrono::steady_clock::now() + kStoppedWait;
    while (awaitStopped && !listeners_->Stopped() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!settings_.log.empty()) receiver_.StopLogging();
    DisconnectAll(receiver_);
    connected_ = false;
    traffic_->ShowPicture();
}

}  // namespace rdstmc::app
