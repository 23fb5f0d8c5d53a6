// C callbacks as the library's listeners: each registration makes a small
// listener object holding the function and its `user`, stored in the slot
// the C++ Connect uses, so the C interface keeps the same guarantees.
#include <cstring>
#include <new>
#include <vector>

#include "c/receiver_handle.h"
#include "c/text_out.h"
#include "receiver/listeners.h"
#include "platform/lock.h"
#include "rdstmc.h"
#include "rdstmc_c.h"
#include "rdstmc_ext.h"

namespace rdstmc::c_interface {
namespace {

// The listener objects made for one slot. One that has left the slot is
// freed once no call can reach it: after a wait that outlasts every other
// thread's call begun before it left. A call on this very thread may still be running
// in it (a callback that replaces itself); the objects touch no member once
// they have called the client, so that call ends safely.
class OwnedListeners {
public:
    OwnedListeners(ListenerSlot& slot, platform::Lock& lock) : slot_(slot), lock_(lock) {}
    // Only once no listener it made can be called any more.
    ~OwnedListeners() {
        for (Entry& e : owned_) e.destroy(e.listener);
    }
    OwnedListeners(const OwnedListeners&) = delete;
    OwnedListeners& operator=(const OwnedListeners&) = delete;

    // Stores `fresh` (null empties the slot); returns whether the slot held a
    // listener. Frees what left the slot when `wait` and no call can reach it.
    template <class L>
    bool Store(L* fresh, bool wait = true) {
        void* old;
        unsigned long long mine;
        {
            platform::LockGuard guard(lock_);
            // Room first: once the slot has changed nothing may fail.
            if (fresh != nullptr) owned_.reserve(owned_.size() + 1);
            old = ExchangeListener(slot_, fresh);
            mine = ++sequence_;
            // Everything made earlier has left the slot now (a C++ Connect
            // may have replaced one without this list knowing).
            for (Entry& e : owned_) {
                if (e.leftAt == 0) e.leftAt = mine;
            }
            if (fresh != nullptr) owned_.push_back({fresh, 0, [](void* p) { delete static_cast<L*>(p); }});
        }
        if (wait && WaitForOtherCalls(slot_)) {
            platform::LockGuard guard(lock_);
            for (size_t i = 0; i < owned_.size();) {
                if (owned_[i].leftAt != 0 && owned_[i].leftAt <= mine) {
                    owned_[i].destroy(owned_[i].listener);
                    owned_[i] = owned_.back();
                    owned_.pop_back();
                } else {
                    ++i;
                }
            }
        }
        return old != nullptr;
    }

private:
    struct Entry {
        void* listener;
        unsigned long long leftAt;  // 0 while it may be in the slot
        void (*destroy)(void*);
    };
    ListenerSlot& slot_;
    platform::Lock& lock_;  // the receiver's, so a copy of the process finds it free
    std::vector<Entry> owned_;
    unsigned long long sequence_ = 0;
};

// A C function and the pointer it is called with: what each listener below
// holds.
template <class Fn>
class Callback {
protected:
    Callback(Fn fn, void* user) : fn_(fn), user_(user) {}
    const Fn fn_;
    void* const user_;
};

class FrequencyListener final : public ITmcFrequencyListener, Callback<rdstmc_frequency_fn> {
public:
    FrequencyListener(rdstmc_frequency_fn fn, void* user) : Callback(fn, user) {}
    void OnFrequencyChanged(int frequency, int quality, unsigned char tunerMode) override {
        fn_(user_, frequency, quality, tunerMode);
    }
};

class RdsListener final : public ITmcRdsListener {
public:
    RdsListener(const rdstmc_rds_callbacks& callbacks, void* user) : callbacks_(callbacks), user_(user) {}
    void OnRadioText(const unsigned short* text) override {
        const auto fn = callbacks_.radio_text;
        if (fn == nullptr) return;
        const uint16_t* wide = reinterpret_cast<const uint16_t*>(text);
        char utf8[256];
        Utf16ToUtf8(wide, utf8, sizeof utf8);
        fn(user_, utf8, wide);
    }
    void OnRdsTime(const TmcRdsTime& t) override {
        if (callbacks_.time == nullptr) return;
        const rdstmc_time time = ToC(t);
        callbacks_.time(user_, &time);
    }
    void OnStationName(int pi, const unsigned short* name) override {
        const auto fn = callbacks_.station_name;
        if (fn == nullptr) return;
        const uint16_t* wide = reinterpret_cast<const uint16_t*>(name);
        char utf8[64];
        Utf16ToUtf8(wide, utf8, sizeof utf8);
        fn(user_, static_cast<uint32_t>(pi), utf8, wide);
    }
    void OnAlternativeFrequencies(const int* list) override {
        if (callbacks_.alternative_frequencies != nullptr) callbacks_.alternative_frequencies(user_, list);
    }

private:
    rdstmc_rds_callbacks callbacks_;
    void* const user_;
};

class StatusListener final : public ITmcStatusListener, Callback<rdstmc_status_fn> {
public:
    StatusListener(rdstmc_status_fn fn, void* user) : Callback(fn, user) {}
    void OnStatusChanged(const TmcStatus& status) override { fn_(user_, status); }
};

class RawDataListener final : public ITmcRawDataListener, Callback<rdstmc_raw_data_fn> {
public:
    RawDataListener(rdstmc_raw_data_fn fn, void* user) : Callback(fn, user) {}
    void OnRawData(const unsigned int& word0, const unsigned int& word1) override { fn_(user_, word0, word1); }
};

class GroupListener final : public ITmcGroupListener, Callback<rdstmc_group_fn> {
public:
    GroupListener(rdstmc_group_fn fn, void* user) : Callback(fn, user) {}
    void OnRdsGroup(const TmcRdsGroup& group) override {
        const uint16_t blocks[4] = {group.blocks[0], group.blocks[1], group.blocks[2], group.blocks[3]};
        fn_(user_, blocks);
    }
};

class DeviceListener final : public ITmcDeviceListener, Callback<rdstmc_device_fn> {
public:
    DeviceListener(rdstmc_device_fn fn, void* user) : Callback(fn, user) {}
    void OnDeviceChanged(bool present) override { fn_(user_, present); }
};

// The slots hold the listener's interface pointer, as Connect stores it.
template <class Interface, class L, class... Args>
bool Connect(OwnedListeners& owned, Args... args) {
    L* made = new (std::nothrow) L(args...);
    if (made == nullptr) return false;
    try {
        owned.Store<Interface>(made);
    } catch (...) {  // no memory for the bookkeeping: the slot is unchanged
        delete made;
        return false;
    }
    return true;
}

template <class Interface>
bool Disconnect(OwnedListeners& owned, bool wait = true) {
    return owned.Store<Interface>(nullptr, wait);
}

}  // namespace

class CallbackSlots {
public:
    explicit CallbackSlots(ReceiverState& s)
        : frequency(s.slots.frequency, s.callbackObjectsLock), rds(s.slots.rds, s.callbackObjectsLock),
          status(s.slots.status, s.callbackObjectsLock), rawData(s.slots.rawData, s.callbackObjectsLock),
          group(s.slots.group, s.callbackObjectsLock), device(s.slots.device, s.callbackObjectsLock) {}
    OwnedListeners frequency, rds, status, rawData, group, device;
};

CallbackSlots* NewCallbackSlots(ReceiverState& s) { return new (std::nothrow) CallbackSlots(s); }

CallbackSlots& DefaultCallbackSlots() {
    // Made in place, never destroyed, as the default receiver is not: no
    // allocation that could fail or throw behind a null handle.
    alignas(CallbackSlots) static unsigned char storage[sizeof(CallbackSlots)];
    static CallbackSlots* const slots = new (storage) CallbackSlots(State());
    return *slots;
}

void EmptyAllCallbackSlots(CallbackSlots& c) {
    Disconnect<ITmcFrequencyListener>(c.frequency, false);
    Disconnect<ITmcRdsListener>(c.rds, false);
    Disconnect<ITmcStatusListener>(c.status, false);
    Disconnect<ITmcRawDataListener>(c.rawData, false);
    Disconnect<ITmcGroupListener>(c.group, false);
    Disconnect<ITmcDeviceListener>(c.device, false);
}

void DeleteCallbackSlots(CallbackSlots* callbacks) { delete callbacks; }

}  // namespace rdstmc::c_interface

