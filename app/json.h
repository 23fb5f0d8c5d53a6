// JSON values as the programs make them, and the one writer that turns them
// into text. Every JSON line a program sends, stores or publishes is made
// here: members keep the order they were added in (scripts and stored
// files see the same order as before), and numbers are written exactly as
// given (a frequency stays 96.9, never 96.90000000000001).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace rdstmc::app {

struct Member;
class Object;

class Value {
public:
    enum class Type : uint8_t { kNull, kBool, kInteger, kDecimal, kReal, kText, kList, kIntegers, kObject, kWritten };

    Value();  // null
    ~Value();
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    static Value Bool(bool b);
    static Value Integer(long long n);
    // `scaled` / 10^digits, written with exactly `digits` decimals: 969 and 1
    // is 96.9. The program's clock and frequencies, without rounding.
    static Value Decimal(long long scaled, int digits);
    // A measured quantity (a coordinate), rounded to `digits` decimals.
    static Value Real(double x, int digits);
    static Value Text(std::string text);
    // Upper-case hexadecimal text of at least `digits` digits: "D3C5".
    static Value Hex(unsigned n, int digits);
    static Value List(std::vector<Value> items = {});
    // A list written one item per line, for a file a person may read.
    static Value LinesList(std::vector<Value> items = {});
    // An object; see Object for building one.
    static Value Of(Object object);
    // A list of integers, kept as numbers: frequency lists come by the
    // thousand in a fast replay.
    static Value Integers(const int* values, int count);
    static Value Integers(const uint16_t* values, int count);
    // A value this writer has written already, put in as it stands: a map
    // layer's features, kept as text between one change and the next.
    static Value Written(std::string json);

    Type type() const { return type_; }
    // An item added to a list.
    Value& Add(Value item);
    const std::vector<Value>& Items() const;
    const std::vector<Member>& Members() const { return members_; }
    const std::string& TextValue() const { return text_; }
    long long IntegerValue() const { return number_; }
    bool BoolValue() const { return number_ != 0; }

private:
    friend void AppendJson(std::string& out, const Value& value);
    // A list's parts, apart: a value stays small to move, as most are
    // numbers and short words.
    struct Parts;
    Parts& Own();

    Type type_ = Type::kNull;
    bool linePerItem_ = false;
    uint8_t digits_ = 0;
    long long number_ = 0;
    double real_ = 0;
    std::string text_;
    std::vector<Member> members_;  // an object's, in order
    std::unique_ptr<Parts> parts_;
};

struct Member {
    const char* key;
    Value value;
};

// An object's members in the order added. Keys are the program's own
// words (string literals), never text from outside.
class Object {
public:
    Object() = default;
    Object(std::initializer_list<Member> members) : members_(members) {}

    Object& Add(const char* key, Value value);
    Object& Add(const char* key, const char* text) { return Add(key, Value::Text(text)); }
    Object& Add(const char* key, const std::string& text) { return Add(key, Value::Text(text)); }
    Object& Add(const char* key, bool b) { return Add(key, Value::Bool(b)); }
    Object& Add(const char* key, int n) { return Add(key, Value::Integer(n)); }
    Object& Add(const char* key, long long n) { return Add(key, Value::Integer(n)); }
    Object& Add(const char* key, unsigned n) { return Add(key, Value::Integer(n)); }
    // Room for `count` members in all, so adding them moves none.
    Object& Reserve(size_t count) {
        members_.reserve(count);
        return *this;
    }
    // Everything of `other`, after what is here.
    Object& Append(Object other);
    void Clear() { members_.clear(); }

    bool Empty() const { return members_.empty(); }
    const std::vector<Member>& Members() const { return members_; }
    // The member under `key`; null when there is none.
    const Value* Find(const char* key) const;
    // The member under `key` called `to` from now on, in its place; false
    // when there is none.
    bool Rename(const char* key, const char* to);

private:
    friend class Value;
    std::vector<Member> members_;
};

// A list of numbers: [1,2,3].
Value NumberList(const int* values, int count);
Value NumberList(const uint16_t* values, int count);

// The value's JSON text after what `out` holds.
void AppendJson(std::string& out, const Value& value);
// An object's members without its braces: "a":1,"b":2.
void AppendMembers(std::string& out, const Object& object);
// The value as JSON text.
std::string ToJson(const Value& value);
std::string ToJson(const Object& object);
// JSON lines this writer made, as one JSON array: the service's state as
// its clients would be sent it, line by line.
std::string LinesAsArray(const std::vector<const std::string*>& lines);

}  // namespace rdstmc::app
