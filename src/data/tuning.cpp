/*
 * Tracks the tuned frequency and signal quality from "$PLTTQ" lines, and turns the average quality
 * into a health grade. TuningStep keeps a ring of quality samples under dataLock and empties it
 * whenever the frequency changes. GetRdsHealth averages the ring and maps the average through
 * HealthFromAverage.
 */
#include <cstdint>

#include "data/decoders.h"
#include "receiver/listeners.h"
#include "link/sentence.h"
#include "receiver/operations.h"

namespace rdstmc {

int HealthFromAverage(unsigned average) {
    struct Step {
        unsigned minimum;
        int health;
    };
    // Health 1 and 2 are never given, and 3 only for exactly 24.
    static const Step kSteps[] = {{55, 10}, {48, 9}, {44, 8}, {39, 7}, {35, 6},
                                  {30, 5},  {25, 4}, {24, 3}};
    for (const Step& s : kSteps) {
        // The first step whose minimum is reached gives the grade: an average of 40 meets 39 and
        // gives 7, while 23 meets none and gives 0.
        if (average >= s.minimum) return s.health;
    }
    return 0;
}

void HandleTuning(ReceiverState& s, const char* line, const char* lineFeed) {
    int fields[5];
    const char* cursor = line + 7;
    for (int& f : fields) {
        if (!ReadField(cursor, lineFeed, f)) return;
    }
    // The first field is divided by ten, with unsigned arithmetic: 1023 gives 102.
    TuningStep(s, static_cast<int>(static_cast<uint32_t>(fields[0]) / 10u), fields[1]);
}

void TuningStep(ReceiverState& s, int frequency, int quality) {
    bool changed = false;
    {
        platform::LockGuard guard(s.dataLock);
        QualityRing& q = s.quality;
        if (frequency != s.published.frequency) {
            s.published.frequency = frequency;
            // A new frequency starts an empty ring, so its first sample sets count to 1 and older
            // qualities never mix in.
            q = QualityRing{};
            changed = true;
        }
        if (q.count < kQualityRingSize) ++q.count;
        q.samples[q.index] = quality;
        q.index = q.index >= kQualityRingSize - 1 ? 0 : q.index + 1;
    }
    if (changed) {
        const unsigned char mode = s.tunerMode.load();
        NotifyListener<ITmcFrequencyListener>(
            s.slots.frequency, [&](ITmcFrequencyListener* l) { l->OnFrequencyChanged(frequency, quality, mode); });
    }
}

bool GetTunerFrequency(ReceiverState& s, int& frequency) {
    if (!DataAvailable(s)) return false;
    platform::LockGuard guard(s.dataLock);
    frequency = s.published.frequency;
    return true;
}

bool GetRdsHealth(ReceiverState& s, int& health) {
    if (!DataAvailable(s)) return false;
    unsigned average = 0;
    {
        platform::LockGuard guard(s.dataLock);
        const QualityRing& q = s.quality;
        if (q.count > 0) {
            unsigned sum = 0;
            // The count saturates while the index wraps, so the first count entries are exactly
            // the samples written.
            for (int i = 0; i < q.count; ++i) sum += static_cast<unsigned>(q.samples[i]);
            average = sum / static_cast<unsigned>(q.count);
        }
    }
    health = HealthFromAverage(average);
    return true;
}

}  // namespace rdstmc

bool TmcGetTunerFrequency(int& frequency) { return rdstmc::GetTunerFrequency(rdstmc::State(), frequency); }
bool TmcGetRdsHealth(int& health) { return rdstmc::GetRdsHealth(rdstmc::State(), health); }
