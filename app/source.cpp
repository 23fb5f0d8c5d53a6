/*
 * Builds the Source that the settings name, each kind wrapping the shared Receiver through
 * ReceiverSource and telling its steps through a Note. MakeSource picks one class; the caller then
 * runs Prepare, Start, polls Ended, and calls Stop, and every destructor calls Stop too.
 * PortSource may hunt for the line speed, and for that it takes all of the program's listeners off
 * the receiver and then puts them back. RecordingSource fills recording_ in Prepare, and both
 * Start and the destructor use it, so Prepare must come first.
 */
#include "source.h"

#include <filesystem>
#include <system_error>

#include "all_listeners.h"
#include "fast_replay.h"
#include "ports.h"
#include "rate_hunt.h"
#include "receiver_source.h"
#include "tcp_bridge.h"
#include "tool_support.h"

namespace rdstmc::app {
namespace {

// Joins the hunted rates with ", " for the message given when nothing answered; two rates a and b
// give "a, b".
std::string RateList() {
    std::string list;
    for (unsigned baud : HuntedRates()) list += (list.empty() ? "" : ", ") + std::to_string(baud);
    return list;
}

// A receiver module on a serial device.
class PortSource final : public ReceiverSource {
public:
    PortSource(Receiver& receiver, const SourceSettings& settings, Note note)
        : ReceiverSource(receiver, settings.tellSteps, std::move(note)), device_(settings.port), baud_(settings.baud) {}
    ~PortSource() override { Stop(); }

    bool Start(std::string& error, Listeners& listeners) override {
        // A baud_ of 0 is what --baud auto stores, and it means the rate is found by listening
        // before the port is opened.
        unsigned baud = baud_;
        if (baud == 0 && !Hunt(listeners, baud, error)) return false;
        if (!receiver_.Open(device_.c_str(), baud)) {
            error = ExplainPortFailure(device_, baud, receiver_.LastError());
            return false;
        }
        note_("opened " + device_ + " at " + std::to_string(baud) + " baud");
        return true;
    }
    void Stop() override { receiver_.Close(); }
    bool SentenceTick(unsigned& tick) const override { return receiver_.GetSentenceTick(tick); }

private:
    // The rate hunt uses every listener slot; the program's come back after it.
    bool Hunt(Listeners& listeners, unsigned& baud, std::string& error) {
        // The hunt needs every listener slot. ConnectAll runs whatever the outcome, so the
        // program's listeners are back even when the hunt fails.
        DisconnectAll(receiver_);
        const HuntResult hunt =
            HuntRate(receiver_, device_, [&](unsigned rate) { Step("listening at " + std::to_string(rate) + " baud"); });
        ConnectAll(receiver_, &listeners);
        // kSilent means no rate drew an answer. kUnusable means the port itself failed, and that
        // failure is explained at the first hunted rate with the receiver's last error.
        if (hunt.outcome == HuntOutcome::kSilent) {
            error = device_ + ": no answer from a receiver at " + RateList() +
                    " baud. Is it powered, and its TX wired to the adapter's RX? Give --baud if it uses another rate.";
            return false;
        }
        if (hunt.outcome == HuntOutcome::kUnusable) {
            error = ExplainPortFailure(device_, HuntedRates().front(), receiver_.LastError());
            return false;
        }
        baud = hunt.baud;
        Step("found the receiver at " + std::to_string(baud) + " baud");
        return true;
    }

    const std::string device_;
    const unsigned baud_;
};

// A receiver module behind a network serial bridge.
class BridgeSource final : public ReceiverSource {
public:
    BridgeSource(Receiver& receiver, std::string host, unsigned port, bool tellSteps, Note note)
        : ReceiverSource(receiver, tellSteps, std::move(note)), host_(std::move(host)), port_(port) {}
    ~BridgeSource() override { Stop(); }

