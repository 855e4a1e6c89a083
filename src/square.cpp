/*
 * Converts squares, teams and parse errors to text, and reads a square back from two-character
 * notation in either letter case.
 */
#include "vorn/square.hpp"

namespace vorn {

std::string_view team_name(Team t) {
    return t == Team::White ? "White" : "Black";
}

std::string_view message(ParseSquareError e) {
    switch (e) {
        case ParseSquareError::InvalidLength:
            return "invalid length, expected 2 characters";
        case ParseSquareError::InvalidFile:
            return "invalid file, expected A-H or a-h";
        case ParseSquareError::InvalidRank:
            return "invalid rank, expected 1-8";
    }
    return "";
}

std::string notation(Square s) {
    const std::array<char, 2> name = square_name(s, LetterCase::Upper);
    return std::string(name.data(), name.size());
}

std::variant<Square, ParseSquareError> from_notation(std::string_view text) {
    if (text.size() != 2) return ParseSquareError::InvalidLength;
    const auto f = static_cast<unsigned char>(text[0]);
    const auto r = static_cast<unsigned char>(text[1]);
    unsigned column;
    // The subtraction is unsigned, so a character below 'A' wraps to a huge value and the single
    // comparison rejects both ends of the range.
    if (f - unsigned{'A'} < 8)
        column = f - unsigned{'A'};
    else if (f - unsigned{'a'} < 8)
        column = f - unsigned{'a'};
    else
        return ParseSquareError::InvalidFile;
    if (r - unsigned{'1'} >= 8) return ParseSquareError::InvalidRank;
    // Squares count along each rank from a1 = 0, so "c3" gives 2 * 8 + 2 = 18.
    return Square{static_cast<std::uint8_t>((r - unsigned{'1'}) * 8 + column)};
}

}  // namespace vorn
