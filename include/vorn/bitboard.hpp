#pragma once

// Bitboards: one 64-bit word per set of squares, and the few bit operations every part of the
// engine and its users read them with. Everything here is constexpr and changes nothing.

#include <bit>
#include <cstdint>

namespace vorn {

// Bit i stands for square i: bit 0 is A1, bit 7 is H1, bit 63 is H8.
using Bitboard = std::uint64_t;

// Bit i moves to bit 63 - i: the board turned by 180 degrees.
constexpr Bitboard reverse_bits(Bitboard x) {
    x = ((x >> 1) & 0x5555555555555555) | ((x & 0x5555555555555555) << 1);
    x = ((x >> 2) & 0x3333333333333333) | ((x & 0x3333333333333333) << 2);
    x = ((x >> 4) & 0x0f0f0f0f0f0f0f0f) | ((x & 0x0f0f0f0f0f0f0f0f) << 4);
    x = ((x >> 8) & 0x00ff00ff00ff00ff) | ((x & 0x00ff00ff00ff00ff) << 8);
    x = ((x >> 16) & 0x0000ffff0000ffff) | ((x & 0x0000ffff0000ffff) << 16);
    return (x >> 32) | (x << 32);
}
static_assert(reverse_bits(1) == 0x8000000000000000);
static_assert(reverse_bits(0xffff00) == 0xffff0000000000);

// The index of the lowest set bit; x must not be 0.
constexpr std::uint8_t lowest_square(Bitboard x) {
    return static_cast<std::uint8_t>(std::countr_zero(x));
}

// The lowest set bit alone, 0 for 0.
constexpr Bitboard lowest_bit(Bitboard x) {
    return x & (~x + 1);
}

// Calls f(sq) for every set bit, lowest first.
template <typename F>
constexpr void for_each_square(Bitboard x, F&& f) {
    for (; x != 0; x &= x - 1) f(lowest_square(x));
}

}  // namespace vorn
