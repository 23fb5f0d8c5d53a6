// The error-protecting code of an RDS block: 16 information bits and a
// 10-bit check word, a (26,16) shortened cyclic code (generator
// x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1) to which each block's offset word
// is added, so that a receiver finds where groups and blocks begin. Pure
// functions, for the multiplex decoder.
#pragma once
#include <cstdint>

namespace rdstmc::mpx {

// The block positions by their offset words; C' is block 3 of a version-B group.
enum class Offset : uint8_t { kA, kB, kC, kCPrime, kD };
constexpr int kOffsetCount = 5;
constexpr int kBlockBits = 26;
constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;

// The 10-bit offset word of a position.
uint16_t OffsetWord(Offset offset);

// The 26-bit block of `info` at `offset`: the information first, sent most
// significant bit first, then its check word plus the offset word.
uint32_t EncodeBlock(uint16_t info, Offset offset);

// The syndrome of a received 26-bit block: its offset word when no bit is wrong.
uint16_t Syndrome(uint32_t block);

// The offset whose word `syndrome` is; false for none.
bool OffsetOfSyndrome(uint16_t syndrome, Offset& offset);

}  // namespace rdstmc::mpx
