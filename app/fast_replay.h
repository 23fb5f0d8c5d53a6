// Playing a recording faster than the library's own replay, which keeps to
// one recorded second per second: the program reads the recording and feeds
// its sentences to a receiver's feed, paced by their stamps or not
// at all, on every system.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <rdstmc.h>
#include <rdstmc_ext.h>

#include <rdstmc_receiver.h>

#include "replay_source.h"

namespace rdstmc::app {

class FastReplay {
public:
    // Plays into `receiver`, which outlives the replay.
    explicit FastReplay(Receiver& receiver) : receiver_(receiver) {}
    ~FastReplay();
    FastReplay(const FastReplay&) = delete;
    FastReplay& operator=(const FastReplay&) = delete;

    // Opens a feed and starts playing `source` (which outlives the replay)
    // at `speed` times its recorded pace (0: as fast as it goes). False,
    // with a reason, when the library refuses.
    bool Start(const ReplaySource& source, double speed, std::string& error);
    // True once every sentence has been handled.
    bool Finished() const { return finished_.load(); }
    // The stamp of the sentence being handled (the last one, once finished):
    // the recording's own time, for the listeners called while it is fed.
    bool SentenceTick(unsigned& tick) const;
    // What converting the source read, once finished; null for a recording
    // in the log format.
    const convert::Conversion* Converted() const;
    // Stops playing (if still playing) and closes the feed.
    void Stop();

private:
    // A run of records read ahead, with the text of those that are sentences.
    struct Record {
        int32_t stamp;
        bool isGroup;
        uint16_t blocks[4];
        uint32_t offset, length;  // into Batch::text
    };
    struct Batch {
        std::vector<Record> records;
        std::string text;
        bool last = false;
    };

    void Play(double speed);
    // Unpaced: one thread reads the source while this one feeds the library.
    void PlayAhead();
    void ReadAhead();
    void Feed(int32_t stamp, std::string_view sentence, const TmcRdsGroup& group, bool isGroup);

    Receiver& receiver_;
    std::optional<RecordStream> records_;
    std::thread reader_;
    std::mutex batchesLock_;
    std::condition_variable batchesChanged_;
    std::deque<Batch> full_, empty_;  // batchesLock_
    std::atomic<uint32_t> stamp_{0};
    std::atomic<bool> stop_{false}, finished_{false}, started_{false};
    std::thread thread_;
};

}  // namespace rdstmc::app
