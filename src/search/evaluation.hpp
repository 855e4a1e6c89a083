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
[[gnu::always_inline]] constexpr int taken_pieces(const Board& b) {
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

// The empty squares as the pieces beside them see them: `toward<D>()` holds every square
// whose neighbour in direction D is empty. One set of four serves the status, the capture test
// and the evaluation of a position, where each piece's set shifted toward the empty squares
// would take four shifts per side and per question.
struct Openings {
    Bitboard empty;
    Bitboard open[4];

    template <Direction D>
    constexpr Bitboard toward() const {
        return open[static_cast<std::size_t>(D)];
    }
};

[[gnu::always_inline]] constexpr Openings openings_of(Bitboard empty) {
    using enum Direction;
    Openings o{empty, {}};
    o.open[static_cast<std::size_t>(Left)] = step<Right>(empty);
    o.open[static_cast<std::size_t>(Right)] = step<Left>(empty);
    o.open[static_cast<std::size_t>(Up)] = step<Down>(empty);
    o.open[static_cast<std::size_t>(Down)] = step<Up>(empty);
    return o;
}

// Whether some piece of side T has an empty square to step onto: the test that settles
// almost every status without the jumps.
template <Team T>
[[gnu::always_inline]] constexpr bool can_step(const Board& b, const Openings& o) {
    using enum Direction;
    const Bitboard own = b.pieces[index(T)];
    return ((own & (o.toward<Left>() | o.toward<Right>() | o.toward<FORWARD<T>>())) |
            (own & b.kings & o.toward<reverse(FORWARD<T>)>())) != 0;
}

// The rows of the men of a set summed, row r counting r.
[[gnu::always_inline]] constexpr int rows_of(Bitboard men) {
    return std::popcount(men & ROW_BIT_0) + 2 * std::popcount(men & ROW_BIT_1) +
           4 * std::popcount(men & ROW_BIT_2);
}

// The weighted sum of features_of, written term by term as White's count less Black's so that
// few counts are live at once, each step count read off the openings (a man steps onto an
// empty square exactly when its square is open toward it); `white_slides` and `black_slides`
// are the squares each side's kings reach, which the search has at hand for the side to move.
[[gnu::always_inline]] inline Score evaluate_open(const Board& b, const Openings& o,
                                                  int white_slides, int black_slides,
                                                  const EvalWeights& weights) {
    using enum Direction;
    const auto& w = weights.weights;
    const Bitboard white = b.pieces[0];
    const Bitboard black = b.pieces[1];
    const Bitboard wm = white & ~b.kings;
    const Bitboard bm = black & ~b.kings;
    const Bitboard wk = white & b.kings;
    const Bitboard bk = black & b.kings;
    const int black_men = std::popcount(bm);
    const int men = std::popcount(wm) - black_men;
    const int kings = std::popcount(wk) - std::popcount(bk);
    const int steps = std::popcount(wm & o.toward<Up>()) + std::popcount(wm & o.toward<Left>()) +
                      std::popcount(wm & o.toward<Right>()) - std::popcount(bm & o.toward<Down>()) -
                      std::popcount(bm & o.toward<Left>()) - std::popcount(bm & o.toward<Right>());
    Score s = w[at(Feature::Men)] * men + w[at(Feature::Kings)] * kings;
    s += w[at(Feature::Advancement)] * (rows_of(wm) + rows_of(bm) - 7 * black_men);
    s += w[at(Feature::NearCrowning)] * (std::popcount(wm & (row_mask(5) | row_mask(6))) -
                                         std::popcount(bm & (row_mask(1) | row_mask(2))));
    s += w[at(Feature::Mobility)] * steps;
    s += w[at(Feature::KingMobility)] * (white_slides - black_slides);
    s += w[at(Feature::Backed)] *
         (std::popcount(wm & step<Up>(white)) - std::popcount(bm & step<Down>(black)));
    s += w[at(Feature::SidePairs)] * (std::popcount(wm & (step<Right>(white) | step<Left>(white))) -
                                      std::popcount(bm & (step<Right>(black) | step<Left>(black))));
    s += w[at(Feature::Guards)] *
         (std::popcount(wm & row_mask(1)) - std::popcount(bm & row_mask(6)));
    s += w[at(Feature::Centre)] *
         (std::popcount(wm & CENTRE_FILES) - std::popcount(bm & CENTRE_FILES));
    s += w[at(Feature::Trade)] * ((men + 3 * kings) * taken_pieces(b));
    s += w[at(Feature::FirstKing)] * ((wk != 0 ? 1 : 0) - (bk != 0 ? 1 : 0));
    return std::clamp(b.turn == Team::White ? s : -s, -MAX_EVAL, MAX_EVAL);
}

// The rays of a king on `sq` along its row and its column, each ending on the first occupied
// square: two table reads where the fills take twenty shifts.
struct Rays {
    Bitboard row;
    Bitboard file;
};

[[gnu::always_inline]] constexpr Rays rays_at(unsigned sq, Bitboard occupied) {
    const unsigned r = sq >> 3u, c = sq & 7u;
    const auto row_index = static_cast<std::size_t>((occupied >> (r * 8 + 1)) & 0x3f);
    // Gathers ranks 2..7 of the column into six bits with one multiplication.
    const auto col_index = static_cast<std::size_t>(
        ((((occupied >> c) & 0x0101010101010101) * 0x0002040810204080) >> 57) & 0x3f);
    return Rays{ROW_SLIDES[sq][row_index], FILE_SLIDES[sq][col_index]};
}

// The squares the kings of `kings` reach, counted: a lone king's off its rays, several
// kings' off the fills; most positions have none.
[[gnu::always_inline]] constexpr int slides_of(Bitboard kings, Bitboard empty) {
    if (kings == 0) return 0;
    if (std::has_single_bit(kings)) {
        const Rays rays = rays_at(static_cast<unsigned>(std::countr_zero(kings)), ~empty);
        return std::popcount((rays.row | rays.file) & empty);
    }
    return std::popcount(king_reach(kings, empty));
}

[[gnu::always_inline]] inline Score evaluate_with(const Board& b, const EvalWeights& weights) {
    const Bitboard empty = ~b.occupied();
    return evaluate_open(b, openings_of(empty), slides_of(b.pieces[0] & b.kings, empty),
                         slides_of(b.pieces[1] & b.kings, empty), weights);
}

}  // namespace vorn::search
