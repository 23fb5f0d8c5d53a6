// The receiver interface in C: each function calls the receiver operation
// it names, on the receiver a handle names (the default one for null).
#include <new>

#include "c/receiver_handle.h"
#include "c/same_layout.h"
#include "c/text_out.h"
#include "rdstmc.h"
#include "rdstmc_c.h"
#include "rdstmc_ext.h"
#include "receiver/operations.h"
#include "text/text.h"
#include "session/transport.h"

#ifndef RDSTMC_VERSION_TEXT
#error "the build defines RDSTMC_VERSION_TEXT"
#endif

namespace rdstmc::c_interface {
namespace {


// Passes the caller's uint16_t units on as the unsigned short units the receiver operations take.
// Nothing is copied, so a null text stays null.
const unsigned short* Units(const uint16_t* text) { return reinterpret_cast<const unsigned short*>(text); }

// Commands of a feed go to the program's write function. The function and
// its `user` travel together in the transport of that one feed, so two
// threads opening feeds can never pair one's function with the other's user.
class WriteFnTransport final : public session::Transport {
public:
    WriteFnTransport(rdstmc_write_fn write, void* user) : write_(write), user_(user) {}
    // The third argument is ignored. The program's write function decides the result of every
    // write on this feed.
    bool Write(const char* data, size_t length, unsigned) override { return write_(user_, data, length); }

private:
    // Both members are const and set only at construction, so the pairing with user_ can never
    // change after the feed is opened.
    const rdstmc_write_fn write_;
    void* const user_;
};

// Every C function reaches its receiver state through here. A null handle therefore always acts on
// the default receiver.
ReceiverState& S(rdstmc_receiver* r) { return *Resolve(r).state; }

// rdstmc_receiver_last_error returns the TmcError value unchanged, and rdstmc_error_text and
// rdstmc_error_name take a C int and treat it as a TmcError. Each C constant must therefore equal
// its TmcError counterpart.
static_assert(SameValue(RDSTMC_ERROR_NONE, TmcErrorNone) && SameValue(RDSTMC_ERROR_NOT_FOUND, TmcErrorNotFound) &&
                  SameValue(RDSTMC_ERROR_PERMISSION_DENIED, TmcErrorPermissionDenied) &&
                  SameValue(RDSTMC_ERROR_IN_USE, TmcErrorInUse) && SameValue(RDSTMC_ERROR_NOT_A_DEVICE, TmcErrorNotADevice) &&
                  SameValue(RDSTMC_ERROR_BAD_RATE, TmcErrorBadRate) && SameValue(RDSTMC_ERROR_ALREADY_OPEN, TmcErrorAlreadyOpen) &&
                  SameValue(RDSTMC_ERROR_BAD_ARGUMENT, TmcErrorBadArgument) && SameValue(RDSTMC_ERROR_BUSY, TmcErrorBusy) &&
                  SameValue(RDSTMC_ERROR_NO_ANSWER, TmcErrorNoAnswer) && SameValue(RDSTMC_ERROR_OTHER, TmcErrorOther),
              "the C error values are TmcError's");

// rdstmc_receiver_get_status returns GetStatus's value without translating it. The C status
// constants are therefore only meaningful if they equal TmcStatus's values.
static_assert(SameValue(RDSTMC_STATUS_STOPPED, TmcStatusStopped) && SameValue(RDSTMC_STATUS_OPEN_FAILED, TmcStatusOpenFailed) &&
                  SameValue(RDSTMC_STATUS_NO_RDS, TmcStatusNoRds) && SameValue(RDSTMC_STATUS_RDS_ONLY, TmcStatusRdsOnly) &&
                  SameValue(RDSTMC_STATUS_TMC, TmcStatusTmc),
              "the C status values are TmcStatus's");
// rdstmc_receiver_control_tuner accepts any int from TmcTune to TmcModeA1 and casts it straight to
// TmcControlCmd, so the C command constants must carry those same values.
static_assert(SameValue(RDSTMC_TUNE, TmcTune) && SameValue(RDSTMC_STEP_UP, TmcStepUp) && SameValue(RDSTMC_STEP_DOWN, TmcStepDown) &&
                  SameValue(RDSTMC_SEEK_UP, TmcSeekUp) && SameValue(RDSTMC_SEEK_DOWN, TmcSeekDown) &&
                  SameValue(RDSTMC_SEEK_UP_F470, TmcSeekUpF470) && SameValue(RDSTMC_SEEK_DOWN_F470, TmcSeekDownF470) &&
                  SameValue(RDSTMC_SEEK_UP_F502, TmcSeekUpF502) && SameValue(RDSTMC_SEEK_DOWN_F502, TmcSeekDownF502) &&
                  SameValue(RDSTMC_MODE_A1, TmcModeA1),
              "the C tuner commands are TmcControlCmd's");

// The names bindings map to their own error kinds, indexed by TmcError.
const char* const kErrorNames[] = {"none",         "not_found",    "permission_denied", "in_use",
                                   "not_a_device", "bad_rate",     "already_open",      "bad_argument",
                                   "busy",         "no_answer",    "other"};
// rdstmc_error_name indexes this array directly with any value up to TmcErrorOther. A missing
// entry would therefore read past the end.
static_assert(sizeof kErrorNames / sizeof *kErrorNames == TmcErrorOther + 1, "a name for every error");

}  // namespace

rdstmc_receiver& Resolve(rdstmc_receiver* r) {
    if (r != nullptr) return *r;
    // A function-local static, built once on the first null handle. It holds the default state and
    // the default callback slots, and it is never freed: rdstmc_receiver_free returns false for
    // null before reaching it.
    static rdstmc_receiver fallback{&State(), &DefaultCallbackSlots()};
    return fallback;
}

}  // namespace rdstmc::c_interface

