// A receiver: everything of one module's runs, from its connection and
// workers to its decoders, published data, listeners and log. The classic
// interface acts on one default receiver; handles make any number more.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "rdstmc.h"
#include "receiver/listeners.h"
#include "platform/lock.h"
#include "platform/named_event.h"
#include "platform/thread.h"
#include "platform/wakeup.h"
#include "receiver/command_queue.h"
#include "receiver/feed_backlog.h"
#include "receiver/intake.h"

namespace rdstmc {

namespace session {
class Transport;
}  // namespace session

constexpr int kAfListSize = 25;
constexpr int kQualityRingSize = 10;
constexpr size_t kWideTextSize = 256;

// What the queries return; guarded by dataLock, zero-filled at every start.
struct PublishedData {
    int frequency;                 // 100 kHz units
    int alternativeFrequencies[kAfListSize];
    uint32_t rawGroup[2];
    TmcRdsTime clockTime;
    uint16_t radioText[kWideTextSize];
    uint16_t stationName[kWideTextSize];
    TmcStatus status;
};

// The quality samples since the last change of frequency; guarded by
// dataLock, and kept across starts.
struct QualityRing {
    int samples[kQualityRingSize];
    int count;
    int index;
};

// State of the decoders, touched only by the holder of the receiver's turn
// (receiver/turn.h), which orders every hand-over without a lock.
struct DecoderScratch {
    // When the bytes being handled were received, by the millisecond tick:
    // set by the source before it hands them on, so the group handler paces
    // the activity events without reading the clock for every group.
    uint32_t receivedTick;
    // The tick of the group, handed over as a group, at which receivedTick
    // was last read from the clock.
    uint32_t groupClockTick;
    uint32_t lastRdsTick;
    uint32_t lastTmcTick;
    uint32_t rawScratch[2];
    int afAccumulator[kAfListSize];
    int afExpected;
    int afCollected;
    unsigned char rtBuffer[256];
};

struct ReceiverState {
    // dataLock guards `published` and `quality`. portLock guards `port`.
    // lifecycleLock orders open, close and replay starts and stops, and
    // guards the connection settings and the worker threads. logLock guards
    // the log path and each record's write. None is held while the program's
    // code runs.
    platform::Lock dataLock;
    platform::Lock portLock;
    platform::Lock lifecycleLock;
    platform::Lock logLock;

    PublishedData published;
    QualityRing quality;

    // Single words read and written without a lock.
    std::atomic<unsigned char> tunerMode{0};
    std::atomic<int> seekParameter{0};
    std::atomic<int> programmeId{0};

    // Connection: a serial port, or a feed of bytes the program received.
    std::shared_ptr<session::Transport> transport;  // portLock: where commands go
    std::atomic<bool> portOpen{false};              // a port or a feed is open
    std::atomic<bool> feedOpen{false};              // the open run is a feed
    uint16_t portName[kWideTextSize] = {};         // lifecycleLock
    unsigned baud = 0;                             // lifecycleLock
    // The device as the reader opens it anew after it went away: written
    // before the reader starts and read by it alone until it has ended.
    char portPath[1024] = {};
    // Whether the open port's device answers (false once it has gone).
    std::atomic<bool> devicePresent{false};
    // When the sentence being handled was received: the tick of its read, or
    // its recorded stamp in a replay. Written by the data worker only.
    std::atomic<uint32_t> sentenceTick{0};

    // Why the last open or start of a run failed, TmcErrorNone after one
    // that succeeded.
    std::atomic<TmcError> lastError{TmcErrorNone};

    std::atomic<bool> readerRunning{false};
    std::atomic<bool> replayRunning{false};
    std::atomic<bool> loggingOn{false};
    char logPath[1024] = {};                       // logLock, native encoding
    // Records the log could not take (file not opened or not written),
    // since the process started: a log that misses one says so here.
    std::atomic<uint64_t> logRecordsLost{0};

    // This receiver's own activity, set beside the system-wide events (which
    // every receiver of every process sets) and cleared at each start: the
    // status counts only what this receiver hears.
    platform::Wakeup rdsActivity;
    platform::Wakeup tmcActivity;

