#pragma once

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

constexpr Board new_board() { return START_BOARD; }

// No board when the turn number is neither 0 nor 1; the bitboards are taken unchanged.
constexpr std::optional<Board> from_bitboards(std::uint8_t turn, Bitboard white, Bitboard black,
                                              Bitboard kings) {
    if (turn > 1) return std::nullopt;
    return Board{static_cast<Team>(turn), {white, black}, kings};
}
inline constexpr std::string_view TURN_ERROR = "turn must be 0 (White) or 1 (Black)";

Board from_squares(Team turn, std::span<const Square> white, std::span<const Square> black,
                   std::span<const Square> kings);

// Reversed bitboards with the colours exchanged; the turn stays.
constexpr Board rotate(const Board& b) {
    return Board{b.turn, {reverse_bits(b.pieces[1]), reverse_bits(b.pieces[0])},
                 reverse_bits(b.kings)};
}

// The ten-line grid, rank 8 first, without a trailing line break.
std::string grid(const State& s);

}  // namespace vorn
