// What the programs make of the TMC groups: decoded messages, the traffic
// picture they build with its changes, and the picture kept in a file.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <rdstmc_ext.h>
#include <rdstmc_tmc.h>

#include "recording_clock.h"
#include "view.h"

namespace rdstmc::app {

struct TrafficOptions {
    const EventTable* events = nullptr;       // names for event codes, or null
    const LocationTable* locations = nullptr; // names for locations, or null
    bool raw = false;                         // show the blocks of decoded groups too
    bool allMessages = false;                 // show every decoded message, repeats included
    std::string pictureFile;                  // keep the picture here across runs; "" for none
    std::string geoJsonFile;                  // keep the picture here as a map layer; "" for none
    // A picture file that cannot be read as one is moved aside (renamed
    // FILE.damaged-<UTC time>) and the picture starts empty, instead of
    // refusing to start: a service must not stay down for a damaged file.
    bool setDamagedFileAside = false;
    // Told, besides the view's note, when the picture or map file cannot be
    // written (once until it can again, and then that it can): for a log.
    std::function<void(const std::string&)> onFileTrouble;
};

// Loads the event and location tables named (an empty name: none); false,
// with why, when one cannot be used.
bool LoadTables(const std::string& eventsPath, const std::string& locationsPath, EventTable& events,
                LocationTable& locations, std::string& error);

class Traffic {
public:
    // `sentenceTick` tells, during a listener call, when the sentence being
    // handled was received (TmcGetSentenceTick, or the fast replay's stamp).
    Traffic(View& view, const TrafficOptions& options, RecordingClock& clock,
            std::function<bool(unsigned&)> sentenceTick);

    // Loads the picture file, dropping what has ended; false with a reason
    // when it exists but cannot be used (unless it is set aside: then true,
    // with what was done in `warning`). Before any group arrives.
    bool Restore(std::string& error, std::string& warning);
    // A TMC-related group as OnRawData hands it, or a 1A group (the
    // station's country, for the location tables); the reader's thread.
    void Group(uint32_t word0, uint32_t word1);
    // Lets the picture's clock run (what has ended expires) and keeps the
    // file up to date; the main loop, a few times a second.
    void Tick();
    // Shows the whole picture and writes the file; at the end, or on request.
    void ShowPicture();
    // Calls `f` with the stored messages while no change can come between:
    // a reader that joins takes the picture and the changes after it. The
    // tables may be replaced inside `f`.
    void WithPicture(const std::function<void(const std::vector<TmcStoredMessage>&)>& f);
    // The station's TMC service as its system groups have told it so far.
    TmcSystemInfo System();

private:
    bool SetAside(std::string& error, std::string& warning);
    // Tells onFileTrouble when writing `file` starts or stops failing.
    void TellFileTrouble(bool& failing, bool fine, const std::string& file, const std::string& error);
    void Apply(const TmcMessage& message, int64_t now);
    void Save();
    void WriteMap();
    void Changed(TrafficPicture::Change change, const TmcStoredMessage& stored);

    View& view_;
    const TrafficOptions& options_;
    RecordingClock& clock_;
    std::function<bool(unsigned&)> sentenceTick_;
    std::mutex mutex_;  // the decoder and the picture, between the reader and the main loop
    TmcDecoder decoder_;
    TrafficPicture picture_;
    bool changed_ = false;  // since the file was last written
    bool mapChanged_ = false;  // since the map layer was last written
    bool saveFailing_ = false, mapFailing_ = false;  // the last write of each failed
    int64_t savedAt_ = 0;   // wall-clock seconds of the last write
};

}  // namespace rdstmc::app
