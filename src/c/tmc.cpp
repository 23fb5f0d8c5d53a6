// Traffic messages, tables and the traffic picture in C.
#include <cstddef>
#include <cstring>
#include <new>

#include "c/same_layout.h"
#include "c/text_out.h"
#include "rdstmc_c.h"
#include "rdstmc_tmc.h"

// Each handle wraps one C++ object and is made by a nothrow new in its _new function below, so
// running out of memory hands the C caller a null pointer instead of throwing across the C
// boundary.
struct rdstmc_tmc_decoder {
    rdstmc::TmcDecoder decoder;
};
struct rdstmc_event_table {
    rdstmc::EventTable table;
};
struct rdstmc_location_table {
    rdstmc::LocationTable table;
};
struct rdstmc_picture {
    // The picture handle needs a constructor because TrafficPicture is built from a capacity, the
    // one the caller passes to rdstmc_picture_new.
    explicit rdstmc_picture(size_t capacity) : picture(capacity) {}
    rdstmc::TrafficPicture picture;
};

namespace rdstmc::c_interface {
namespace {

// A caller's structure is usable when it is at least as large as this
// library's (`size` first): older, shorter ones are refused, not overrun.
template <class T>
bool Sized(const T* p) {
    // A null pointer also counts as unusable, so every entry point that checks Sized rejects null
    // and too-short structures alike. For example, a caller's 200-byte structure is refused when
    // this library's is 208 bytes.
    return p != nullptr && p->size >= sizeof(T);
}

// The reference parameters make both arrays share element type and count N at compile time, so the
// byte copy spans exactly one whole array and cannot overrun either side.
template <class T, size_t N>
void CopyArray(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof to);
}

// The C message is the C++ one with `size` in front.
constexpr size_t kMessageBase = offsetof(rdstmc_tmc_message, pi);
// Each line names one field that the whole-structure byte copies in ToC and FromC depend on. A
// field added to TmcMessage needs a line here as well, or its placement in the C structure is
// never checked.
#define SAME_PLACE(c, cpp) RDSTMC_SAME_PLACE(rdstmc_tmc_message, kMessageBase, c, TmcMessage, cpp)
SAME_PLACE(pi, pi);
SAME_PLACE(ltn, ltn);
SAME_PLACE(encrypted, encrypted);
SAME_PLACE(groups, groups);
SAME_PLACE(continuity_index, continuityIndex);
SAME_PLACE(duration, duration);
SAME_PLACE(diversion, diversion);
SAME_PLACE(negative_direction, negativeDirection);
SAME_PLACE(extent, extent);
SAME_PLACE(location, location);
SAME_PLACE(urgency_change, urgencyChange);
SAME_PLACE(directionality_changed, directionalityChanged);
SAME_PLACE(duration_type_changed, durationTypeChanged);
SAME_PLACE(spoken_duration_changed, spokenDurationChanged);
SAME_PLACE(event_count, eventCount);
SAME_PLACE(events, events);
SAME_PLACE(event_block, eventBlock);
SAME_PLACE(length_of_route, lengthOfRoute);
SAME_PLACE(speed_limit, speedLimit);
SAME_PLACE(start_time, startTime);
SAME_PLACE(stop_time, stopTime);
SAME_PLACE(quantifier_count, quantifierCount);
SAME_PLACE(quantifiers, quantifiers);
SAME_PLACE(supplementary_count, supplementaryCount);
SAME_PLACE(supplementary, supplementary);
SAME_PLACE(diversion_count, diversionCount);
SAME_PLACE(diversion_route, diversionRoute);
SAME_PLACE(destination_count, destinationCount);
SAME_PLACE(destinations, destinations);
SAME_PLACE(cross_link_count, crossLinkCount);
SAME_PLACE(cross_links, crossLinks);
SAME_PLACE(reserved_labels, reservedLabels);
SAME_PLACE(ecc, ecc);
#undef SAME_PLACE
// Offsets alone would not catch a quantifier array whose element size differs, so the two arrays'
// total sizes are compared as well.
static_assert(sizeof(rdstmc_tmc_message::quantifiers) == sizeof(TmcMessage::quantifiers), "quantifier layout");
// With ecc as the last C++ field, nothing lies beyond the fields listed above, so the listed
// checks cover every byte that gets copied.
static_assert(offsetof(TmcMessage, ecc) + sizeof(int) == sizeof(TmcMessage), "the message ends with ecc");
// The C structure may be larger than its base plus the C++ message, but never smaller. This is
// what keeps the memcpy in CopyBehindSize and FromC inside the caller's structure.
static_assert(sizeof(rdstmc_tmc_message) - kMessageBase >= sizeof(TmcMessage), "message size");

// A C structure that is a C++ one with `size` in front: emptied, its size
// kept, the C++ one copied whole after it.
template <class C, class Cpp>
void CopyBehindSize(const Cpp& from, C& to, size_t base) {
    // The caller's size is saved before `to = C{}` zeroes it and is restored afterwards. A C
    // structure larger than the C++ one therefore keeps zeros in its extra tail bytes.
    const size_t size = to.size;
    to = C{};
    to.size = size;
    std::memcpy(reinterpret_cast<char*>(&to) + base, &from, sizeof from);
}

// Every message field reaches C through this single byte copy, so the SAME_PLACE checks above are
// the only thing keeping the two layouts in step.
void ToC(const TmcMessage& m, rdstmc_tmc_message& c) { CopyBehindSize(m, c, kMessageBase); }

// The C system information is the C++ one with `size` in front.
constexpr size_t kSystemBase = offsetof(rdstmc_tmc_system_info, pi);
#define SAME_PLACE(c, cpp) RDSTMC_SAME_PLACE(rdstmc_tmc_system_info, kSystemBase, c, TmcSystemInfo, cpp)
SAME_PLACE(pi, pi);
SAME_PLACE(aid, aid);
SAME_PLACE(application_group, applicationGroup);
SAME_PLACE(ltn, ltn);
SAME_PLACE(afi, afi);
SAME_PLACE(enhanced_mode, enhancedMode);
SAME_PLACE(scope_international, scopeInternational);
SAME_PLACE(scope_national, scopeNational);
SAME_PLACE(scope_regional, scopeRegional);
SAME_PLACE(scope_urban, scopeUrban);
SAME_PLACE(gap, gap);
SAME_PLACE(sid, sid);
SAME_PLACE(ta, ta);
SAME_PLACE(tw, tw);
SAME_PLACE(td, td);
SAME_PLACE(ltcc, ltcc);
SAME_PLACE(encrypted, encrypted);
SAME_PLACE(encryption_id, encryptionId);
SAME_PLACE(ltn_before_encryption, ltnBeforeEncryption);
SAME_PLACE(ecc, ecc);
#undef SAME_PLACE
static_assert(offsetof(TmcSystemInfo, ecc) + sizeof(int) == sizeof(TmcSystemInfo), "the system information ends with ecc");
static_assert(sizeof(rdstmc_tmc_system_info) - kSystemBase >= sizeof(TmcSystemInfo), "system information size");

void ToC(const TmcSystemInfo& s, rdstmc_tmc_system_info& c) { CopyBehindSize(s, c, kSystemBase); }

// Counts a caller may have set out of range are kept within the arrays.
int Clamp(int count, int limit) { return count < 0 ? 0 : count > limit ? limit : count; }

// The C++ part is copied out of the caller's bytes, then every count is clamped, because later C++
// code uses these counts to index fixed arrays. For example, Clamp(-3, L) gives 0 and Clamp(L + 5,
// L) gives L. Quantifier event fields are indices rather than counts, so they are clamped to
// kMaxEvents - 1, and this applies to all quantifier entries, not only the first quantifierCount.
TmcMessage FromC(const rdstmc_tmc_message& c) {
    TmcMessage m;
    std::memcpy(&m, reinterpret_cast<const char*>(&c) + kMessageBase, sizeof m);
    m.eventCount = Clamp(m.eventCount, TmcMessage::kMaxEvents);
    m.quantifierCount = Clamp(m.quantifierCount, TmcMessage::kMaxItems);
    for (TmcMessage::Quantifier& q : m.quantifiers) q.event = Clamp(q.event, TmcMessage::kMaxEvents - 1);
    m.supplementaryCount = Clamp(m.supplementaryCount, TmcMessage::kMaxItems);
    m.diversionCount = Clamp(m.diversionCount, TmcMessage::kMaxItems);
    m.destinationCount = Clamp(m.destinationCount, TmcMessage::kMaxItems);
    m.crossLinkCount = Clamp(m.crossLinkCount, TmcMessage::kMaxItems);
    return m;
}

// The nested message's size is set to the full size first, because CopyBehindSize keeps whatever
// size it finds there. The outer size is the one the caller or ForwardChange already set.
void ToC(const TmcStoredMessage& s, rdstmc_stored_message& c) {
    c.message.size = sizeof c.message;
    ToC(s.message, c.message);
    c.update_class = s.updateClass;
    c.first_received = s.firstReceived;
    c.last_received = s.lastReceived;
    c.expires = s.expires;
}

// The place is built whole here, so it is emptied and given this library's own size rather than
// keeping the caller's.
void ToC(const TmcPlace& p, rdstmc_place& c) {
    c = rdstmc_place{};
    c.size = sizeof c;
    c.location = p.location;
    c.type = p.type;
    CopyOut(p.firstName, c.first_name, sizeof c.first_name);
    CopyOut(p.secondName, c.second_name, sizeof c.second_name);
    CopyOut(p.junction, c.junction, sizeof c.junction);
    c.has_coordinates = p.hasCoordinates;
    c.longitude = p.longitude;
    c.latitude = p.latitude;
}

// This struct carries the C callback and its user pointer through the C++ picture's void* context.
// It lives on the stack of rdstmc_picture_apply or rdstmc_picture_advance, so it is valid only
// during that call.
struct ChangeForwarder {
    rdstmc_change_fn fn;
    void* user;
};

// A null callback is allowed: the picture still changes, but nothing is reported. The C copy lives
// on this stack frame, so the pointer the callback receives is valid only until the callback
// returns. Passing the change as an int gives the RDSTMC_CHANGE_* value, as checked by the
// static_assert below.
void ForwardChange(void* context, TrafficPicture::Change change, const TmcStoredMessage& stored) {
    const ChangeForwarder* forward = static_cast<const ChangeForwarder*>(context);
    if (forward->fn == nullptr) return;
    rdstmc_stored_message c;
    c.size = sizeof c;
    ToC(stored, c);
    forward->fn(forward->user, static_cast<int>(change), &c);
}

// Runs `body`, turning an exception (memory ran out) into `fallback`: none
// may cross into a C caller.
template <class R, class F>
R Guarded(R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        // `catch (...)` catches every exception, not only bad_alloc, so a C caller sees only
        // `fallback`.
        return fallback;
    }
}

