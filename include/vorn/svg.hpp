#pragma once

// Pictures of positions as SVG text.

#include <optional>
#include <string>

#include "vorn/action.hpp"
#include "vorn/bitboard.hpp"
#include "vorn/board.hpp"

namespace vorn {

// What a picture shows beside the pieces, and how it is laid out. The defaults give the plain
// picture below.
struct SvgOptions {
    int size = 0;                    // width and height in pixels; 0 keeps the natural 352
    Team bottom = Team::White;       // the side whose first rank is at the bottom
    bool coordinates = true;         // file and rank labels; without them only the board is shown
    Bitboard highlight = 0;          // squares to tint
    std::optional<ActionPath> path;  // an action to draw: every hop of its path as an arrow
    Bitboard captured = 0;           // pieces to mark as taken (the action's captured pieces)
};

// An SVG picture of the piece sets: the 8x8 board with rank 8 at the top, files a-h below it
// and ranks 1-8 on its left; men are white or black discs, kings the same discs with a ring
// and a "K". The squares of `highlight` are tinted (a game's last move). A square is read as
// the grid reads it: white first, and a king bit without a piece draws nothing. Every square,
// highlight and piece carries a class and an id ("square-d4", "highlight-d4", "piece-d4") so
// that pictures can be checked and styled. Throws std::bad_alloc only.
std::string board_svg(const State& s, Bitboard highlight);

// The same picture with options: with Black at the bottom the board is turned round (rank 1
// at the top, file h on the left); a drawn action is one line per hop ("hop-1", "hop-2", ...,
// class "hop") from the centre of each square of its path to the next, an arrowhead on the
// last, and a cross over each captured piece ("captured-d5", class "captured"). With the
// default options it is exactly board_svg(s, o.highlight). Throws std::bad_alloc only.
std::string board_svg(const State& s, const SvgOptions& o);

}  // namespace vorn
