#pragma once

// The game's status of a board, inline so that the search asks it at every node without a
// call; status.cpp gives it to the face.

#include <bit>

#include "actiongen/tables.hpp"
#include "vorn/status.hpp"

namespace vorn::rules {

// Steps and jumps of one square decide it for kings too: a king with an empty neighbour can
// slide, and one whose neighbours are all occupied can only capture, landing right behind.
// Steps settle almost every position, so jumps are looked at only when there is none.
template <Team T>
[[gnu::always_inline]] constexpr bool is_blocked_of(const Board& b) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(opponent(T))];
    const Bitboard my_kings = own & b.kings;
    const Bitboard empty = ~b.occupied();
    using enum Direction;
    constexpr Direction BACK = reverse(FORWARD<T>);
    if (((step<Left>(own) | step<Right>(own) | step<FORWARD<T>>(own) | step<BACK>(my_kings)) &
         empty) != 0)
        return false;
    return (reach<Left>(own, opp, empty) | reach<Right>(own, opp, empty) |
            reach<FORWARD<T>>(own, opp, empty) | reach<BACK>(my_kings, opp, empty)) == 0;
}

// Whether the side not to move could move is whether the side to move of the rotated board
// could; every term of the test maps onto the other side's under the rotation, so it is asked
// of that side directly, without reversing three bitboards.
template <Team T>
[[gnu::always_inline]] constexpr GameStatus status_of(const Board& b) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(opponent(T))];
    if (own == 0) return won(opponent(T));
    if (opp == 0) return won(T);
    if (std::has_single_bit(own) && std::has_single_bit(opp)) return DRAW;
    if (is_blocked_of<T>(b)) return won(opponent(T));
    if (is_blocked_of<opponent(T)>(b)) return won(T);
    return IN_PROGRESS;
}

[[gnu::always_inline]] constexpr GameStatus status_of(const Board& b) {
    return b.turn == Team::White ? status_of<Team::White>(b) : status_of<Team::Black>(b);
}

}  // namespace vorn::rules
