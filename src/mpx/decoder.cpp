// The multiplex decoder. The 19 kHz pilot, tracked by a phase-locked loop,
// gives both the 57 kHz subcarrier (three times its phase) and the bit clock
// (one bit every sixteen of its cycles), so a stereo station's carrier and
// timing need no search. The signal mixed down is summed over each pilot
// cycle with a triangular window and passed through the filter matched to a
// biphase symbol as the standard shapes it; the symbol is read at the cycle
// that carries the most energy, kept there by comparing its neighbours, and
// turned onto the data's axis by a Costas loop (which alone finds the
// carrier of a mono station). Blocks are found by their offset words and
// mended with the symbols' reliabilities: only the least reliable symbols are
// ever flipped, and only when little doubt is left.
#include "rdstmc_mpx.h"
#include "rdstmc_rds.h"

#include <algorithm>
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
constexpr double kBitRate = kPilotHz / kCyclesPerBit;

// Sines and cosines from a table: 4096 steps a cycle are finer than the
// noise of any signal worth decoding, and far cheaper than the functions.
constexpr int kTableBits = 12;
constexpr int kTableSize = 1 << kTableBits;

// The pilot loop: its error filters pass the pilot's phase, not programme
// audio mixed down to 4 kHz and more; it follows within about 20 Hz, and
// only while a pilot is there to follow.
constexpr double kLoopFilterHz = 150;
constexpr double kLoopNaturalHz = 20;
constexpr double kLoopDamping = 0.707;
constexpr double kLoopPullHz = 50;
// The pilot is there when its band is this much stronger than the empty
// band beside it (nothing but noise lies between 15 and 23 kHz).
constexpr double kQuietHz = 17000;
constexpr double kPilotOverNoise = 3;
// A pilot is heard once this strong (of full scale) and holding its phase.
constexpr double kPilotLevelForLock = 0.01;
constexpr double kPhaseErrorForLock = 0.35;

// The matched filter reaches this many bits to each side of a symbol.
constexpr int kFilterReachCycles = 24;
constexpr int kFilterTaps = 2 * kFilterReachCycles + kHalfBit + 1;

// Symbol timing: the energies of the sixteen alignments follow over about
// this many bits; before the first choice this many bits are heard; and an
// alignment this much stronger than the one in use takes over while no
// stream is found.
constexpr double kAlignmentFollow = 1.0 / 32;
constexpr int kBitsBeforeTiming = 24;
constexpr double kAlignmentSwitch = 1.15;
// The early and late neighbours of the symbol, compared over about this many
// bits, move the reading by a cycle when one leads by this share: quickly
// while looking for a stream, slowly once one is found (so that the first
// moments of a fade move nothing), slower still while the pilot keeps the
// bit clock.
constexpr double kTimingFollowSearching = 1.0 / 24;
constexpr double kTimingFollowFound = 1.0 / 64;
constexpr double kTimingFollowLocked = 1.0 / 256;
constexpr double kTimingStep = 0.06;

// The Costas loop's bandwidth in Hz: narrow while the pilot gives the
// carrier, wide enough to find a mono station's carrier ±20 Hz off.
constexpr double kCostasLockedHz = 3;
constexpr double kCostasFreeHz = 12;
constexpr double kCostasPullHz = 25;
// Once a stream has been found, its symbols falling under this share of
// their strength before mark a fade, through which the timing and the
// carrier are held as they were (for at most about five seconds), so that
// the stream is found again on the same grid.
constexpr double kSignalFaded = 0.5;
constexpr int kLongestFadeBits = 6000;

// Block synchronisation: offsets in the right order this many blocks apart
// in a row before the stream counts as found (one on the grid a lost
// stream had is enough), and lost blocks in a row (about half a second)
// before it is searched for again.
constexpr int kBlocksToSync = 3;
constexpr int kLostBlocksToResync = 24;
// Mending: any one symbol, or two of the twelve least reliable, flipped,
// when the reliability given up is under this share of a symbol's mean.
constexpr int kWeakSymbols = 12;
constexpr double kMendCost = 1.3;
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

