#pragma once

#include <bit>
#include <cstdint>

#include "actiongen/tables.hpp"
#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn {

enum class Mover : std::uint8_t { Pawn, King };

// What a search keeps of the squares its sequences visit. Move generation and perft keep
// nothing; the list conversion keeps the walk of every sequence it collects. A hop hands over
// the number of pieces taken with it, which is the landing's place in the walk, and the search
// steps back from that place once the sequences past the hop are done. A collected sequence
// comes with its number of captures, its mover and whether it crowned a man.
struct NoTrail {
    void start(std::uint8_t) {}
    void hop(std::uint32_t, std::uint8_t) {}
    void back(std::uint32_t) {}
    void cleared() {}
    void collected(std::uint32_t, Mover, bool) {}
};

// The state one generation call shares between the king and the man search: the board before
// any sequence (never changed: a sequence's position is that board with its deltas applied),
// the list, the running maximum and the trail.
template <typename Trail = NoTrail>
struct CaptureSearch {
    const Board board;
    ActionList& list;
    std::uint32_t max_captures;
    Trail& trail;
};

template <Team T>
constexpr Bitboard& own_delta(Action& a) {
    if constexpr (T == Team::White)
        return a.white;
    else
        return a.black;
}

// The action of a sequence from its three deltas: the mover's, the opponent's, the kings'.
// The searches carry the deltas from hop to hop as three separate words, which stay in
// registers; the action is made only when a sequence is collected.
template <Team T>
constexpr Action action_of(Bitboard own, Bitboard opp, Bitboard kings) {
    if constexpr (T == Team::White)
        return Action{own, opp, kings};
    else
        return Action{opp, own, kings};
}

// Hands one finished sequence to the list: only sequences with the most captures survive,
// and a man that ends on its promotion row is crowned there.
template <Team T, Mover M, typename S>
inline void collect_capture(S& s, Bitboard own, Bitboard opp, Bitboard kings, Bitboard landing) {
    // Every hop takes a piece, so a sequence that took none made no hop.
    const auto n = static_cast<std::uint32_t>(std::popcount(opp));
    if (n == 0) return;
    bool crowned = false;
    if constexpr (M == Mover::Pawn) {
        crowned = (landing & PROMOTION_ROW[index(T)]) != 0;
        if (crowned) kings ^= landing;
    }
    if (n > s.max_captures) {
        s.max_captures = n;
        s.list.clear();
        s.trail.cleared();
        s.list.push_back(action_of<T>(own, opp, kings));
        s.trail.collected(n, M, crowned);
    } else if (n == s.max_captures) {
        s.list.push_back(action_of<T>(own, opp, kings));
        s.trail.collected(n, M, crowned);
    }
}

// Calls f.template operator()<D>() for each direction of the array, in its order.
template <auto Dirs, typename F>
inline void for_each_direction(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f.template operator()<Dirs[I]>(), ...);
    }
    (std::make_index_sequence<Dirs.size()>{});
}

}  // namespace vorn
