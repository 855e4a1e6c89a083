#pragma once

// Perft on a board: the number of leaf positions of the game tree below it, the engine's
// independent check. The board is not changed.

#include <cstdint>

#include "vorn/board.hpp"

namespace vorn {

// Deeper requests are refused by the callers: no position can be searched that deep in
// practice, and the bound keeps the recursion far inside any thread's stack.
inline constexpr std::uint64_t MAX_PERFT_DEPTH = 4096;

// Leaf positions `depth` plies below the board; a position without actions is one leaf.
// Precondition: depth <= MAX_PERFT_DEPTH. Throws std::bad_alloc only.
std::uint64_t perft(const Board& b, std::uint64_t depth);

}  // namespace vorn