// The pattern of wrong bits one wrong symbol makes in a block: with the data
// differentially coded, a symbol read wrong turns the bit it starts and the
// bit after it. Symbol k counts back from the block's last (k 0) to the
// one before its first (k 26).
uint32_t SymbolFlip(int k) {
    if (k == 0) return 1;
    if (k == mpx::kBlockBits) return 1u << (mpx::kBlockBits - 1);
    return 3u << (k - 1);
}

}  // namespace

struct MpxDecoder::State {
    explicit State(double sampleRate) : rate(sampleRate) {
        samplesPerCycle = rate / kPilotHz;
        nominal = kPilotHz / rate;
        pull = kLoopPullHz / rate;
        quietStep = kQuietHz / rate;
        loopAlpha = 1 - std::exp(-2 * kPi * kLoopFilterHz / rate);
        const double wn = 2 * kPi * kLoopNaturalHz;
        kp = 2 * kLoopDamping * wn / (2 * kPi * rate);
        ki = wn * wn / (2 * kPi * rate * rate);
        for (int i = 0; i < kTableSize; ++i) cosines[static_cast<size_t>(i)] = std::cos(2 * kPi * i / kTableSize);
        // The matched filter, at one tap a pilot cycle: the standard's
        // receiving half of the shaping, cos(pi f td / 4) up to 2/td, for the
        // symbol's first impulse less its second half a bit later.
        for (int i = 0; i < kFilterTaps; ++i) {
            const double t = static_cast<double>(i - kFilterReachCycles) / kCyclesPerBit;
            taps[static_cast<size_t>(i)] = Shaping(t) - Shaping(t - 0.5);
        }
        for (int k = 0; k <= mpx::kBlockBits; ++k) flipSyndromes[static_cast<size_t>(k)] = mpx::Syndrome(SymbolFlip(k));
        Reset();
    }

    static double Shaping(double t) {
        const double x = 8 * t;
        if (std::fabs(std::fabs(x) - 1) < 1e-9) return kPi / 4;
        return std::cos(kPi * x / 2) / (1 - x * x);
    }

    void Reset() {
        phase = 0;
        frequency = nominal;
        error = 0;
        errorI = errorQ = levelI = levelQ = 0;
        quietI = quietQ = quietLevel = quietPhase = 0;
        pilotThere = false;
        phaseErrorAverage = 1;
        rising = falling = previousRising = Complex();
        history.fill(Complex());
        historyAt = 0;
        recent.fill(Complex());
        cycles = 0;
        energy.fill(0);
        timed = false;
        nextBitAt = 0;
        timing = 0;
        carrierPhase = carrierStep = 0;
        axis = Complex(1, 0);
        amplitude = magnitude = heldMagnitude = 0;
        streamFound = faded = false;
        fadedBits = 0;
        previousSymbol = 0;
        symbols.fill(0);
        ResetBlocks();
        gridKnown = false;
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
        knownPi = candidatePi = -1;
        errorCount = 0;
        errorWindow.fill(0);
        errorAt = 0;
        blocksSeen = 0;
    }

    bool PilotHeard() const {
        return pilotThere && std::fabs(2 * levelQ) >= kPilotLevelForLock && phaseErrorAverage < kPhaseErrorForLock;
    }