using namespace rdstmc::c_interface;

namespace {
CallbackSlots& Of(rdstmc_receiver* r) { return *Resolve(r).callbacks; }
}  // namespace

extern "C" {

// The four functions of a callback slot with one function: connect and
// disconnect, on a receiver and on the default one.
#define RDSTMC_CALLBACK_SLOT(name, slot, Fn, Interface, Listener)                                      \
    bool rdstmc_receiver_connect_##name(rdstmc_receiver* r, Fn callback, void* user) {                  \
        return callback != nullptr && Connect<Interface, Listener>(Of(r).slot, callback, user);        \
    }                                                                                                   \
    bool rdstmc_receiver_disconnect_##name(rdstmc_receiver* r) { return Disconnect<Interface>(Of(r).slot); } \
    bool rdstmc_connect_##name(Fn callback, void* user) {                                               \
        return rdstmc_receiver_connect_##name(nullptr, callback, user);                                 \
    }                                                                                                   \
    bool rdstmc_disconnect_##name(void) { return rdstmc_receiver_disconnect_##name(nullptr); }

RDSTMC_CALLBACK_SLOT(frequency, frequency, rdstmc_frequency_fn, ITmcFrequencyListener, FrequencyListener)
RDSTMC_CALLBACK_SLOT(status, status, rdstmc_status_fn, ITmcStatusListener, StatusListener)
RDSTMC_CALLBACK_SLOT(raw_data, rawData, rdstmc_raw_data_fn, ITmcRawDataListener, RawDataListener)
RDSTMC_CALLBACK_SLOT(group, group, rdstmc_group_fn, ITmcGroupListener, GroupListener)
RDSTMC_CALLBACK_SLOT(device, device, rdstmc_device_fn, ITmcDeviceListener, DeviceListener)
#undef RDSTMC_CALLBACK_SLOT

// The RDS slot takes a table of functions, of the size the caller knows.
bool rdstmc_receiver_connect_rds(rdstmc_receiver* r, const rdstmc_rds_callbacks* callbacks, void* user) {
    if (callbacks == nullptr || callbacks->size < sizeof(size_t)) return false;
    // Members a caller built against an older, shorter structure are absent.
    rdstmc_rds_callbacks copy = {};
    std::memcpy(&copy, callbacks, callbacks->size < sizeof copy ? callbacks->size : sizeof copy);
    return Connect<ITmcRdsListener, RdsListener>(Of(r).rds, copy, user);
}
bool rdstmc_receiver_disconnect_rds(rdstmc_receiver* r) { return Disconnect<ITmcRdsListener>(Of(r).rds); }
bool rdstmc_connect_rds(const rdstmc_rds_callbacks* callbacks, void* user) {
    return rdstmc_receiver_connect_rds(nullptr, callbacks, user);
}
bool rdstmc_disconnect_rds(void) { return rdstmc_receiver_disconnect_rds(nullptr); }

}  // extern "C"
