/*
 * Turns RDS groups into published receiver data and listener calls. A group comes from a "$PLTTR"
 * line through HandleGroup, or is given directly to GroupStep with its tick. GroupStep signals
 * activity and hands every group to the group listener. It hands TMC-related groups to the
 * raw-data step, and by group type records the PI and alternative frequencies, the radio text or
 * the clock time. Published values change only under dataLock, and listeners are called after the
 * lock is released. Work in progress is kept in s.scratch.
 */
#include <cstring>

#include "data/decoders.h"
#include "receiver/listeners.h"
#include "link/sentence.h"
#include "platform/clock.h"
#include "rds/blocks.h"
#include "receiver/operations.h"
#include "data/activity.h"

namespace rdstmc {
namespace {

constexpr uint32_t kActivityIntervalMs = 1000;

bool IsTmcRelated(RdsGroupType type) { return type == kRdsGroup3A || type == kRdsGroup4A || type == kRdsGroup8A; }

// Sets each activity event, and this process's own signal beside it, at
// most about once a second however fast groups arrive. Before the status
// worker has opened the events they are not set, but the ticks still advance.
void SignalActivity(ReceiverState& s, bool tmcRelated, uint32_t tick) {
    DecoderScratch& d = s.scratch;
    if (tmcRelated) {
        // The subtraction is unsigned, so it also holds across the tick counter's wrap: last
        // 4294967000 and tick 500 give 796, which is too soon to signal.
        if (tick - d.lastTmcTick >= kActivityIntervalMs) {
            platform::NamedEventSet(TmcActivityEvent());
            s.tmcActivity.Set();
            d.lastTmcTick = tick;
        }
    } else if (tick - d.lastRdsTick >= kActivityIntervalMs || tick < d.lastRdsTick) {
        platform::NamedEventSet(RdsActivityEvent());
        s.rdsActivity.Set();
        d.lastRdsTick = tick;
    }
}

void RawGroupStep(ReceiverState& s, int a, int b, int c, int dd) {
    DecoderScratch& d = s.scratch;
    // Blocks A and B share one word, A in the high half: a 0x1234 and b 0x5678 give 0x12345678.
    d.rawScratch[0] = (static_cast<uint32_t>(a) << 16) | static_cast<uint32_t>(b);
    d.rawScratch[1] = (static_cast<uint32_t>(c) << 16) | static_cast<uint32_t>(dd);
    bool changed = false;
    {
        platform::LockGuard guard(s.dataLock);
        // The raw listener hears a TMC group only when it differs from the last one published, so
        // a repeated group is reported once.
        if (s.published.rawGroup[0] != d.rawScratch[0] || s.published.rawGroup[1] != d.rawScratch[1]) {
            s.published.rawGroup[0] = d.rawScratch[0];
            s.published.rawGroup[1] = d.rawScratch[1];
            changed = true;
        }
    }
    if (changed) {
        NotifyListener<ITmcRawDataListener>(
            s.slots.rawData, [&](ITmcRawDataListener* l) { l->OnRawData(d.rawScratch[0], d.rawScratch[1]); });
    }
}

// Only FM carriers are listed: LF/MF codes and fillers are no frequency here.
void AppendAf(DecoderScratch& d, unsigned code) {
    const int carrier = rds::FmCarrier(code);
    if (carrier == 0) return;
    // Lost count codes can let a list run long; what does not fit is dropped.
    if (d.afCollected < kAfListSize) d.afAccumulator[d.afCollected] = carrier;
    // The count still advances past the list's capacity, so the comparison with the expected count
    // is still reached.
    ++d.afCollected;
}

void AlternativeFrequencyStep(ReceiverState& s, int blockC) {
    DecoderScratch& d = s.scratch;
    const unsigned hi = (static_cast<unsigned>(blockC) >> 8) & 0xFFu;
    const unsigned lo = static_cast<unsigned>(blockC) & 0xFFu;
    // A count code in the high byte starts a new list and clears what was gathered. The byte is
    // then still passed to AppendAf, which drops any code that FmCarrier maps to 0.
    if (rds::IsAfCount(hi)) {
        d.afExpected = rds::AfCount(hi);
        d.afCollected = 0;
        std::memset(d.afAccumulator, 0, sizeof d.afAccumulator);
    }
    // No count code has been seen since the last publication, so there is no list to fill.
    if (d.afExpected == 0) return;
    AppendAf(d, hi);
    AppendAf(d, lo);
    if (d.afCollected < d.afExpected) return;

    bool changed = false;
    {
        platform::LockGuard guard(s.dataLock);
        // Only the expected entries are compared, but the whole accumulator is copied, so its
        // zeroed tail also replaces the old list's tail.
        const size_t compared = sizeof(int) * static_cast<size_t>(d.afExpected);
        if (std::memcmp(d.afAccumulator, s.published.alternativeFrequencies, compared) != 0) {
            std::memcpy(s.published.alternativeFrequencies, d.afAccumulator, sizeof d.afAccumulator);
            changed = true;
        }
    }
    if (changed) {
        // The counters are cleared only on a change. An unchanged list keeps them, and each later
        // pair is compared again.
        d.afExpected = 0;
        d.afCollected = 0;
        NotifyListener<ITmcRdsListener>(
            s.slots.rds, [&](ITmcRdsListener* l) { l->OnAlternativeFrequencies(d.afAccumulator); });
    }
}

}  // namespace

void HandleGroup(ReceiverState& s, const char* line, const char* lineFeed) {
    int blocks[4];
    // A line whose fields cannot be read is ignored, and its tick comes from the receive step
    // through scratch.
    if (ReadGroupFields(line, lineFeed, blocks)) GroupStep(s, blocks[0], blocks[1], blocks[2], blocks[3], s.scratch.receivedTick);
}

void GroupStep(ReceiverState& s, int a, int b, int c, int d, uint32_t tick) {
    const RdsGroupType type = RdsGroupTypeOf(static_cast<uint16_t>(b));
    SignalActivity(s, IsTmcRelated(type), tick);
    const TmcRdsGroup group = {{static_cast<unsigned short>(a), static_cast<unsigned short>(b),
                                static_cast<unsigned short>(c), static_cast<unsigned short>(d)}};
    NotifyListener<ITmcGroupListener>(s.slots.group, [&](ITmcGroupListener* l) { l->OnRdsGroup(group); });
    if (IsTmcRelated(type)) RawGroupStep(s, a, b, c, d);

    switch (type) {
        case kRdsGroup0A:
            // The PI is stored before the AF step, and the station-name step reads it from here.
            s.programmeId.store(a);
            AlternativeFrequencyStep(s, c);
            break;
        case kRdsGroup2A:
            RadioTextStep(s, b, c, d);
            break;
        case kRdsGroup4A:
            ClockTimeStep(s, b, c, d);
            break;
        default:
            break;
    }
}

}  // namespace rdstmc

bool rdstmc::GetRdsAF(ReceiverState& s, int list[25]) {
    if (!DataAvailable(s)) return false;
    platform::LockGuard guard(s.dataLock);
    std::memcpy(list, s.published.alternativeFrequencies, sizeof s.published.alternativeFrequencies);
    return true;
}

bool TmcGetRdsAF(int list[25]) { return rdstmc::GetRdsAF(rdstmc::State(), list); }

bool TmcReadGroupSentence(const char* sentence, size_t length, TmcRdsGroup& group) {
    using namespace rdstmc;
    // A terminated copy: the fields are read as the library reads a line.
    char line[kLineBufferSize];
    // Lines shorter than seven bytes cannot reach the first field at line + 7. The upper bound
    // leaves room for the terminator.
    if (sentence == nullptr || length < 7 || length >= sizeof line) return false;
    std::memcpy(line, sentence, length);
    line[length] = 0;
    if (ClassifySentence(line) != kSentenceTR) return false;
    int blocks[4];
    if (!ReadGroupFields(line, line + length, blocks)) return false;
    // Each block keeps only its low 16 bits.
    for (int i = 0; i < 4; ++i) group.blocks[i] = static_cast<uint16_t>(blocks[i]);
    return true;
}
