// Where a program's receiver takes its input from: a serial port (its rate
// found by listening when not given), a network serial bridge, a recording
// in any format the converter reads, played at its own pace, faster, or as
// fast as it goes, or the FM multiplex of a software radio, decoded here. Each kind is one class behind this interface, prepared,
// started, followed to its end and stopped the same way by every program; a
// new kind of input is one new class and one line in MakeSource.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <rdstmc_receiver.h>

#include "converter.h"
#include "source_settings.h"
#include "listeners.h"
#include "replay_source.h"

namespace rdstmc::app {

using Note = std::function<void(const std::string&)>;

class Source {
public:
    virtual ~Source() = default;

    // Reads what must be read before anything starts (a recording, converting
    // another tool's log); false, with why, when there is nothing to play.
    virtual bool Prepare(std::string& error) { return (void)error, true; }
    // Opens the port, reaches the bridge or starts playing; false, with why.
    // `listeners` are the program's, connected to the receiver: a source that
    // needs every listener slot for a while takes them out and puts them back.
    virtual bool Start(std::string& error, Listeners& listeners) = 0;
    // True once the input has ended by itself (a recording played through).
    virtual bool Ended() const { return false; }
    // An input that ends only by a fault (a radio whose stick was pulled):
    // worth starting again, as a port's device is looked for again.
    virtual bool Live() const { return false; }
    // Closes the port or bridge, or stops playing; Start may follow again.
    virtual void Stop() = 0;
    // When the sentence being handled was received: the port's tick, or the
    // recording's own stamp.
    virtual bool SentenceTick(unsigned& tick) const = 0;
    // The input has a time of its own: the recording, for a clock that
    // follows it; null for live input.
    virtual const ReplaySource* Recording() const { return nullptr; }
    // The program feeds it as fast as it is asked to: poll for its end often.
    virtual bool Fast() const { return false; }
    // What converting read, once a fast replay has finished; null otherwise.
    virtual const convert::Conversion* Converted() const { return nullptr; }
};

// The source `settings` name, reading into `receiver` (which outlives it);
// `note` hears what it does.
std::unique_ptr<Source> MakeSource(Receiver& receiver, const SourceSettings& settings, Note note);

}  // namespace rdstmc::app
