/*
 * Feeds a source's records into a receiver's opened feed on a thread of its own. The feed is
 * either paced by the recorded stamps divided by a speed or, at speed 0 or below, unpaced. In the
 * unpaced path a second thread reads batches of records and their sentence text. The two threads
 * pass batches through full_ and empty_ under batchesLock_, and batchesChanged_ wakes either side,
 * so batch storage is reused and at most kBatchesAhead full batches wait. Stop raises stop_ under
 * the lock and joins the player. It closes the feed only if Start opened it.
 */
#include "fast_replay.h"

#include <algorithm>
#include <chrono>

#include <rdstmc.h>
#include <rdstmc_ext.h>

namespace rdstmc::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Caps each sleep of the paced loop, so a Stop is noticed within 50 ms even when the next record
// is far off.
constexpr auto kLongestSleep = 50ms;
// Enough records per hand-over that the lock is rare, few enough batches
// that a large source is never held in memory whole.
constexpr size_t kBatchRecords = 2048;
// The reader waits once this many full batches are queued.
constexpr size_t kBatchesAhead = 4;

}  // namespace

FastReplay::~FastReplay() { Stop(); }

bool FastReplay::Start(const ReplaySource& source, double speed, std::string& error) {
    records_.emplace(source);
    // No module on the other end: nothing to command.
    if (!receiver_.OpenFeed(nullptr, nullptr)) {
        error = "the library refused to play (is a port open or a replay running?)";
        return false;
    }
    // Set before the thread starts, so SentenceTick answers from the first record and Stop knows
    // the feed needs closing.
    started_ = true;
    thread_ = std::thread([this, speed] { Play(speed); });
    return true;
}

bool FastReplay::SentenceTick(unsigned& tick) const {
    if (!started_.load()) return false;
    tick = stamp_.load();
    return true;
}

void FastReplay::Feed(int32_t stamp, std::string_view sentence, const TmcRdsGroup& group, bool isGroup) {
    // Stored before feeding, so listeners called during the feed read this record's stamp through
    // SentenceTick.
    stamp_.store(static_cast<uint32_t>(stamp));
    // Groups go to the decoders as groups: no sentence written to be read back.
    if (isGroup) {
        receiver_.FeedGroup(group, static_cast<uint32_t>(stamp));
    } else {
        receiver_.Feed(sentence.data(), sentence.size());
    }
}

void FastReplay::ReadAhead() {
    for (bool more = true; more;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(batchesLock_);
            batchesChanged_.wait(lock, [this] { return stop_.load() || full_.size() < kBatchesAhead; });
            if (stop_.load()) return;
            // A used batch is taken back when one exists, so its vector and string keep their
            // capacity. Otherwise a new one starts empty.
            if (!empty_.empty()) {
                batch = std::move(empty_.front());
                empty_.pop_front();
            }
        }
        batch.records.clear();
        batch.text.clear();
        Record r{};
        std::string_view sentence;
        // Fills until kBatchRecords is reached or the source ends. The final batch, possibly
        // empty, is marked last, and `more` ends the outer loop.
        while (batch.records.size() < kBatchRecords &&
               (more = records_->Next(r.stamp, sentence, r.blocks, r.isGroup))) {
            // Sentences are packed into one string, with offset and length per record, because the
            // view Next gives is valid only until its next call.
            r.offset = static_cast<uint32_t>(batch.text.size());
            r.length = static_cast<uint32_t>(sentence.size());
            batch.text.append(sentence);
            batch.records.push_back(r);
        }
        batch.last = !more;
        std::lock_guard<std::mutex> guard(batchesLock_);
        full_.push_back(std::move(batch));
        batchesChanged_.notify_all();
    }
}

void FastReplay::PlayAhead() {
    reader_ = std::thread([this] { ReadAhead(); });
    TmcRdsGroup group;
    for (bool last = false; !last;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(batchesLock_);
            batchesChanged_.wait(lock, [this] { return stop_.load() || !full_.empty(); });
            // Empty here only when stop_ was raised, so the loop leaves without a last batch.
            if (full_.empty()) break;
            batch = std::move(full_.front());
            full_.pop_front();
            // Popping makes room, so a reader waiting on the count of full batches is woken.
            batchesChanged_.notify_all();
        }
        for (const Record& r : batch.records) {
            if (stop_.load()) break;
            std::copy(r.blocks, r.blocks + 4, group.blocks);
            Feed(r.stamp, std::string_view(batch.text).substr(r.offset, r.length), group, r.isGroup);
        }
        last = batch.last || stop_.load();
        std::lock_guard<std::mutex> guard(batchesLock_);
        empty_.push_back(std::move(batch));
    }
    {
        // The reader may wait for room that will never be made.
        std::lock_guard<std::mutex> guard(batchesLock_);
        stop_.store(true);
        batchesChanged_.notify_all();
    }
    reader_.join();
}

void FastReplay::Play(double speed) {
    if (speed <= 0) {
        PlayAhead();
        // Set even when playing was stopped early.
        finished_.store(true);
        return;
    }
    auto at = Clock::now();
    int32_t stamp = 0, previous = 0;
    std::string_view sentence;
    TmcRdsGroup group;
    bool isGroup = false;
    for (bool first = true; !stop_.load() && records_->Next(stamp, sentence, group.blocks, isGroup); first = false) {
        if (speed > 0 && !first) {
            using Duration = Clock::duration;
            // The recorded gap is divided by speed and added to a running target rather than to
            // the current time, so time spent feeding does not pile up as drift. At speed 2, a
            // 1000 ms gap moves the target 500 ms.
            const Duration recorded = app::PlaybackGap(previous, stamp);
            at += std::chrono::duration_cast<Duration>(recorded / speed);
            while (!stop_.load() && Clock::now() < at) {
                std::this_thread::sleep_for(std::min<Duration>(at - Clock::now(), kLongestSleep));
            }
        }
        previous = stamp;
        Feed(stamp, sentence, group, isGroup);
    }
    finished_.store(true);
}

const convert::Conversion* FastReplay::Converted() const {
    // Null while playing and before any Start.
    return finished_.load() && records_ ? records_->Converted() : nullptr;
}

void FastReplay::Stop() {
    {
        std::lock_guard<std::mutex> guard(batchesLock_);
        stop_.store(true);
        batchesChanged_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // The exchange closes the feed at most once, even when the destructor calls Stop again.
    if (started_.exchange(false)) receiver_.Close();
}

}  // namespace rdstmc::app
