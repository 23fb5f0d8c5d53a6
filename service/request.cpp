/*
 * Parses a client's request line into a Request with a small JSON reader that knows only the
 * shapes requests use. ParseRequest expects one object member, picks its branch by the member's
 * name, checks the value, and insists that nothing follows the closing brace. Each refusal becomes
 * a kInvalid Request whose error text is meant for the reply that ErrorReply builds. ParseStation
 * reuses the reader's number rules for a station given as bare text.
 */
#include "request.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "hub.h"
#include "tool_support.h"

namespace rdstmc::service {
namespace {

// Strings refuses a list holding more than this many names.
constexpr size_t kMostStrings = 8;

// The subset of JSON a request uses: strings without \u escapes, numbers,
// literals, and arrays of strings.
class Reader {
public:
    // The reader only views the text, so the line must outlive it; the position at_ only moves
    // forward.
    explicit Reader(std::string_view text) : text_(text) {}

    bool AtEnd() {
        SkipSpace();
        return at_ == text_.size();
    }
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    bool Peek(char c) {
        SkipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        out.clear();
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ == text_.size()) return false;
            const char e = text_[at_++];
            if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else {
                return false;
            }
        }
        return false;
    }
    // Takes only an optional minus, digits and an optional fraction: no plus sign, exponent or
    // leading dot. At most 16 characters before the point (sign included) and 24 in all are
    // allowed, so "98.5" passes, while "1e3" reads as 1 and leaves "e3" for the caller to refuse.
    bool Number(double& out) {
        SkipSpace();
        const size_t from = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        const size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        if (at_ == digits || at_ - from > 16) return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            const size_t fraction = ++at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            if (at_ == fraction || at_ - from > 24) return false;
        }
        // strtod needs a NUL-terminated string and the view need not end in one, so the span is
        // copied first.
        out = std::strtod(std::string(text_.substr(from, at_ - from)).c_str(), nullptr);
        return true;
    }
    // A plain prefix match: "trueish" matches "true" and leaves "ish" for the closing checks to
    // refuse.
    bool Word(std::string_view word) {
        SkipSpace();
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    // Any value, not kept: what a ping carries.
    bool SkipValue() {
        std::string s;
        double d;
        std::vector<std::string> list;
        // The first character picks the shape to read; an object as the value matches none of them
        // and fails.
        if (Peek('"')) return String(s);
        if (Peek('[')) return Strings(list);
        return Word("true") || Word("false") || Word("null") || Number(d);
    }
    // An empty list is accepted; a ninth string is refused before it is read.
    bool Strings(std::vector<std::string>& out) {
        if (!Take('[')) return false;
        if (Take(']')) return true;
        do {
            std::string s;
            if (out.size() == kMostStrings || !String(s)) return false;
            out.push_back(s);
        } while (Take(','));
        return Take(']');
    }

private:
    // A newline is not skipped, so a line that still ends in '\n' fails AtEnd.
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// A name from the request as the reply may quote it: short, printable ASCII.
std::string Shown(const std::string& name) {
    // Cut to 40 bytes, with each byte outside 0x20 to 0x7E replaced by '?', so one multi-byte
    // UTF-8 character becomes several '?'.
    constexpr size_t kLongest = 40;
    std::string shown;
    for (char c : name.substr(0, kLongest)) shown += c >= 0x20 && c < 0x7F ? c : '?';
    return shown;
}

Request Invalid(std::string why) {
    Request r;
    r.error = std::move(why);
    return r;
}

}  // namespace

// Length is checked before any reading, so a line over 4096 bytes is refused even when it is well
// formed.
Request ParseRequest(std::string_view line) {
    if (line.size() > kRequestLineLimit) return Invalid("request longer than " + std::to_string(kRequestLineLimit) + " bytes");
    Reader in(line);
    std::string name;
    // Only the first member is read; a second member makes the final Take('}') fail.
    if (!in.Take('{') || !in.String(name) || !in.Take(':')) return Invalid("not a JSON object with one member");
    Request r;
    if (name == "kinds") {
        std::vector<std::string> names;
        if (!in.Strings(names)) return Invalid("\"kinds\" takes a list of names");
        for (const std::string& n : names) {
            unsigned kind = 0;
            // One unknown name refuses the whole request, so no partial set of kinds is applied;
            // known names are ORed together, so repeating one changes nothing.
            if (!app::FamilyNamed(n, kind)) return Invalid("no kind \"" + Shown(n) + "\" (" + app::FamilyWords() + ")");
            r.kinds |= kind;
        }
        r.type = Request::Type::kKinds;
    } else if (name == "tune") {
        double mhz = 0;
        if (!in.Number(mhz) || !app::InBand(mhz)) {
            return Invalid("\"tune\" takes a frequency in MHz, 87.5 to 108.0");
        }
        // Converts MHz to rounded 100 kHz units: 98.5 gives 985, and 98.54 also gives 985.
        r.tuneUnits = static_cast<int>(std::lround(mhz * 10));
        r.type = Request::Type::kTune;
    } else if (name == "seek") {
        std::string way;
        if (!in.String(way) || (way != "up" && way != "down")) return Invalid("\"seek\" takes \"up\" or \"down\"");
        r.seek = way == "up" ? 1 : -1;
        r.type = Request::Type::kSeek;
    } else if (name == "station") {
        double mhz = 0;
        std::string all;
        // A leading quote chooses the "all" form and anything else a number; with a number, `all`
        // stays empty.
        if (in.Peek('"') ? !in.String(all) || all != "all" : !in.Number(mhz) || !app::InBand(mhz)) {
            return Invalid("\"station\" takes a frequency in MHz, 87.5 to 108.0, or \"all\"");
        }
        // Converts MHz to rounded kHz, so 98.2 gives 98200; 0 stands for all, a value no in-band
        // frequency can produce.
        r.stationKhz = all.empty() ? std::llround(mhz * 1000) : 0;
        r.type = Request::Type::kStation;
    } else if (name == "ping") {
        if (!in.SkipValue()) return Invalid("not a JSON object with one member");
        r.type = Request::Type::kPing;
    } else {
        return Invalid("no request \"" + Shown(name) + "\" (kinds, tune, seek, station, ping)");
    }
    // Every accepted branch ends here: the object must close, and only spaces, tabs or carriage
    // returns may follow it.
    if (!in.Take('}') || !in.AtEnd()) return Invalid("not a JSON object with one member");
    return r;
}

// Takes bare text, not JSON: exactly "all", or an in-band number with optional surrounding spaces
// or tabs, e.g. "98.2" gives 98200.
bool ParseStation(std::string_view text, long long& khz) {
    if (text == "all") return khz = 0, true;
    double mhz = 0;
    Reader in(text);
    if (!in.Number(mhz) || !in.AtEnd() || !app::InBand(mhz)) return false;
    khz = std::llround(mhz * 1000);
    return true;
}

app::Object ErrorReply(const std::string& reason) {
    return app::Object{{"ok", app::Value::Bool(false)}, {"error", app::Value::Text(reason)}};
}

}  // namespace rdstmc::service
