#pragma once

#include <bit>
#include <cstdint>

#include "action/action.hpp"
#include "actiongen/action_list.hpp"
#include "actiongen/tables.hpp"
#include "board.hpp"

namespace vorn {

enum class Mover : std::uint8_t { Pawn, King };

// The state one generation call shares between the king and the man search: a working copy
// of the board changed in place along each sequence, the list and the running maximum.
struct CaptureSearch {
    Board board;
    ActionList& list;
    std::uint32_t max_captures;
};

template <Team T>
constexpr Bitboard& own_delta(Action& a) {
    if constexpr (T == Team::White) return a.white;
    else return a.black;
}
template <Team T>
constexpr Bitboard& opp_delta(Action& a) {
    if constexpr (T == Team::White) return a.black;
    else return a.white;
}
template <Team T>
constexpr Bitboard opp_delta(const Action& a) {
    if constexpr (T == Team::White) return a.black;
    else return a.white;
}

// Hands one finished sequence to the list: only sequences with the most captures survive,
// and a man that ends on its promotion row is crowned there.
template <Team T, Mover M>
inline void collect_capture(ActionList& list, std::uint32_t& max_captures, Action running,
                            Bitboard landing) {
    if ((running.white | running.black | running.kings) == 0) return;
    if constexpr (M == Mover::Pawn) {
        if (landing & PROMOTION_ROW[index(T)]) running.kings ^= landing;
    }
    const auto n = static_cast<std::uint32_t>(std::popcount(opp_delta<T>(running)));
    if (n > max_captures) {
        max_captures = n;
        list.clear();
        list.push_back(running);
    } else if (n == max_captures) {
        list.push_back(running);
    }
}

// Calls f.template operator()<D>() for each direction of the array, in its order.
template <auto Dirs, typename F>
inline void for_each_direction(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f.template operator()<Dirs[I]>(), ...);
    }(std::make_index_sequence<Dirs.size()>{});
}

}  // namespace vorn
