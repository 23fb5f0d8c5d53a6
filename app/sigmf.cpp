/*
 * Reads and writes SigMF metadata for IQ recordings. A small recursive-descent JSON parser builds
 * a Node tree of the whole text. ReadSigmfMeta then checks the global datatype and sample rate and
 * the first capture's frequency and start sample, filling a SigmfRecording or returning a message.
 * SigmfMetaText writes the reverse: a fixed metadata text for a single capture starting at sample
 * 0.
 */
#include "sigmf.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace rdstmc::app {
namespace {

// As much JSON as metadata holds: objects, lists, texts, numbers, true,
// false and null, nested at most kDepth deep.
struct Node {
    // Each kind fills at most one of the fields below; for true and false only the type is kept,
    // not which one.
    enum class Type { kNull, kBool, kNumber, kText, kList, kObject } type = Type::kNull;
    double number = 0;
    std::string text;
    std::vector<Node> items;
    // A key that appears twice keeps its last value, as Object assigns over it.
    std::map<std::string, Node> members;

    // A non-object answers null, so lookups can be chained on any node with only a null check.
    const Node* Member(const char* key) const {
        if (type != Type::kObject) return nullptr;
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
};

class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    // The text must be one value with nothing but whitespace after it.
    bool Document(Node& node) {
        if (!Value(node, 0)) return false;
        Space();
        return at_ == text_.size() || Fail("something after the JSON object");
    }
    const std::string& Error() const { return error_; }

private:
    static constexpr int kDepth = 32;

    bool Fail(const char* why) {
        // Only the first failure is kept, so the messages of enclosing calls returning false do
        // not replace it; at_ gives its byte offset.
        if (error_.empty()) error_ = std::string(why) + " at byte " + std::to_string(at_);
        return false;
    }
    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
    }
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    bool Word(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }

    bool Value(Node& node, int depth) {
        // The root is depth 0 and each object or list adds one, so a value at depth 33 fails.
        if (depth > kDepth) return Fail("nesting too deep");
        Space();
        if (at_ >= text_.size()) return Fail("the text ends early");
        const char c = text_[at_];
        if (c == '{') return Object(node, depth);
        if (c == '[') return List(node, depth);
        if (c == '"') return node.type = Node::Type::kText, Text(node.text);
        if (Word("true") || Word("false")) return node.type = Node::Type::kBool, true;
        if (Word("null")) return true;
        // Anything not recognised above is tried as a number.
        return Number(node);
    }

    bool Object(Node& node, int depth) {
        node.type = Node::Type::kObject;
        // Steps over the '{' that Value found.
        ++at_;
        if (Take('}')) return true;
        do {
            Space();
            std::string key;
            // A member name must start with a quote right after the whitespace.
            if (at_ >= text_.size() || text_[at_] != '"' || !Text(key)) return Fail("a member without a quoted name");
            if (!Take(':')) return Fail("a member without ':'");
            Node value;
            if (!Value(value, depth + 1)) return false;
            node.members[key] = std::move(value);
        } while (Take(','));
        return Take('}') || Fail("an object not closed");
    }

    bool List(Node& node, int depth) {
        node.type = Node::Type::kList;
        ++at_;
        if (Take(']')) return true;
        do {
            node.items.emplace_back();
            if (!Value(node.items.back(), depth + 1)) return false;
        } while (Take(','));
        return Take(']') || Fail("a list not closed");
    }

    // Escapes are kept as written: no name read here needs one.
    bool Text(std::string& out) {
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (static_cast<unsigned char>(text_[at_]) < 0x20) return Fail("a control character in a text");
            // A backslash is dropped and the next character kept as it is, so \" gives a quote and
            // \n gives n; a backslash at the very end leads to "a text not closed".
            if (text_[at_] == '\\' && ++at_ >= text_.size()) break;
            out += text_[at_++];
        }
        if (at_ >= text_.size()) return Fail("a text not closed");
        ++at_;
        return true;
    }

    bool Number(Node& node) {
        // c_str supplies a terminator, so strtod cannot read past the text.
        const char* start = text_.c_str() + at_;
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        // Infinities and NaN that strtod accepts are refused here.
        if (end == start || !std::isfinite(v)) return Fail("not a JSON value");
        at_ += static_cast<size_t>(end - start);
        node.type = Node::Type::kNumber;
        node.number = v;
        return true;
    }

    // The parser holds a reference, so the text must outlive it.
    const std::string& text_;
    size_t at_ = 0;
    std::string error_;
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Either file of a pair gives the same base; "a.sigmf-data" and "a.sigmf-meta" both give "a".
bool IsSigmfName(const std::string& name, std::string& base) {
    for (const char* extension : {".sigmf-meta", ".sigmf-data"}) {
        if (EndsWith(name, extension)) {
            base = name.substr(0, name.size() - std::string(extension).size());
            return true;
        }
    }
    return false;
}

