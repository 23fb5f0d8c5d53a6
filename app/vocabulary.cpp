/*
 * Gives every event kind, family, reception status, nature and picture change the fixed word the
 * output uses, taken from constant tables that are either indexed or scanned in a set order.
 * EventName and FamilyOf index kKinds directly by the enum's value, and a compile-time check keeps
 * that indexing valid. The family lookups scan kFamilies, so its order fixes the order of
 * FamilyNames and FamilyWords. MessageIdentity builds a slash-separated key from a stored message,
 * and VocabularyJson gathers the status, urgency and nature words into one JSON object.
 */
#include "vocabulary.h"

#include <array>

namespace rdstmc::app {
namespace {

struct KindFacts {
    EventKind kind;
    const char* name;
    unsigned family;
};
// Row i must describe the kind whose enum value is i, because EventName and FamilyOf index this
// array by that value. kTmcGroup is named "tmc" but is filed under the raw family, and the last
// four kinds have family 0.
constexpr KindFacts kKinds[] = {
    {EventKind::kStatus, "status", kStatusFamily},     {EventKind::kFrequency, "frequency", kStatusFamily},
    {EventKind::kHealth, "health", kStatusFamily},     {EventKind::kDevice, "device", kStatusFamily},
    {EventKind::kNote, "note", kStatusFamily},         {EventKind::kStation, "station", kRdsFamily},
    {EventKind::kText, "text", kRdsFamily},            {EventKind::kTime, "time", kRdsFamily},
    {EventKind::kAf, "af", kRdsFamily},                {EventKind::kRds, "rds", kRdsFamily},
    {EventKind::kTmcMessage, "tmc_message", kTmcFamily}, {EventKind::kTmcChange, "tmc_change", kTmcFamily},
    {EventKind::kTmcPicture, "tmc_picture", kTmcFamily}, {EventKind::kTmcSystem, "tmc_system", kTmcFamily},
    {EventKind::kTmcTuning, "tmc_tuning", kTmcFamily}, {EventKind::kTmcGroup, "tmc", kRawFamily},
    {EventKind::kMapFeature, "map_feature", kMapFamily},
    {EventKind::kHello, "hello", 0},                   {EventKind::kReply, "reply", 0},
    {EventKind::kDropped, "dropped", 0},               {EventKind::kError, "error", 0},
};
// Returns true only when each row's kind equals its index and the table ends exactly at kError. A
// kind added to the enum without a row, or a row out of place, therefore fails the build.
constexpr bool InOrder() {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (static_cast<size_t>(kKinds[i].kind) != i) return false;
    }
    return std::size(kKinds) == static_cast<size_t>(EventKind::kError) + 1;
}
static_assert(InOrder(), "one row per kind, in the enum's order");

struct FamilyName {
    const char* name;
    unsigned family;
};
// Scanned front to back by the functions below, so this order is the order of FamilyNames' list
// and of FamilyWords' text.
constexpr FamilyName kFamilies[] = {
    {"status", kStatusFamily}, {"rds", kRdsFamily}, {"tmc", kTmcFamily}, {"raw", kRawFamily}, {"map", kMapFamily}};

struct StatusNames {
    const char* json;
    const char* words;
};
// Indexed by the TmcStatus value, so entry s must be status s; the static_assert below checks only
// the two ends of that range.
constexpr StatusNames kStatuses[] = {
    {"Stopped", "stopped"}, {"OpenFailed", "open failed"}, {"NoRds", "no RDS"}, {"RdsOnly", "RDS only"}, {"Tmc", "TMC"}};
static_assert(TmcStatusStopped == 0 && TmcStatusTmc == 4, "the table follows TmcStatus");
constexpr StatusNames kUnknownStatus = {"Unknown", "unknown"};

// A value outside Stopped..Tmc, as a cast from an unexpected number can give, gets the "Unknown"
// pair instead of an index into kStatuses.
const StatusNames& NamesOf(TmcStatus s) { return s >= TmcStatusStopped && s <= TmcStatusTmc ? kStatuses[s] : kUnknownStatus; }

// These two arrays fix the order in which VocabularyJson lists natures and urgencies.
constexpr TmcNature kNatures[] = {TmcNature::Information, TmcNature::Forecast, TmcNature::Silent};
constexpr TmcUrgency kUrgencies[] = {TmcUrgency::Normal, TmcUrgency::Urgent, TmcUrgency::ExtremelyUrgent};

}  // namespace

