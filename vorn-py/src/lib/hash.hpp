#pragma once

#include <Python.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorn::py {

namespace detail {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575;  // both key halves are zero
    std::uint64_t v1 = 0x646f72616e646f6d;
    std::uint64_t v2 = 0x6c7967656e657261;
    std::uint64_t v3 = 0x7465646279746573;

    constexpr void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    // One compression round per block: the "1" of SipHash-1-3.
    constexpr void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace detail

// SipHash-1-3 with an all-zero key over `len` bytes, as the interpreter computes it for
// bytes when hash randomisation is off.
constexpr std::uint64_t siphash13(const std::uint8_t* data, std::size_t len) {
    detail::SipState s;
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t m = 0;
        for (std::size_t k = 0; k < 8; ++k) m |= std::uint64_t{data[i + k]} << (8 * k);
        s.absorb(m);
    }
    // The last block carries the remaining bytes and the length in its top byte.
    std::uint64_t last = static_cast<std::uint64_t>(len) << 56;
    for (std::size_t k = 0; i + k < len; ++k) last |= std::uint64_t{data[i + k]} << (8 * k);
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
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