using namespace rdstmc::c_interface;
using rdstmc::c_interface::S;
using rdstmc::text::WideText;

extern "C" {

const char* rdstmc_version(void) { return RDSTMC_VERSION_TEXT; }
int rdstmc_interface_version(void) { return RDSTMC_C_INTERFACE_VERSION; }

// Builds the state first, then its callback slots, then the handle. If any step fails, whatever
// was made is released and null is returned, so the caller never receives a half-built receiver.
rdstmc_receiver* rdstmc_receiver_new(void) {
    rdstmc::ReceiverState* state = rdstmc::NewReceiver();
    if (state == nullptr) return nullptr;
    CallbackSlots* callbacks = NewCallbackSlots(*state);
    // Uses new (std::nothrow) so that running out of memory gives null here instead of throwing
    // through a C caller. If the slots failed, the handle is not attempted at all.
    rdstmc_receiver* made = callbacks ? new (std::nothrow) rdstmc_receiver{state, callbacks} : nullptr;
    if (made == nullptr) {
        DeleteCallbackSlots(callbacks);
        rdstmc::FreeReceiver(state);
    }
    return made;
}

bool rdstmc_receiver_free(rdstmc_receiver* r) {
    if (r == nullptr) return false;
    // Empties the slots first, so the program's callbacks stop being reached. Calls already in
    // progress are not waited for, which is why the listener objects are kept until the receiver
    // has ended.
    EmptyAllCallbackSlots(*r->callbacks);
    // A receiver that could not be ended keeps its callbacks' objects too.
    if (!rdstmc::FreeReceiver(r->state)) return false;
    // Deleted only once FreeReceiver has succeeded, because DeleteCallbackSlots requires that no
    // listener can still be called. On a false result the handle stays valid and still belongs to
    // the caller.
    DeleteCallbackSlots(r->callbacks);
    delete r;
    return true;
}

bool rdstmc_receiver_open(rdstmc_receiver* r, const char* port, unsigned baud) {
    // WideText converts the narrow port name for the wide-text operation. Its temporary lives
    // until the end of the full expression, so it outlasts the call to Open.
    return rdstmc::Open(S(r), WideText(port).get(), baud);
}
bool rdstmc_receiver_open_utf16(rdstmc_receiver* r, const uint16_t* port, unsigned baud) {
    return rdstmc::Open(S(r), Units(port), baud);
}
bool rdstmc_receiver_close(rdstmc_receiver* r) { return rdstmc::Close(S(r)); }
// Reads the atomic flag directly and calls no receiver operation.
bool rdstmc_receiver_is_open(rdstmc_receiver* r) { return S(r).portOpen.load(); }
bool rdstmc_receiver_reopen(rdstmc_receiver* r) { return rdstmc::Reopen(S(r)); }
bool rdstmc_receiver_is_device_present(rdstmc_receiver* r) { return rdstmc::IsDevicePresent(S(r)); }
int rdstmc_receiver_last_error(rdstmc_receiver* r) { return S(r).lastError.load(); }
int rdstmc_last_error(void) { return rdstmc_receiver_last_error(nullptr); }

const char* rdstmc_error_text(int error) {
    // Values outside the TmcError range, for example -1 or TmcErrorOther + 1, get fixed text and
    // are never cast to TmcError.
    return error >= TmcErrorNone && error <= TmcErrorOther ? TmcErrorText(static_cast<TmcError>(error)) : "unknown error";
}
const char* rdstmc_error_name(int error) {
    return error >= TmcErrorNone && error <= TmcErrorOther ? kErrorNames[error] : "unknown";
}

// A null write function opens the feed with an empty transport. A non-null one is wrapped so that
// the feed's commands go to write together with user. If that allocation fails, false is returned
// before OpenFeed is called.
bool rdstmc_receiver_open_feed(rdstmc_receiver* r, rdstmc_write_fn write, void* user) {
    std::shared_ptr<rdstmc::session::Transport> transport;
    if (write != nullptr) {
        transport = std::shared_ptr<rdstmc::session::Transport>(new (std::nothrow) WriteFnTransport(write, user));
        // An empty pointer here means the nothrow new returned null.
        if (!transport) return false;
    }
    return rdstmc::OpenFeed(S(r), std::move(transport));
}
bool rdstmc_receiver_feed_group(rdstmc_receiver* r, const uint16_t blocks[4], uint32_t tick) {
    if (blocks == nullptr) return false;
    // The four blocks are copied into the group before FeedGroup runs, so the caller's array only
    // has to be valid for the duration of this call.
    const TmcRdsGroup group = {{blocks[0], blocks[1], blocks[2], blocks[3]}};
    return rdstmc::FeedGroup(S(r), group, tick);
}
bool rdstmc_receiver_feed(rdstmc_receiver* r, const void* bytes, size_t length) {
    return rdstmc::Feed(S(r), bytes, length);
}
bool rdstmc_receiver_open_tuner_feed(rdstmc_receiver* r, rdstmc_tune_fn tune, void* user) {
    return rdstmc::OpenTunerFeed(S(r), tune, user);
}
bool rdstmc_receiver_feed_tuning(rdstmc_receiver* r, int frequency, int quality, uint32_t tick) {
    return rdstmc::FeedTuning(S(r), frequency, quality, tick);
}
bool rdstmc_receiver_feed_station_name(rdstmc_receiver* r, const char name[8], uint32_t tick) {
    return rdstmc::FeedStationName(S(r), name, tick);
}

int rdstmc_receiver_get_status(rdstmc_receiver* r) { return rdstmc::GetStatus(S(r)); }
bool rdstmc_receiver_get_frequency(rdstmc_receiver* r, int* frequency) {
    // A null out pointer returns false without calling into the receiver.
    return frequency != nullptr && rdstmc::GetTunerFrequency(S(r), *frequency);
}
bool rdstmc_receiver_get_health(rdstmc_receiver* r, int* health) {
    return health != nullptr && rdstmc::GetRdsHealth(S(r), *health);
}
// The caller's array must hold 25 ints. Only a null array is rejected here.
bool rdstmc_receiver_get_alternative_frequencies(rdstmc_receiver* r, int list[25]) {
    return list != nullptr && rdstmc::GetRdsAF(S(r), list);
}

bool rdstmc_receiver_get_station_utf16(rdstmc_receiver* r, uint32_t* pi, uint16_t* name, size_t capacity) {
    if (pi == nullptr || name == nullptr || capacity < 1) return false;
    unsigned long code = 0;
    // Caps the count passed on at 1024 units so that it fits an int. For example, a capacity of
    // 5000 passes 1024, while a capacity of 300 passes 300.
    const int fits = capacity > 1024 ? 1024 : static_cast<int>(capacity);
    if (!rdstmc::GetRdsStation(S(r), code, reinterpret_cast<unsigned short*>(name), fits)) return false;
    *pi = static_cast<uint32_t>(code);
    return true;
}

bool rdstmc_receiver_get_station(rdstmc_receiver* r, uint32_t* pi, char* name, size_t capacity) {
    uint16_t wide[16];
    // Reads into a local buffer of 16 units; the UTF-16 call checks pi. Utf16ToUtf8 then converts
    // the text into name. Its length result is not checked, so a name that CopyOut shortens to fit
    // capacity still returns true.
    if (name == nullptr || capacity < 1 || !rdstmc_receiver_get_station_utf16(r, pi, wide, sizeof wide / sizeof *wide)) {
        return false;
    }
    // CopyOut never ends the copy inside a UTF-8 sequence, so a short capacity cuts the name at a
    // character boundary.
    Utf16ToUtf8(wide, name, capacity);
    return true;
}

bool rdstmc_receiver_get_radio_text_utf16(rdstmc_receiver* r, uint16_t* text, size_t capacity) {
    if (text == nullptr || capacity < 1) return false;
    const int fits = capacity > 1024 ? 1024 : static_cast<int>(capacity);
    return rdstmc::GetRadioText(S(r), reinterpret_cast<unsigned short*>(text), fits);
}

bool rdstmc_receiver_get_radio_text(rdstmc_receiver* r, char* text, size_t capacity) {
    // The same conversion as for the station name, through a local buffer of 80 units. A radio
    // text shortened to fit capacity also returns true.
    uint16_t wide[80];
    if (text == nullptr || capacity < 1 || !rdstmc_receiver_get_radio_text_utf16(r, wide, sizeof wide / sizeof *wide)) {
        return false;
    }
    Utf16ToUtf8(wide, text, capacity);
    return true;
}

bool rdstmc_receiver_get_time(rdstmc_receiver* r, rdstmc_time* time) {
    TmcRdsTime t;
    // t is only read after GetRdsTime succeeded. ToC copies it byte for byte, which is sound
    // because receiver_handle.h checks every member's place and the overall size.
    if (time == nullptr || !rdstmc::GetRdsTime(S(r), t)) return false;
    *time = ToC(t);
    return true;
}

bool rdstmc_receiver_get_sentence_tick(rdstmc_receiver* r, uint32_t* tick) {
    unsigned value = 0;
    // The value comes back as unsigned, and *tick is written only on success.
    if (tick == nullptr || !rdstmc::GetSentenceTick(S(r), value)) return false;
    *tick = value;
    return true;
}

bool rdstmc_receiver_control_tuner(rdstmc_receiver* r, int command, int value) {
    // Rejects out-of-range commands before the cast. For example, TmcModeA1 + 1 returns false
    // without calling ControlTuner.
    if (command < TmcTune || command > TmcModeA1) return false;
    return rdstmc::ControlTuner(S(r), static_cast<TmcControlCmd>(command), value);
}
bool rdstmc_receiver_send_command(rdstmc_receiver* r, const char* text) {
    // As with the port name, the converted text lives until the end of this full expression.
    return rdstmc::SendCommand(S(r), WideText(text).get());
}
bool rdstmc_receiver_send_command_utf16(rdstmc_receiver* r, const uint16_t* text) {
    return rdstmc::SendCommand(S(r), Units(text));
}
bool rdstmc_receiver_start_logging(rdstmc_receiver* r, const char* path) {
    // Narrow paths are converted with WideText, while the _utf16 forms pass their units on as they
    // are.
    return rdstmc::StartLogging(S(r), WideText(path).get());
}
bool rdstmc_receiver_start_logging_utf16(rdstmc_receiver* r, const uint16_t* path) {
    return rdstmc::StartLogging(S(r), Units(path));
}
bool rdstmc_receiver_stop_logging(rdstmc_receiver* r) { return rdstmc::StopLogging(S(r)); }
// Simulation follows the same pattern: a converted narrow path, or UTF-16 units passed through.
bool rdstmc_receiver_start_simulation(rdstmc_receiver* r, const char* path) {
    return rdstmc::StartSimulation(S(r), WideText(path).get());
}
bool rdstmc_receiver_start_simulation_utf16(rdstmc_receiver* r, const uint16_t* path) {
    return rdstmc::StartSimulation(S(r), Units(path));
}
bool rdstmc_receiver_stop_simulation(rdstmc_receiver* r) { return rdstmc::StopSimulation(S(r)); }

// The default receiver's functions.
bool rdstmc_open(const char* port, unsigned baud) { return rdstmc_receiver_open(nullptr, port, baud); }
// Each of these forwards a null handle, so it acts on the static receiver that Resolve builds.
bool rdstmc_open_utf16(const uint16_t* port, unsigned baud) { return rdstmc_receiver_open_utf16(nullptr, port, baud); }
bool rdstmc_close(void) { return rdstmc_receiver_close(nullptr); }
bool rdstmc_is_open(void) { return rdstmc_receiver_is_open(nullptr); }
bool rdstmc_reopen(void) { return rdstmc_receiver_reopen(nullptr); }
bool rdstmc_is_device_present(void) { return rdstmc_receiver_is_device_present(nullptr); }
// The write function and user still travel in that feed's own transport, even for the default
// receiver.
bool rdstmc_open_feed(rdstmc_write_fn write, void* user) { return rdstmc_receiver_open_feed(nullptr, write, user); }
bool rdstmc_feed(const void* bytes, size_t length) { return rdstmc_receiver_feed(nullptr, bytes, length); }
bool rdstmc_feed_group(const uint16_t blocks[4], uint32_t tick) { return rdstmc_receiver_feed_group(nullptr, blocks, tick); }
bool rdstmc_open_tuner_feed(rdstmc_tune_fn tune, void* user) { return rdstmc_receiver_open_tuner_feed(nullptr, tune, user); }
bool rdstmc_feed_tuning(int frequency, int quality, uint32_t tick) {
    return rdstmc_receiver_feed_tuning(nullptr, frequency, quality, tick);
}
bool rdstmc_feed_station_name(const char name[8], uint32_t tick) {
    return rdstmc_receiver_feed_station_name(nullptr, name, tick);
}
int rdstmc_get_status(void) { return rdstmc_receiver_get_status(nullptr); }
bool rdstmc_get_frequency(int* frequency) { return rdstmc_receiver_get_frequency(nullptr, frequency); }
bool rdstmc_get_health(int* health) { return rdstmc_receiver_get_health(nullptr, health); }
bool rdstmc_get_alternative_frequencies(int list[25]) {
    return rdstmc_receiver_get_alternative_frequencies(nullptr, list);
}
bool rdstmc_get_station(uint32_t* pi, char* name, size_t capacity) {
    return rdstmc_receiver_get_station(nullptr, pi, name, capacity);
}
bool rdstmc_get_station_utf16(uint32_t* pi, uint16_t* name, size_t capacity) {
    return rdstmc_receiver_get_station_utf16(nullptr, pi, name, capacity);
}
bool rdstmc_get_radio_text(char* text, size_t capacity) { return rdstmc_receiver_get_radio_text(nullptr, text, capacity); }
bool rdstmc_get_radio_text_utf16(uint16_t* text, size_t capacity) {
    return rdstmc_receiver_get_radio_text_utf16(nullptr, text, capacity);
}
bool rdstmc_get_time(rdstmc_time* time) { return rdstmc_receiver_get_time(nullptr, time); }
bool rdstmc_get_sentence_tick(uint32_t* tick) { return rdstmc_receiver_get_sentence_tick(nullptr, tick); }
bool rdstmc_control_tuner(int command, int value) { return rdstmc_receiver_control_tuner(nullptr, command, value); }
bool rdstmc_send_command(const char* text) { return rdstmc_receiver_send_command(nullptr, text); }
bool rdstmc_send_command_utf16(const uint16_t* text) { return rdstmc_receiver_send_command_utf16(nullptr, text); }
bool rdstmc_start_logging(const char* path) { return rdstmc_receiver_start_logging(nullptr, path); }
bool rdstmc_start_logging_utf16(const uint16_t* path) { return rdstmc_receiver_start_logging_utf16(nullptr, path); }
bool rdstmc_stop_logging(void) { return rdstmc_receiver_stop_logging(nullptr); }
bool rdstmc_start_simulation(const char* path) { return rdstmc_receiver_start_simulation(nullptr, path); }
bool rdstmc_start_simulation_utf16(const uint16_t* path) {
    return rdstmc_receiver_start_simulation_utf16(nullptr, path);
}
bool rdstmc_stop_simulation(void) { return rdstmc_receiver_stop_simulation(nullptr); }

}  // extern "C"
