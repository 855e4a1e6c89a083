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

// A man's sequence never comes back to a square it has touched: it never runs back along a row
// and never moves back a row. So every piece it passes and every square it lands on is as the
// sequence found it, and each jump can be tested against the board before the sequence: the
// squares from which a jump in each direction goes over an opponent piece onto an empty square,
// found once for all men. Moving the man and taking pieces on a working board along the way
// would give the same sequences.
struct PawnJumps {
    std::array<Bitboard, 4> from;  // by direction; the man's backward entry stays empty
    Bitboard kings;
};

// The squares from which a man of the side to move would have a jump in D: stepping back
// from the empty squares onto opponent pieces, and back once more.
template <Team T, Direction D>
constexpr Bitboard jump_origins(const Board& b) {
    constexpr Direction BACK = reverse(D);
    const Bitboard opp = b.pieces[index(opponent(T))];
    return step<BACK>(opp & step<BACK>(~b.occupied()));
}

template <Team T>
constexpr PawnJumps pawn_jumps(const Board& b) {
    PawnJumps j{{}, b.kings};
    j.from[index(Direction::Left)] = jump_origins<T, Direction::Left>(b);
    j.from[index(Direction::Right)] = jump_origins<T, Direction::Right>(b);
    j.from[index(FORWARD<T>)] = jump_origins<T, FORWARD<T>>(b);
    return j;
}

// The men of the side to move that have a first jump.
template <Team T>
constexpr Bitboard jumpers(const Board& b, const PawnJumps& j) {
    const Bitboard men = b.pieces[index(T)] & ~b.kings;
    return men & (j.from[index(Direction::Left)] | j.from[index(Direction::Right)] |
                  j.from[index(FORWARD<T>)]);
}

template <Team T, Direction Arrived, typename S>
void generate_pawn_captures_at(S& s, const PawnJumps& j, Bitboard at, Bitboard own, Bitboard opp,
                               Bitboard kings);

// Makes the jump of the man on `at` in direction D if it has one and continues the sequence
// (whose deltas so far are own, opp and kings) from the landing square. Always inlined, as
// most jumps tried fail at once.
template <Team T, Direction D, typename S>
[[gnu::always_inline]] inline bool pawn_jump(S& s, const PawnJumps& j, Bitboard at, Bitboard own,
                                             Bitboard opp, Bitboard kings) {
    if (!(at & j.from[index(D)])) return false;
    const Bitboard over = step<D>(at);
    const Bitboard landing = jump<D>(at);
    // A king taken leaves the king set; so would a king mark on the man's own square, which
    // only a board with stray king marks has.
    const Bitboard unkinged = j.kings & (at | over);
    const auto captures = static_cast<std::uint32_t>(std::popcount(opp | over));
    s.trail.hop(captures, lowest_square(landing));
    generate_pawn_captures_at<T, D>(s, j, landing, own ^ at ^ landing, opp ^ over,
                                    kings ^ unkinged);
    s.trail.back(captures);
    return true;
}

template <Team T, Direction Arrived, typename S>
void generate_pawn_captures_at(S& s, const PawnJumps& j, Bitboard at, Bitboard own, Bitboard opp,
                               Bitboard kings) {
    bool continued = false;
    for_each_direction<pawn_continuations<T, Arrived>()>([&]<Direction D>() {
        if (pawn_jump<T, D>(s, j, at, own, opp, kings)) continued = true;
    });
    if (!continued) collect_capture<T, Mover::Pawn>(s, own, opp, kings, at);
}

// Every man of `jumping` (the men of the side to move that can jump at all, with the jumps `j`
// of the board), ascending; first jumps left, right, then forward.
template <Team T, typename S>
void generate_pawn_captures_with_board(S& s, const PawnJumps& j, Bitboard jumping) {
    constexpr std::array FIRST_JUMPS{Direction::Left, Direction::Right, FORWARD<T>};
    for (Bitboard rest = jumping; rest != 0; rest &= rest - 1) {
        const Bitboard at = lowest_bit(rest);
        s.trail.start(lowest_square(at));
        for_each_direction<FIRST_JUMPS>([&]<Direction D>() { pawn_jump<T, D>(s, j, at, 0, 0, 0); });
    }
}

}  // namespace vorn
