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
[[gnu::always_inline]] constexpr Bitboard fill(Bitboard from, Bitboard open) {
    from |= open & step<D>(from);
    open &= step<D>(open);
    from |= open & jump<D>(from);
    open &= jump<D>(open);
    from |= open & jump<D>(jump<D>(from));
    return from;
}

// The empty squares some king reaches along its row or column, every king at once.
[[gnu::always_inline]] constexpr Bitboard king_reach(Bitboard kings, Bitboard empty) {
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

// One side's counts, before the other side's are subtracted; the same terms make the feature
// vector and the score, so the two cannot disagree.
struct SideTerms {
    int men, kings, advancement, near_crowning, steps, slides, backed, side_pairs, guards, centre,
        first_king;
};

template <Team T>
[[gnu::always_inline]] constexpr SideTerms side_terms(const Board& b, Bitboard empty) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard men = own & ~b.kings;
    const Bitboard kings = own & b.kings;
    const Bitboard near = T == Team::White ? row_mask(5) | row_mask(6) : row_mask(1) | row_mask(2);
    const Bitboard home = T == Team::White ? row_mask(1) : row_mask(6);
    const Bitboard beside = step<Direction::Right>(own) | step<Direction::Left>(own);
    return SideTerms{
        std::popcount(men),
        std::popcount(kings),
        advancement<T>(men),
        std::popcount(men & near),
        std::popcount(empty & step<FORWARD<T>>(men)) +
            std::popcount(empty & step<Direction::Left>(men)) +
            std::popcount(empty & step<Direction::Right>(men)),
        // Most positions have no king; the fills are skipped for them.
        kings != 0 ? std::popcount(king_reach(kings, empty)) : 0,
        std::popcount(men & step<FORWARD<T>>(own)),
        std::popcount(men & beside),
        std::popcount(men & home),
        std::popcount(men & CENTRE_FILES),
        kings != 0 ? 1 : 0,
    };
}

// Pieces already taken, which the trade term multiplies the lead by.
constexpr int taken_pieces(const Board& b) {
    return std::max(32 - std::popcount(b.occupied()), 0);
}

inline Features features_of(const Board& b) {
    const Bitboard empty = ~b.occupied();
    const SideTerms w = side_terms<Team::White>(b, empty);
    const SideTerms k = side_terms<Team::Black>(b, empty);
    const int sign = b.turn == Team::White ? 1 : -1;
    Features f{};
    f[at(Feature::Men)] = sign * (w.men - k.men);
    f[at(Feature::Kings)] = sign * (w.kings - k.kings);
    f[at(Feature::Advancement)] = sign * (w.advancement - k.advancement);
    f[at(Feature::NearCrowning)] = sign * (w.near_crowning - k.near_crowning);
    f[at(Feature::Mobility)] = sign * (w.steps - k.steps);
    f[at(Feature::KingMobility)] = sign * (w.slides - k.slides);
    f[at(Feature::Backed)] = sign * (w.backed - k.backed);
    f[at(Feature::SidePairs)] = sign * (w.side_pairs - k.side_pairs);
    f[at(Feature::Guards)] = sign * (w.guards - k.guards);
    f[at(Feature::Centre)] = sign * (w.centre - k.centre);
    f[at(Feature::FirstKing)] = sign * (w.first_king - k.first_king);
    const int lead = f[at(Feature::Men)] + 3 * f[at(Feature::Kings)];
    f[at(Feature::Trade)] = lead * taken_pieces(b);
    return f;
}

// The weighted sum of features_of, formed from White's terms less Black's without the vector:
// every term is linear in the difference, so the side to move's sign is applied once.
[[gnu::always_inline]] inline Score evaluate_with(const Board& b, const EvalWeights& weights) {
    const auto& w = weights.weights;
    const Bitboard empty = ~b.occupied();
    const SideTerms x = side_terms<Team::White>(b, empty);
    const SideTerms y = side_terms<Team::Black>(b, empty);
    const int men = x.men - y.men;
    const int kings = x.kings - y.kings;
    const Score white = w[at(Feature::Men)] * men + w[at(Feature::Kings)] * kings +
                        w[at(Feature::Advancement)] * (x.advancement - y.advancement) +
                        w[at(Feature::NearCrowning)] * (x.near_crowning - y.near_crowning) +
                        w[at(Feature::Mobility)] * (x.steps - y.steps) +
                        w[at(Feature::KingMobility)] * (x.slides - y.slides) +
                        w[at(Feature::Backed)] * (x.backed - y.backed) +
                        w[at(Feature::SidePairs)] * (x.side_pairs - y.side_pairs) +
                        w[at(Feature::Guards)] * (x.guards - y.guards) +
                        w[at(Feature::Centre)] * (x.centre - y.centre) +
                        w[at(Feature::Trade)] * ((men + 3 * kings) * taken_pieces(b)) +
                        w[at(Feature::FirstKing)] * (x.first_king - y.first_king);
    return std::clamp(b.turn == Team::White ? white : -white, -MAX_EVAL, MAX_EVAL);
}

}  // namespace vorn::search
