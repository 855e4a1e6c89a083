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

template <Team T, Direction Arrived>
void generate_pawn_captures_at(CaptureSearch& s, Bitboard at, const Action& running);

// Tries one jump of the man on `at` in direction D; on success continues the sequence from
// the landing square and restores the working board afterwards.
template <Team T, Direction D>
inline bool pawn_jump(CaptureSearch& s, Bitboard at, const Action& running) {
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
    Action child = running;
    opp_delta<T>(child) ^= over;
    own_delta<T>(child) ^= moved;
    child.kings ^= crowned;
    generate_pawn_captures_at<T, D>(s, landing, child);
    b.pieces[index(opponent(T))] ^= over;
    b.pieces[index(T)] ^= moved;
    b.kings ^= crowned;
    return true;
}

template <Team T, Direction Arrived>
void generate_pawn_captures_at(CaptureSearch& s, Bitboard at, const Action& running) {
    bool continued = false;
    for_each_direction<pawn_continuations<T, Arrived>()>([&]<Direction D>() {
        if (pawn_jump<T, D>(s, at, running)) continued = true;
    });
    if (!continued) collect_capture<T, Mover::Pawn>(s.list, s.max_captures, running, at);
}

// Every man of the side to move, ascending; first jumps left, right, then forward.
template <Team T>
void generate_pawn_captures_with_board(CaptureSearch& s) {
    constexpr std::array FIRST_JUMPS{Direction::Left, Direction::Right, FORWARD<T>};
    const Bitboard men = s.board.pieces[index(T)] & ~s.board.kings;
    for (Bitboard rest = men; rest != 0; rest &= rest - 1) {
        const Bitboard at = lowest_bit(rest);
        for_each_direction<FIRST_JUMPS>([&]<Direction D>() {
            pawn_jump<T, D>(s, at, Action{0, 0, 0});
        });
    }
}

}  // namespace vorn
