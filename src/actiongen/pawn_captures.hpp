#pragma once

#include <array>

#include "actiongen/capture_search.hpp"

namespace vorn {

// After a sideways jump a man may go on the same way or forward, never back; after a forward
// jump it may go either way or forward again.
template <Team T, Direction Arrived>
constexpr auto pawn_continuations() {
    if constexpr (Arrived == Direction::Left)
        return std::array{Direction::Left, FORWARD<T>};
    else if constexpr (Arrived == Direction::Right)
        return std::array{Direction::Right, FORWARD<T>};
    else
        return std::array{Direction::Left, Direction::Right, FORWARD<T>};
}

template <Team T, Direction Arrived, typename S>
void generate_pawn_captures_at(S& s, Bitboard at, Bitboard own, Bitboard opp, Bitboard kings);

// Tries one jump of the man on `at` in direction D; on success continues the sequence (whose
// deltas so far are own, opp and kings) from the landing square and restores the working
// board afterwards. Always inlined, as most jumps tried fail at once.
template <Team T, Direction D, typename S>
[[gnu::always_inline]] inline bool pawn_jump(S& s, Bitboard at, Bitboard own, Bitboard opp, Bitboard kings) {
    if (!(at & JUMP_ORIGINS<D>)) return false;
    const Bitboard over = shift<D>(at);
    const Bitboard landing = shift<D>(over);
    Board& b = s.board;
    if (!(over & b.pieces[index(opponent(T))]) || (landing & b.occupied())) return false;
    const Bitboard crowned = b.kings & (at | over);
    const Bitboard moved = at ^ landing;
    b.pieces[index(opponent(T))] ^= over;
    b.pieces[index(T)] ^= moved;
    b.kings ^= crowned;
    const auto captures = static_cast<std::uint32_t>(std::popcount(opp | over));
    s.trail.hop(captures, lowest_square(landing));
    generate_pawn_captures_at<T, D>(s, landing, own ^ moved, opp ^ over, kings ^ crowned);
    s.trail.back(captures);
    b.pieces[index(opponent(T))] ^= over;
    b.pieces[index(T)] ^= moved;
    b.kings ^= crowned;
    return true;
}

template <Team T, Direction Arrived, typename S>
void generate_pawn_captures_at(S& s, Bitboard at, Bitboard own, Bitboard opp, Bitboard kings) {
    bool continued = false;
    for_each_direction<pawn_continuations<T, Arrived>()>([&]<Direction D>() {
        if (pawn_jump<T, D>(s, at, own, opp, kings)) continued = true;
    });
    if (!continued) collect_capture<T, Mover::Pawn>(s, own, opp, kings, at);
}

// The men of the side to move that have a first jump in direction D.
template <Team T, Direction D>
constexpr Bitboard pawn_jumpers(const Board& b, Bitboard men) {
    constexpr Direction BACK = reverse(D);
    const Bitboard opp = b.pieces[index(opponent(T))];
    return men & JUMP_ORIGINS<D> & shift<BACK>(opp & shift<BACK>(~b.occupied()));
}

// Every man of the side to move that can jump at all, ascending; first jumps left, right, then
// forward.
template <Team T, typename S>
void generate_pawn_captures_with_board(S& s) {
    constexpr std::array FIRST_JUMPS{Direction::Left, Direction::Right, FORWARD<T>};
    const Bitboard men = s.board.pieces[index(T)] & ~s.board.kings;
    const Bitboard jumpers = pawn_jumpers<T, Direction::Left>(s.board, men) |
                             pawn_jumpers<T, Direction::Right>(s.board, men) |
                             pawn_jumpers<T, FORWARD<T>>(s.board, men);
    for (Bitboard rest = jumpers; rest != 0; rest &= rest - 1) {
        const Bitboard at = lowest_bit(rest);
        s.trail.start(lowest_square(at));
        for_each_direction<FIRST_JUMPS>([&]<Direction D>() {
            pawn_jump<T, D>(s, at, 0, 0, 0);
        });
    }
}

}  // namespace vorn
