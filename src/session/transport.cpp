#include "session/transport.h"

#include "link/sentence.h"
#include "platform/clock.h"
#include "receiver/call_stack.h"
#include "receiver/listeners.h"
#include "receiver/receiver_state.h"
#include "receiver/turn.h"

namespace rdstmc::session {
namespace {
constexpr unsigned kSentenceSpacingMs = 150;
constexpr unsigned kWriteTimeoutMs = 500;

bool TryTakeWriter(ReceiverState& s) { return !s.writerBusy.exchange(true); }

// Holds the writer for a scope, given up however it ends. Commands queued
// meanwhile, which this writer will not look at again, wake the status
// worker.
class WriterHold {
public:
    WriterHold(ReceiverState& s, bool wait) : s_(s) {
        for (unsigned tries = 0; !(held_ = TryTakeWriter(s_)) && wait; ++tries) {
            platform::PauseBeforeLookingAgain(tries);
        }
    }
    ~WriterHold() {
        if (!held_) return;
        s_.writerBusy.store(false);
        if (s_.commandsPending.load() > 0) WakeHandOn(s_);
    }
    WriterHold(const WriterHold&) = delete;
    WriterHold& operator=(const WriterHold&) = delete;
    bool Held() const { return held_; }

private:
    ReceiverState& s_;
    bool held_ = false;
};

// With the writer: writes one framed sentence and keeps the writer for the
// spacing after it.
bool WriteAsWriter(ReceiverState& s, const char* framed, size_t length) {
    bool written;
    {
        // Only the write holds the transport; a close during the pause
        // below releases it at once.
        const std::shared_ptr<Transport> transport = CurrentTransport(s);
        if (!transport) return false;
        const WriteFunctionCall inWrite;
        written = transport->Write(framed, length, kWriteTimeoutMs);
    }
    platform::SleepMs(kSentenceSpacingMs);
    return written;
}

// With the writer: writes the oldest `limit` queued commands, oldest first.
void WriteQueued(ReceiverState& s, size_t limit) {
    char framed[kLineBufferSize];
    for (size_t i = 0; i < limit; ++i) {
        size_t length;
        {
            platform::LockGuard guard(s.commandLock);
            length = s.commands.Pop(framed);
            s.commandsPending.store(s.commands.Count());
        }
        if (length == 0) return;
        WriteAsWriter(s, framed, length);
    }
}

}  // namespace

Transport::~Transport() = default;

std::shared_ptr<Transport> CurrentTransport(ReceiverState& s) {
    platform::LockGuard guard(s.portLock);
    return s.transport;
}

bool ReplaceTransport(ReceiverState& s, std::shared_ptr<Transport> transport) {
    platform::LockGuard guard(s.portLock);
    if (!s.portOpen.load()) return false;
    s.transport = std::move(transport);
    return true;
}

void OpenTransport(ReceiverState& s, std::shared_ptr<Transport> transport) {
    {
        platform::LockGuard guard(s.commandLock);
        s.commands.Clear();
        s.commandsPending.store(0);
    }
    s.writeQueued = WriteQueuedCommands;
    platform::LockGuard guard(s.portLock);
    s.transport = std::move(transport);
    s.portOpen.store(true);
}

bool CloseTransport(ReceiverState& s) {
    std::shared_ptr<Transport> old;
    bool wasOpen;
    {
        platform::LockGuard guard(s.portLock);
        old.swap(s.transport);
        wasOpen = s.portOpen.exchange(false);
    }
    if (old) old->Interrupt();
    return wasOpen;
}

bool SendSentence(ReceiverState& s, const char* text) {
    char framed[kLineBufferSize];
    const size_t length = FrameSentence(text, framed);
    if (length == 0) return false;
    if (MustNotWait()) {
        // The writer may be this very thread, inside its write function, or
        // one whose write function waits for this thread's callback to end.
        if (!CurrentTransport(s)) return false;
        bool queued;
        {
            platform::LockGuard guard(s.commandLock);
            queued = s.commands.Push(framed, length);
            s.commandsPending.store(s.commands.Count());
        }
        if (queued) WakeHandOn(s);
        return queued;
    }
    const WriterHold writer(s, true);
    WriteQueued(s, s.commandsPending.load());
    return WriteAsWriter(s, framed, length);
}

void WriteQueuedCommands(ReceiverState& s) {
    if (s.commandsPending.load() == 0) return;
    const WriterHold writer(s, false);
    if (writer.Held()) WriteQueued(s, s.commandsPending.load());
}

}  // namespace rdstmc::session
