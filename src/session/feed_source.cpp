// A run on bytes the program received itself: no device and no worker of
// our own; the program hands the bytes over and takes the commands.
#include <cstdio>
#include <new>

#include "data/decoders.h"
#include "receiver/listeners.h"
#include "link/sentence.h"
#include "record/sentence_log.h"
#include "receiver/receiver_state.h"
#include "platform/clock.h"
#include "receiver/intake.h"
#include "session/sentence_path.h"
#include "receiver/operations.h"
#include "session/run.h"
#include "session/transport.h"

namespace rdstmc::session {
namespace {

constexpr char kStartupTune[] = "$PLTCM,H2,8800";
constexpr char kStartupRfa[] = "$PLTCM,RFA,65535";
constexpr int kInitialSeekParameter = 502;
constexpr uint32_t kClockReadSpacingMs = 1000;
// A feed that finds the backlog full waits for the turn's holder to make
// room, as long as a stuck listener may take before a run gives up on it.
constexpr unsigned kFullBacklogWaitMs = 2000;
constexpr unsigned kFullBacklogPollMs = 1;
// A plain caller waiting for another's turn yields this often before it
// sleeps between looks.
constexpr unsigned kYieldingTries = 64;

class WriteFunctionTransport final : public Transport {
public:
    WriteFunctionTransport(TmcWriteFunction write, void* context) : write_(write), context_(context) {}
    bool Write(const char* data, size_t length, unsigned) override {
        try {
            return write_(context_, data, static_cast<unsigned>(length));
        } catch (...) {
            return false;  // a throwing write function is a failed write, not a lost thread
        }
    }

private:
    TmcWriteFunction write_;
    void* context_;
};

TmcError OpenLocked(ReceiverState& s, std::shared_ptr<Transport> transport, TmcStatus& report) {
    report = TmcStatusStopped;
    if (const TmcError refused = MayStartRun(s)) return refused;
    ZeroFillPublished(s);
    s.feedIntake.Drop();
    {
        platform::LockGuard guard(s.feedLock);
        s.feedBacklog.Clear();
        s.feedPending.store(0);
    }
    s.scratch.receivedTick = platform::TickCount();
    s.scratch.groupClockTick = 0;
    s.seekParameter.store(kInitialSeekParameter);
    s.devicePresent.store(true);
    s.feedOpen.store(true);
    s.readerRunning.store(true);
    const bool commands = transport != nullptr;
    OpenTransport(s, std::move(transport));
    // The module at the far end is brought into the known state as on a port;
    // with no write function there is no module to command.
    if (commands && SendSentence(s, kStartupTune)) s.tunerMode.store(1);
    if (commands) SendSentence(s, kStartupRfa);
    if (!StartStatusWorker(s)) {
        s.readerRunning.store(false);
        s.feedOpen.store(false);
        CloseTransport(s);
        return TmcErrorOther;
    }
    report = StoreStatus(s, TmcStatusNoRds) ? TmcStatusNoRds : TmcStatusStopped;
    return TmcErrorNone;
}

void TakeBytes(ReceiverState& s, const char* bytes, size_t length) {
    const uint32_t now = platform::TickCount();
    s.sentenceTick.store(now);
    s.scratch.receivedTick = now;
    Receive(s, s.feedIntake, bytes, length);
}

// A group the program received as a group goes where a "$PLTTR" sentence
// carrying it goes once read, without the sentence: only a log, which
// records sentences, gets one made for it.
void TakeGroup(ReceiverState& s, const uint16_t g[4], uint32_t tick) {
    s.sentenceTick.store(tick);
    // The activity events follow the clock, as for bytes; it is read again
    // only once the groups' own time has moved on a second, so a recording
    // handed over at full speed costs no clock read per group.
    DecoderScratch& d = s.scratch;
    if (tick - d.groupClockTick >= kClockReadSpacingMs) {
        d.groupClockTick = tick;
        d.receivedTick = platform::TickCount();
    }
    if (s.loggingOn.load()) {
        char text[kLineBufferSize], framed[kLineBufferSize];
        std::snprintf(text, sizeof text, "$PLTTR,0,%u,%u,%u,%u", g[0], g[1], g[2], g[3]);
        WriteLogLine(s, framed, FrameSentence(text, framed));
    }
    GroupStep(s, g[0], g[1], g[2], g[3], d.receivedTick);
}

bool TakeTurn(ReceiverState& s) { return !s.feedTurnTaken.exchange(true); }

// Hands on, in order, what other threads left while this one held the turn,
// then gives the turn up. A feed closed meanwhile drops what is left. An item
// left after the last look but before the turn was given up would have no
// holder: the turn is taken back for it, unless another thread has it.
void TakeBacklogAndEndTurn(ReceiverState& s) {
    FedItem item;
    for (;;) {
        while (s.feedPending.load() > 0) {
            {
                platform::LockGuard guard(s.feedLock);
                if (!s.feedOpen.load()) s.feedBacklog.Clear();
                const bool popped = s.feedBacklog.Pop(item);
                s.feedPending.store(s.feedBacklog.Items());
                if (!popped) break;
            }
            if (item.isGroup) {
                TakeGroup(s, item.blocks, item.tick);
            } else {
                TakeBytes(s, item.bytes, item.length);
            }
        }
        s.feedTurnTaken.store(false);
        if (s.feedPending.load() == 0 || !TakeTurn(s)) return;
    }
}

// Runs `take` with the turn, if the feed is still open.
template <class Take>
bool TakeWithTurn(ReceiverState& s, Take&& take) {
    const bool open = s.feedOpen.load();
    if (open) take();
    TakeBacklogAndEndTurn(s);
    return open;
}

// Leaves an item in the backlog for the turn's holder. Only a backlog that
// stays full makes this wait, for a bounded time, and not at all when the
// holder is this thread itself: false when not all could be left.
template <class Leave>
bool LeaveForHolder(ReceiverState& s, Leave&& leave, bool holdsTurn) {
    uint64_t giveUpAt = 0;
    for (;;) {
        bool open, left;
        {
            platform::LockGuard guard(s.feedLock);
            open = s.feedOpen.load();
            left = open && leave();
            s.feedPending.store(s.feedBacklog.Items());
        }
        // The holder may have given the turn up before it saw the item.
        if (TakeTurn(s)) TakeBacklogAndEndTurn(s);
        if (left) return true;
        if (!open || holdsTurn) return false;
        const uint64_t now = platform::MonotonicMs();
        if (giveUpAt == 0) giveUpAt = now + kFullBacklogWaitMs;
        if (now >= giveUpAt) return false;
        platform::SleepMs(kFullBacklogPollMs);
    }
}

// Runs one feed call. Refused when no feed is open or from inside one of this
// receiver's callbacks (the bytes would land in the middle of the sentence
// being handled). A caller that finds the turn free takes it and runs `take`
// itself. One that finds it held waits for it, unless it is inside a
// callback or holds another receiver's turn: waiting there could close a
// circle of feeds each waiting for the next, so it leaves its item for the
// holder instead and returns at once.
template <class Take, class Leave>
bool FeedCall(ReceiverState& s, Take&& take, Leave&& leave) {
    if (!s.feedOpen.load()) return false;
    const bool nested = InAnyCallback() || InsideAnyFeedCall();
    if (nested && InCallbackOf(s.slots)) return false;
    // Inside a feed call of `s`, though not in its callback: another
    // receiver's callback, called while this thread hands on `s`'s backlog.
    const bool holdsTurn = nested && InsideFeedCall(s);
    EnterFeedCall(s);
    bool fed = false;
    if (TakeTurn(s)) {
        fed = TakeWithTurn(s, take);
    } else if (nested) {
        fed = LeaveForHolder(s, leave, holdsTurn);
    } else {
        // Waiting is safe here: this thread is in no callback and holds no
        // turn, so the holder never waits for it.
        for (unsigned tries = 0; s.feedOpen.load(); ++tries) {
            platform::SleepMs(tries < kYieldingTries ? 0 : 1);
            if (TakeTurn(s)) {
                fed = TakeWithTurn(s, take);
                break;
            }
        }
    }
    LeaveFeedCall(s);
    return fed;
}

bool FeedBytes(ReceiverState& s, const char* bytes, size_t length) {
    if (bytes == nullptr && length > 0) return false;
    return FeedCall(
        s, [&] { TakeBytes(s, bytes, length); },
        [&] {
            const size_t taken = s.feedBacklog.AppendBytes(bytes, length);
            bytes += taken;
            length -= taken;
            return length == 0;
        });
}

bool FeedGroup(ReceiverState& s, const TmcRdsGroup& group, uint32_t tick) {
    return FeedCall(
        s, [&] { TakeGroup(s, group.blocks, tick); },
        [&] { return s.feedBacklog.AppendGroup(group.blocks, tick); });
}

}  // namespace
}  // namespace rdstmc::session

