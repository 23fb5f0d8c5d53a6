// The multiplex decoder. The 19 kHz pilot, tracked by a phase-locked loop,
// gives both the 57 kHz subcarrier (three times its phase) and the bit clock
// (one bit every sixteen of its cycles), so a stereo station's carrier and
// timing need no search: the signal mixed down is summed over each pilot
// cycle with a triangular window, low-passed, turned onto the data's axis,
// and every sixteen cycles the biphase symbol is read at the alignment that
// has carried the most energy. Blocks are found by their offset words and
// mended, conservatively, by the block code.
#include "rdstmc_mpx.h"

#include <array>
#include <cmath>
#include <complex>
#include <new>

#include "mpx/block_code.h"

namespace rdstmc {
namespace {

using Complex = std::complex<double>;
using mpx::Offset;

constexpr double kPi = 3.14159265358979323846;
constexpr double kPilotHz = 19000;
constexpr int kCyclesPerBit = 16;
constexpr int kHalfBit = kCyclesPerBit / 2;

// The pilot loop: its error filters pass the pilot's phase, not programme
// audio mixed down to 4 kHz and more; it follows within about 20 Hz.
constexpr double kLoopFilterHz = 150;
constexpr double kLoopNaturalHz = 20;
constexpr double kLoopDamping = 0.707;
// Locked once the pilot is this strong (of full scale) and holds its phase.
constexpr double kPilotLevelForLock = 0.01;
constexpr double kPhaseErrorForLock = 0.35;

// The low-pass at one sample per pilot cycle: the data's band (about 2.4 kHz)
// kept, stereo and audio leftovers from 4 kHz on removed.
constexpr int kTaps = 41;
constexpr double kCutoffHz = 3000;

// How fast the subcarrier's phase and the symbol alignment's energies follow.
constexpr double kCarrierPhaseFollow = 1.0 / 2000;
constexpr double kAlignmentFollow = 1.0 / 64;
// A new alignment must carry this much more energy to be taken.
constexpr double kAlignmentHysteresis = 1.25;

// Block synchronisation: offsets in the right order this many blocks apart
// in a row before the stream counts as found, and lost blocks in a row
// (about half a second) before it is searched for again.
constexpr int kBlocksToSync = 3;
constexpr int kLostBlocksToResync = 24;
// Bursts longer than this are not mended: a wrong block in a traffic
// message is a wrong place, worse than a lost one.
constexpr int kMaxMendedBurst = 2;
constexpr int kErrorWindow = 100;

Offset Successor(Offset o) {
    switch (o) {
        case Offset::kA: return Offset::kB;
        case Offset::kB: return Offset::kC;
        case Offset::kC:
        case Offset::kCPrime: return Offset::kD;
        case Offset::kD: return Offset::kA;
    }
    return Offset::kA;
}

int PositionOf(Offset o) {
    switch (o) {
        case Offset::kA: return 0;
        case Offset::kB: return 1;
        case Offset::kC:
        case Offset::kCPrime: return 2;
        case Offset::kD: return 3;
    }
    return 0;
}

}  // namespace

struct MpxDecoder::State {
    explicit State(double sampleRate) : rate(sampleRate) {
        samplesPerCycle = rate / kPilotHz;
        nominal = kPilotHz / rate;
        loopAlpha = 1 - std::exp(-2 * kPi * kLoopFilterHz / rate);
        const double wn = 2 * kPi * kLoopNaturalHz;
        kp = 2 * kLoopDamping * wn / (2 * kPi * rate);
        ki = wn * wn / (2 * kPi * rate * rate);
        // A windowed sinc at one sample per pilot cycle.
        double sum = 0;
        for (int i = 0; i < kTaps; ++i) {
            const double m = i - (kTaps - 1) / 2.0;
            const double x = 2 * kCutoffHz / kPilotHz;
            const double sinc = m == 0 ? x : std::sin(kPi * x * m) / (kPi * m);
            const double window = 0.42 - 0.5 * std::cos(2 * kPi * i / (kTaps - 1)) + 0.08 * std::cos(4 * kPi * i / (kTaps - 1));
            taps[static_cast<size_t>(i)] = sinc * window;
            sum += taps[static_cast<size_t>(i)];
        }
        for (double& t : taps) t /= sum;
        Reset();
    }

    void Reset() {
        phase = 0;
        frequency = nominal;
        errorI = errorQ = levelI = levelQ = 0;
        phaseErrorAverage = 1;
        rising = falling = previousRising = Complex();
        history.fill(Complex());
        historyAt = 0;
        carrierSquare = Complex();
        ring.fill(0);
        ringAt = 0;
        cycles = 0;
        energy.fill(0);
        alignment = 0;
        previousSymbol = 0;
        ResetBlocks();
    }

    void ResetBlocks() {
        shift = 0;
        bits = 0;
        synced = false;
        lastAt.fill(-1000);
        chain.fill(0);
        lostInRow = 0;
        group = MpxGroup{};
        groupHasA = false;
        knownPi = -1;
        errorCount = 0;
        errorWindow.fill(0);
        errorAt = 0;
        blocksSeen = 0;
    }

