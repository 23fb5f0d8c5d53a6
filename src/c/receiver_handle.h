// What a C receiver handle holds: the receiver, and the listener objects its
// C callbacks live in. Null names the default receiver.
#pragma once

#include <cstring>

#include "c/same_layout.h"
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

// The clock time as the C interface gives it: the same members in the same
// places, each checked, copied whole.
RDSTMC_SAME_PLACE(rdstmc_time, 0, year, TmcRdsTime, year);
RDSTMC_SAME_PLACE(rdstmc_time, 0, month, TmcRdsTime, month);
RDSTMC_SAME_PLACE(rdstmc_time, 0, day, TmcRdsTime, day);
RDSTMC_SAME_PLACE(rdstmc_time, 0, week_day, TmcRdsTime, weekDay);
RDSTMC_SAME_PLACE(rdstmc_time, 0, hour, TmcRdsTime, hour);
RDSTMC_SAME_PLACE(rdstmc_time, 0, minute, TmcRdsTime, minute);
RDSTMC_SAME_PLACE(rdstmc_time, 0, reserved, TmcRdsTime, reserved);
static_assert(sizeof(rdstmc_time) == sizeof(TmcRdsTime), "rdstmc_time's size");
inline rdstmc_time ToC(const TmcRdsTime& t) {
    rdstmc_time c;
    std::memcpy(&c, &t, sizeof c);
    return c;
}

}  // namespace rdstmc::c_interface
