#include "source.h"

#include <filesystem>
#include <system_error>

#include "all_listeners.h"
#include "ports.h"
#include "rate_hunt.h"
#include "tool_support.h"

namespace rdstmc::app {
namespace {

std::string RateList() {
    std::string list;
    for (unsigned baud : HuntedRates()) list += (list.empty() ? "" : ", ") + std::to_string(baud);
    return list;
}

}  // namespace

Source::Source(Receiver& receiver, SourceSettings settings, std::function<void(const std::string&)> note)
    : receiver_(receiver), settings_(std::move(settings)), note_(std::move(note)) {}

Source::~Source() {
    Stop();
    std::error_code ignored;
    if (recording_.temporary) std::filesystem::remove(app::PathOf(recording_.path), ignored);
}

std::string Source::RecordingName() const {
    return settings_.recording.empty() ? app::BundledRecording() : settings_.recording;
}

bool Source::Prepare(std::string& error) {
    if (Live()) return true;
    // The library's own replay opens a file; the program's reads any form.
    recording_ = PrepareReplay(RecordingName(), !Fast());
    error = recording_.error;
    return error.empty();
}

bool Source::Start(std::string& error, Listeners& listeners) {
    std::string host;
    unsigned port = 0;
    if (Live() && app::ParseTcpName(settings_.port, host, port)) {
        if (settings_.tellSteps) note_("connecting to " + host + ":" + std::to_string(port));
        bridge_ = std::make_unique<TcpBridge>(receiver_, note_);
        return bridge_->Start(host, port, error);
    }
    return Live() ? StartPort(error, listeners) : StartRecording(error);
}

bool Source::StartPort(std::string& error, Listeners& listeners) {
    const std::string& device = settings_.port;
    unsigned baud = settings_.baud;
    if (baud == 0) {
        app::DisconnectAll(receiver_);
        const HuntResult hunt = HuntRate(receiver_, device, [&](unsigned rate) {
            if (settings_.tellSteps) note_("listening at " + std::to_string(rate) + " baud");
        });
        app::ConnectAll(receiver_, &listeners);
        if (hunt.outcome == HuntOutcome::kSilent) {
            error = device + ": no answer from a receiver at " + RateList() +
                    " baud. Is it powered, and its TX wired to the adapter's RX? Give --baud if it uses another rate.";
            return false;
        }
        if (hunt.outcome == HuntOutcome::kUnusable) {
            error = ExplainPortFailure(device, HuntedRates().front(), receiver_.LastError());
            return false;
        }
        baud = hunt.baud;
        if (settings_.tellSteps) note_("found the receiver at " + std::to_string(baud) + " baud");
    }
    if (!receiver_.Open(device.c_str(), baud)) {
        error = ExplainPortFailure(device, baud, receiver_.LastError());
        return false;
    }
    note_("opened " + device + " at " + std::to_string(baud) + " baud");
    return true;
}

bool Source::StartRecording(std::string& error) {
    const std::string name = RecordingName();
    if (settings_.tellSteps) {
        note_("playing " + (name == "-" ? std::string("standard input") : name));
        if (!recording_.note.empty()) note_(recording_.note);
    }
    if (Fast()) {
        fast_ = std::make_unique<FastReplay>(receiver_);
        return fast_->Start(recording_, settings_.speed, error);
    }
    if (!receiver_.StartSimulation(recording_.path.c_str())) {
        const TmcError why = receiver_.LastError();
        error = name + (why == TmcErrorInUse ? ": in use by another program" : std::string(": ") + TmcErrorText(why));
        return false;
    }
    return true;
}

bool Source::Ended() const {
    if (Live()) return false;
    if (Fast()) return fast_ && fast_->Finished();
    int health = 0;
    return !receiver_.GetRdsHealth(health);
}

void Source::Stop() {
    if (bridge_) {
        bridge_->Stop();
        bridge_.reset();
    } else if (Live()) {
        receiver_.Close();
    } else if (fast_) {
        fast_->Stop();
    } else {
        receiver_.StopSimulation();
    }
}

bool Source::SentenceTick(unsigned& tick) const {
    return Fast() ? fast_ && fast_->SentenceTick(tick) : receiver_.GetSentenceTick(tick);
}

const convert::Conversion* Source::Converted() const { return fast_ ? fast_->Converted() : nullptr; }

}  // namespace rdstmc::app