bool ReadSigmfMeta(const std::string& meta, SigmfRecording& recording, std::string& error) {
    Node root;
    Parser parser(meta);
    if (!parser.Document(root)) return error = "not JSON: " + parser.Error(), false;
    const Node* global = root.Member("global");
    if (global == nullptr || global->type != Node::Type::kObject) return error = "no \"global\" object", false;
    const Node* datatype = global->Member("core:datatype");
    if (datatype == nullptr || datatype->type != Node::Type::kText) return error = "no \"core:datatype\"", false;
    const std::string& type = datatype->text;
    // Only datatypes starting with 'c' are complex.
    if (type.empty() || type[0] != 'c') {
        return error = "\"core:datatype\" is \"" + type + "\": real samples, and the band needs complex ones", false;
    }
    if (!BandSampleFormatNamed(type.c_str(), recording.format)) {
        return error = "\"core:datatype\" is \"" + type + "\", which is not read here (cu8, ci8, ci16_le and cf32_le are)",
               false;
    }
    const Node* rate = global->Member("core:sample_rate");
    // Zero, negative and missing rates are all refused.
    if (rate == nullptr || rate->type != Node::Type::kNumber || !(rate->number > 0)) {
        return error = "no positive \"core:sample_rate\"", false;
    }
    recording.rate = rate->number;
    // These are reset first, so a recording reused across calls keeps no earlier tuning.
    recording.centreHz = 0;
    recording.sampleStart = 0;
    const Node* captures = root.Member("captures");
    if (captures != nullptr && captures->type == Node::Type::kList && !captures->items.empty()) {
        const Node& first = captures->items.front();
        if (const Node* hz = first.Member("core:frequency")) {
            if (hz->type != Node::Type::kNumber || !(hz->number > 0)) return error = "a \"core:frequency\" that is no positive number", false;
            recording.centreHz = hz->number;
        }
        if (const Node* start = first.Member("core:sample_start")) {
            // The start must be a whole, non-negative number no larger than 1e15 before it is
            // converted to an integer.
            if (start->type != Node::Type::kNumber || start->number < 0 || start->number != std::floor(start->number) ||
                start->number > 1e15) {
                return error = "a \"core:sample_start\" that is no sample number", false;
            }
            recording.sampleStart = static_cast<uint64_t>(start->number);
        }
        // Every capture with a numeric frequency must match the first one's. When the first
        // capture has no frequency, centreHz stays 0 and any later numeric frequency fails.
        for (const Node& later : captures->items) {
            const Node* hz = later.Member("core:frequency");
            if (hz != nullptr && hz->type == Node::Type::kNumber && hz->number != recording.centreHz) {
                return error = "captures tuned to several frequencies: one tuning is read", false;
            }
        }
    }
    return true;
}

std::string SigmfMetaText(const std::string& datatype, double rate, double centreHz, const std::string& description) {
    std::string said;
    for (char c : description) {
        // Quotes and backslashes are escaped and control characters dropped, so the description
        // stays one JSON text.
        if (c == '"' || c == '\\') said += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) said += c;
    }
    char text[512];
    // %.0f writes the rate and frequency as whole numbers, for example 2400000.
    std::snprintf(text, sizeof text,
                  "{\n  \"global\": {\n    \"core:datatype\": \"%s\",\n    \"core:sample_rate\": %.0f,\n"
                  "    \"core:version\": \"1.0.0\",\n    \"core:description\": \"%s\"\n  },\n"
                  "  \"captures\": [\n    {\"core:sample_start\": 0, \"core:frequency\": %.0f}\n  ],\n"
                  "  \"annotations\": []\n}\n",
                  datatype.c_str(), rate, said.c_str(), centreHz);
    return text;
}

}  // namespace rdstmc::app
