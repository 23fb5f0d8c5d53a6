/*
 * Decodes the station name, the radio text and the RDS clock time, and lets the API read them
 * back. A "$PLTCH" line goes to StationNameStep, and groups 2A and 4A come from the group decoder
 * into RadioTextStep and ClockTimeStep. Each step converts the RDS characters to UTF-16 and
 * publishes the result in s.published under dataLock, then notifies the RDS listener outside the
 * lock. The getters copy the published values under the same lock, but only once DataAvailable is
 * true.
 */
#include <cstdint>
#include <cstring>

#include "data/decoders.h"
#include "receiver/listeners.h"
#include "rds/charset.h"
#include "rds/blocks.h"
#include "receiver/operations.h"
#include "text/text.h"

namespace rdstmc {
namespace {

// Where a station report's quotes stand: after "$PLTCH," and after the name.
constexpr size_t kNameQuoteOpen = 7;
// The closing quote stands right after the kServiceNameLength bytes of the name that follow the
// opening quote.
constexpr size_t kNameQuoteClose = kNameQuoteOpen + rds::kServiceNameLength + 1;

bool WideEqual(const uint16_t* a, const uint16_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Copies at most capacity-1 units and a terminator.
bool CopyWide(uint16_t* to, const uint16_t* from, int capacity) {
    if (capacity < 1) return false;
    // When capacity is 1, n is 0 and only the terminator is written.
    const size_t n = text::WideLength(from, static_cast<size_t>(capacity) - 1);
    std::memcpy(to, from, n * sizeof(uint16_t));
    to[n] = 0;
    return true;
}

}  // namespace

void HandleStationName(ReceiverState& s, const char* line, const char* lineFeed) {
    const size_t length = static_cast<size_t>(lineFeed - line) + 1;
    // The length counts the line feed, so the check keeps both quote positions inside the line
    // before they are read.
    if (length < kNameQuoteClose + 1 || line[kNameQuoteOpen] != '"' || line[kNameQuoteClose] != '"') return;

    StationNameStep(s, line + kNameQuoteOpen + 1);
}

void StationNameStep(ReceiverState& s, const char eight[8]) {
    char raw[rds::kServiceNameLength + 1];
    std::memcpy(raw, eight, rds::kServiceNameLength);
    raw[rds::kServiceNameLength] = 0;
    uint16_t name[kWideTextSize];
    RdsTextToUtf16(raw, name, kWideTextSize);

    {
        platform::LockGuard guard(s.dataLock);
        if (!WideEqual(name, s.published.stationName)) std::memcpy(s.published.stationName, name, sizeof name);
    }
    const int pi = s.programmeId.load();
    // Unlike radio text, the name is passed to the listener on every report, even when the
    // published name did not change.
    NotifyListener<ITmcRdsListener>(s.slots.rds, [&](ITmcRdsListener* l) { l->OnStationName(pi, name); });
}

void RadioTextStep(ReceiverState& s, int blockB, int blockC, int blockD) {
    unsigned char* rt = s.scratch.rtBuffer;
    const rds::RadioTextSegment piece = rds::RadioTextSegmentOf(static_cast<uint16_t>(blockB),
                                                                static_cast<uint16_t>(blockC),
                                                                static_cast<uint16_t>(blockD));
    const int segment = piece.address;
    // Segment 0 begins a new text, and clearing it drops what was left of the previous one.
    if (segment == 0) std::memset(rt, 0, sizeof s.scratch.rtBuffer);
    unsigned char* at = rt + 4 * segment;
    std::memcpy(at, piece.chars, 4);

    bool complete = false;
    // The last segment completes the text at full length. Any earlier segment completes it only
    // when it holds the text-end code, which becomes the terminator.
    if (segment == rds::kRadioTextSegments - 1) {
        rt[rds::kRadioTextLength] = 0;
        complete = true;
    } else {
        for (int i = 0; i < 4; ++i) {
            if (at[i] == rds::kTextEnd) {
                at[i] = 0;
                complete = true;
            }
        }
    }
    if (!complete) return;

    uint16_t text[kWideTextSize];
    RdsTextToUtf16(reinterpret_cast<const char*>(rt), text, kWideTextSize);
    bool changed = false;
    {
        platform::LockGuard guard(s.dataLock);
        if (!WideEqual(text, s.published.radioText)) {
            std::memcpy(s.published.radioText, text, sizeof text);
            changed = true;
        }
    }
    if (changed) NotifyListener<ITmcRdsListener>(s.slots.rds, [&](ITmcRdsListener* l) { l->OnRadioText(text); });
}

// Reported as sent, whatever the day: the listener has always done so.
TmcRdsTime DecodeClockTime(int blockB, int blockC, int blockD) {
    const rds::ClockTime clock = rds::ClockTimeOf(static_cast<uint16_t>(blockB), static_cast<uint16_t>(blockC),
                                                  static_cast<uint16_t>(blockD));
    const rds::Date date = rds::DateOfMjd(clock.mjd);
    // The seconds are always reported as 0.
    return TmcRdsTime{date.year, date.month, date.day, date.weekDay, clock.hour, clock.minute, 0};
}

void ClockTimeStep(ReceiverState& s, int blockB, int blockC, int blockD) {
    const TmcRdsTime t = DecodeClockTime(blockB, blockC, blockD);
    {
        platform::LockGuard guard(s.dataLock);
        s.published.clockTime = t;
    }
    NotifyListener<ITmcRdsListener>(s.slots.rds, [&](ITmcRdsListener* l) { l->OnRdsTime(t); });
}

bool GetRdsStation(ReceiverState& s, unsigned long& pi, unsigned short name[], int capacity) {
    if (!DataAvailable(s) || capacity < 1) return false;
    platform::LockGuard guard(s.dataLock);
    // Going through unsigned first keeps a negative stored PI from being sign-extended when
    // unsigned long is wider.
    pi = static_cast<unsigned long>(static_cast<unsigned>(s.programmeId.load()));
    return CopyWide(name, s.published.stationName, capacity);
}

bool GetRadioText(ReceiverState& s, unsigned short text[], int capacity) {
    if (!DataAvailable(s) || capacity < 1) return false;
    platform::LockGuard guard(s.dataLock);
    return CopyWide(text, s.published.radioText, capacity);
}

bool GetRdsTime(ReceiverState& s, TmcRdsTime& time) {
    if (!DataAvailable(s)) return false;
    platform::LockGuard guard(s.dataLock);
    time = s.published.clockTime;
    return true;
}

}  // namespace rdstmc

using rdstmc::State;

bool TmcGetRdsStation(unsigned long& pi, unsigned short name[], int capacity) {
    return rdstmc::GetRdsStation(State(), pi, name, capacity);
}
bool TmcGetRadioText(unsigned short text[], int capacity) { return rdstmc::GetRadioText(State(), text, capacity); }
bool TmcGetRdsTime(TmcRdsTime& time) { return rdstmc::GetRdsTime(State(), time); }