// kind must be one of the declared enumerators; InOrder guarantees each of those has a row at its
// own index.
const char* EventName(EventKind kind) { return kKinds[static_cast<size_t>(kind)].name; }

unsigned FamilyOf(EventKind kind) { return kKinds[static_cast<size_t>(kind)].family; }

// Exact, case-sensitive match; for example "tmc" sets family to kTmcFamily (4). When no name
// matches, family is left as it was.
bool FamilyNamed(std::string_view name, unsigned& family) {
    for (const FamilyName& f : kFamilies) {
        if (name == f.name) {
            family = f.family;
            return true;
        }
    }
    return false;
}

// families is a bit mask: kStatusFamily|kTmcFamily (5) gives ["status","tmc"], and 0 gives an
// empty list.
Value FamilyNames(unsigned families) {
    Value list = Value::List();
    for (const FamilyName& f : kFamilies) {
        if (families & f.family) list.Add(Value::Text(f.name));
    }
    return list;
}

std::string FamilyWords() {
    std::string words;
    // The separator goes before every name but the first, giving "status, rds, tmc, raw, map".
    for (const FamilyName& f : kFamilies) words += (words.empty() ? "" : ", ") + std::string(f.name);
    return words;
}

const char* StatusName(TmcStatus s) { return NamesOf(s).json; }
const char* StatusWords(TmcStatus s) { return NamesOf(s).words; }

// "information" is also what any value outside the three enumerators gets.
const char* NatureName(TmcNature n) {
    switch (n) {
        case TmcNature::Forecast: return "forecast";
        case TmcNature::Silent: return "silent";
        case TmcNature::Information: break;
    }
    return "information";
}

// A message with no events, or whose first event code TmcEventInfo does not resolve, counts as
// information.
TmcNature NatureOf(const TmcMessage& m) {
    const TmcEventProperties* first = m.eventCount > 0 ? TmcEventInfo(m.events[0]) : nullptr;
    return first ? first->nature : TmcNature::Information;
}

const char* ChangeName(TrafficPicture::Change change) {
    switch (change) {
        case TrafficPicture::Change::New: return "new";
        case TrafficPicture::Change::Update: return "update";
        case TrafficPicture::Change::Cancel: return "cancel";
        case TrafficPicture::Change::Expire: return "expire";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

bool Removes(TrafficPicture::Change change) {
    return change == TrafficPicture::Change::Cancel || change == TrafficPicture::Change::Expire;
}

// Location 5000, positive direction, update class 0 and first event 101 give
// "<PI>/5000/positive/e101", where the PI is rendered by Value::Hex with 4 digits. A message with
// no events uses "e0", and a forecast appends "/" and its duration.
std::string MessageIdentity(const TmcStoredMessage& s) {
    const TmcMessage& m = s.message;
    const int code = m.eventCount > 0 ? m.events[0] : 0;
    std::string identity = Value::Hex(m.pi, 4).TextValue() + "/" + std::to_string(m.location) + "/" +
               (m.negativeDirection ? "negative" : "positive") + "/" +
               (s.updateClass > 0 ? std::to_string(s.updateClass) : "e" + std::to_string(code));
    if (NatureOf(m) == TmcNature::Forecast) identity += "/" + std::to_string(m.duration);
    return identity;
}

// Each key is a status's JSON name and each value its words, one entry per status from Stopped to
// Tmc.
Value VocabularyJson() {
    Object status;
    for (int s = TmcStatusStopped; s <= TmcStatusTmc; ++s) {
        status.Add(StatusName(static_cast<TmcStatus>(s)), StatusWords(static_cast<TmcStatus>(s)));
    }
    Value urgency = Value::List(), nature = Value::List();
    for (TmcUrgency u : kUrgencies) urgency.Add(Value::Text(TmcUrgencyName(u)));
    for (TmcNature n : kNatures) nature.Add(Value::Text(NatureName(n)));
    return Value::Of(Object{{"status", Value::Of(std::move(status))}, {"urgency", std::move(urgency)},
                            {"nature", std::move(nature)}});
}

}  // namespace rdstmc::app
