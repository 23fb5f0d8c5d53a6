// What a C receiver handle holds: the receiver, and the listener objects its
// C callbacks live in. Null names the default receiver.
#pragma once

#include "receiver/receiver_state.h"
#include "rdstmc_c.h"

namespace rdstmc::c_interface {

// A receiver's C callbacks: the listener objects made for its slots.
class CallbackSlots;

// Null when there is no memory.
CallbackSlots* NewCallbackSlots(ReceiverState& s);
// The default receiver's; always there.
CallbackSlots& DefaultCallbackSlots();
// Empties every slot without waiting for calls in progress: the listener
// objects stay until DeleteCallbackSlots.
void EmptyAllCallbackSlots(CallbackSlots& callbacks);
// Frees them and every listener they made; only once none can be called.
void DeleteCallbackSlots(CallbackSlots* callbacks);

}  // namespace rdstmc::c_interface

struct rdstmc_receiver {
    rdstmc::ReceiverState* state;
    rdstmc::c_interface::CallbackSlots* callbacks;
};

namespace rdstmc::c_interface {

// The receiver a handle names: the default one for null.
rdstmc_receiver& Resolve(rdstmc_receiver* r);

// The clock time as the C interface gives it, member by member.
inline rdstmc_time ToC(const TmcRdsTime& t) {
    rdstmc_time c{};
    c.year = t.year;
    c.month = t.month;
    c.day = t.day;
    c.week_day = t.weekDay;
    c.hour = t.hour;
    c.minute = t.minute;
    c.reserved = t.reserved;
    return c;
}

}  // namespace rdstmc::c_interface
