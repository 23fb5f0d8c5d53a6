// One station as a program follows it: a receiver, the source it reads, the
// clock its messages live by, its traffic picture with the picture's files
// and tables, and its listeners, telling everything to a view. A program is
// one or more stations and the places their events go (its output, the
// service's clients); nothing here assumes a station is alone in a process.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <rdstmc_receiver.h>

#include "listeners.h"
#include "recording_clock.h"
#include "source.h"
#include "traffic.h"
#include "view.h"

namespace rdstmc::app {

struct StationSettings {
    SourceSettings source;
    TrafficOptions traffic;  // the tables and the picture's files
    std::string log;         // every sentence received is appended here (live input); "" for none
    int tuneUnits = 0;       // tuned here at the start and whenever the receiver is back; 0 for none
    int seek = 0;            // +1 a search up at the start, -1 down
    bool loop = false;       // a recording starts again when it ends
    // A live input that ends (a radio whose stick was pulled) starts again
    // after 1 s, then 2, 4, ... at most 30 s apart until it runs.
    bool restartLive = false;
    // The station's input when the program makes it (one station of many
    // in a band); else the source `source` names.
    std::function<std::unique_ptr<Source>(Receiver&, Note)> makeSource;
};

class Station {
public:
    // `view` and the tables behind `settings.traffic` outlive the station;
    // `trouble` hears what the program's user must know beside the view
    // (a tuner command that could not be sent); `log`, when given, also
    // hears what the input says of itself and each restart.
    Station(const StationSettings& settings, View& view, Note trouble, Note log = nullptr);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Reads what must be read first (a recording), sets the clock and loads
    // the picture file; false with why. A picture file set aside is said.
    bool Prepare(std::string& error);
    // Connects the listeners, starts the log and the input, and sends the
    // tuner its commands; false with why.
    bool Start(std::string& error);

    enum class Progress { kRunning, kEnded, kFailed };
    // A look at the station, a few times a second: lets the picture's clock
    // run, tells a new health figure, tunes a receiver that came back, and
    // notices the input's end. At the end of a recording its clock reaches
    // the recording's last moment and the end is told once; with `loop` it
    // plays again (kFailed, told, when it cannot). A live input that ended
    // is started again with `restartLive`, and stays kRunning meanwhile.
    Progress Follow();
    // Follow often: the input is fed as fast as it goes.
    bool Fast() const { return source_->Fast(); }

    // Stops the input, waits a little for its last status change when
    // `awaitStopped`, disconnects the listeners, shows and saves the picture.
    void Stop(bool awaitStopped);

    Receiver& receiver() { return receiver_; }
    Traffic& traffic() { return *traffic_; }
    // Once prepared.
    Listeners& listeners() { return *listeners_; }
    View& view() { return view_; }
    // The tables its messages are named with.
    const TrafficOptions& Tables() const { return settings_.traffic; }

private:
    void RunClockToTheEnd();
    void SendTunerCommands();
    // Says `text` as the input's state, and in the log.
    void TellInput(const std::string& text);
    // Starts a live input that ended again, once its pause is over.
    void RestartLive();

    const StationSettings settings_;
    View& view_;
    Note trouble_;
    Note log_;
    Receiver receiver_;
    std::unique_ptr<Source> source_;
    std::optional<RecordingClock> clock_;
    std::optional<Traffic> traffic_;
    std::optional<Listeners> listeners_;
    bool connected_ = false;
    bool ended_ = false;
    int health_ = -1;
    // The live input's restarts: when the next is due, the pause after it,
    // and when the input last started.
    bool restartDue_ = false;
    std::chrono::steady_clock::time_point restartAt_{}, startedAt_{};
    std::chrono::seconds restartPause_{1};
};

}  // namespace rdstmc::app
