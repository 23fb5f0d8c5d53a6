// The band as the programs follow it: a capture of many stations (a radio
// or a recording of one) read on a thread of its own, every station in it
// found and decoded, and each station's groups, name and reception handed
// to a receiver of its own, on the group path, so that listeners, status,
// the log and the picture work per station as with a module. The program
// makes each station's receiver when the station is first heard.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <rdstmc_band.h>
#include <rdstmc_rds.h>
#include <rdstmc_receiver.h>

#include "iq_input.h"
#include "source.h"

namespace rdstmc::app {

class BandSource {
public:
    // Where a station's groups go: its receiver, its feed open, and the
    // listeners connected to it, whose RDS decoder finds the station's name.
    struct StationFeed {
        Receiver* receiver = nullptr;
        Listeners* listeners = nullptr;
    };
    // Called on the band's thread, once per frequency, when a station there
    // is first heard: where its groups go, which outlives the band's run; a
    // null receiver leaves the station out.
    using StationFound = std::function<StationFeed(double hz)>;

    // `note` hears what the input says of itself. With `lookAgain`, a live
    // radio that is lost (pulled out, its server gone) is opened again
    // after 1 s, then 2, 4, ... at most 30 s apart, until it runs or the
    // band is stopped; its stations carry on where they were.
    BandSource(IqSettings settings, Note note, bool lookAgain = false);
    ~BandSource();
    BandSource(const BandSource&) = delete;
    BandSource& operator=(const BandSource&) = delete;

    // Opens the input; false, with why, for one that cannot be decoded.
    bool Prepare(std::string& error);
    // Starts reading; false, with why.
    bool Start(StationFound found, std::string& error);
    // True once the input has ended by itself.
    bool Ended() const { return ended_.load(); }
    // Stops reading and waits for the thread: no receiver is fed after it.
    void Stop();

private:
    struct Channel {
        StationFeed feed;
        bool heard = false;
    };

    void Run();
    // Reads the input until it ends or the band is stopped.
    void ReadToTheEnd();
    // Opens a lost radio again, pausing longer after each failure; false
    // once the band is stopped.
    bool Reopen();
    static void TakeGroup(void* context, double hz, const MpxGroup& group);
    static void TakeStation(void* context, double hz, bool heard);
    void Report();
    unsigned Tick() const;

    const IqSettings settings_;
    const Note note_;
    const bool lookAgain_;
    StationFound found_;
    std::unique_ptr<IqInput> input_;
    std::unique_ptr<BandDecoder> decoder_;
    std::map<double, Channel> channels_;  // the thread's: by frequency, never removed
    uint64_t samples_ = 0;
    double nextReport_ = 0;  // in samples
    uint64_t droppedTold_ = 0;  // the input's dropped samples said so far
    double nextDropNote_ = 0;   // in samples
    std::thread thread_;
    std::atomic<bool> stop_{false}, ended_{false};
};

// The input of one station of `band`: `receiver`'s feed, open while the
// station runs, ending when the band's input does.
std::unique_ptr<Source> MakeBandStationSource(Receiver& receiver, const BandSource& band);

}  // namespace rdstmc::app
