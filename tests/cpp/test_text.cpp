// Squares, FEN and move notation through the face: texts written and read back.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "check.hpp"
#include "vorn/actions.hpp"
#include "vorn/board.hpp"
#include "vorn/fen.hpp"
#include "vorn/notation.hpp"
#include "vorn/square.hpp"

// Pairs each writer with its reader, for squares, then boards, then actions, and pins the exact
// error for texts and boards that must be refused. The board parsed from the FEN text is reused
// for the action checks at the end, where its capture d4xd7xg7 decides which moves are legal.
int main() {
    for (std::uint8_t i = 0; i < 64; ++i) {
        const vorn::Square s{i};
        const auto read = vorn::from_notation(vorn::notation(s));
        CHECK(std::holds_alternative<vorn::Square>(read) && std::get<vorn::Square>(read) == s);
    }
    // Squares count from a1 along the ranks: 27 is 3 * 8 + 3, so file d, rank 4.
    CHECK(vorn::notation(vorn::Square{27}) == "D4");
    CHECK(vorn::square_name(vorn::Square{27}) == std::array{'d', '4'});
    CHECK(vorn::square_name(vorn::Square{63}, vorn::LetterCase::Upper) == std::array{'H', '8'});
    CHECK(std::get<vorn::ParseSquareError>(vorn::from_notation("i4")) ==
          vorn::ParseSquareError::InvalidFile);
    CHECK(std::get<vorn::ParseSquareError>(vorn::from_notation("d9")) ==
          vorn::ParseSquareError::InvalidRank);
    CHECK(std::get<vorn::ParseSquareError>(vorn::from_notation("d")) ==
          vorn::ParseSquareError::InvalidLength);

    const std::string fen = "W:Wa3,b3,Kd4:Bd6,e7";
    const auto parsed = vorn::from_fen(fen);
    CHECK(std::holds_alternative<vorn::Board>(parsed));
    const vorn::Board b = std::get<vorn::Board>(parsed);
    // Comparing strings works because the text already lists its squares in the order to_fen
    // writes them.
    CHECK(vorn::to_fen(b) == fen);
    CHECK(vorn::to_fen(vorn::START_BOARD).starts_with("W:Wa2,b2,"));
    // In order: empty text, unknown side, no Black list, a repeated square, an upper-case file
    // letter, and one square in both lists.
    for (const char* bad : {"", "X:W:B", "W:Wa3", "W:Wa3,a3:B", "W:WA3:B", "W:Wa3:Ba3"})
        CHECK(std::holds_alternative<vorn::FenError>(vorn::from_fen(bad)));
    CHECK(std::get<vorn::FenError>(vorn::from_fen("W:Wa3,a3:B")).message ==
          "square a3 is listed twice in the White list");
    CHECK(vorn::fen_error(b) == std::nullopt);
    // 0x18 is d1 and e1, 0x10 is e1 alone, so they overlap on e1.
    const vorn::Board overlap{vorn::Team::White, {0x18, 0x10}, 0};
    CHECK(vorn::fen_error(overlap)->message ==
          "cannot write FEN for this board: square e1 holds both a white and a black piece");
    // 0x6 marks b1 and c1 while the only piece stands on a1; the message names the lower square.
    const vorn::Board lone_king{vorn::Team::Black, {0x1, 0}, 0x6};
    CHECK(vorn::fen_error(lone_king)->message ==
          "cannot write FEN for this board: square b1 is marked as a king but holds no piece");

    // Every action of the position reads back from its own notation.
    for (const vorn::Action& a : vorn::actions(b)) {
        const vorn::ActionPath path = vorn::to_detailed(a, b.turn, b);
        const std::string text = vorn::to_notation(path);
        std::array<char, vorn::NOTATION_CAPACITY> written{};
        // The returned length bounds the view, so the comparison does not lean on a terminator in
        // the buffer.
        CHECK(std::string_view(written.data(), vorn::write_notation(path, written.data())) == text);
        const auto back = vorn::parse_action(b, text);
        CHECK(std::holds_alternative<vorn::Action>(back) && std::get<vorn::Action>(back) == a);
    }
    // The king jumps d6 to reach rank 7, then e7; giving just the two ends is enough here.
    CHECK(vorn::parse_action(b, "d4xg7") == vorn::parse_action(b, "d4xd7xg7"));
    // Stopping on d7 leaves e7 still to be taken, so the shorter capture is not legal.
    CHECK(std::get<vorn::ParseActionError>(vorn::parse_action(b, "d4xd7")) ==
          vorn::ParseActionError::NoLegalAction);
    // A quiet step is refused while a capture is available.
    CHECK(std::get<vorn::ParseActionError>(vorn::parse_action(b, "a3-a4")) ==
          vorn::ParseActionError::NoLegalAction);
    CHECK(std::get<vorn::ParseActionError>(vorn::parse_action(b, "a3a4")) ==
          vorn::ParseActionError::Malformed);
    // File letters may be upper case, but the capture sign must be a small x, unlike in read_move.
    CHECK(std::holds_alternative<vorn::Action>(vorn::parse_action(b, "D4XD7XG7")) == false);
    CHECK(std::holds_alternative<vorn::Action>(vorn::parse_action(b, "D4xD7xG7")));
    return vorn_test::result("text");
}