    // One sample of the multiplex, full scale ±1; true when it completed a group.
    bool Sample(double x) {
        const size_t at = static_cast<size_t>(phase * kTableSize) & (kTableSize - 1);
        const double c = cosines[at];
        const double s = cosines[(at - kTableSize / 4) & (kTableSize - 1)];
        // The pilot loop: x·cos and x·sin of its phase, each filtered twice.
        errorI += loopAlpha * (x * c - errorI);
        errorQ += loopAlpha * (errorI - errorQ);
        levelI += loopAlpha * (x * s - levelI);
        levelQ += loopAlpha * (levelI - levelQ);
        const size_t q = static_cast<size_t>(quietPhase * kTableSize) & (kTableSize - 1);
        quietI += loopAlpha * (x * cosines[q] - quietI);
        quietQ += loopAlpha * (x * cosines[(q - kTableSize / 4) & (kTableSize - 1)] - quietQ);
        quietPhase += quietStep;
        if (quietPhase >= 1) quietPhase -= 1;
        // The subcarrier, three times the pilot's phase, mixes the data down.
        const size_t at3 = (3 * at) & (kTableSize - 1);
        const Complex z(x * cosines[at3], -x * cosines[(at3 - kTableSize / 4) & (kTableSize - 1)]);
        rising += z * phase;
        falling += z * (1 - phase);
        phase += frequency + kp * error;
        if (phase < 1) return false;
        phase -= 1;
        PilotCycle();
        const Complex cycle = (previousRising + falling) / samplesPerCycle;
        previousRising = rising;
        rising = falling = Complex();
        return Cycle(cycle);
    }

    // Once a cycle: the pilot's phase error, followed only while there is
    // a pilot, so that a mono station leaves the clock at its nominal rate.
    void PilotCycle() {
        const double pilotMagnitude = std::hypot(errorQ, levelQ);
        quietLevel += 1e-2 * (std::hypot(quietI, quietQ) - quietLevel);
        pilotThere = pilotMagnitude > kPilotOverNoise * quietLevel;
        error = pilotThere ? std::atan2(errorQ, levelQ) : 0;
        phaseErrorAverage += 2e-3 * (std::fabs(error) - phaseErrorAverage);
        frequency += ki * samplesPerCycle * error;
        frequency = std::clamp(frequency, nominal - pull, nominal + pull);
    }

    // One pilot cycle's worth of the mixed-down signal.
    bool Cycle(const Complex& in) {
        history[historyAt] = in;
        history[historyAt + kFilterTaps] = in;
        historyAt = historyAt + 1 == kFilterTaps ? 0 : historyAt + 1;
        Complex symbol;
        const Complex* h = &history[historyAt];
        for (size_t i = 0; i < kFilterTaps; ++i) symbol += taps[kFilterTaps - 1 - i] * h[i];
        const uint64_t n = cycles++;
        recent[n & 3] = symbol;
        const size_t alignment = n % kCyclesPerBit;
        energy[alignment] += kAlignmentFollow * (std::abs(symbol) - energy[alignment]);
        if (!timed) {
            if (n < static_cast<uint64_t>(kBitsBeforeTiming * kCyclesPerBit)) return false;
            ChooseAlignment(n);
            return false;
        }
        if (n != nextBitAt + 1) return false;
        // The symbol of the cycle before, with its early and late neighbours.
        const Complex& on = recent[(n - 1) & 3];
        const double early = std::abs(recent[(n - 2) & 3]), late = std::abs(symbol);
        const double centre = std::abs(on);
        const double follow = PilotHeard() ? kTimingFollowLocked : streamFound ? kTimingFollowFound : kTimingFollowSearching;
        timing += follow * ((late - early) / (centre + 1e-12) - timing);
        long step = kCyclesPerBit;
        if (faded) {
            timing = 0;
        } else if (timing > kTimingStep) {
            ++step;
            timing = 0;
        } else if (timing < -kTimingStep) {
            --step;
            timing = 0;
        }
        nextBitAt += static_cast<uint64_t>(step);
        // A much stronger alignment takes over while no stream is found.
        if (!synced && !faded && energy[(nextBitAt % kCyclesPerBit)] * kAlignmentSwitch < *std::max_element(energy.begin(), energy.end())) {
            ChooseAlignment(n);
        }
        return Symbol(on);
    }

    void ChooseAlignment(uint64_t n) {
        const size_t best = static_cast<size_t>(std::max_element(energy.begin(), energy.end()) - energy.begin());
        nextBitAt = n + 1 + (best + kCyclesPerBit - (n + 1) % kCyclesPerBit) % kCyclesPerBit;
        timed = true;
        timing = 0;
    }

