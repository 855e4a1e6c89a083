#pragma once

// The evaluation's terms, inline so that the search evaluates without a call; evaluate.cpp
// gives them to the face.

#include <algorithm>
#include <bit>
#include <cstddef>

#include "actiongen/tables.hpp"
#include "vorn/search.hpp"

namespace vorn::search {

inline constexpr Bitboard CENTRE_FILES = 0x3c3c3c3c3c3c3c3c;
inline constexpr Bitboard ROW_1 = 0xff;

// Squares a fill from `from` covers through `open` in direction D, `from` included, in three
// doubling steps rather than seven single ones.
template <Direction D>
constexpr Bitboard fill(Bitboard from, Bitboard open) {
    from |= open & step<D>(from);
    open &= step<D>(open);
    from |= open & jump<D>(from);
    open &= jump<D>(open);
    from |= open & jump<D>(jump<D>(from));
    return from;
}

// The empty squares some king reaches along its row or column, every king at once.
constexpr Bitboard king_reach(Bitboard kings, Bitboard empty) {
    using enum Direction;
    return (step<Up>(fill<Up>(kings, empty)) | step<Down>(fill<Down>(kings, empty)) |
            step<Left>(fill<Left>(kings, empty)) | step<Right>(fill<Right>(kings, empty))) &
           empty;
}
static_assert(king_reach(0x0000001000000000, ~Bitboard{0x0000001000000000}) ==
              0x101010ef10101010);                                 // e5: the e-file and row 5
static_assert(king_reach(1, ~Bitboard{1}) == 0x01010101010101fe);  // a1: the a-file and row 1

constexpr Bitboard row_mask(int r) {
    return ROW_1 << (8 * r);
}

constexpr std::size_t at(Feature f) {
    return static_cast<std::size_t>(f);
}

// Rows whose index has bit 0, 1 or 2 set: a man's row is read off three popcounts.
inline constexpr Bitboard ROW_BIT_0 = 0xff00ff00ff00ff00;
inline constexpr Bitboard ROW_BIT_1 = 0xffff0000ffff0000;
inline constexpr Bitboard ROW_BIT_2 = 0xffffffff00000000;

// The rows a team's men have come up from its own side, summed: row r counts r for White and
// 7 - r for Black.
template <Team T>
constexpr int advancement(Bitboard men) {
    const int rows = std::popcount(men & ROW_BIT_0) + 2 * std::popcount(men & ROW_BIT_1) +
                     4 * std::popcount(men & ROW_BIT_2);
    return T == Team::White ? rows : 7 * std::popcount(men) - rows;
}
static_assert(advancement<Team::White>(0x8000000000000101) == 8);  // a1, a2, h8
static_assert(advancement<Team::Black>(0x8000000000000101) == 13);

// One side's terms, to be subtracted from the other side's.
template <Team T>
void add_side(const Board& b, Features& f, int sign) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard men = own & ~b.kings;
    const Bitboard kings = own & b.kings;
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    const Bitboard near = T == Team::White ? row_mask(5) | row_mask(6) : row_mask(1) | row_mask(2);
    const Bitboard home = T == Team::White ? row_mask(1) : row_mask(6);
    const int steps = std::popcount(empty & step<FORWARD<T>>(men)) +
                      std::popcount(empty & step<Direction::Left>(men)) +
                      std::popcount(empty & step<Direction::Right>(men));
    const int slides = std::popcount(king_reach(kings, empty));
    const Bitboard beside = step<Direction::Right>(own) | step<Direction::Left>(own);
    f[at(Feature::Men)] += sign * std::popcount(men);
    f[at(Feature::Kings)] += sign * std::popcount(kings);
    f[at(Feature::Advancement)] += sign * advancement<T>(men);
    f[at(Feature::NearCrowning)] += sign * std::popcount(men & near);
    f[at(Feature::Mobility)] += sign * steps;
    f[at(Feature::KingMobility)] += sign * slides;
    f[at(Feature::Backed)] += sign * std::popcount(men & step<FORWARD<T>>(own));
    f[at(Feature::SidePairs)] += sign * std::popcount(men & beside);
    f[at(Feature::Guards)] += sign * std::popcount(men & home);
    f[at(Feature::Centre)] += sign * std::popcount(men & CENTRE_FILES);
    f[at(Feature::FirstKing)] += sign * (kings != 0 ? 1 : 0);
}

inline Features features_of(const Board& b) {
    Features f{};
    const int white_sign = b.turn == Team::White ? 1 : -1;
    add_side<Team::White>(b, f, white_sign);
    add_side<Team::Black>(b, f, -white_sign);
    const int lead = f[at(Feature::Men)] + 3 * f[at(Feature::Kings)];
    const int taken = 32 - std::popcount(b.occupied());
    f[at(Feature::Trade)] = lead * std::max(taken, 0);
    return f;
}

inline Score evaluate_with(const Board& b, const EvalWeights& w) {
    const Features f = features_of(b);
    Score s = 0;
    for (std::size_t i = 0; i < FEATURE_COUNT; ++i) s += w.weights[i] * f[i];
    return std::clamp(s, -MAX_EVAL, MAX_EVAL);
}

}  // namespace vorn::search
