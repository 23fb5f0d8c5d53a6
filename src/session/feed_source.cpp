// A run on bytes the program received itself: no device and no worker of
// our own; the program hands the bytes over and takes the commands.
#include <cxxabi.h>

#include <cstdio>
#include <new>

#include "data/decoders.h"
#include "receiver/listeners.h"
#include "link/sentence.h"
#include "record/sentence_log.h"
#include "receiver/receiver_state.h"
#include "platform/clock.h"
#include "receiver/intake.h"
#include "receiver/operations.h"
#include "session/sentence_path.h"
#include "receiver/operations.h"
#include "receiver/turn.h"
#include "session/run.h"
#include "session/transport.h"

namespace rdstmc::session {
namespace {

constexpr int kInitialSeekParameter = 502;
constexpr uint32_t kClockReadSpacingMs = 1000;

class WriteFunctionTransport final : public Transport {
public:
    WriteFunctionTransport(TmcWriteFunction write, void* context) : write_(write), context_(context) {}
    RDSTMC_LETS_THREADS_END bool Write(const char* data, size_t length, unsigned) override {
        try {
            return write_(context_, data, static_cast<unsigned>(length));
        } catch (abi::__forced_unwind&) {
            throw;  // the thread is being ended: that must go on
        } catch (...) {
            return false;  // a throwing write function is a failed write, not a lost thread
        }
    }

private:
    TmcWriteFunction write_;
    void* context_;
};

// A radio the program tunes itself: the commands the library frames for a
// module, handed over as values; the other sentences (modes, the search's
// width) mean nothing to it and are taken as sent.
class TunerTransport final : public Transport {
public:
    TunerTransport(TmcTunerFunction tune, void* context) : tune_(tune), context_(context) {}
    RDSTMC_LETS_THREADS_END bool Write(const char* data, size_t length, unsigned) override {
        int frequency = 0, search = 0;
        if (!ReadTunerCommand(data, length, frequency, search)) return true;
        try {
            return tune_(context_, frequency, search);
        } catch (abi::__forced_unwind&) {
            throw;  // the thread is being ended: that must go on
        } catch (...) {
            return false;
        }
    }

private:
    TmcTunerFunction tune_;
    void* context_;
};

void TakeFedItem(ReceiverState& s, const FedItem& item);

TmcError OpenLocked(ReceiverState& s, std::shared_ptr<Transport> transport, TmcStatus& report) {
    report = TmcStatusStopped;
    if (const TmcError refused = MayStartRun(s)) return refused;
    ZeroFillPublished(s);
    s.feedIntake.Drop();
    s.takeFed = TakeFedItem;
    {
        platform::LockGuard guard(s.feedLock);
        s.feedBacklog.Clear();
        s.handOnPending.store(0);
    }
    s.scratch.receivedTick = platform::TickCount();
    s.scratch.groupClockTick = 0;
    s.seekParameter.store(kInitialSeekParameter);
    s.devicePresent.store(true);
    s.feedOpen.store(true);
    s.readerRunning.store(true);
    OpenTransport(s, std::move(transport));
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

// A report the program made as values, received at `tick`: the clock and
// the log as for a group, then the step its sentence would have reached.
template <class Step>
void TakeReport(ReceiverState& s, uint32_t tick, const char* sentenceForLog, Step&& step) {
    s.sentenceTick.store(tick);
    DecoderScratch& d = s.scratch;
    if (tick - d.groupClockTick >= kClockReadSpacingMs) {
        d.groupClockTick = tick;
        d.receivedTick = platform::TickCount();
    }
    if (sentenceForLog[0] != '\0' && s.loggingOn.load()) {
        char framed[kLineBufferSize];
        WriteLogLine(s, framed, FrameSentence(sentenceForLog, framed));
    }
    step();
}

void TakeTuning(ReceiverState& s, int frequency, int quality, uint32_t tick) {
    char text[kLineBufferSize] = "";
    if (s.loggingOn.load()) {
        std::snprintf(text, sizeof text, "$PLTTQ,%d,%d,0,0,0",
                      static_cast<int>(static_cast<unsigned>(frequency) * 10u), quality);
    }
    TakeReport(s, tick, text, [&] { TuningStep(s, frequency, quality); });
}

void TakeStationName(ReceiverState& s, const char name[8], uint32_t tick) {
    char text[kLineBufferSize] = "";
    if (s.loggingOn.load()) std::snprintf(text, sizeof text, "$PLTCH,\"%.8s\"", name);
    TakeReport(s, tick, text, [&] { StationNameStep(s, name); });
}

void TakeFedItem(ReceiverState& s, const FedItem& item) {
    switch (item.kind) {
        case FedItem::Kind::kGroup: TakeGroup(s, item.blocks, item.tick); break;
        case FedItem::Kind::kTuning: TakeTuning(s, item.frequency, item.status, item.tick); break;
        case FedItem::Kind::kStationName: TakeStationName(s, item.bytes, item.tick); break;
        default: TakeBytes(s, item.bytes, item.length); break;
    }
}

// Counts a feed call in progress for the life of a scope, from before it
// looks at the receiver: a free that has seen none in progress after the
// feed closed cannot miss one that began before.
class FeedCallScope {
public:
    explicit FeedCallScope(ReceiverState& s) : s_(s) { EnterFeedCall(s_); }
    ~FeedCallScope() { LeaveFeedCall(s_); }
    FeedCallScope(const FeedCallScope&) = delete;
    FeedCallScope& operator=(const FeedCallScope&) = delete;

private:
    ReceiverState& s_;
};

// Runs one feed call. A caller that may wait takes the turn, hands on what
// was left before it, then `take`s its own item: when it returns, its bytes
// have reached every listener. One that must not wait (inside a callback or
// a write function) `leave`s its item whole in the backlog, or nothing when
// it does not fit even once the backlog is handed on, and returns at once;
// the turn's holder or the status worker hands it on. Refused from inside one of this receiver's own
// callbacks: the bytes would land in the middle of the sentence being handled.
template <class Take, class Leave>
bool FeedCall(ReceiverState& s, Take&& take, Leave&& leave) {
    const FeedCallScope call(s);
    if (!s.feedOpen.load()) return false;
    if (!MustNotWait()) {
        const TurnHold turn(s, TurnHold::Mode::kWait);
        if (!s.feedOpen.load()) return false;
        HandOnBacklog(s, s.handOnPending.load());
        take();
        return true;
    }
    if (InCallbackOf(s.slots)) return false;
    for (int attempt = 0;; ++attempt) {
        bool left, wasEmpty;
        {
            platform::LockGuard guard(s.feedLock);
            wasEmpty = s.feedBacklog.Empty();
            left = s.feedOpen.load() && leave();
            s.handOnPending.store(s.feedBacklog.Items());
        }
        // One wake for a backlog that was empty: whoever hands on takes all
        // that follows, and a holder wakes the worker again when it leaves
        // items behind.
        if (left && wasEmpty) WakeHandOn(s);
        if (left || attempt > 0 || !s.feedOpen.load()) return left;
        // Full: with the turn free, this thread makes room itself (the
        // items already there, never its own, and no waiting); held, by
        // another thread or inside this one's own hand-on, no.
        if (HoldsTurn(s)) return false;
        const TurnHold turn(s, TurnHold::Mode::kTry);
        if (!turn.Held()) return false;
        HandOnBacklog(s, s.handOnPending.load());
    }
}

bool FeedBytes(ReceiverState& s, const char* bytes, size_t length) {
    if (bytes == nullptr && length > 0) return false;
    return FeedCall(
        s, [&] { TakeBytes(s, bytes, length); },
        [&] { return s.feedBacklog.AppendBytes(bytes, length); });
}

bool FeedGroup(ReceiverState& s, const TmcRdsGroup& group, uint32_t tick) {
    return FeedCall(
        s, [&] { TakeGroup(s, group.blocks, tick); },
        [&] { return s.feedBacklog.AppendGroup(group.blocks, tick); });
}

bool FeedTuning(ReceiverState& s, int frequency, int quality, uint32_t tick) {
    return FeedCall(
        s, [&] { TakeTuning(s, frequency, quality, tick); },
        [&] { return s.feedBacklog.AppendTuning(frequency, quality, tick); });
}

bool FeedStationName(ReceiverState& s, const char name[8], uint32_t tick) {
    if (name == nullptr) return false;
    return FeedCall(
        s, [&] { TakeStationName(s, name, tick); },
        [&] { return s.feedBacklog.AppendStationName(name, tick); });
}

}  // namespace
}  // namespace rdstmc::session

namespace rdstmc {

namespace {

// `startUp`: a module at the far end, brought into the known state; else a
// radio the program tuned itself, as a tune would have.
bool OpenFeedRun(ReceiverState& s, std::shared_ptr<session::Transport> transport, bool startUp) {
    TmcStatus report;
    bool opened;
    const bool commands = transport != nullptr && startUp;
    const bool tunedByProgram = transport != nullptr && !startUp;
    {
        platform::LockGuard guard(s.lifecycleLock);
        opened = session::Outcome(s, session::OpenLocked(s, std::move(transport), report));
    }
    // The module at the far end is brought into the known state as on a
    // port, with no lock held: the write function is the program's code. With
    // no write function there is no module to command.
    if (opened && commands && session::SendSentence(s, session::kStartupTune)) s.tunerMode.store(1);
    if (opened && commands) session::SendSentence(s, session::kStartupRfa);
    if (opened && tunedByProgram) s.tunerMode.store(1);
    if (report != TmcStatusStopped) NotifyStatus(s, report);
    if (opened) session::OpenStatusGate(s);
    return opened;
}

}  // namespace

bool OpenFeed(ReceiverState& s, std::shared_ptr<session::Transport> transport) {
    return OpenFeedRun(s, std::move(transport), true);
}

bool OpenTunerFeed(ReceiverState& s, TmcTunerFunction tune, void* context) {
    std::shared_ptr<session::Transport> transport;
    if (tune != nullptr) {
        transport.reset(new (std::nothrow) session::TunerTransport(tune, context));
        if (!transport) return false;
    }
    return OpenFeedRun(s, std::move(transport), false);
}

bool FeedTuning(ReceiverState& s, int frequency, int quality, unsigned tick) {
    return session::FeedTuning(s, frequency, quality, tick);
}

bool FeedStationName(ReceiverState& s, const char name[8], unsigned tick) {
    return session::FeedStationName(s, name, tick);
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
bool TmcOpenTunerFeed(TmcTunerFunction tune, void* context) { return rdstmc::OpenTunerFeed(rdstmc::State(), tune, context); }
bool TmcFeedTuning(int frequency, int quality, unsigned tick) {
    return rdstmc::FeedTuning(rdstmc::State(), frequency, quality, tick);
}
bool TmcFeedStationName(const char name[8], unsigned tick) {
    return rdstmc::FeedStationName(rdstmc::State(), name, tick);
}
