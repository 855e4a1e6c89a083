#pragma once

// Positions: the Board value (side to move and three bitboards), the start position, boards
// made from bitboards or square lists, rotation and the text grid. A Board is a plain value:
// every function here returns a new one or a text and leaves its argument unchanged.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vorn/bitboard.hpp"
#include "vorn/square.hpp"

namespace vorn {

// The three piece sets without the turn; what the grid renders.
struct State {
    std::array<Bitboard, 2> pieces;  // indexed by team: white, black
    Bitboard kings;
    friend constexpr bool operator==(const State&, const State&) = default;
};

// A position: side to move, both piece sets (men and kings alike) and the king set.
struct Board {
    Team turn;
    std::array<Bitboard, 2> pieces;
    Bitboard kings;

    friend constexpr bool operator==(const Board&, const Board&) = default;

    constexpr Bitboard white() const { return pieces[0]; }
    constexpr Bitboard black() const { return pieces[1]; }
    constexpr Bitboard friendly() const { return pieces[index(turn)]; }
    constexpr Bitboard hostile() const { return pieces[index(turn) ^ 1]; }
    constexpr Bitboard occupied() const { return pieces[0] | pieces[1]; }
    constexpr State state() const { return State{pieces, kings}; }
};

inline constexpr Board START_BOARD{Team::White, {0xffff00, 0xffff0000000000}, 0};

// The start position: White men on ranks 2 and 3, Black men on ranks 6 and 7, White to move.
constexpr Board new_board() {
    return START_BOARD;
}

// The board of those bitboards with turn 0 (White) or 1 (Black); no board for any other turn.
// The bitboards are taken unchanged, overlaps and stray king bits included.
constexpr std::optional<Board> from_bitboards(std::uint8_t turn, Bitboard white, Bitboard black,
                                              Bitboard kings) {
    if (turn > 1) return std::nullopt;
    return Board{static_cast<Team>(turn), {white, black}, kings};
}
// What a refused turn number is reported with.
inline constexpr std::string_view TURN_ERROR = "turn must be 0 (White) or 1 (Black)";

// The board with a piece on every square of `white` and `black` and a king mark on every square
// of `kings`; squares may repeat. Nothing is checked.
Board from_squares(Team turn, std::span<const Square> white, std::span<const Square> black,
                   std::span<const Square> kings);

// Reversed bitboards with the colours exchanged; the turn stays.
constexpr Board rotate(const Board& b) {
    return Board{
        b.turn, {reverse_bits(b.pieces[1]), reverse_bits(b.pieces[0])}, reverse_bits(b.kings)};
}

// The ten-line grid, rank 8 first, without a trailing line break.
std::string grid(const State& s);

}  // namespace vorn
