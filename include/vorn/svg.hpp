#pragma once

// Pictures of positions as SVG text.

#include <string>

#include "vorn/bitboard.hpp"
#include "vorn/board.hpp"

namespace vorn {

// An SVG picture of the piece sets: the 8x8 board with rank 8 at the top, files a-h below it
// and ranks 1-8 on its left; men are white or black discs, kings the same discs with a ring
// and a "K". The squares of `highlight` are tinted (a game's last move). A square is read as
// the grid reads it: white first, and a king bit without a piece draws nothing. Every square,
// highlight and piece carries a class and an id ("square-d4", "highlight-d4", "piece-d4") so
// that pictures can be checked and styled. Throws std::bad_alloc only.
std::string board_svg(const State& s, Bitboard highlight);

}  // namespace vorn