// A null buffer or zero capacity means the caller does not want the reason, so nothing is written.
void CopyError(const std::string& error, char* out, size_t capacity) {
    if (out != nullptr && capacity > 0) CopyOut(error, out, capacity);
}

// Whether `attempt(reason)` succeeded; when not, its reason is copied out.
// An exception is a failure too: it must not cross into a C caller.
template <class F>
bool WithReason(char* error, size_t capacity, F&& attempt) {
    // The reason is copied out only on failure, and a success leaves the error buffer untouched.
    // An exception returns false without writing any reason, because it escapes `attempt` before
    // the copy is reached.
    return Guarded(false, [&] {
        std::string reason;
        const bool done = attempt(reason);
        if (!done) CopyError(reason, error, capacity);
        return done;
    });
}

}  // namespace
}  // namespace rdstmc::c_interface

using namespace rdstmc;
using namespace rdstmc::c_interface;

// Each C constant must equal its C++ enum value. This lets the static_cast<int> conversions below
// hand back the C constant directly. Reordering either side fails the build instead of silently
// mislabelling values.
static_assert(SameValue(RDSTMC_URGENCY_NORMAL, TmcUrgency::Normal) && SameValue(RDSTMC_URGENCY_URGENT, TmcUrgency::Urgent) &&
                  SameValue(RDSTMC_URGENCY_EXTREMELY_URGENT, TmcUrgency::ExtremelyUrgent),
              "urgencies");
