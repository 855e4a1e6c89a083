/*
 * Builds a board from lists of squares and draws a position as text. Neither checks the position:
 * overlapping colours or king marks without a piece pass straight through.
 */
#include "vorn/board.hpp"

namespace vorn {

namespace {

Bitboard mask_of(std::span<const Square> squares) {
    Bitboard m = 0;
    // A square listed twice sets the same bit, so duplicates change nothing.
    for (Square s : squares) m |= to_mask(s);
    return m;
}

}  // namespace

Board from_squares(Team turn, std::span<const Square> white, std::span<const Square> black,
                   std::span<const Square> kings) {
    return Board{turn, {mask_of(white), mask_of(black)}, mask_of(kings)};
}

std::string grid(const State& s) {
    constexpr std::string_view FILES = "   A B C D E F G H";
    std::string out;
    // A row takes 22 characters: digit and space, eight cells of two, two spaces, digit, newline.
    out.reserve(FILES.size() * 2 + 8 * 22 + 2);
    out += FILES;
    out += '\n';
    for (int r = 7; r >= 0; --r) {
        const char digit = square_name(Square{static_cast<std::uint8_t>(8 * r)})[1];
        out += digit;
        out += ' ';
        for (int c = 0; c < 8; ++c) {
            const Bitboard at = Bitboard{1} << (r * 8 + c);
            const bool king = (s.kings & at) != 0;
            char ch = '.';
            // White is tested first, so a square set for both colours shows as white; a king mark
            // alone stays a dot.
            if (s.pieces[0] & at)
                ch = king ? 'W' : 'w';
            else if (s.pieces[1] & at)
                ch = king ? 'B' : 'b';
            out += ' ';
            out += ch;
        }
        out += "  ";
        out += digit;
        out += '\n';
    }
    out += FILES;
    return out;
}

}  // namespace vorn
