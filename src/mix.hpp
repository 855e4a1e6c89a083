#pragma once

#include <cstdint>

namespace vorn {

// The engine's one mixer for its hash tables: two words folded into one whose high bits depend
// on every bit of both, through multiplications by odd constants (the first is 2^64 divided by
// the golden ratio). Tables that index by the high bits shift the result; others take it whole.
constexpr std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    return (a ^ (b * 0x9e3779b97f4a7c15)) * 0xff51afd7ed558ccd;
}

}  // namespace vorn
