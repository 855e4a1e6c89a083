#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "vorn/siphash.hpp"

namespace vorn::py {

// SipHash-1-3 with an all-zero key over `len` bytes, as the interpreter computes it for
// bytes when hash randomisation is off.
constexpr std::uint64_t siphash13(const std::uint8_t* data, std::size_t len) {
    vorn::SipHasher<1, 3> s{{0, 0}};
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t m = 0;
        for (std::size_t k = 0; k < 8; ++k) m |= std::uint64_t{data[i + k]} << (8 * k);
        s.block(m);
    }
    std::uint64_t last = static_cast<std::uint64_t>(len) << 56;
    for (std::size_t k = 0; i + k < len; ++k) last |= std::uint64_t{data[i + k]} << (8 * k);
    return s.finish(last);
}

// The interpreter's own hashes, with randomisation off, of b"\x00" and of eight zero bytes.
static_assert(siphash13(std::array<std::uint8_t, 1>{}.data(), 1) == 0x68a914128e01e473);
static_assert(siphash13(std::array<std::uint8_t, 8>{}.data(), 8) == 0xbd60acb658c79e45);

// A hash message of little-endian words and bytes, built on the stack.
template <std::size_t Capacity>
class HashMessage {
public:
    constexpr HashMessage& word(std::uint64_t w) {
        for (std::size_t k = 0; k < 8; ++k)
            bytes_[len_++] = static_cast<std::uint8_t>(w >> (8 * k));
        return *this;
    }
    constexpr HashMessage& byte(std::uint8_t b) {
        bytes_[len_++] = b;
        return *this;
    }
    // The message's hash as the interpreter wants it: signed, never -1.
    constexpr Py_hash_t hash() const {
        const auto h = static_cast<Py_hash_t>(siphash13(bytes_.data(), len_));
        return h == -1 ? -2 : h;
    }

private:
    std::array<std::uint8_t, Capacity> bytes_{};
    std::size_t len_ = 0;
};

}  // namespace vorn::py