static_assert(SameValue(RDSTMC_NATURE_INFORMATION, TmcNature::Information) && SameValue(RDSTMC_NATURE_FORECAST, TmcNature::Forecast) &&
                  SameValue(RDSTMC_NATURE_SILENT, TmcNature::Silent),
              "natures");
static_assert(SameValue(RDSTMC_DURATION_UNSPECIFIED, TmcDurationType::Unspecified) &&
                  SameValue(RDSTMC_DURATION_DYNAMIC, TmcDurationType::Dynamic) &&
                  SameValue(RDSTMC_DURATION_LONGER_LASTING, TmcDurationType::LongerLasting),
              "duration types");
static_assert(SameValue(RDSTMC_EVENT_ORDINARY, TmcEventKind::Ordinary) && SameValue(RDSTMC_EVENT_CANCELLATION, TmcEventKind::Cancellation) &&
                  SameValue(RDSTMC_EVENT_NULL, TmcEventKind::Null),
              "event kinds");
static_assert(SameValue(RDSTMC_CHANGE_NEW, TrafficPicture::Change::New) && SameValue(RDSTMC_CHANGE_UPDATE, TrafficPicture::Change::Update) &&
                  SameValue(RDSTMC_CHANGE_CANCEL, TrafficPicture::Change::Cancel) &&
                  SameValue(RDSTMC_CHANGE_EXPIRE, TrafficPicture::Change::Expire),
              "picture changes");