namespace rdstmc {

bool OpenFeed(ReceiverState& s, std::shared_ptr<session::Transport> transport) {
    TmcStatus report;
    bool opened;
    {
        platform::LockGuard guard(s.lifecycleLock);
        opened = session::Outcome(s, session::OpenLocked(s, std::move(transport), report));
    }
    if (report != TmcStatusStopped) NotifyStatus(s, report);
    if (opened) session::OpenStatusGate(s);
    return opened;
}

bool OpenFeed(ReceiverState& s, TmcWriteFunction write, void* context) {
    std::shared_ptr<session::Transport> transport;
    if (write != nullptr) {
        transport.reset(new (std::nothrow) session::WriteFunctionTransport(write, context));
        if (!transport) return false;
    }
    return OpenFeed(s, std::move(transport));
}

bool Feed(ReceiverState& s, const void* bytes, size_t length) {
    return session::FeedBytes(s, static_cast<const char*>(bytes), length);
}

bool FeedGroup(ReceiverState& s, const TmcRdsGroup& group, unsigned tick) {
    return session::FeedGroup(s, group, tick);
}

}  // namespace rdstmc

bool TmcOpenFeed(TmcWriteFunction write, void* context) { return rdstmc::OpenFeed(rdstmc::State(), write, context); }
bool TmcFeed(const void* bytes, size_t length) { return rdstmc::Feed(rdstmc::State(), bytes, length); }
bool TmcFeedGroup(const TmcRdsGroup& group, unsigned tick) { return rdstmc::FeedGroup(rdstmc::State(), group, tick); }
