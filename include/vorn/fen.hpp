#pragma once

// Positions as FEN text in the PDN style ("W:Wa3,b3,Kd4:Bd6,e7"): reading, with a message for
// every refusal, and writing. Neither changes its argument.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vorn/board.hpp"

namespace vorn {

// Why a FEN text was refused, in words that name the offending part.
struct FenError {
    std::string message;
    friend bool operator==(const FenError&, const FenError&) = default;
};

// Parses "W:Wa3,b3,Kd4:Bd6,e7": the side to move (W or B), then the White and the Black piece
// list, each introduced by its letter, in either order and possibly empty ("W:W:Bd6"). Squares
// are a1 to h8 in lower case, a king is prefixed by K. Nothing else is accepted: no spaces, no
// upper-case squares, no square twice, nothing after the second list.
std::variant<Board, FenError> from_fen(std::string_view text);

// The text from_fen reads back into the same board: White list first, squares ascending.
// A well-formed board round-trips exactly; king bits on empty squares are not written, and a
// square in both sets is written in both lists, which from_fen then refuses.
std::string to_fen(const Board& b);

// Why no FEN text describes `b`, or nothing when one does. A text has one list per side and no
// place for a king mark without a piece, so a board with a square in both piece sets, or with
// a king bit on an empty square, has none: to_fen would write a text that reads back as
// another board. The lowest such square is named. Throws std::bad_alloc only.
std::optional<FenError> fen_error(const Board& b);

}  // namespace vorn