    // One sample of the multiplex, full scale ±1; true when it completed a group.
    bool Sample(double x) {
        // The pilot loop: x·cos and x·sin of its phase, filtered twice.
        const double angle = 2 * kPi * phase;
        const double c = std::cos(angle), s = std::sin(angle);
        errorI += loopAlpha * (x * c - errorI);
        errorQ += loopAlpha * (errorI - errorQ);
        levelI += loopAlpha * (x * s - levelI);
        levelQ += loopAlpha * (levelI - levelQ);
        const double level = levelQ;
        double error = 0;
        if (std::fabs(level) > 1e-6) error = std::atan2(errorQ, level);
        phaseErrorAverage += 1e-4 * (std::fabs(error) - phaseErrorAverage);
        frequency += ki * error;
        const double step = frequency + kp * error;
        // The subcarrier, three times the pilot's phase, mixes the data down.
        const Complex pilot(c, -s);
        const Complex carrier = pilot * pilot * pilot;
        const Complex z = x * carrier;
        const double u = phase - std::floor(phase);
        rising += z * u;
        falling += z * (1 - u);
        phase += step;
        if (phase >= 1) {
            phase -= 1;
            const Complex cycle = (previousRising + falling) / samplesPerCycle;
            previousRising = rising;
            rising = falling = Complex();
            return Cycle(cycle);
        }
        return false;
    }

    // One pilot cycle's worth of the mixed-down signal.
    bool Cycle(const Complex& in) {
        history[historyAt] = in;
        historyAt = (historyAt + 1) % kTaps;
        Complex filtered;
        for (int i = 0; i < kTaps; ++i) filtered += taps[static_cast<size_t>(i)] * history[(historyAt + static_cast<size_t>(i)) % kTaps];
        // The data's axis: half the angle of the squared signal, which the
        // data's sign does not change.
        carrierSquare += kCarrierPhaseFollow * (filtered * filtered - carrierSquare);
        const Complex axis = std::polar(1.0, -std::arg(carrierSquare) / 2);
        ring[ringAt] = (filtered * axis).real();
        ringAt = (ringAt + 1) % kCyclesPerBit;
        const int at = static_cast<int>(cycles++ % kCyclesPerBit);
        // The symbol ending here: its first half less its second.
        double symbol = 0;
        for (int i = 0; i < kCyclesPerBit; ++i) {
            const double v = ring[(ringAt + static_cast<size_t>(i)) % kCyclesPerBit];
            symbol += i < kHalfBit ? v : -v;
        }
        energy[static_cast<size_t>(at)] += kAlignmentFollow * (std::fabs(symbol) - energy[static_cast<size_t>(at)]);
        if (energy[static_cast<size_t>(at)] > kAlignmentHysteresis * energy[static_cast<size_t>(alignment)]) alignment = at;
        if (at != alignment) return false;
        // Differential coding: a change of sign is a 1.
        const bool bit = symbol * previousSymbol < 0;
        previousSymbol = symbol;
        return Bit(bit);
    }

    bool Bit(bool bit) {
        shift = ((shift << 1) | (bit ? 1u : 0u)) & mpx::kBlockMask;
        ++bits;
        if (!synced) {
            Search();
            return false;
        }
        if (bits - blockStart < mpx::kBlockBits) return false;
        blockStart = bits;
        return Block();
    }

    // Looks for offsets in the right order a block apart.
    void Search() {
        Offset found;
        if (!mpx::OffsetOfSyndrome(mpx::Syndrome(shift), found)) return;
        const int o = static_cast<int>(found);
        int before = -1;
        for (int p = 0; p < mpx::kOffsetCount; ++p) {
            if (Successor(static_cast<Offset>(p)) == found || (found == Offset::kCPrime && static_cast<Offset>(p) == Offset::kB)) {
                if (lastAt[static_cast<size_t>(p)] == bits - mpx::kBlockBits) before = p;
            }
        }
        chain[static_cast<size_t>(o)] = before >= 0 ? chain[static_cast<size_t>(before)] + 1 : 1;
        lastAt[static_cast<size_t>(o)] = bits;
        if (chain[static_cast<size_t>(o)] < kBlocksToSync) return;
        synced = true;
        blockStart = bits;
        expected = Successor(found);
        lostInRow = 0;
        group = MpxGroup{};
        groupHasA = false;
    }

