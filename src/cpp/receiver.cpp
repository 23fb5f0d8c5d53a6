// The C++ receiver handle: each member calls the receiver operation it
// names, on the receiver the C handle inside names.
#include "rdstmc_receiver.h"

#include <new>

#include "c/receiver_handle.h"
#include "rdstmc_c.h"
#include "receiver/operations.h"
#include "text/text.h"

namespace rdstmc {
namespace {


// Every member goes through this lookup, so a Receiver acts on the same state as the C functions
// given the same handle.
ReceiverState& S(rdstmc_receiver* handle) { return *c_interface::Resolve(handle).state; }

}  // namespace

// Throws bad_alloc when the C side returns null, so a constructed Receiver always holds a handle.
Receiver::Receiver() : handle_(rdstmc_receiver_new()) {
    if (handle_ == nullptr) throw std::bad_alloc();
}

// The handle is the one Resolve(nullptr) returns, and this Receiver does not own it.
Receiver::Receiver(DefaultTag) : handle_(&c_interface::Resolve(nullptr)) {}

Receiver::~Receiver() {
    // The default handle is recognised by its address and never freed. Only handles made by
    // rdstmc_receiver_new are released.
    if (handle_ != &c_interface::Resolve(nullptr)) rdstmc_receiver_free(handle_);
}

Receiver& Receiver::Default() {
    // Never destroyed, as the default receiver is not.
    alignas(Receiver) static unsigned char storage[sizeof(Receiver)];
    // Placement new into static storage means no destructor is registered for program exit. The
    // function-local static is initialised once, even if several threads call at the same time.
    static Receiver* const receiver = new (storage) Receiver(DefaultTag{});
    return *receiver;
}

rdstmc_receiver* Receiver::Handle() const { return handle_; }

// WideText converts the narrow port name. Its buffer lasts until the end of this full expression,
// which covers the call.
bool Receiver::Open(const char* port, unsigned baud) { return rdstmc::Open(S(handle_), text::WideText(port).get(), baud); }
bool Receiver::Close() { return rdstmc::Close(S(handle_)); }
bool Receiver::IsOpen() const { return S(handle_).portOpen.load(); }
bool Receiver::Reopen() { return rdstmc::Reopen(S(handle_)); }
bool Receiver::IsDevicePresent() const { return rdstmc::IsDevicePresent(S(handle_)); }
TmcError Receiver::LastError() const { return S(handle_).lastError.load(); }

bool Receiver::OpenFeed(TmcWriteFunction write, void* context) {
    return rdstmc::OpenFeed(S(handle_), write, context);
}
bool Receiver::OpenTunerFeed(TmcTunerFunction tune, void* context) {
    return rdstmc::OpenTunerFeed(S(handle_), tune, context);
}
bool Receiver::FeedTuning(int frequency, int quality, unsigned tick) {
    return rdstmc::FeedTuning(S(handle_), frequency, quality, tick);
}
bool Receiver::FeedStationName(const char name[8], unsigned tick) {
    return rdstmc::FeedStationName(S(handle_), name, tick);
}
bool Receiver::Feed(const void* bytes, size_t length) { return rdstmc::Feed(S(handle_), bytes, length); }
bool Receiver::FeedGroup(const TmcRdsGroup& group, unsigned tick) { return rdstmc::FeedGroup(S(handle_), group, tick); }

bool Receiver::StartLogging(const char* path) { return rdstmc::StartLogging(S(handle_), text::WideText(path).get()); }
bool Receiver::StopLogging() { return rdstmc::StopLogging(S(handle_)); }
bool Receiver::StartSimulation(const char* path) { return rdstmc::StartSimulation(S(handle_), text::WideText(path).get()); }
bool Receiver::StopSimulation() { return rdstmc::StopSimulation(S(handle_)); }

TmcStatus Receiver::GetStatus() const { return rdstmc::GetStatus(S(handle_)); }
bool Receiver::GetTunerFrequency(int& frequency) const { return rdstmc::GetTunerFrequency(S(handle_), frequency); }
bool Receiver::GetRdsHealth(int& health) const { return rdstmc::GetRdsHealth(S(handle_), health); }
// The list is declared with 25 entries; rdstmc::GetRdsAF receives it as given.
bool Receiver::GetRdsAF(int list[25]) const { return rdstmc::GetRdsAF(S(handle_), list); }
bool Receiver::GetRdsStation(unsigned long& pi, unsigned short name[], int capacity) const {
    return rdstmc::GetRdsStation(S(handle_), pi, name, capacity);
}
bool Receiver::GetRadioText(unsigned short text[], int capacity) const {
    return rdstmc::GetRadioText(S(handle_), text, capacity);
}
bool Receiver::GetRdsTime(TmcRdsTime& time) const { return rdstmc::GetRdsTime(S(handle_), time); }
bool Receiver::GetSentenceTick(unsigned& tick) const { return rdstmc::GetSentenceTick(S(handle_), tick); }

bool Receiver::ControlTuner(TmcControlCmd command, int value) {
    return rdstmc::ControlTuner(S(handle_), command, value);
}
bool Receiver::SendCommand(const char* command) { return rdstmc::SendCommand(S(handle_), text::WideText(command).get()); }

namespace {
template <class L>
bool Store(ListenerSlot& slot, L* listener) {
    // A null listener returns false and leaves the slot alone. The comma discards
    // ReplaceListener's result, so any non-null listener returns true.
    return listener != nullptr && (ReplaceListener(slot, listener), true);
}
}  // namespace

bool Receiver::Connect(ITmcFrequencyListener* l) { return Store(S(handle_).slots.frequency, l); }
bool Receiver::Connect(ITmcRdsListener* l) { return Store(S(handle_).slots.rds, l); }
bool Receiver::Connect(ITmcStatusListener* l) { return Store(S(handle_).slots.status, l); }
bool Receiver::Connect(ITmcRawDataListener* l) { return Store(S(handle_).slots.rawData, l); }
bool Receiver::Connect(ITmcDeviceListener* l) { return Store(S(handle_).slots.device, l); }
bool Receiver::Connect(ITmcGroupListener* l) { return Store(S(handle_).slots.group, l); }
// The argument is ignored: each Disconnect empties its slot whatever listener it holds and returns
// ReplaceListener's result.
bool Receiver::Disconnect(ITmcFrequencyListener*) { return ReplaceListener(S(handle_).slots.frequency, nullptr); }
bool Receiver::Disconnect(ITmcRdsListener*) { return ReplaceListener(S(handle_).slots.rds, nullptr); }
bool Receiver::Disconnect(ITmcStatusListener*) { return ReplaceListener(S(handle_).slots.status, nullptr); }
bool Receiver::Disconnect(ITmcRawDataListener*) { return ReplaceListener(S(handle_).slots.rawData, nullptr); }
bool Receiver::Disconnect(ITmcDeviceListener*) { return ReplaceListener(S(handle_).slots.device, nullptr); }
bool Receiver::Disconnect(ITmcGroupListener*) { return ReplaceListener(S(handle_).slots.group, nullptr); }

}  // namespace rdstmc