extern "C" {

// Returns null when memory runs out. Free the result with rdstmc_tmc_decoder_free, which also
// accepts null because deleting null does nothing.
rdstmc_tmc_decoder* rdstmc_tmc_decoder_new(void) { return new (std::nothrow) rdstmc_tmc_decoder; }
void rdstmc_tmc_decoder_free(rdstmc_tmc_decoder* decoder) { delete decoder; }

// A null decoder reads as RDSTMC_TMC_NONE. Otherwise the result is Feed's own enum value passed
// through as an int.
int rdstmc_tmc_decoder_feed(rdstmc_tmc_decoder* decoder, uint32_t word0, uint32_t word1) {
    return decoder == nullptr ? RDSTMC_TMC_NONE : static_cast<int>(decoder->decoder.Feed(word0, word1));
}
void rdstmc_tmc_decoder_reset(rdstmc_tmc_decoder* decoder) {
    if (decoder != nullptr) decoder->decoder.Reset();
}

// Copies the decoder's current message on each call. The output keeps the caller's size, and false
// means nothing was written.
bool rdstmc_tmc_decoder_message(const rdstmc_tmc_decoder* decoder, rdstmc_tmc_message* out) {
    if (decoder == nullptr || !Sized(out)) return false;
    ToC(decoder->decoder.Message(), *out);
    return true;
}

bool rdstmc_tmc_decoder_system_info(const rdstmc_tmc_decoder* decoder, rdstmc_tmc_system_info* out) {
    if (decoder == nullptr || !Sized(out)) return false;
    ToC(decoder->decoder.SystemInfo(), *out);
    return true;
}

// These fields are copied one by one because no layout check ties the two tuning structures
// together. Zeroing first leaves any tail of a larger caller structure at zero.
bool rdstmc_tmc_decoder_tuning_info(const rdstmc_tmc_decoder* decoder, rdstmc_tmc_tuning_info* out) {
    if (decoder == nullptr || !Sized(out)) return false;
    const TmcTuningInfo& t = decoder->decoder.TuningInfo();
    const size_t size = out->size;
    *out = rdstmc_tmc_tuning_info{};
    out->size = size;
    out->pi = t.pi;
    out->variant = t.variant;
    CopyArray(out->provider_name, t.providerName);
    out->other_pi = t.otherPi;
    CopyArray(out->alternative_frequencies, t.alternativeFrequencies);
    out->tuning_frequency = t.tuningFrequency;
    out->mapped_frequency = t.mappedFrequency;
    CopyArray(out->other_pis, t.otherPis);
    out->other_ltn = t.otherLtn;
    out->other_scope = t.otherScope;
    out->other_sid = t.otherSid;
    return true;
}

// The code is looked up before the output is checked. An unknown code returns false and leaves
// `out` untouched, even when `out` is valid.
bool rdstmc_event_info(int code, rdstmc_event_properties* out) {
    const TmcEventProperties* p = TmcEventInfo(code);
    if (p == nullptr || !Sized(out)) return false;
    const size_t size = out->size;
    *out = rdstmc_event_properties{};
    out->size = size;
    out->code = p->code;
    out->nature = static_cast<int>(p->nature);
    out->quantifier_type = p->quantifierType;
    out->duration_type = static_cast<int>(p->durationType);
    out->duration_spoken = p->durationSpoken;
    out->directionality = p->directionality;
    out->urgency = static_cast<int>(p->urgency);
    out->update_class = p->updateClass;
    out->kind = static_cast<int>(p->kind);
    return true;
}

// FromC clamps the counts before TmcUrgencyOf reads them. An unusable message reads as NORMAL,
// which looks the same as a message that really is normal.
int rdstmc_urgency_of(const rdstmc_tmc_message* message) {
    return Sized(message) ? static_cast<int>(TmcUrgencyOf(FromC(*message))) : RDSTMC_URGENCY_NORMAL;
}

// Values outside NORMAL to EXTREMELY_URGENT never reach the enum cast; they get an empty string.
const char* rdstmc_urgency_name(int urgency) {
    if (urgency < RDSTMC_URGENCY_NORMAL || urgency > RDSTMC_URGENCY_EXTREMELY_URGENT) return "";
    return TmcUrgencyName(static_cast<TmcUrgency>(urgency));
}

// An exception gives 0, the same result as an empty text.
size_t rdstmc_quantifier_text(int type, int value, char* text, size_t capacity) {
    return Guarded<size_t>(0, [&] { return CopyOut(TmcQuantifierText(type, value), text, capacity); });
}

// Both output pointers are required. The results go through locals, so a failed decode leaves the
// caller's values as they were.
bool rdstmc_clock_time_of(uint32_t word0, uint32_t word1, int64_t* utc_seconds, int* local_offset_minutes) {
    int64_t seconds = 0;
    int offset = 0;
    if (utc_seconds == nullptr || local_offset_minutes == nullptr) return false;
    if (!TmcClockTimeOf(word0, word1, seconds, offset)) return false;
    *utc_seconds = seconds;
    *local_offset_minutes = offset;
    return true;
}

// A null or too-short message makes the expiry the receipt time itself.
int64_t rdstmc_message_expiry(const rdstmc_tmc_message* message, int64_t received, int local_offset_minutes) {
    return Sized(message) ? TmcMessageExpiry(FromC(*message), received, local_offset_minutes) : received;
}

rdstmc_event_table* rdstmc_event_table_new(void) { return new (std::nothrow) rdstmc_event_table; }
void rdstmc_event_table_free(rdstmc_event_table* table) { delete table; }

// The `&&` short-circuits, so a null table or path returns false without writing any reason.
bool rdstmc_event_table_load(rdstmc_event_table* table, const char* path, char* error, size_t capacity) {
    return table != nullptr && path != nullptr &&
           WithReason(error, capacity, [&](std::string& reason) { return table->table.Load(path, reason); });
}

// Returns 0 for a null table or on an exception; otherwise returns CopyOut's result.
size_t rdstmc_event_table_text(const rdstmc_event_table* table, int code, char* text, size_t capacity) {
    return table == nullptr ? 0 : Guarded<size_t>(0, [&] { return CopyOut(table->table.Text(code), text, capacity); });
}

// `index` is passed to TextOf unchecked; only the message's counts are clamped by FromC.
size_t rdstmc_event_table_text_of(const rdstmc_event_table* table, const rdstmc_tmc_message* message, int index,
                                  char* text, size_t capacity) {
    if (table == nullptr || !Sized(message)) return 0;
    return Guarded<size_t>(0, [&] { return CopyOut(table->table.TextOf(FromC(*message), index), text, capacity); });
}

// Same conversion as rdstmc_urgency_of, but the urgency comes from the loaded table's view of the
// message.
int rdstmc_event_table_urgency_of(const rdstmc_event_table* table, const rdstmc_tmc_message* message) {
    if (table == nullptr || !Sized(message)) return RDSTMC_URGENCY_NORMAL;
    return static_cast<int>(table->table.UrgencyOf(FromC(*message)));
}

// A null table counts as empty.
size_t rdstmc_event_table_size(const rdstmc_event_table* table) { return table == nullptr ? 0 : table->table.Size(); }

rdstmc_location_table* rdstmc_location_table_new(void) { return new (std::nothrow) rdstmc_location_table; }
void rdstmc_location_table_free(rdstmc_location_table* table) { delete table; }

// The load reads from a directory, whereas the event table loads from a single file path.
bool rdstmc_location_table_load(rdstmc_location_table* table, const char* directory, char* error, size_t capacity) {
    return table != nullptr && directory != nullptr &&
           WithReason(error, capacity, [&](std::string& reason) { return table->table.Load(directory, reason); });
}

// Returns 0 for a null table or on an exception.
size_t rdstmc_location_table_describe(const rdstmc_location_table* table, uint16_t pi, int ltn, uint16_t location,
                                      int ecc, char* text, size_t capacity) {
    if (table == nullptr) return 0;
    return Guarded<size_t>(0, [&] { return CopyOut(table->table.Describe(pi, ltn, location, ecc), text, capacity); });
}

// `points` may be null only when capacity is 0, which asks for the count alone. point_count is
// always the full count, so a caller can retry with a larger array: for example, 7 points with
// capacity 4 writes the first 4 and reports 7. Because Stretch runs before `out` is reset, a
// failure or an exception leaves `out` as it was.
bool rdstmc_location_table_stretch(const rdstmc_location_table* table, const rdstmc_tmc_message* message,
                                   rdstmc_stretch* out, rdstmc_place* points, size_t capacity) {
    if (table == nullptr || !Sized(message) || !Sized(out) || (points == nullptr && capacity > 0)) return false;
    TmcStretch stretch;
    if (!Guarded(false, [&] { return table->table.Stretch(FromC(*message), stretch); })) return false;
    const size_t size = out->size;
    *out = rdstmc_stretch{};
    out->size = size;
    ToC(stretch.primary, out->primary);
    ToC(stretch.secondary, out->secondary);
    out->steps = stretch.steps;
    out->chain_ended = stretch.chainEnded;
    CopyOut(stretch.roadNumber, out->road_number, sizeof out->road_number);
    CopyOut(stretch.roadName, out->road_name, sizeof out->road_name);
    CopyOut(stretch.towards, out->towards, sizeof out->towards);
    out->point_count = stretch.points.size();
    for (size_t i = 0; i < capacity && i < stretch.points.size(); ++i) ToC(stretch.points[i], points[i]);
    return true;
}

size_t rdstmc_location_table_size(const rdstmc_location_table* table) {
    return table == nullptr ? 0 : table->table.Size();
}

// `capacity` goes straight to TrafficPicture. A failed allocation returns null.
rdstmc_picture* rdstmc_picture_new(size_t capacity) { return new (std::nothrow) rdstmc_picture(capacity); }
void rdstmc_picture_free(rdstmc_picture* picture) { delete picture; }

void rdstmc_picture_set_local_offset(rdstmc_picture* picture, int minutes) {
    if (picture != nullptr) picture->picture.SetLocalOffset(minutes);
}
int rdstmc_picture_local_offset(const rdstmc_picture* picture) {
    return picture == nullptr ? 0 : picture->picture.LocalOffset();
}

// Returns true whenever both arguments are usable, not whether the message changed the picture.
// Changes are reported only while Apply runs.
bool rdstmc_picture_apply(rdstmc_picture* picture, const rdstmc_tmc_message* message, int64_t now,
                          rdstmc_change_fn changed, void* user) {
    if (picture == nullptr || !Sized(message)) return false;
    ChangeForwarder forward = {changed, user};
    picture->picture.Apply(FromC(*message), now, ForwardChange, &forward);
    return true;
}

// A null picture does nothing, and the callback is not called.
void rdstmc_picture_advance(rdstmc_picture* picture, int64_t now, rdstmc_change_fn changed, void* user) {
    if (picture == nullptr) return;
    ChangeForwarder forward = {changed, user};
    picture->picture.Advance(now, ForwardChange, &forward);
}

size_t rdstmc_picture_size(const rdstmc_picture* picture) { return picture == nullptr ? 0 : picture->picture.Size(); }

// The index is checked against Size first, so `out` is untouched on false and keeps the caller's
// size on success.
bool rdstmc_picture_at(const rdstmc_picture* picture, size_t index, rdstmc_stored_message* out) {
    if (picture == nullptr || !Sized(out) || index >= picture->picture.Size()) return false;
    ToC(picture->picture.At(index), *out);
    return true;
}

void rdstmc_picture_clear(rdstmc_picture* picture) {
    if (picture != nullptr) picture->picture.Clear();
}

// Returns 0 for a null picture or on an exception.
size_t rdstmc_picture_serialize(const rdstmc_picture* picture, char* text, size_t capacity) {
    if (picture == nullptr) return 0;
    return Guarded<size_t>(0, [&] { return CopyOut(picture->picture.Serialize(), text, capacity); });
}

// `now` goes to Restore along with the text. A null picture or text returns false without writing
// any reason.
bool rdstmc_picture_restore(rdstmc_picture* picture, const char* text, int64_t now, char* error, size_t capacity) {
    if (picture == nullptr || text == nullptr) return false;
    return WithReason(error, capacity, [&](std::string& reason) { return picture->picture.Restore(text, now, reason); });
}

// Saving reads the picture but does not change it, hence the const handle.
bool rdstmc_picture_save(const rdstmc_picture* picture, const char* path, char* error, size_t capacity) {
    if (picture == nullptr || path == nullptr) return false;
    return WithReason(error, capacity, [&](std::string& reason) { return picture->picture.Save(path, reason); });
}

// Like rdstmc_picture_restore, but the text comes from the file at `path`.
bool rdstmc_picture_load(rdstmc_picture* picture, const char* path, int64_t now, char* error, size_t capacity) {
    if (picture == nullptr || path == nullptr) return false;
    return WithReason(error, capacity, [&](std::string& reason) { return picture->picture.Load(path, now, reason); });
}

}  // extern "C"