    // A whole block at its expected place; true when it ended a group.
    bool Block() {
        Offset at = expected;
        // Block 3 is C or C' as block 2 said; a lost block 2 leaves either.
        if (at == Offset::kC && group.states[1] != MpxBlockState::Lost && ((group.blocks[1] >> 11) & 1)) at = Offset::kCPrime;
        uint32_t block = shift;
        int mended = mpx::CorrectBurst(block, at, kMaxMendedBurst);
        if (mended < 0 && at == Offset::kC && group.states[1] == MpxBlockState::Lost) {
            block = shift;
            mended = mpx::CorrectBurst(block, Offset::kCPrime, kMaxMendedBurst);
        }
        const uint16_t value = static_cast<uint16_t>(block >> 10);
        // A mended block that carries the PI must carry the station's.
        const bool carriesPi = at == Offset::kA || at == Offset::kCPrime;
        if (mended > 0 && carriesPi && knownPi >= 0 && value != knownPi) mended = -1;
        const int position = PositionOf(expected);
        if (position == 0) {
            group = MpxGroup{};
            groupHasA = false;
        }
        const size_t p = static_cast<size_t>(position);
        if (mended < 0) {
            group.blocks[p] = 0;
            group.states[p] = MpxBlockState::Lost;
            group.correctedBits[p] = 0;
        } else {
            group.blocks[p] = value;
            group.states[p] = mended == 0 ? MpxBlockState::Good : MpxBlockState::Corrected;
            group.correctedBits[p] = static_cast<uint8_t>(mended);
            if (at == Offset::kA) {
                groupHasA = true;
                if (mended == 0) knownPi = value;
            }
        }
        Count(mended < 0);
        expected = Successor(expected);
        lostInRow = mended < 0 ? lostInRow + 1 : 0;
        if (lostInRow >= kLostBlocksToResync) {
            synced = false;
            lastAt.fill(-1000);
            chain.fill(0);
            return false;
        }
        // A group goes out once its last block is in, and only with the
        // station's identification: nothing that was not received.
        if (position != 3 || !groupHasA) return false;
        if (function != nullptr) function(context, group);
        return true;
    }

    void Count(bool lost) {
        errorCount -= errorWindow[errorAt];
        errorWindow[errorAt] = lost ? 1 : 0;
        errorCount += errorWindow[errorAt];
        errorAt = (errorAt + 1) % kErrorWindow;
        if (blocksSeen < kErrorWindow) ++blocksSeen;
    }

    const double rate;
    double samplesPerCycle = 9, nominal = 0, loopAlpha = 0, kp = 0, ki = 0;
    std::array<double, kTaps> taps{};
    GroupFunction function = nullptr;
    void* context = nullptr;

    double phase = 0, frequency = 0;  // the pilot's, in cycles
    double errorI = 0, errorQ = 0, levelI = 0, levelQ = 0, phaseErrorAverage = 1;
    Complex rising, falling, previousRising;
    std::array<Complex, kTaps> history{};
    size_t historyAt = 0;
    Complex carrierSquare;
    std::array<double, kCyclesPerBit> ring{};
    size_t ringAt = 0;
    uint64_t cycles = 0;
    std::array<double, kCyclesPerBit> energy{};
    int alignment = 0;
    double previousSymbol = 0;

    uint32_t shift = 0;
    long long bits = 0, blockStart = 0;
    bool synced = false;
    Offset expected = Offset::kA;
    std::array<long long, mpx::kOffsetCount> lastAt{};
    std::array<int, mpx::kOffsetCount> chain{};
    int lostInRow = 0;
    MpxGroup group{};
    bool groupHasA = false;
    int knownPi = -1;
    std::array<int, kErrorWindow> errorWindow{};
    int errorCount = 0, errorAt = 0, blocksSeen = 0;
};

MpxDecoder::MpxDecoder(double sampleRate)
    : state_(sampleRate >= kMinSampleRate ? new State(sampleRate) : nullptr) {}

MpxDecoder::~MpxDecoder() { delete state_; }

bool MpxDecoder::Valid() const { return state_ != nullptr; }

void MpxDecoder::OnGroup(GroupFunction function, void* context) {
    if (state_ == nullptr) return;
    state_->function = function;
    state_->context = context;
}

size_t MpxDecoder::Process(const int16_t* samples, size_t count) {
    if (state_ == nullptr || samples == nullptr) return 0;
    size_t groups = 0;
    for (size_t i = 0; i < count; ++i) groups += state_->Sample(samples[i] / 32768.0);
    return groups;
}

size_t MpxDecoder::Process(const float* samples, size_t count) {
    if (state_ == nullptr || samples == nullptr) return 0;
    size_t groups = 0;
    for (size_t i = 0; i < count; ++i) groups += state_->Sample(static_cast<double>(samples[i]));
    return groups;
}

bool MpxDecoder::PilotLocked() const {
    return state_ != nullptr && std::fabs(2 * state_->levelQ) >= kPilotLevelForLock &&
           state_->phaseErrorAverage < kPhaseErrorForLock;
}

double MpxDecoder::BlockErrorRate() const {
    if (state_ == nullptr || state_->blocksSeen == 0) return 1;
    return static_cast<double>(state_->errorCount) / state_->blocksSeen;
}

void MpxDecoder::Reset() {
    if (state_ != nullptr) state_->Reset();
}

}  // namespace rdstmc
