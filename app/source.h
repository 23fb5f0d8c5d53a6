// Where a program's receiver takes its input from: a serial port (its rate
// found by listening when not given), a network serial bridge, or a
// recording in any format the converter reads, played at its own pace,
// faster, or as fast as it goes. Prepared, started, followed to its end and
// stopped here, the same for every program; a new kind of input is a new
// case here and nowhere else.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <rdstmc_receiver.h>

#include "fast_replay.h"
#include "listeners.h"
#include "replay_source.h"
#include "tcp_bridge.h"

namespace rdstmc::app {

struct SourceSettings {
    std::string port;       // a device, or tcp:HOST:PORT for a bridge; empty for a recording
    unsigned baud = 0;      // 0: found by listening
    std::string recording;  // a file, or "-" for standard input; empty for the bundled one
    double speed = -1;      // a recording's pace: below 0 the library's own, 0 as fast as it goes, else a factor
    // Also tell the steps a person watching wants to see: each rate tried,
    // the bridge being reached, the recording being played.
    bool tellSteps = false;
};

class Source {
public:
    // `receiver` outlives the source; `note` hears what it does.
    Source(Receiver& receiver, SourceSettings settings, std::function<void(const std::string&)> note);
    // Stops it and removes a copy of the recording made for the library.
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Reads a recording (converting another tool's log); false, with why,
    // when there is nothing to play. Nothing to do for a port or a bridge.
    bool Prepare(std::string& error);
    // A port or a bridge: it never ends by itself.
    bool Live() const { return !settings_.port.empty(); }
    // A recording the program feeds itself, paced by its stamps or not.
    bool Fast() const { return !Live() && settings_.speed >= 0; }
    // The prepared recording, for a clock that follows its time.
    const ReplaySource& Recording() const { return recording_; }

    // Opens the port, reaches the bridge or starts playing; false, with why.
    // The rate hunt uses every listener slot of the receiver: the program's
    // `listeners`, connected to it, are taken out for the hunt and put back.
    bool Start(std::string& error, Listeners& listeners);
    // True once a recording has played to its end.
    bool Ended() const;
    // Closes the port or bridge, or stops playing; Start may follow again.
    void Stop();
    // When the sentence being handled was received: the port's tick, or the
    // recording's own stamp.
    bool SentenceTick(unsigned& tick) const;
    // What converting read, once a fast replay has finished; null otherwise.
    const convert::Conversion* Converted() const;

private:
    bool StartPort(std::string& error, Listeners& listeners);
    bool StartRecording(std::string& error);
    std::string RecordingName() const;

    Receiver& receiver_;
    const SourceSettings settings_;
    const std::function<void(const std::string&)> note_;
    ReplaySource recording_;
    std::unique_ptr<FastReplay> fast_;
    std::unique_ptr<TcpBridge> bridge_;
};

}  // namespace rdstmc::app
