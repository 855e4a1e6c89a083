#pragma once

// Squares and teams: the index of a square, its row and column, its name ("D4") and the
// parsing of one, and the two teams. Every function returns a new value and changes nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vorn/bitboard.hpp"

namespace vorn {

// A square index 0..63: row = index / 8 (row 0 is rank 1), column = index % 8 (column 0 is A).
struct Square {
    std::uint8_t index;
    friend constexpr bool operator==(Square, Square) = default;
};

// A team is kept in a full word wherever a record stores it.
enum class Team : std::uint64_t { White = 0, Black = 1 };

constexpr Team opponent(Team t) {
    return static_cast<Team>(static_cast<std::uint64_t>(t) ^ 1);
}
constexpr std::uint64_t index(Team t) {
    return static_cast<std::uint64_t>(t);
}
// "White" or "Black".
std::string_view team_name(Team t);

enum class ParseSquareError : std::uint8_t { InvalidLength = 0, InvalidFile = 1, InvalidRank = 2 };
// The words a refused square name is reported with, such as "invalid rank, expected 1-8".
std::string_view message(ParseSquareError e);

// No square when row or column is above 7.
constexpr std::optional<Square> from_row_col(std::uint8_t row, std::uint8_t col) {
    if ((row | col) > 7) return std::nullopt;
    return Square{static_cast<std::uint8_t>(row * 8 + col)};
}
// Row 0 is rank 1, column 0 is file A.
constexpr std::uint8_t row(Square s) {
    return static_cast<std::uint8_t>(s.index >> 3);
}
constexpr std::uint8_t col(Square s) {
    return static_cast<std::uint8_t>(s.index & 7);
}

enum class LetterCase : std::uint8_t { Lower = 0, Upper = 1 };

// The file letter and rank digit of a square: "d4" as FEN texts and move notation write it,
// or "D4" in upper case.
constexpr std::array<char, 2> square_name(Square s, LetterCase letters = LetterCase::Lower) {
    const char a = letters == LetterCase::Upper ? 'A' : 'a';
    return {static_cast<char>(a + col(s)), static_cast<char>('1' + row(s))};
}

// Upper-case file letter and rank digit, such as "D4".
std::string notation(Square s);

// Parses "d4" or "D4" from UTF-8 bytes; length, then file, then rank are checked.
std::variant<Square, ParseSquareError> from_notation(std::string_view text);

// The bitboard holding the square alone.
constexpr Bitboard to_mask(Square s) {
    return Bitboard{1} << s.index;
}

// No square unless exactly one bit is set.
constexpr std::optional<Square> from_mask(Bitboard mask) {
    if (!std::has_single_bit(mask)) return std::nullopt;
    return Square{lowest_square(mask)};
}

// Rows plus columns between the two squares.
constexpr int manhattan(Square a, Square b) {
    const int dr = row(a) - row(b);
    const int dc = col(a) - col(b);
    return (dr < 0 ? -dr : dr) + (dc < 0 ? -dc : dc);
}

}  // namespace vorn
