#pragma once

#include <cstdint>

namespace vorn {

// The engine's one mixer for its hash tables (the finaliser of MurmurHash3): every bit of the
// result depends on every bit of x, so a table may take its index from the low bits or the
// high bits alike.
constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccd;
    x ^= x >> 33;
    return x;
}

// Two words into one: the second is spread by the odd multiplier nearest 2^64 divided by the
// golden ratio before the two are mixed.
constexpr std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    return mix(a ^ (b * 0x9e3779b97f4a7c15));
}

// The finaliser of splitmix64, for streams that seed other generators: every seeded game of
// the environment's random players depends on it, bit for bit.
constexpr std::uint64_t splitmix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

}  // namespace vorn
