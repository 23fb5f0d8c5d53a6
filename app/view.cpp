#include "view.h"

#include "tool_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>

namespace rdstmc::app {
namespace {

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
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// At least `width` upper-case hex digits, as %0*X gives.
void AddHex(std::string& out, unsigned value, int width) {
    static const char kDigits[] = "0123456789ABCDEF";
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    for (int i = std::max(digits, width) - 1; i >= 0; --i) out += kDigits[(value >> (4 * i)) & 15];
}

// 100 kHz units as MHz.
void AddMhz(std::string& out, int units) {
    const int tenths = units < 0 ? -units : units;
    if (units < 0) out += '-';
    AddInt(out, tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
}

std::string Mhz(int units) {
    std::string text;
    AddMhz(text, units);
    return text;
}

const char* Bool(bool b) { return b ? "true" : "false"; }

// Each status in words and as JSON names it, by its value.
struct StatusNames {
    const char* words;
    const char* json;
};
constexpr StatusNames kStatusNames[] = {
    {"stopped", "Stopped"}, {"open failed", "OpenFailed"}, {"no RDS", "NoRds"}, {"RDS only", "RdsOnly"}, {"TMC", "Tmc"}};
static_assert(TmcStatusStopped == 0 && TmcStatusTmc == 4, "the table follows TmcStatus");

StatusNames NamesOf(TmcStatus s) {
    return s >= TmcStatusStopped && s <= TmcStatusTmc ? kStatusNames[s] : StatusNames{"unknown", "Unknown"};
}

const char* WeekdayName(int d) {
    static const char* kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return d >= 1 && d <= 7 ? kNames[d - 1] : "???";
}

}  // namespace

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

std::string Utf8(const unsigned short* text) {
    std::string out;
    for (const unsigned short* p = text; p && *p;) {
        const unsigned cp = rdstmc_detail::NextCodePoint(p);
        char bytes[4];
        out.append(bytes, rdstmc_detail::EncodeUtf8(cp == rdstmc_detail::kUnpaired ? 0xFFFD : cp, bytes));
    }
    return out;
}

View::View(std::FILE* out, bool json, bool flushEachLine)
    : out_(out), json_(json), flushEachLine_(flushEachLine), start_(std::chrono::steady_clock::now()) {
    constexpr size_t kBlock = 1 << 16;
    if (!flushEachLine_) std::setvbuf(out_, nullptr, _IOFBF, kBlock);
}

View::View(EventSink& sink)
    : sink_(&sink), json_(true), flushEachLine_(false), start_(std::chrono::steady_clock::now()) {}

double View::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void View::Emit(const char* event, std::string stateKey, std::string fields, std::string text, const char* label) {
    std::lock_guard<std::mutex> guard(mutex_);
    event_.name = event;
    event_.stateKey = std::move(stateKey);
    event_.fields = std::move(fields);
    event_.words = std::move(text);
    event_.label = label;
    if (sink_ != nullptr) {
        WriteJson(line_, event_, Seconds());
        sink_->Take(event_, line_);
        return;
    }
    if (json_) {
        WriteJson(line_, event_, Seconds());
        std::fwrite(line_.data(), 1, line_.size(), out_);
    } else {
        WriteWords(out_, event_, Seconds());
    }
    // Scripts read the output through a pipe as it happens.
    if (flushEachLine_) std::fflush(out_);
}

void View::EmitState(const char* event, std::string fields, std::string text, const char* label) {
    Emit(event, event, std::move(fields), std::move(text), label);
}

void View::Status(TmcStatus s) {
    EmitState("status", Format("\"status\":\"%s\"", NamesOf(s).json), NamesOf(s).words);
}

void View::Frequency(int frequency, int quality, int tunerMode) {
    EmitState("frequency",
         Format("\"mhz\":%s,\"quality\":%d,\"tuner_mode\":%d", Mhz(frequency).c_str(), quality, tunerMode),
         Format("%s MHz  quality %d  tuner mode %d", Mhz(frequency).c_str(), quality, tunerMode));
}

void View::Health(int health) { EmitState("health", Format("\"health\":%d", health), Format("%d/10", health)); }

void View::Station(unsigned pi, const unsigned short* name) {
    const std::string n = Utf8(name);
    EmitState("station", Format("\"pi\":\"%04X\",\"name\":", pi) + JsonString(n),
         Format("PI %04X  \"", pi) + Printable(n) + "\"");
}

void View::RadioText(const unsigned short* text) {
    const std::string t = Utf8(text);
    EmitState("text", "\"text\":" + JsonString(t), "\"" + Printable(t) + "\"");
}

void View::Time(const TmcRdsTime& t) {
    const std::string date = Format("%04d-%02d-%02d", t.year, t.month, t.day);
    const std::string clock = Format("%02d:%02d", t.hour, t.minute);
    EmitState("time",
         "\"date\":" + JsonString(date) + ",\"weekday\":\"" + WeekdayName(t.weekDay) + "\",\"utc\":" +
             JsonString(clock),
         date + " " + WeekdayName(t.weekDay) + " " + clock + " UTC");
}

void View::AlternativeFrequencies(const int* list) {
    std::string words = json_ ? "\"mhz\":[" : "";
    for (int i = 0; i < 25 && list[i] != 0; ++i) {
        if (i) words += json_ ? ',' : ' ';
        AddMhz(words, list[i]);
    }
    if (json_) {
        EmitState("af", words + "]", "");
    } else {
        EmitState("af", "", words.empty() ? "(none)" : words + " MHz");
    }
}

void View::RawGroup(unsigned word0, unsigned word1) {
    const unsigned b = word0 & 0xFFFF;
    const std::string group = Format("%u%c", b >> 12, (b >> 11) & 1 ? 'B' : 'A');
    const std::string blocks = Format("%04X %04X %04X %04X", word0 >> 16, b, word1 >> 16, word1 & 0xFFFF);
    Emit("tmc", "",
         "\"group\":\"" + group + Format("\",\"blocks\":[\"%04X\",\"%04X\",\"%04X\",\"%04X\"]", word0 >> 16, b,
                                         word1 >> 16, word1 & 0xFFFF),
         group + "  " + blocks);
}

std::string RoadWords(const TmcStretch& s) {
    if (s.roadNumber.empty()) return s.roadName;
    return s.roadName.empty() ? s.roadNumber : s.roadNumber + " " + s.roadName;
}

std::string PlaceWords(const TmcPlace& p) {
    std::string words = p.firstName;
    if (!p.secondName.empty()) words += " - " + p.secondName;
    if (!p.junction.empty()) words += (words.empty() ? "junction " : " (") + p.junction + (words.empty() ? "" : ")");
    return words.empty() ? std::to_string(p.location) : words;
}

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

// A message as JSON members, or in words: only the form shown is made.
std::string Describe(const TmcMessage& m, const EventTable* events, const LocationTable* locations, bool json) {
    const TmcUrgency urgency = events ? events->UrgencyOf(m) : TmcUrgencyOf(m);
    std::string out;
    out.reserve(json ? 320 : 160);
    std::string eventTexts;
    if (json) {
        out += "\"pi\":\"";
        AddHex(out, m.pi, 4);
        out += "\",\"ltn\":";
        if (m.ltn >= 0) AddInt(out, m.ltn); else out += "null";
        out += ",\"events\":[";
    } else {
        out += "event";
    }
    for (int i = 0; i < m.eventCount; ++i) {
        out += i ? (json ? "," : " + ") : (json ? "" : " ");
        AddInt(out, m.events[i]);
        const std::string words = events ? events->TextOf(m, i) : "";
        if (json) {
            eventTexts += (i ? "," : "") + JsonString(words);
        } else if (!words.empty()) {
            out += " \"" + Printable(words) + "\"";
        }
    }
    if (json) {
        out += "],\"location\":";
        AddInt(out, m.location);
        out += ",\"extent\":";
        AddInt(out, m.extent);
        out += m.negativeDirection ? ",\"direction\":\"negative\"" : ",\"direction\":\"positive\"";
        out += ",\"diversion\":";
        out += Bool(m.diversion);
        out += ",\"duration\":";
        AddInt(out, m.duration);
        out += ",\"urgency\":\"";
        out += TmcUrgencyName(urgency);
        out += "\",\"groups\":";
        AddInt(out, m.groups);
        out += ",\"encrypted\":";
        out += Bool(m.encrypted);
        // An encrypted service's location code names no place in any table.
        if (m.encrypted) out += ",\"location_encrypted\":true";
    } else {
        out += m.encrypted ? " at encrypted location " : " at ";
        AddInt(out, m.location);
    }
    const std::string place = locations && !m.encrypted ? locations->Describe(m.pi, m.ltn, m.location, m.ecc) : "";
    TmcStretch stretch;
    if (locations != nullptr && locations->Stretch(m, stretch)) {
        if (json) {
            out += ",\"location_text\":" + JsonString(place) + ",\"road\":" + JsonString(RoadWords(stretch)) +
                   ",\"from\":" + JsonString(PlaceWords(stretch.primary)) + ",\"to\":" +
                   JsonString(PlaceWords(stretch.secondary)) + ",\"towards\":" + JsonString(stretch.towards);
        } else {
            out += " \"" + Printable(StretchWords(stretch)) + "\"";
        }
    } else if (!place.empty()) {
        out += json ? ",\"location_text\":" + JsonString(place) : " \"" + Printable(place) + "\"";
    }
    if (!json) {
        out += m.negativeDirection ? " ext -" : " ext +";
        AddInt(out, m.extent);
        if (m.diversion) out += ", diversion advised";
        if (urgency != TmcUrgency::Normal) out += std::string(", ") + TmcUrgencyName(urgency);
        if (m.groups > 1) {
            out += ", ";
            AddInt(out, m.groups);
            out += " groups";
        }
        return out;
    }
    if (events) out += ",\"event_texts\":[" + eventTexts + "]";
    if (m.quantifierCount > 0) {
        out += ",\"quantifiers\":[";
        for (int i = 0; i < m.quantifierCount; ++i) {
            out += i ? ",{\"event\":" : "{\"event\":";
            AddInt(out, m.quantifiers[i].event);
            out += ",\"bits\":";
            AddInt(out, m.quantifiers[i].bits);
            out += ",\"value\":";
            AddInt(out, m.quantifiers[i].value);
            out += '}';
        }
        out += ']';
    }
    if (m.supplementaryCount > 0) out += ",\"supplementary\":" + NumberList(m.supplementary, m.supplementaryCount);
    if (m.diversionCount > 0) out += ",\"diversion_route\":" + NumberList(m.diversionRoute, m.diversionCount);
    if (m.destinationCount > 0) out += ",\"destinations\":" + NumberList(m.destinations, m.destinationCount);
    if (m.crossLinkCount > 0) out += ",\"cross_links\":" + NumberList(m.crossLinks, m.crossLinkCount);
    const auto optional = [&out](const char* key, int value) {
        if (value < 0) return;
        out += key;
        AddInt(out, value);
    };
    optional(",\"length\":", m.lengthOfRoute);
    optional(",\"speed_limit\":", m.speedLimit);
    optional(",\"start_time\":", m.startTime);
    optional(",\"stop_time\":", m.stopTime);
    return out;
}

}  // namespace

// A stored message: the message, its update class and when it ends.
std::string StoredMessageJson(const TmcStoredMessage& s, const EventTable* events, const LocationTable* locations) {
    std::string json = Describe(s.message, events, locations, true);
    json += ",\"update_class\":";
    AddInt(json, s.updateClass);
    json += ",\"expires\":\"";
    json += app::IsoUtc(s.expires);
    json += '"';
    return json;
}

namespace {

const char* ChangeName(TrafficPicture::Change change) {
    switch (change) {
        case TrafficPicture::Change::New: return "new";
        case TrafficPicture::Change::Update: return "update";
        case TrafficPicture::Change::Cancel: return "cancel";
        case TrafficPicture::Change::Expire: return "expire";
    }
    return "?";
}

}  // namespace

void View::TrafficMessage(const TmcMessage& m, const EventTable* events, const LocationTable* locations) {
    if (json_) {
        Emit("tmc_message", "", Describe(m, events, locations, true), "", "tmc");
    } else {
        Emit("tmc_message", "", "", "msg     " + Describe(m, events, locations, false), "tmc");
    }
}

void View::TrafficChange(TrafficPicture::Change change, const TmcStoredMessage& s, const EventTable* events,
                         const LocationTable* locations) {
    const char* name = ChangeName(change);
    // Only the form shown is made: a replay at full speed shows thousands.
    if (json_) {
        Emit("tmc_change", "", "\"change\":\"" + std::string(name) + "\"," + StoredMessageJson(s, events, locations), "", "tmc");
        return;
    }
    std::string text = Format("%-8s", name) + Describe(s.message, events, locations, false);
    // HH:MM of the ISO time, UTC.
    if (change != TrafficPicture::Change::Cancel && change != TrafficPicture::Change::Expire) {
        text += ", until " + app::IsoUtc(s.expires).substr(11, 5) + " UTC";
    }
    Emit("tmc_change", "", "", text, "tmc");
}

void View::TrafficPictureNow(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                             const LocationTable* locations) {
    std::string json;
    if (json_) {
        for (const TmcStoredMessage& s : messages) json += (json.empty() ? "{" : ",{") + StoredMessageJson(s, events, locations) + "}";
    }
    Emit("tmc_picture", "", "\"messages\":[" + json + "]",
         "picture " + std::to_string(messages.size()) + (messages.size() == 1 ? " message" : " messages"), "tmc");
    for (const TmcStoredMessage& s : messages) {
        if (!json_) {
            Emit("tmc_picture", "", "", "        " + Describe(s.message, events, locations, false) + ", until " +
                                        app::IsoUtc(s.expires).substr(11, 5) + " UTC", "tmc");
        }
    }
}

std::string View::TrafficPictureLine(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                                     const LocationTable* locations) {
    std::string json;
    for (const TmcStoredMessage& s : messages) json += (json.empty() ? "{" : ",{") + StoredMessageJson(s, events, locations) + "}";
    Event event;
    event.name = "tmc_picture";
    event.fields = "\"messages\":[" + json + "]";
    std::string line;
    WriteJson(line, event, Seconds());
    return line;
}

void View::TrafficSystem(const TmcSystemInfo& s) {
    const auto optional = [](int v) { return v >= 0 ? std::to_string(v) : std::string("null"); };
    std::string scope;
    if (s.scopeInternational) scope += "I";
    if (s.scopeNational) scope += "N";
    if (s.scopeRegional) scope += "R";
    if (s.scopeUrban) scope += "U";
    const std::string json =
        Format("\"pi\":\"%04X\",\"aid\":\"%04X\",\"ltn\":", s.pi, s.aid) + optional(s.ltn) +
        ",\"sid\":" + optional(s.sid) + ",\"gap\":" + optional(s.gap) + ",\"ltcc\":" + optional(s.ltcc) +
        (s.ecc >= 0 ? Format(",\"ecc\":\"%02X\"", s.ecc) : std::string()) +
        Format(",\"afi\":%s,\"mode\":\"%s\",\"scope\":\"%s\",\"encrypted\":%s", s.afi ? "true" : "false",
               s.enhancedMode ? "enhanced" : "basic", scope.c_str(), s.encrypted ? "true" : "false");
    std::string text = Format("system  PI %04X", s.pi);
    if (s.ltn >= 0) text += Format(", table %d", s.ltn);
    text += s.enhancedMode ? ", enhanced mode" : ", basic mode";
    if (!scope.empty()) text += ", scope " + scope;
    if (s.sid >= 0) text += Format(", SID %d", s.sid);
    if (s.gap >= 0) text += Format(", gap %d", s.gap);
    if (s.encrypted) text += ", encrypted";
    if (s.ecc >= 0) text += Format(", country %X/%02X", s.pi >> 12, s.ecc);
    EmitState("tmc_system", json, text, "tmc");
}

void View::TrafficTuning(const TmcTuningInfo& t) {
    std::string json = Format("\"pi\":\"%04X\",\"variant\":%d", t.pi, t.variant), text;
    switch (t.variant) {
        case 4:
        case 5:
            json += ",\"provider\":" + JsonString(t.providerName);
            text = "provider \"" + Printable(t.providerName) + "\"";
            break;
        case 6:
            json += Format(",\"other_pi\":\"%04X\",\"mhz\":[%s,%s]", t.otherPi, Mhz(t.alternativeFrequencies[0]).c_str(),
                           Mhz(t.alternativeFrequencies[1]).c_str());
            text = Format("other network %04X on %s %s MHz", t.otherPi, Mhz(t.alternativeFrequencies[0]).c_str(),
                          Mhz(t.alternativeFrequencies[1]).c_str());
            break;
        case 7:
            json += Format(",\"other_pi\":\"%04X\",\"tuned_mhz\":%s,\"mapped_mhz\":%s", t.otherPi,
                           Mhz(t.tuningFrequency).c_str(), Mhz(t.mappedFrequency).c_str());
            text = Format("other network %04X: %s MHz maps to %s MHz", t.otherPi, Mhz(t.tuningFrequency).c_str(),
                          Mhz(t.mappedFrequency).c_str());
            break;
        case 8:
            json += Format(",\"other_pis\":[\"%04X\",\"%04X\"]", t.otherPis[0], t.otherPis[1]);
            text = Format("same service on %04X and %04X", t.otherPis[0], t.otherPis[1]);
            break;
        case 9:
            json += Format(",\"other_pi\":\"%04X\",\"ltn\":%d,\"sid\":%d", t.otherPi, t.otherLtn, t.otherSid);
            text = Format("other network %04X: table %d, SID %d", t.otherPi, t.otherLtn, t.otherSid);
            break;
        default: text = Format("variant %d", t.variant); break;
    }
    EmitState("tmc_tuning", json, "tuning  " + text, "tmc");
}

void View::Device(bool present) {
    EmitState("device", present ? "\"present\":true" : "\"present\":false",
         present ? "the receiver is back" : "the receiver was disconnected");
}

void View::Note(const std::string& text) { Emit("note", "", "\"text\":" + JsonString(text), text); }

}  // namespace rdstmc::app
