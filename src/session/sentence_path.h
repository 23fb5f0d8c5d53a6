// Where the valid sentences of a receiver's bytes go: into its log (unless
// they are replayed) and to its decoders. The framing in link/ is given this
// as its sink; every source's bytes take this one path.
#pragma once
#include <cstddef>

namespace rdstmc {

struct ReceiverState;
class Intake;

// Every complete, valid sentence in [start, end), as SplitSentences finds
// them, logged when `loggingAllowed` and `receiver` logs, then dispatched.
void ProcessBuffer(ReceiverState& receiver, char* start, char* end, size_t& remainder, bool loggingAllowed);

// The `count` bytes just placed at the intake's Space(), as received.
void Receive(ReceiverState& receiver, Intake& intake, size_t count);
// `count` bytes copied into the intake in pieces that fit, each received.
void Receive(ReceiverState& receiver, Intake& intake, const char* bytes, size_t count);

}  // namespace rdstmc
