/*
 * Builds JSON values and writes them as compact text in one pass. Values come from static
 * factories that set a type tag and one payload. A list's items and an integer array live in a
 * separately allocated Parts that Own creates on first need, so moves only pass a pointer while
 * copies duplicate Parts. AppendJson switches on the tag, recursing into lists and objects, and
 * appends to the caller's string so a whole line is built without temporary strings. Objects keep
 * members in the order added, and finding or renaming one is a linear scan.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rdstmc::app {

struct Value::Parts {
    std::vector<Value> items;
    std::vector<long long> integers;
};

Value::Value() = default;
Value::~Value() = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(Value&& other) noexcept = default;

// A unique_ptr cannot be copied, so Parts is copied through make_unique; a value without Parts
// stays without.
Value::Value(const Value& other)
    : type_(other.type_),
      linePerItem_(other.linePerItem_),
      digits_(other.digits_),
      number_(other.number_),
      real_(other.real_),
      text_(other.text_),
      members_(other.members_),
      parts_(other.parts_ ? std::make_unique<Parts>(*other.parts_) : nullptr) {}

Value& Value::operator=(const Value& other) {
    // The copy is built before anything is assigned, so if copying throws, *this is left as it
    // was.
    if (this != &other) *this = Value(other);
    return *this;
}

Value::Parts& Value::Own() {
    if (!parts_) parts_ = std::make_unique<Parts>();
    return *parts_;
}

// A value that never got Parts (an empty list, or not a list) shares one static empty vector.
const std::vector<Value>& Value::Items() const {
    static const std::vector<Value> kNone;
    return parts_ ? parts_->items : kNone;
}


Value Value::Bool(bool b) {
    Value v;
    v.type_ = Type::kBool;
    v.number_ = b;
    return v;
}

Value Value::Integer(long long n) {
    Value v;
    v.type_ = Type::kInteger;
    v.number_ = n;
    return v;
}

Value Value::Decimal(long long scaled, int digits) {
    Value v;
    v.type_ = Type::kDecimal;
    v.number_ = scaled;
    v.digits_ = static_cast<uint8_t>(digits);
    return v;
}

Value Value::Real(double x, int digits) {
    Value v;
    v.type_ = Type::kReal;
    v.real_ = x;
    v.digits_ = static_cast<uint8_t>(digits);
    return v;
}

Value Value::Text(std::string text) {
    Value v;
    v.type_ = Type::kText;
    v.text_ = std::move(text);
    return v;
}

Value Value::Written(std::string json) {
    Value v;
    v.type_ = Type::kWritten;
    v.text_ = std::move(json);
    return v;
}

// `needed` counts significant hex digits, at least 1 and at most 8, and the wider of it and
// `digits` is written: 0x5 with 4 gives "0005", 0xD3C5 with 2 gives "D3C5".
Value Value::Hex(unsigned n, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    int needed = 1;
    while (needed < 8 && (n >> (4 * needed)) != 0) ++needed;
    Value v;
    v.type_ = Type::kText;
    for (int i = (needed > digits ? needed : digits) - 1; i >= 0; --i) v.text_ += kDigits[(n >> (4 * i)) & 15];
    return v;
}

Value Value::List(std::vector<Value> items) {
    Value v;
    v.type_ = Type::kList;
    // An empty list allocates no Parts; Items and AppendJson treat it as [].
    if (!items.empty()) v.Own().items = std::move(items);
    return v;
}

Value Value::LinesList(std::vector<Value> items) {
    Value v = List(std::move(items));
    v.linePerItem_ = true;
    return v;
}

Value Value::Of(Object object) {
    Value v;
    v.type_ = Type::kObject;
    v.members_ = std::move(object.members_);
    return v;
}

Value& Value::Add(Value item) {
    std::vector<Value>& items = Own().items;
    if (items.capacity() == 0) items.reserve(8);
    items.push_back(std::move(item));
    // The reference points into the vector and is invalidated by a later Add that reallocates.
    return items.back();
}

Object& Object::Add(const char* key, Value value) {
    members_.push_back({key, std::move(value)});
    return *this;
}

Object& Object::Append(Object other) {
    // When empty, this takes over the other's vector whole instead of moving each member.
    if (members_.empty()) {
        members_ = std::move(other.members_);
        return *this;
    }
    members_.reserve(members_.size() + other.members_.size());
    for (Member& m : other.members_) members_.push_back(std::move(m));
    return *this;
}

// Keys are compared by content; with duplicate keys the first match wins.
const Value* Object::Find(const char* key) const {
    for (const Member& m : members_) {
        if (std::string_view(m.key) == key) return &m.value;
    }
    return nullptr;
}

bool Object::Rename(const char* key, const char* to) {
    for (Member& m : members_) {
        // Only the first match is renamed, and the pointer `to` is stored, not its text, so it
        // must outlive the object.
        if (std::string_view(m.key) == key) return m.key = to, true;
    }
    return false;
}

Value Value::Integers(const int* values, int count) {
    Value v;
    v.type_ = Type::kIntegers;
    // A count of zero or less leaves no Parts, written as [].
    if (count > 0) v.Own().integers.assign(values, values + count);
    return v;
}

Value Value::Integers(const uint16_t* values, int count) {
    Value v;
    v.type_ = Type::kIntegers;
    if (count > 0) v.Own().integers.assign(values, values + count);
    return v;
}

Value NumberList(const int* values, int count) { return Value::Integers(values, count); }

Value NumberList(const uint16_t* values, int count) { return Value::Integers(values, count); }

namespace {

// Numbers appended in place: a replay at full speed writes thousands of
// lines a second, and printf was the largest single cost of each.
void AddInteger(std::string& out, long long n) {
    // 24 chars hold any long long: 19 digits plus a sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

void AddDecimal(std::string& out, long long scaled, int digits) {
    if (digits <= 0) return AddInteger(out, scaled);
    if (scaled < 0) out += '-';
    // Negating in unsigned arithmetic keeps LLONG_MIN from overflowing.
    const unsigned long long magnitude = scaled < 0 ? 0ULL - static_cast<unsigned long long>(scaled) : scaled;
    unsigned long long unit = 1;
    // unit is 10^digits. For scaled 5 and digits 3: unit 1000, whole part 0, fraction 5, giving
    // "0.005". For -969 and 1: "-96.9".
    for (int i = 0; i < digits; ++i) unit *= 10;
    AddInteger(out, static_cast<long long>(magnitude / unit));
    out += '.';
    const unsigned long long fraction = magnitude % unit;
    // Stepping down through the places writes the fraction's leading zeros, which printing it as
    // an integer would drop.
    for (unsigned long long place = unit / 10; place > 0; place /= 10) {
        out += static_cast<char>('0' + fraction / place % 10);
    }
}

// Keys are written as they stand, without escaping.
void AddMembers(std::string& out, const std::vector<Member>& members) {
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        out += '"';
        out += members[i].key;
        out += "\":";
        AppendJson(out, members[i].value);
    }
}

// What stands for `c` inside a JSON string: its short escape where JSON
// has one, else \u00XX for a control character; null for the character
// itself.
const char* EscapeOf(unsigned char c, char (&spelled)[7]) {
    // kShort and kFor are in the same order: a character's position in kFor picks its escape.
    static const char* const kShort[] = {"\\\"", "\\\\", "\\n", "\\r", "\\t"};
    static const char kFor[] = "\"\\\n\r\t";
    // Bytes from 0x80 up pass through, so UTF-8 sequences are copied unchanged.
    if (c >= 0x20 && c != '"' && c != '\\') return nullptr;
    if (const char* at = static_cast<const char*>(std::memchr(kFor, c, sizeof kFor - 1))) return kShort[at - kFor];
    static const char kDigits[] = "0123456789abcdef";
    std::memcpy(spelled, "\\u00", 4);
    spelled[4] = kDigits[c >> 4];
    spelled[5] = kDigits[c & 15];
    spelled[6] = '\0';
    return spelled;
}

// A JSON string literal of UTF-8 text. Runs that need no escape are copied whole.
void AppendJsonString(std::string& out, const std::string& s) {
    out += '"';
    size_t plain = 0;
    char spelled[7];
    for (size_t i = 0; i < s.size(); ++i) {
        const char* escape = EscapeOf(static_cast<unsigned char>(s[i]), spelled);
        if (escape == nullptr) continue;
        // The unescaped run since the last escape is copied in one append before the escape.
        out.append(s, plain, i - plain);
        out += escape;
        plain = i + 1;
    }
    out.append(s, plain, s.size() - plain);
    out += '"';
}

}  // namespace

void AppendJson(std::string& out, const Value& v) {
    switch (v.type_) {
    case Value::Type::kNull: out += "null"; return;
    // Bool keeps its value in number_, which is 0 or 1.
    case Value::Type::kBool: out += v.number_ ? "true" : "false"; return;
    case Value::Type::kInteger: AddInteger(out, v.number_); return;
    case Value::Type::kDecimal: AddDecimal(out, v.number_, v.digits_); return;
    case Value::Type::kReal: {
        // No JSON number for what is not finite.
        if (!std::isfinite(v.real_)) {
            out += "null";
            return;
        }
        char text[64];
        // %.*f rounds to digits_ decimals, never using exponent form.
        const int n = std::snprintf(text, sizeof text, "%.*f", v.digits_, v.real_);
        out.append(text, n > 0 && n < static_cast<int>(sizeof text) ? static_cast<size_t>(n) : 0);
        return;
    }
    case Value::Type::kText: AppendJsonString(out, v.text_); return;
    case Value::Type::kWritten: out += v.text_; return;
    case Value::Type::kList: {
        const std::vector<Value>& items = v.Items();
        out += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            // With one item per line, a newline precedes each item and follows the last:
            // [\n1,\n2\n].
            if (v.linePerItem_) out += i ? ",\n" : "\n";
            else if (i) out += ',';
            AppendJson(out, items[i]);
        }
        if (v.linePerItem_) out += '\n';
        out += ']';
        return;
    }
    case Value::Type::kIntegers:
        out += '[';
        // An empty Integers value has no Parts and writes [].
        if (v.parts_) {
            for (size_t i = 0; i < v.parts_->integers.size(); ++i) {
                if (i) out += ',';
                AddInteger(out, v.parts_->integers[i]);
            }
        }
        out += ']';
        return;
    case Value::Type::kObject:
        out += '{';
        AddMembers(out, v.Members());
        out += '}';
        return;
    }
}

void AppendMembers(std::string& out, const Object& object) { AddMembers(out, object.Members()); }

std::string ToJson(const Value& value) {
    std::string out;
    AppendJson(out, value);
    return out;
}

std::string LinesAsArray(const std::vector<const std::string*>& lines) {
    std::string out = "[";
    for (const std::string* line : lines) {
        if (out.size() > 1) out += ',';
        // One trailing newline is dropped from each line; a comma goes before every line except
        // while nothing follows the opening bracket.
        out.append(*line, 0, !line->empty() && line->back() == '\n' ? line->size() - 1 : line->size());
    }
    return out + "]\n";
}

std::string ToJson(const Object& object) {
    // The object's members between braces, without wrapping it in a Value first.
    std::string out = "{";
    AppendMembers(out, object);
    return out + "}";
}

}  // namespace rdstmc::app