    DecoderScratch scratch;

    ListenerSlots slots;

    // The turn (receiver/turn.h): the thread that runs this receiver's
    // callbacks now, and how many wait for it. Its holder alone touches
    // feedIntake. Threads that must not wait leave what they feed, and every
    // status change, in the backlog, which the next holder hands on first;
    // what no holder will hand on, the status worker does, woken by
    // handOnSignal. feedLock guards the backlog and is held around no call;
    // handOnPending is how many items it holds, written under it.
    std::atomic<bool> turnTaken{false};
    std::atomic<int> turnWaiters{0};
    std::atomic<size_t> handOnPending{0};
    platform::Lock feedLock;
    FeedBacklog feedBacklog;               // feedLock
    Intake feedIntake;                     // the turn's holder
    std::atomic<int> feedCalls{0};         // feed calls in progress
    platform::Wakeup handOnSignal;
    // Hands a fed item (bytes or a group) to the decoders, for the turn's
    // holder: set by the session before a feed opens.
    std::atomic<void (*)(ReceiverState&, const FedItem&)> takeFed{nullptr};

    // The writer (session/transport.h): the one thread writing a command
    // now. Threads that must not wait leave theirs in `commands` for the
    // writer or the status worker; commandLock guards it, around no call.
    std::atomic<bool> writerBusy{false};
    std::atomic<size_t> commandsPending{0};
    platform::Lock commandLock;
    CommandQueue commands;                 // commandLock
    // Writes the queued commands as the writer: set by the session when a
    // run opens, called by the status worker.
    std::atomic<void (*)(ReceiverState&)> writeQueued{nullptr};

    // Guards the C interface's bookkeeping of the listener objects it made
    // for the slots; never held while a listener is called.
    platform::Lock callbackObjectsLock;

    // Workers: one data worker (reader or replay) and one status worker.
    platform::Thread dataWorker;
    platform::Thread statusWorker;
    platform::Wakeup stopSignal;       // set when the current run ends
    platform::Wakeup statusStartGate;  // lets the status worker begin
    char replayPath[1024] = {};        // lifecycleLock until the worker starts
    std::atomic<intptr_t> replayFile{-1};  // the replay worker's open file
};

// The default receiver, which the classic interface acts on. It exists from
// first use until the process ends and is never destroyed, so workers still
// running at exit never touch a dead lock.
ReceiverState& State();

// A receiver of its own, registered so that a copy of the process and its
// exit see it. Null when there is no memory.
ReceiverState* NewReceiver();
// Takes it out of the registry, before it is deleted.
void Unregister(ReceiverState* receiver);
// Calls `visit` for every receiver (the default one included, once made)
// with the registry locked: `visit` must take no receiver's lock it may
// already hold elsewhere, and must not create or free receivers.
void ForEachReceiver(void (*visit)(ReceiverState&));
// The registry's lock, for a copy of the process only: taken before every
// receiver's locks. ForEachReceiverLocked visits with it already held.
void LockRegistry();
void UnlockRegistry();
void ForEachReceiverLocked(void (*visit)(ReceiverState&));

// Zero-fills the published data (status becomes TmcStatusStopped without a
// notification) and the single published words.
void ZeroFillPublished(ReceiverState& s);

// Stores `status`; true when it changed. No notification.
bool StoreStatus(ReceiverState& s, TmcStatus status);
// Notifies the status listener of `status`, with the turn, in order behind
// what waits in the backlog: at once when the turn is to be had, else by its
// holder or the status worker (never waiting, from the program's code).
void NotifyStatus(ReceiverState& s, TmcStatus status);
// The call itself, for the turn's holder.
void TellStatusListener(ReceiverState& s, TmcStatus status);
// Stores and, when it changed, notifies; never with a lock held.
void SetStatus(ReceiverState& s, TmcStatus status);

// The availability rule of the queries: a port is open or a replay runs.
bool DataAvailable(const ReceiverState& s);

// The reception status, under the data lock.
TmcStatus GetStatus(ReceiverState& s);

}  // namespace rdstmc
