/*
 * Hands each complete sentence to a Delivery sink, which logs it when allowed and then dispatches
 * it. ProcessBuffer frames a buffer directly, and replay passes false so recordings are not logged
 * again; both Receive overloads go through an Intake and always allow logging.
 */
#include "session/sentence_path.h"

#include "data/dispatch.h"
#include "link/framing.h"
#include "receiver/intake.h"
#include "record/sentence_log.h"

namespace rdstmc {
namespace {

struct Delivery {
    ReceiverState& receiver;
    bool loggingAllowed;
};

void DeliverToLibrary(void* context, const char* line, size_t length) {
    const Delivery& d = *static_cast<const Delivery*>(context);
    if (d.loggingAllowed) WriteLogLine(d.receiver, line, length);
    // DispatchSentence gets the address of the sentence's last character as its end, not one past
    // it.
    DispatchSentence(d.receiver, line, line + length - 1);
}

}  // namespace

void ProcessBuffer(ReceiverState& receiver, char* start, char* end, size_t& remainder, bool loggingAllowed) {
    Delivery delivery{receiver, loggingAllowed};
    SplitSentences(start, end, remainder, DeliverToLibrary, &delivery);
}

void Receive(ReceiverState& receiver, Intake& intake, size_t count) {
    Delivery delivery{receiver, true};
    intake.Received(count, DeliverToLibrary, &delivery);
}

void Receive(ReceiverState& receiver, Intake& intake, const char* bytes, size_t count) {
    Delivery delivery{receiver, true};
    intake.Take(bytes, count, DeliverToLibrary, &delivery);
}

}  // namespace rdstmc
