#pragma once

#include <array>
#include <bit>

#include "actiongen/capture_search.hpp"

namespace vorn {

// After a hop a king may go on straight or turn, but never run straight back.
template <Direction Incoming>
constexpr auto king_continuations() {
    std::array<Direction, 3> out{};
    std::size_t n = 0;
    for (Direction d : DIRECTIONS)
        if (d != reverse(Incoming)) out[n++] = d;
    return out;
}

// Toward higher bit indices the nearest square is the lowest bit, otherwise the highest.
template <Direction D>
inline constexpr bool ASCENDING = D == Direction::Right || D == Direction::Up;

template <Direction D>
constexpr Bitboard nearest(Bitboard x) {
    if constexpr (ASCENDING<D>)
        return lowest_bit(x);
    else
        return Bitboard{1} << (63 - std::countl_zero(x));
}

// The one piece a king on `sq` can capture in direction D, and the empty squares behind it up
// to the next piece or the edge; `over` is 0 when there is no capture that way.
struct Hop {
    Bitboard over;
    Bitboard landings;
};

template <Direction D>
inline Hop scan(Bitboard own, Bitboard opp, std::uint8_t sq) {
    const Bitboard occupied = own | opp;
    const Bitboard ahead = KING_RAYS[index(D)][sq] & occupied;
    if (ahead == 0) return {0, 0};
    const Bitboard first = nearest<D>(ahead);
    // An own piece first blocks the line; so does a square that somehow holds both colours.
    if ((first & own) || !(first & opp)) return {0, 0};
    const Bitboard beyond = KING_RAYS[index(D)][lowest_square(first)];
    const Bitboard blockers = beyond & occupied;
    Bitboard landings = beyond;
    if (blockers != 0) {
        const Bitboard next = nearest<D>(blockers);
        landings &= ~(KING_RAYS[index(D)][lowest_square(next)] | next);
    }
    return {landings == 0 ? 0 : first, landings};
}

template <Team T, Direction Incoming, typename S>
void generate_king_captures_at(S& s, Bitboard at, Bitboard own, Bitboard opp, Bitboard kings);

// Makes every hop of the king on `at` in direction D, each landing nearest first, and
// continues the sequence from there; own, opp and kings are the deltas of the sequence so far
// (zero at its start). The position along the sequence is the board before it with those
// deltas applied, so the search keeps no working board. Always inlined: as a call of its own,
// the three directions most nodes try in vain would each pay a call and a frame.
template <Team T, Direction D, typename S>
[[gnu::always_inline]] inline bool king_hops(S& s, Bitboard at, Bitboard own, Bitboard opp,
                                             Bitboard kings) {
    const Board& b = s.board;
    const Hop hop =
        scan<D>(b.pieces[index(T)] ^ own, b.pieces[index(opponent(T))] ^ opp, lowest_square(at));
    if (hop.over == 0) return false;
    // A search that lists each action once skips a hop it has made before.
    if constexpr (requires { s.trail.hopped_before(hop.over, D, opp); })
        if (s.trail.hopped_before(hop.over, D, opp)) return true;
    const Bitboard captured_king = hop.over & (b.kings ^ kings);
    const auto captures = static_cast<std::uint32_t>(std::popcount(opp | hop.over));
    Bitboard rest = hop.landings;
    while (rest != 0) {
        const Bitboard landing = nearest<D>(rest);
        rest ^= landing;
        const Bitboard moved = at | landing;
        s.trail.hop(captures, lowest_square(landing));
        generate_king_captures_at<T, D>(s, landing, own ^ moved, opp ^ hop.over,
                                        kings ^ (moved | captured_king));
        s.trail.back(captures);
    }
    return true;
}

template <Team T, Direction Incoming, typename S>
void generate_king_captures_at(S& s, Bitboard at, Bitboard own, Bitboard opp, Bitboard kings) {
    bool continued = false;
    for_each_direction<king_continuations<Incoming>()>([&]<Direction D>() {
        if (king_hops<T, D>(s, at, own, opp, kings)) continued = true;
    });
    if (!continued) collect_capture<T, Mover::King>(s, own, opp, kings, at);
}

// Every king of the side to move, ascending, each in the directions left, right, up, down.
template <Team T, typename S>
void generate_king_captures_with_board(S& s) {
    const Bitboard kingset = s.board.pieces[index(T)] & s.board.kings;
    for (Bitboard rest = kingset; rest != 0; rest &= rest - 1) {
        const Bitboard at = lowest_bit(rest);
        s.trail.start(lowest_square(at));
        for_each_direction<DIRECTIONS>([&]<Direction D>() { king_hops<T, D>(s, at, 0, 0, 0); });
    }
}

}  // namespace vorn
