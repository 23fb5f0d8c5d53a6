// Where the library's commands go: the open serial device, or the write
// function a program supplied with its feed; and the one paced path every
// command sentence takes to it.
#pragma once
#include <cstddef>
#include <memory>

namespace rdstmc {
struct ReceiverState;
}  // namespace rdstmc

namespace rdstmc::session {

class Transport {
public:
    virtual ~Transport();
    // Writes all `length` bytes within `timeoutMs`; true when they went out.
    virtual bool Write(const char* data, size_t length, unsigned timeoutMs) = 0;
    // Makes a write in progress, and every later one, give up at once.
    virtual void Interrupt() {}
    // In a copy of the process: lets go without touching what the parent
    // still uses (a device, its lock).
    virtual void Abandon() {}
};

// The transport of the open run, null when none takes commands.
std::shared_ptr<Transport> CurrentTransport(ReceiverState& s);
// Makes `transport` the open run's, unless the run was closed meanwhile;
// false, installing nothing, then. Any thread.
bool ReplaceTransport(ReceiverState& s, std::shared_ptr<Transport> transport);
// Opens: installs the transport and marks a port open (both under the port lock).
void OpenTransport(ReceiverState& s, std::shared_ptr<Transport> transport);
// Closes: marks no port open, takes the transport away and interrupts it; the
// last holder releases it. False when no port was open.
bool CloseTransport(ReceiverState& s);

// The sentences that bring a module into the state an open promises: tuned
// to 88.0 MHz, with RDS forwarding on.
constexpr char kStartupTune[] = "$PLTCM,H2,8800";
constexpr char kStartupRfa[] = "$PLTCM,RFA,65535";

// Frames `text` and writes it to the receiver's current transport as the
// writer, the one thread writing at a time, which keeps the writer 150 ms
// after each sentence so that sentences from any threads are at least that
// far apart. A thread that may wait waits for the writer, writes what was
// queued before it, then its own: true when the whole sentence was written.
// One that must not wait (inside a callback or a write function) queues it
// for the writer or the status worker and returns at once: true when it was
// queued. False, with nothing written and no pause, when no transport takes
// commands, the text is longer than 250 characters, or the queue is full.
bool SendSentence(ReceiverState& s, const char* text);

// Writes what waits in the command queue, unless another thread is the
// writer (that one wakes the status worker again when it is done).
void WriteQueuedCommands(ReceiverState& s);

}  // namespace rdstmc::session
