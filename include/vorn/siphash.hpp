#pragma once

#include <bit>
#include <cstdint>

// SipHash, the keyed hash of 64-bit words: without its 128-bit key nobody can choose inputs
// that collide, which is what keeps a hash table fed by untrusted data from degrading.
namespace vorn {

struct SipKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

// SipHash-C-D: C rounds per 8-byte block, D rounds to finish. Feed the message's whole
// little-endian words with block(), then give finish() the last block: the remaining bytes
// (fewer than 8) with the message's length in bytes in its top byte.
template <int C, int D>
class SipHasher {
public:
    constexpr explicit SipHasher(SipKey key)
        : v0_(key.k0 ^ 0x736f6d6570736575),
          v1_(key.k1 ^ 0x646f72616e646f6d),
          v2_(key.k0 ^ 0x6c7967656e657261),
          v3_(key.k1 ^ 0x7465646279746573) {}

    constexpr void block(std::uint64_t m) {
        v3_ ^= m;
        for (int i = 0; i < C; ++i) round();
        v0_ ^= m;
    }

    constexpr std::uint64_t finish(std::uint64_t last) {
        block(last);
        v2_ ^= 0xff;
        for (int i = 0; i < D; ++i) round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    constexpr void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_;
    std::uint64_t v1_;
    std::uint64_t v2_;
    std::uint64_t v3_;
};

// The reference vector of SipHash-2-4: key 00 01 .. 0f over the 15 bytes 00 01 .. 0e.
static_assert([] {
    SipHasher<2, 4> h{{0x0706050403020100, 0x0f0e0d0c0b0a0908}};
    h.block(0x0706050403020100);
    return h.finish((0x0f0e0d0c0b0a0908 & 0x00ffffffffffffff) | (std::uint64_t{15} << 56));
}() == 0xa129ca6149be45e5);

}  // namespace vorn