    bool Start(std::string& error, Listeners&) override {
        Step("connecting to " + host_ + ":" + std::to_string(port_));
        // Each Start makes a fresh TcpBridge, and Stop resets it, so a Stop followed by a Start
        // connects anew.
        bridge_ = std::make_unique<TcpBridge>(receiver_, note_);
        return bridge_->Start(host_, port_, error);
    }
    void Stop() override {
        // With no bridge, Stop does nothing, so the destructor's call after an earlier Stop does
        // no harm.
        if (bridge_) bridge_->Stop();
        bridge_.reset();
    }
    bool SentenceTick(unsigned& tick) const override { return receiver_.GetSentenceTick(tick); }

private:
    const std::string host_;
    const unsigned port_;
    std::unique_ptr<TcpBridge> bridge_;
};

// A recording, played by the library at its own pace, or fed by the program
// at any pace (another tool's log converted on the way).
class RecordingSource final : public ReceiverSource {
public:
    // An empty --replay plays the bundled recording. The speed picks the mode: Fast is a speed of
    // 0 or more, where 0 is what --speed max stores.
    RecordingSource(Receiver& receiver, const SourceSettings& settings, Note note)
        : ReceiverSource(receiver, settings.tellSteps, std::move(note)),
          name_(settings.recording.empty() ? BundledRecording() : settings.recording),
          speed_(settings.speed) {}
    // A copy of the recording made for the library goes with it.
    ~RecordingSource() override {
        Stop();
        std::error_code ignored;
        // A temporary copy is deleted here. The error code is ignored so that the destructor never
        // throws.
        if (recording_.temporary) std::filesystem::remove(PathOf(recording_.path), ignored);
    }

    bool Prepare(std::string& error) override {
        // The library's own replay opens a file; the program's reads any form.
        recording_ = PrepareReplay(name_, !Fast());
        error = recording_.error;
        return error.empty();
    }
    bool Start(std::string& error, Listeners&) override {
        Step("playing " + (name_ == "-" ? std::string("standard input") : name_));
        if (!recording_.note.empty()) Step(recording_.note);
        if (Fast()) {
            fast_ = std::make_unique<FastReplay>(receiver_);
            return fast_->Start(recording_, speed_, error);
        }
        // Library replay: a file held by another program gets its own wording, and every other
        // error uses the library's text.
        if (!receiver_.StartSimulation(recording_.path.c_str())) {
            const TmcError why = receiver_.LastError();
            error = name_ + (why == TmcErrorInUse ? ": in use by another program" : std::string(": ") + TmcErrorText(why));
            return false;
        }
        return true;
    }
    bool Ended() const override {
        // Fast mode ends when FastReplay says it has finished. Library replay is taken to have
        // ended once GetRdsHealth fails.
        if (Fast()) return fast_ && fast_->Finished();
        int health = 0;
        return !receiver_.GetRdsHealth(health);
    }
    void Stop() override {
        // A FastReplay, once made, is what gets stopped; without one, the library's simulation is
        // stopped.
        if (fast_) {
            fast_->Stop();
        } else {
            receiver_.StopSimulation();
        }
    }
    bool SentenceTick(unsigned& tick) const override {
        // In fast mode the tick comes from FastReplay, and the result is false before it has been
        // started.
        return Fast() ? fast_ && fast_->SentenceTick(tick) : receiver_.GetSentenceTick(tick);
    }
    const ReplaySource* Recording() const override { return &recording_; }
    bool Fast() const override { return speed_ >= 0; }
    const convert::Conversion* Converted() const override { return fast_ ? fast_->Converted() : nullptr; }

private:
    const std::string name_;
    const double speed_;
    ReplaySource recording_;
    std::unique_ptr<FastReplay> fast_;
};

}  // namespace

// The order decides overlaps. A --port value that parses as a TCP name is a bridge, and this is
// checked before the multiplex, the serial port, and finally the recording, bundled or named.
std::unique_ptr<Source> MakeSource(Receiver& receiver, const SourceSettings& settings, Note note) {
    std::string host;
    unsigned port = 0;
    if (ParseTcpName(settings.port, host, port)) {
        return std::make_unique<BridgeSource>(receiver, host, port, settings.tellSteps, std::move(note));
    }
    if (!settings.mpx.empty() || settings.radioHz > 0) return MakeMpxSource(receiver, settings, std::move(note));
    if (!settings.port.empty()) return std::make_unique<PortSource>(receiver, settings, std::move(note));
    return std::make_unique<RecordingSource>(receiver, settings, std::move(note));
}

}  // namespace rdstmc::app
