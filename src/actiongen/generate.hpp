#pragma once

#include "actiongen/king_captures.hpp"
#include "actiongen/pawn_captures.hpp"

namespace vorn {

constexpr Bitboard king_slides_at(std::uint8_t sq, Bitboard occupied) {
    const unsigned r = sq >> 3u, c = sq & 7u;
    const auto row_index =
        static_cast<std::size_t>(((occupied & ROW_INNER_MASK[sq]) >> (r * 8 + 1)) & 0x3f);
    // Gathers ranks 2..7 of the column into six bits with one multiplication.
    const auto col_index = static_cast<std::size_t>(
        ((((occupied >> c) & 0x0101010101010101) * 0x0002040810204080) >> 57) & 0x3f);
    return ROW_SLIDES[sq][row_index] | FILE_SLIDES[sq][col_index];
}

// Runs the king search and then, when a man can jump at all, the man search, which starts
// from the first jumps found here. Returns whether any capture was collected, in which case
// the list holds exactly the longest sequences.
template <Team T, typename Trail = NoTrail>
inline bool generate_captures(const Board& b, ActionList& list, Trail&& trail = Trail{}) {
    const Bitboard my_kings = b.pieces[index(T)] & b.kings;
    const PawnJumps j = pawn_jumps<T>(b);
    const Bitboard men_that_jump = jumpers<T>(b, j);
    if (men_that_jump == 0 && my_kings == 0) return false;
    CaptureSearch<std::remove_reference_t<Trail>> s{b, list, 0, trail};
    if (my_kings != 0) generate_king_captures_with_board<T>(s);
    if (men_that_jump != 0) generate_pawn_captures_with_board<T>(s, j, men_that_jump);
    return !list.empty();
}

// Quiet moves: every king's targets ascending, then every man's; a man ending on its
// promotion row is crowned, sideways steps along it included.
template <Team T>
inline void generate_quiet_moves(const Board& b, ActionList& list) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    for_each_square(own & b.kings, [&](std::uint8_t sq) {
        const Bitboard from = Bitboard{1} << sq;
        for_each_square(king_slides_at(sq, occupied) & empty, [&](std::uint8_t to) {
            const Bitboard moved = from | (Bitboard{1} << to);
            Action a{0, 0, moved};
            own_delta<T>(a) = moved;
            list.push_back(a);
        });
    });
    for_each_square(own & ~b.kings, [&](std::uint8_t sq) {
        const Bitboard from = Bitboard{1} << sq;
        for_each_square(PAWN_MOVES[index(T)][sq] & empty, [&](std::uint8_t to) {
            const Bitboard target = Bitboard{1} << to;
            Action a{0, 0, target & PROMOTION_ROW[index(T)]};
            own_delta<T>(a) = from | target;
            list.push_back(a);
        });
    });
}

// The whole generation for side T: captures if any, otherwise quiet moves.
template <Team T>
inline void generate_actions(const Board& b, ActionList& list) {
    list.clear();
    if (b.pieces[index(T)] == 0) return;
    if (generate_captures<T>(b, list)) return;
    generate_quiet_moves<T>(b, list);
}

// The number of quiet actions, counted set-wise: each target of one direction has exactly one
// man that can step onto it.
template <Team T>
constexpr std::uint64_t count_quiet_moves(const Board& b) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    const Bitboard men = own & ~b.kings;
    std::uint64_t n = 0;
    for_each_square(own & b.kings, [&](std::uint8_t sq) {
        n += static_cast<std::uint64_t>(std::popcount(king_slides_at(sq, occupied) & empty));
    });
    n += static_cast<std::uint64_t>(std::popcount(step<Direction::Left>(men) & empty));
    n += static_cast<std::uint64_t>(std::popcount(step<Direction::Right>(men) & empty));
    n += static_cast<std::uint64_t>(std::popcount(step<FORWARD<T>>(men) & empty));
    return n;
}

}  // namespace vorn