    // A symbol out of the matched filter: onto the data's axis, the axis
    // kept by a Costas loop, and differentially decoded.
    bool Symbol(const Complex& raw) {
        const Complex v = raw * axis;
        const double y = v.real();
        amplitude += (1.0 / 64) * (std::fabs(y) - amplitude);
        magnitude += (1.0 / 64) * (std::abs(v) - magnitude);
        if (streamFound && magnitude < kSignalFaded * heldMagnitude) {
            faded = ++fadedBits < kLongestFadeBits;
            if (!faded) streamFound = false;
        } else {
            faded = false;
            fadedBits = 0;
            heldMagnitude += (1.0 / 1024) * (magnitude - heldMagnitude);
        }
        if (faded) {
            carrierPhase = std::remainder(carrierPhase + carrierStep, 2 * kPi);
            axis = std::polar(1.0, -carrierPhase);
        } else if (amplitude > 0) {
            const double e = std::clamp((y >= 0 ? v.imag() : -v.imag()) / amplitude, -1.0, 1.0);
            const double bandwidth = PilotHeard() ? kCostasLockedHz : kCostasFreeHz;
            // A second-order loop, critically damped, at one step a bit.
            const double wn = 1.885 * bandwidth / kBitRate;
            carrierStep += wn * wn * e;
            const double limit = 2 * kPi * kCostasPullHz / kBitRate;
            carrierStep = std::clamp(carrierStep, -limit, limit);
            carrierPhase += carrierStep + 2 * 0.707 * wn * e;
            carrierPhase = std::remainder(carrierPhase, 2 * kPi);
            axis = std::polar(1.0, -carrierPhase);
        }
        const bool bit = (y < 0) != (previousSymbol < 0);
        previousSymbol = y;
        symbols[static_cast<size_t>(bits) % symbols.size()] = std::fabs(y);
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

    // Where groups begin, as a bit count modulo a group: the grid a found
    // stream lies on, which a stereo station's pilot keeps through a fade.
    static long long GroupStart(long long endBit, Offset o) {
        return (endBit - mpx::kBlockBits * (PositionOf(o) + 1)) % (4 * mpx::kBlockBits);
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
        const bool onOldGrid = gridKnown && GroupStart(bits, found) == grid;
        if (chain[static_cast<size_t>(o)] < kBlocksToSync && !onOldGrid) return;
        synced = true;
        streamFound = true;
        blockStart = bits;
        expected = Successor(found);
        lostInRow = 0;
        group = MpxGroup{};
        groupHasA = false;
        // The block found is this group's too.
        const size_t p = static_cast<size_t>(PositionOf(found));
        group.blocks[p] = static_cast<uint16_t>(shift >> 10);
        group.states[p] = MpxBlockState::Good;
        if (p != 0) {
            for (size_t i = 0; i < p; ++i) group.states[i] = MpxBlockState::Lost;
        } else {
            AcceptPi(group.blocks[0], true);
            groupHasA = group.states[0] != MpxBlockState::Lost;
        }
        grid = GroupStart(bits, found);
        gridKnown = true;
    }

    // The reliability of the symbols of the block just in: k counts back
    // from the block's last symbol to the one before its first.
    double Reliability(int k) const { return symbols[static_cast<size_t>(bits - 1 - k) % symbols.size()]; }

    // Mends `block` at `at` by flipping the symbols it least trusts: any one,
    // or two of the weakest; returns the bits changed, or -1, the block
    // untouched, when that would give up too much reliability.
    int Mend(uint32_t& block, Offset at) const {
        const uint16_t need = mpx::Syndrome(block) ^ mpx::OffsetWord(at);
        if (need == 0) return 0;
        constexpr int kSymbols = mpx::kBlockBits + 1;
        std::array<int, kSymbols> order;
        for (int k = 0; k < kSymbols; ++k) order[static_cast<size_t>(k)] = k;
        std::partial_sort(order.begin(), order.begin() + kWeakSymbols, order.end(),
                          [this](int a, int b) { return Reliability(a) < Reliability(b); });
        double best = kMendCost * amplitude;
        uint32_t pattern = 0;
        for (int k = 0; k < kSymbols; ++k) {
            if (flipSyndromes[static_cast<size_t>(k)] == need && Reliability(k) < best) {
                best = Reliability(k);
                pattern = SymbolFlip(k);
            }
        }
        for (int i = 0; i < kWeakSymbols; ++i) {
            for (int j = i + 1; j < kWeakSymbols; ++j) {
                const int a = order[static_cast<size_t>(i)], b = order[static_cast<size_t>(j)];
                if ((flipSyndromes[static_cast<size_t>(a)] ^ flipSyndromes[static_cast<size_t>(b)]) != need) continue;
                const double cost = Reliability(a) + Reliability(b);
                if (cost < best) {
                    best = cost;
                    pattern = SymbolFlip(a) ^ SymbolFlip(b);
                }
            }
        }
        if (pattern == 0) return -1;
        block ^= pattern;
        return PopCount(pattern);
    }

    // A block that should carry the station's PI, read as it when the
    // symbols that differ are few and weak.
    int MendToPi(uint32_t& block, Offset at) const {
        if (knownPi < 0) return -1;
        const uint32_t expectedBlock = mpx::EncodeBlock(static_cast<uint16_t>(knownPi), at);
        const uint32_t diff = block ^ expectedBlock;
        // Symbol flips that explain the bits: two ways, as the symbol before
        // the block is flipped or not.
        double cost[2] = {0, 0};
        int flips[2] = {0, 0};
        for (int first = 0; first < 2; ++first) {
            int f = first;
            for (int k = mpx::kBlockBits; k >= 0; --k) {
                if (k < mpx::kBlockBits) f ^= static_cast<int>((diff >> k) & 1);
                if (f) {
                    cost[first] += Reliability(k);
                    ++flips[first];
                }
            }
        }
        const int way = cost[0] <= cost[1] ? 0 : 1;
        if (flips[way] > 2 || cost[way] >= 2 * kMendCost * amplitude) return -1;
        block = expectedBlock;
        return PopCount(diff);
    }

    static int PopCount(uint32_t v) {
        int n = 0;
        for (; v != 0; v &= v - 1) ++n;
        return n;
    }

    // A PI read in block A: the station's once it has come twice, so that
    // noise mistaken for a block does not change the station.
    bool AcceptPi(uint16_t value, bool good) {
        if (value == knownPi) return true;
        if (!good) return false;
        if (knownPi < 0 || value == candidatePi) {
            knownPi = value;
            return true;
        }
        candidatePi = value;
        if (group.states[0] == MpxBlockState::Good) group.states[0] = MpxBlockState::Lost;
        return false;
    }

    // A whole block at its expected place; true when it ended a group.
    bool Block() {
        Offset at = expected;
        // Block 3 is C or C' as block 2 said; a lost block 2 leaves either.
        if (at == Offset::kC && group.states[1] != MpxBlockState::Lost && RdsIsVersionB(RdsGroupTypeOf(group.blocks[1]))) {
            at = Offset::kCPrime;
        }
        uint32_t block = shift;
        int mended = Mend(block, at);
        if (mended < 0 && at == Offset::kC && group.states[1] == MpxBlockState::Lost) {
            block = shift;
            mended = Mend(block, Offset::kCPrime);
            if (mended >= 0) at = Offset::kCPrime;
        }
        const bool carriesPi = at == Offset::kA || at == Offset::kCPrime;
        if (carriesPi && mended < 0) {
            block = shift;
            mended = MendToPi(block, at);
        }
        uint16_t value = static_cast<uint16_t>(block >> 10);
        // A mended block that carries the PI must carry the station's.
        if (mended > 0 && carriesPi && value != knownPi) mended = -1;
        const int position = PositionOf(expected);
        if (position == 0) {
            group = MpxGroup{};
            groupHasA = false;
        }
        const size_t p = static_cast<size_t>(position);
        if (mended >= 0 && at == Offset::kA && !AcceptPi(value, mended == 0)) mended = -1;
        if (mended < 0) {
            group.blocks[p] = 0;
            group.states[p] = MpxBlockState::Lost;
            group.correctedBits[p] = 0;
        } else {
            group.blocks[p] = value;
            group.states[p] = mended == 0 ? MpxBlockState::Good : MpxBlockState::Corrected;
            group.correctedBits[p] = static_cast<uint8_t>(mended);
            if (at == Offset::kA) groupHasA = true;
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
        errorCount -= errorWindow[static_cast<size_t>(errorAt)];
        errorWindow[static_cast<size_t>(errorAt)] = lost ? 1 : 0;
        errorCount += errorWindow[static_cast<size_t>(errorAt)];
        errorAt = (errorAt + 1) % kErrorWindow;
        if (blocksSeen < kErrorWindow) ++blocksSeen;
    }

    const double rate;
    double samplesPerCycle = 9, nominal = 0, pull = 0, loopAlpha = 0, kp = 0, ki = 0;
    std::array<double, kTableSize> cosines{};
    std::array<double, kFilterTaps> taps{};
    std::array<uint16_t, mpx::kBlockBits + 1> flipSyndromes{};
    GroupFunction function = nullptr;
    void* context = nullptr;

    // The pilot loop, its phase and step in cycles.
    double phase = 0, frequency = 0, error = 0;
    double errorI = 0, errorQ = 0, levelI = 0, levelQ = 0, phaseErrorAverage = 1;
    // The empty band beside the pilot's, for the noise it is measured against.
    double quietPhase = 0, quietStep = 0, quietI = 0, quietQ = 0, quietLevel = 0;
    bool pilotThere = false;
    // A cycle of the mixed-down signal, and the matched filter's input twice
    // over so that its window is one run of memory.
    Complex rising, falling, previousRising;
    std::array<Complex, 2 * kFilterTaps> history{};
    size_t historyAt = 0;
    // Symbol timing and the data's axis.
    std::array<Complex, 4> recent{};
    uint64_t cycles = 0, nextBitAt = 0;
    std::array<double, kCyclesPerBit> energy{};
    bool timed = false;
    double timing = 0;
    double carrierPhase = 0, carrierStep = 0, amplitude = 0, magnitude = 0, heldMagnitude = 0, previousSymbol = 0;
    bool streamFound = false, faded = false;
    int fadedBits = 0;
    Complex axis{1, 0};
    std::array<double, 32> symbols{};

    // Blocks and groups.
    uint32_t shift = 0;
    long long bits = 0, blockStart = 0, grid = 0;
    bool synced = false, gridKnown = false;
    Offset expected = Offset::kA;
    std::array<long long, mpx::kOffsetCount> lastAt{};
    std::array<int, mpx::kOffsetCount> chain{};
    int lostInRow = 0;
    MpxGroup group{};
    bool groupHasA = false;
    int knownPi = -1, candidatePi = -1;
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
    // Nothing a float can hold may break the loops: what is not a number
    // counts as silence, and far beyond full scale as its edge.
    constexpr double kLargest = 16;
    for (size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(samples[i]);
        groups += state_->Sample(std::isfinite(x) ? std::clamp(x, -kLargest, kLargest) : 0.0);
    }
    return groups;
}

bool MpxDecoder::PilotLocked() const {
    return state_ != nullptr && state_->PilotHeard();
}

double MpxDecoder::BlockErrorRate() const {
    if (state_ == nullptr || state_->blocksSeen == 0) return 1;
    return static_cast<double>(state_->errorCount) / state_->blocksSeen;
}

void MpxDecoder::Reset() {
    if (state_ != nullptr) state_->Reset();
}

}  // namespace rdstmc
