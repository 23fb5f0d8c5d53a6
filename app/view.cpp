/*
 * Turns each receiver, RDS and TMC event into either one readable line or one JSON object per
 * line, written to a stdio stream or handed to an EventSink. Each public show method usually
 * builds only the form the view was made for, then calls Emit, which takes the mutex and lets
 * Deliver fill the one reused event_. Deliver stamps a per-station view's frequency into the event
 * and its state key, then sends the event to the sink or writes it as JSON or words, flushing when
 * asked. The message helpers make the shared JSON members and word forms used by message, change
 * and picture events.
 */
#include "view.h"

#include "band_picture.h"
#include "tool_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>

namespace rdstmc::app {
namespace {

// printf into a 256-byte buffer: longer output is cut to 255 characters (n = 300 keeps min(300,
// 255) = 255), and a formatting error (n < 0) gives an empty string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Numbers appended in place: a replay at full speed writes thousands of
// lines a second, and printf was the largest single cost of each.
void AddInt(std::string& out, long long value) {
    // 24 characters hold any long long with its sign (at most 20), so to_chars cannot run out of
    // room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// 100 kHz units as MHz.
void AddMhz(std::string& out, int units) {
    // Sign and magnitude are split so the tenth digit is never negative: -985 gives "-98.5", 1015
    // gives 101 and 5, "101.5".
    const int tenths = units < 0 ? -units : units;
    if (units < 0) out += '-';
    AddInt(out, tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
}

// The same as a string, for Format's %s.
std::string Mhz(int units) {
    std::string text;
    AddMhz(text, units);
    return text;
}

// 100 kHz units as a JSON number of MHz.
Value MhzValue(int units) { return Value::Decimal(units, 1); }

// A PI, an AID or a country code as JSON gives it: "D3C5".
Value HexValue(unsigned n, int digits) { return Value::Hex(n, digits); }

const char* WeekdayName(int d) {
    static const char* kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return d >= 1 && d <= 7 ? kNames[d - 1] : "???";
}

}  // namespace

// Only C0 controls and DEL are escaped; bytes 0x80 and above pass unchanged, so UTF-8 sequences
// survive. A tab becomes "\x09".
std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            out += Format("\\x%02X", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Stops at a null pointer (empty result) or at a zero unit; the loop relies on NextCodePoint
// moving p past the units it consumed.
std::string Utf8(const unsigned short* text) {
    std::string out;
    for (const unsigned short* p = text; p && *p;) {
        const unsigned cp = rdstmc_detail::NextCodePoint(p);
        char bytes[4];
        out.append(bytes, rdstmc_detail::EncodeUtf8(cp == rdstmc_detail::kUnpaired ? 0xFFFD : cp, bytes));
    }
    return out;
}

// Full 64 KiB buffering only when lines need not go out as made; setvbuf has to come before any
// other operation on the stream.
View::View(std::FILE* out, bool json, bool flushEachLine)
    : out_(out), json_(json), flushEachLine_(flushEachLine), start_(std::chrono::steady_clock::now()) {
    constexpr size_t kBlock = 1 << 16;
    if (!flushEachLine_) std::setvbuf(out_, nullptr, _IOFBF, kBlock);
}

// Shares the program view's stream, sink, format and start time, so its events carry times on the
// same clock; it always flushes each line. The frequency is rounded to kHz: 98.05 MHz gives 98050.
View::View(const View& program, double stationHz)
    : out_(program.out_), sink_(program.sink_), json_(program.json_), flushEachLine_(true), start_(program.start_),
      stationKhz_(std::llround(stationHz / 1e3)) {}

// A sink's view has no stream; Deliver returns at the sink before out_ is touched.
View::View(EventSink& sink)
    : sink_(&sink), json_(true), flushEachLine_(false), start_(std::chrono::steady_clock::now()) {}

// Steady-clock seconds, unaffected by changes of the wall clock.
double View::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// Emit only adds the lock; Change takes the same lock itself and calls Deliver directly, which is
// why the work is split.
void View::Emit(EventKind kind, std::string stateKey, Object fields, std::string text, const char* label) {
    std::lock_guard<std::mutex> guard(mutex_);
    Deliver(kind, std::move(stateKey), std::move(fields), std::move(text), label);
}

// event_ and line_ are reused across calls to spare allocations; identity and removes are not
// reset here, so only Change sets them and clears them afterwards.
void View::Deliver(EventKind kind, std::string stateKey, Object fields, std::string text, const char* label) {
    event_.kind = kind;
    event_.stateKey = std::move(stateKey);
    event_.fields = std::move(fields);
    event_.words = std::move(text);
    event_.label = label;
    event_.station.clear();
    event_.stationKhz = stationKhz_;
    if (stationKhz_ > 0) {
        // 98.0 on the 100 kHz raster, 98.05 off it; a tuning event says it
        // already. Alternative frequencies, listed as "mhz" on their own,
        // give the name to the station's and are "af_mhz" beside it.
        const bool raster = stationKhz_ % 100 == 0;
        // A frequency event keeps its own "mhz"; for any other event a field already called "mhz"
        // (the AF list) moves to "af_mhz" and the station's frequency takes the name.
        if (kind != EventKind::kFrequency) {
            event_.fields.Rename("mhz", "af_mhz");
            event_.fields.Add("mhz", StationMhz(stationKhz_));
        }
        // 98000 kHz is on the raster and gives "98.0"; 98050 gives "98.05", and a state key
        // "station" becomes "98.05/station".
        event_.station = Format(raster ? "%.1f" : "%.2f", static_cast<double>(stationKhz_) / 1e3);
        if (!event_.stateKey.empty()) event_.stateKey = event_.station + "/" + event_.stateKey;
    }
    // The sink gets the structured event and its time; no line is formatted here.
    if (sink_ != nullptr) {
        sink_->Take(event_, Seconds());
        return;
    }
    // line_ is overwritten by WriteJson on each call, then written whole.
    if (json_) {
        WriteJson(line_, event_, Seconds());
        std::fwrite(line_.data(), 1, line_.size(), out_);
    } else {
        WriteWords(out_, event_, Seconds());
    }
    // Scripts read the output through a pipe as it happens.
    if (flushEachLine_) std::fflush(out_);
}

// The state key is the kind's own name, so the latest event of each kind stands as that kind's
// state.
void View::EmitState(EventKind kind, Object fields, std::string text, const char* label) {
    Emit(kind, EventName(kind), std::move(fields), std::move(text), label);
}

void View::Status(TmcStatus s) {
    EmitState(EventKind::kStatus, Object{{"status", Value::Text(StatusName(s))}}, StatusWords(s));
}

// frequency is in 100 kHz units: 985 shows as 98.5 MHz in both forms.
void View::Frequency(int frequency, int quality, int tunerMode) {
    EmitState(EventKind::kFrequency,
              Object{{"mhz", MhzValue(frequency)}, {"quality", Value::Integer(quality)},
                     {"tuner_mode", Value::Integer(tunerMode)}},
              Format("%s MHz  quality %d  tuner mode %d", Mhz(frequency).c_str(), quality, tunerMode));
}

// Health is shown out of 10.
void View::Health(int health) {
    EmitState(EventKind::kHealth, Object{{"health", Value::Integer(health)}}, Format("%d/10", health));
}

// The name is converted once and serves both forms; the words form escapes control characters.
void View::Station(unsigned pi, const unsigned short* name) {
    const std::string n = Utf8(name);
    EmitState(EventKind::kStation, Object{{"pi", HexValue(pi, 4)}, {"name", Value::Text(n)}},
              Format("PI %04X  \"", pi) + Printable(n) + "\"");
}

void View::RadioText(const unsigned short* text) {
    // Stations pad their text to its 64 characters; the padding says nothing.
    std::string t = Utf8(text);
    // When the text is empty or all spaces, find_last_not_of gives npos, npos + 1 wraps to 0, and
    // the whole string is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    EmitState(EventKind::kText, Object{{"text", Value::Text(t)}}, "\"" + Printable(t) + "\"");
}

void View::Time(const TmcRdsTime& t) {
    const std::string date = Format("%04d-%02d-%02d", t.year, t.month, t.day);
    const std::string clock = Format("%02d:%02d", t.hour, t.minute);
    EmitState(EventKind::kTime,
              Object{{"date", Value::Text(date)}, {"weekday", Value::Text(WeekdayName(t.weekDay))},
                     {"utc", Value::Text(clock)}},
              date + " " + WeekdayName(t.weekDay) + " " + clock + " UTC");
}

// At most 25 entries, ending at the first 0. JSON gets a possibly empty list; words give "(none)"
// for an empty one.
void View::AlternativeFrequencies(const int* list) {
    if (json_) {
        Value mhz = Value::List();
        for (int i = 0; i < 25 && list[i] != 0; ++i) mhz.Add(MhzValue(list[i]));
        EmitState(EventKind::kAf, Object{{"mhz", std::move(mhz)}}, "");
        return;
    }
    std::string words;
    for (int i = 0; i < 25 && list[i] != 0; ++i) {
        if (i) words += ' ';
        AddMhz(words, list[i]);
    }
    EmitState(EventKind::kAf, {}, words.empty() ? "(none)" : words + " MHz");
}

// word0 holds blocks A (high half) and B (low half), word1 blocks C and D; the group type comes
// from block B. No state key, so raw groups never stand as state.
void View::RawGroup(unsigned word0, unsigned word1) {
    const unsigned b = word0 & 0xFFFF;
    const char* group = RdsGroupTypeName(RdsGroupTypeOf(static_cast<uint16_t>(b)));
    if (json_) {
        Emit(EventKind::kTmcGroup, "",
             Object{{"group", Value::Text(group)},
                    {"blocks", Value::List({HexValue(word0 >> 16, 4), HexValue(b, 4), HexValue(word1 >> 16, 4),
                                            HexValue(word1 & 0xFFFF, 4)})}},
             "");
        return;
    }
    Emit(EventKind::kTmcGroup, "", {},
         std::string(group) + "  " + Format("%04X %04X %04X %04X", word0 >> 16, b, word1 >> 16, word1 & 0xFFFF));
}

// Number and name joined by a space, either alone when the other is empty, "" when both are.
std::string RoadWords(const TmcStretch& s) {
    if (s.roadNumber.empty()) return s.roadName;
    return s.roadName.empty() ? s.roadNumber : s.roadNumber + " " + s.roadName;
}

// firstName "Messe" with junction "4" gives "Messe (4)"; a junction alone gives "junction 4"; with
// no names at all, the location code in decimal.
std::string PlaceWords(const TmcPlace& p) {
    std::string words = p.firstName;
    if (!p.secondName.empty()) words += " - " + p.secondName;
    if (!p.junction.empty()) words += (words.empty() ? "junction " : " (") + p.junction + (words.empty() ? "" : ")");
    return words.empty() ? std::to_string(p.location) : words;
}

// The arrow and the count appear only when steps > 0: steps 1 gives "..., 1 location", steps 3
// "..., 3 locations".
std::string StretchWords(const TmcStretch& s) {
    std::string words = RoadWords(s);
    if (!words.empty()) words += ": ";
    words += PlaceWords(s.primary);
    if (s.steps > 0) {
        words += " \xE2\x86\x92 " + PlaceWords(s.secondary) + ", " + std::to_string(s.steps) +
                 (s.steps == 1 ? " location" : " locations");
    }
    if (s.chainEnded) words += " (the table's chain ends there)";
    if (!s.towards.empty()) words += ", towards " + s.towards;
    return words;
}

namespace {

// A message as JSON members.
Object MessageJson(const TmcMessage& m, const EventTable* events, const LocationTable* locations) {
    // The event table's urgency when a table is given, otherwise the library's own.
    const TmcUrgency urgency = events ? events->UrgencyOf(m) : TmcUrgencyOf(m);
    Object out;
    out.Reserve(32).Add("pi", HexValue(m.pi, 4));
    // A negative table number becomes JSON null.
    out.Add("ltn", m.ltn >= 0 ? Value::Integer(m.ltn) : Value());
    Value codes = Value::List(), texts = Value::List();
    for (int i = 0; i < m.eventCount; ++i) {
        codes.Add(Value::Integer(m.events[i]));
        // Texts are gathered only with an event table, so "event_texts" appears only then.
        if (events) texts.Add(Value::Text(events->TextOf(m, i)));
    }
    out.Add("events", std::move(codes));
    out.Add("location", Value::Integer(m.location));
    out.Add("extent", Value::Integer(m.extent));
    out.Add("direction", m.negativeDirection ? "negative" : "positive");
    out.Add("diversion", m.diversion);
    out.Add("duration", Value::Integer(m.duration));
    out.Add("urgency", TmcUrgencyName(urgency));
    out.Add("groups", Value::Integer(m.groups));
    out.Add("encrypted", m.encrypted);
    // An encrypted service's location code names no place in any table.
    if (m.encrypted) out.Add("location_encrypted", true);
    // An encrypted message gets no description. When a stretch is found, "location_text" is added
    // even if the description is empty, along with the road and its places.
    const std::string place = locations && !m.encrypted ? locations->Describe(m.pi, m.ltn, m.location, m.ecc) : "";
    TmcStretch stretch;
    if (locations != nullptr && locations->Stretch(m, stretch)) {
        out.Add("location_text", place);
        out.Add("road", RoadWords(stretch));
        out.Add("from", PlaceWords(stretch.primary));
        out.Add("to", PlaceWords(stretch.secondary));
        out.Add("towards", stretch.towards);
    } else if (!place.empty()) {
        out.Add("location_text", place);
    }
    if (events) out.Add("event_texts", std::move(texts));
    if (m.quantifierCount > 0) {
        Value quantifiers = Value::List();
        for (int i = 0; i < m.quantifierCount; ++i) {
            quantifiers.Add(Value::Of(Object{{"event", Value::Integer(m.quantifiers[i].event)},
                                             {"bits", Value::Integer(m.quantifiers[i].bits)},
                                             {"value", Value::Integer(m.quantifiers[i].value)}}));
        }
        out.Add("quantifiers", std::move(quantifiers));
    }
    if (m.supplementaryCount > 0) out.Add("supplementary", NumberList(m.supplementary, m.supplementaryCount));
    if (m.diversionCount > 0) out.Add("diversion_route", NumberList(m.diversionRoute, m.diversionCount));
    if (m.destinationCount > 0) out.Add("destinations", NumberList(m.destinations, m.destinationCount));
    if (m.crossLinkCount > 0) out.Add("cross_links", NumberList(m.crossLinks, m.crossLinkCount));
    // Fields below zero are left out of the JSON entirely.
    const auto optional = [&out](const char* key, int value) {
        if (value >= 0) out.Add(key, Value::Integer(value));
    };
    optional("length", m.lengthOfRoute);
    optional("speed_limit", m.speedLimit);
    optional("start_time", m.startTime);
    optional("stop_time", m.stopTime);
    return out;
}

// A message in words.
std::string MessageWords(const TmcMessage& m, const EventTable* events, const LocationTable* locations) {
    // Events 101, location 12345, positive direction, extent 2, one group, no tables: "event 101
    // at 12345 ext +2".
    const TmcUrgency urgency = events ? events->UrgencyOf(m) : TmcUrgencyOf(m);
    std::string out;
    out.reserve(160);
    out += "event";
    for (int i = 0; i < m.eventCount; ++i) {
        out += i ? " + " : " ";
        AddInt(out, m.events[i]);
        const std::string words = events ? events->TextOf(m, i) : "";
        if (!words.empty()) out += " \"" + Printable(words) + "\"";
    }
    out += m.encrypted ? " at encrypted location " : " at ";
    AddInt(out, m.location);
    const std::string place = locations && !m.encrypted ? locations->Describe(m.pi, m.ltn, m.location, m.ecc) : "";
    TmcStretch stretch;
    if (locations != nullptr && locations->Stretch(m, stretch)) {
        out += " \"" + Printable(StretchWords(stretch)) + "\"";
    } else if (!place.empty()) {
        out += " \"" + Printable(place) + "\"";
    }
    out += m.negativeDirection ? " ext -" : " ext +";
    AddInt(out, m.extent);
    if (m.diversion) out += ", diversion advised";
    // Normal urgency and single-group messages add nothing to the line.
    if (urgency != TmcUrgency::Normal) out += std::string(", ") + TmcUrgencyName(urgency);
    if (m.groups > 1) {
        out += ", ";
        AddInt(out, m.groups);
        out += " groups";
    }
    return out;
}

}  // namespace

// A stored message: the message, its update class and when it ends.
Object StoredMessageJson(const TmcStoredMessage& s, const EventTable* events, const LocationTable* locations) {
    // Adds to the message's members the update class and the expiry as an ISO UTC time.
    Object json = MessageJson(s.message, events, locations);
    json.Add("update_class", Value::Integer(s.updateClass));
    json.Add("expires", app::IsoUtc(s.expires));
    return json;
}

// No state key: each decoded message is a passing event, not state.
void View::TrafficMessage(const TmcMessage& m, const EventTable* events, const LocationTable* locations) {
    if (json_) {
        Emit(EventKind::kTmcMessage, "", MessageJson(m, events, locations), "", "tmc");
    } else {
        Emit(EventKind::kTmcMessage, "", {}, "msg     " + MessageWords(m, events, locations), "tmc");
    }
}

// The lock is held across setting identity and removes, delivering, and clearing them, so no event
// from Emit can carry a change's identity.
void View::Change(Object fields, std::string text, const TmcStoredMessage& s, TrafficPicture::Change change) {
    std::lock_guard<std::mutex> guard(mutex_);
    event_.identity = MessageIdentity(s);
    event_.removes = Removes(change);
    Deliver(EventKind::kTmcChange, "", std::move(fields), std::move(text), "tmc");
    event_.identity.clear();
    event_.removes = false;
}

void View::TrafficChange(TrafficPicture::Change change, const TmcStoredMessage& s, const EventTable* events,
                         const LocationTable* locations) {
    const char* name = ChangeName(change);
    // Only the form shown is made: a replay at full speed shows thousands.
    if (json_) {
        Object fields{{"change", Value::Text(name)}};
        fields.Append(StoredMessageJson(s, events, locations));
        Change(std::move(fields), "", s, change);
        return;
    }
    std::string text = Format("%-8s", name) + MessageWords(s.message, events, locations);
    // HH:MM of the ISO time, UTC.
    if (!Removes(change)) text += ", until " + app::IsoUtc(s.expires).substr(11, 5) + " UTC";
    Change({}, std::move(text), s, change);
}

namespace {

Value PictureJson(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                  const LocationTable* locations) {
    Value list = Value::List();
    for (const TmcStoredMessage& s : messages) list.Add(Value::Of(StoredMessageJson(s, events, locations)));
    return list;
}

}  // namespace

// JSON makes one event holding every message; words make a count line and then one indented event
// per message, each taking the lock separately.
void View::TrafficPictureNow(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                             const LocationTable* locations) {
    if (json_) {
        Emit(EventKind::kTmcPicture, "", Object{{"messages", PictureJson(messages, events, locations)}}, "", "tmc");
        return;
    }
    Emit(EventKind::kTmcPicture, "", {},
         "picture " + std::to_string(messages.size()) + (messages.size() == 1 ? " message" : " messages"), "tmc");
    for (const TmcStoredMessage& s : messages) {
        Emit(EventKind::kTmcPicture, "", {},
             "        " + MessageWords(s.message, events, locations) + ", until " + app::IsoUtc(s.expires).substr(11, 5) +
                 " UTC",
             "tmc");
    }
}

// Builds the JSON event without emitting it: no time or station is stamped, no lock is taken, and
// json_ plays no part.
Event View::TrafficPictureEvent(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                                const LocationTable* locations) {
    Event event;
    event.kind = EventKind::kTmcPicture;
    event.fields.Add("messages", PictureJson(messages, events, locations));
    return event;
}

Event View::TrafficPictureEvent(const std::vector<MergedMessage>& messages, const EventTable* events,
                                const LocationTable* locations) {
    Value list = Value::List();
    for (const MergedMessage& m : messages) {
        // Each merged entry is its stored message's members plus its list of stations.
        list.Add(Value::Of(StoredMessageJson(m.stored, events, locations).Add("stations", StationsMhz(m.stationsHz))));
    }
    Event event;
    event.kind = EventKind::kTmcPicture;
    event.fields.Add("messages", std::move(list));
    return event;
}

// A null feature appears as JSON null meaning the feature is gone; the words form says "drawn" or
// "gone" under the label "map".
void View::MapFeature(uint64_t revision, const std::string& id, const Value* feature) {
    if (json_) {
        Emit(EventKind::kMapFeature, "",
             Object{{"revision", Value::Integer(static_cast<long long>(revision))},
                    {"id", Value::Text(id)},
                    {"feature", feature != nullptr ? *feature : Value()}},
             "");
        return;
    }
    Emit(EventKind::kMapFeature, "", {}, id + (feature != nullptr ? " drawn" : " gone") + ", revision " +
                                             std::to_string(revision), "map");
}

// Scope letters keep the order I, N, R, U: international plus urban gives "IU".
void View::TrafficSystem(const TmcSystemInfo& s) {
    std::string scope;
    if (s.scopeInternational) scope += "I";
    if (s.scopeNational) scope += "N";
    if (s.scopeRegional) scope += "R";
    if (s.scopeUrban) scope += "U";
    Object json;
    if (json_) {
        const auto optional = [](int v) { return v >= 0 ? Value::Integer(v) : Value(); };
        json.Add("pi", HexValue(s.pi, 4)).Add("aid", HexValue(s.aid, 4));
        json.Add("ltn", optional(s.ltn)).Add("sid", optional(s.sid)).Add("gap", optional(s.gap));
        json.Add("ltcc", optional(s.ltcc));
        // The ECC appears only when known, as two hex digits; the words form pairs it with the
        // PI's top nibble: PI D3C5 with ECC E0 shows "country D/E0".
        if (s.ecc >= 0) json.Add("ecc", HexValue(static_cast<unsigned>(s.ecc), 2));
        json.Add("afi", s.afi != 0).Add("mode", s.enhancedMode ? "enhanced" : "basic").Add("scope", scope);
        json.Add("encrypted", s.encrypted != 0);
        EmitState(EventKind::kTmcSystem, std::move(json), "", "tmc");
        return;
    }
    std::string text = Format("system  PI %04X", s.pi);
    if (s.ltn >= 0) text += Format(", table %d", s.ltn);
    text += s.enhancedMode ? ", enhanced mode" : ", basic mode";
    if (!scope.empty()) text += ", scope " + scope;
    if (s.sid >= 0) text += Format(", SID %d", s.sid);
    if (s.gap >= 0) text += Format(", gap %d", s.gap);
    if (s.encrypted) text += ", encrypted";
    if (s.ecc >= 0) text += Format(", country %X/%02X", s.pi >> 12, s.ecc);
    EmitState(EventKind::kTmcSystem, {}, text, "tmc");
}

void View::TrafficTuning(const TmcTuningInfo& t) {
    // Unlike the other methods, both forms are built here; pi and variant are always in the JSON.
    Object json{{"pi", HexValue(t.pi, 4)}, {"variant", Value::Integer(t.variant)}};
    std::string text;
    switch (t.variant) {
        // Variants 4 and 5 both carry a provider name.
        case 4:
        case 5:
            json.Add("provider", t.providerName);
            text = "provider \"" + Printable(t.providerName) + "\"";
            break;
        case 6:
            json.Add("other_pi", HexValue(t.otherPi, 4));
            // The two frequencies are in 100 kHz units, like the AF list.
            json.Add("mhz", Value::List({MhzValue(t.alternativeFrequencies[0]), MhzValue(t.alternativeFrequencies[1])}));
            text = Format("other network %04X on %s %s MHz", t.otherPi, Mhz(t.alternativeFrequencies[0]).c_str(),
                          Mhz(t.alternativeFrequencies[1]).c_str());
            break;
        case 7:
            json.Add("other_pi", HexValue(t.otherPi, 4));
            json.Add("tuned_mhz", MhzValue(t.tuningFrequency)).Add("mapped_mhz", MhzValue(t.mappedFrequency));
            text = Format("other network %04X: %s MHz maps to %s MHz", t.otherPi, Mhz(t.tuningFrequency).c_str(),
                          Mhz(t.mappedFrequency).c_str());
            break;
        case 8:
            json.Add("other_pis", Value::List({HexValue(t.otherPis[0], 4), HexValue(t.otherPis[1], 4)}));
            text = Format("same service on %04X and %04X", t.otherPis[0], t.otherPis[1]);
            break;
        case 9:
            json.Add("other_pi", HexValue(t.otherPi, 4));
            json.Add("ltn", Value::Integer(t.otherLtn)).Add("sid", Value::Integer(t.otherSid));
            text = Format("other network %04X: table %d, SID %d", t.otherPi, t.otherLtn, t.otherSid);
            break;
        // Any other variant shows only its number.
        default: text = Format("variant %d", t.variant); break;
    }
    EmitState(EventKind::kTmcTuning, std::move(json), "tuning  " + text, "tmc");
}

void View::Device(bool present) {
    EmitState(EventKind::kDevice, Object{{"present", Value::Bool(present)}},
              present ? "the receiver is back" : "the receiver was disconnected");
}

// No state key: notes pass and do not stand.
void View::Note(const std::string& text) { Emit(EventKind::kNote, "", Object{{"text", Value::Text(text)}}, text); }

// State key "input": each input note replaces the previous one as state.
void View::InputNote(const std::string& text) {
    Emit(EventKind::kNote, "input", Object{{"text", Value::Text(text)}}, text);
}

}  // namespace rdstmc::app
