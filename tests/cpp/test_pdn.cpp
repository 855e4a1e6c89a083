// Move texts and game files through the face: the forgiving reader, the shortest writer, and
// PDN text fed in pieces of any size reading as the whole.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.hpp"
#include "vorn/actions.hpp"
#include "vorn/fen.hpp"
#include "vorn/game.hpp"
#include "vorn/move_text.hpp"
#include "vorn/pdn.hpp"

namespace {

// Checks move texts and PDN games by round trip: what the writers produce must read back as the
// same action or game. Small helpers turn FEN into a board and an action into its full path, so
// expectations can be written as text. A third drives a PdnReader to its end and keeps games and
// errors in order of arrival; main takes its result for the uncut text as the reference for
// smaller cuts and for rewritten games.
vorn::Board board(std::string_view fen) {
    return std::get<vorn::Board>(vorn::from_fen(fen));
}

std::string full(const vorn::Board& b, const vorn::Action& a) {
    return vorn::to_notation(vorn::to_detailed(a, b.turn, b));
}

// piece must be above zero, or the loop never advances; substr shortens the last cut by itself.
std::vector<std::variant<vorn::PdnGame, vorn::PdnError>> read_all(std::string_view text,
                                                                  std::size_t piece) {
    vorn::PdnReader reader;
    std::vector<std::variant<vorn::PdnGame, vorn::PdnError>> out;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.feed(text.substr(at, piece), false);
        while (auto next = reader.next()) out.push_back(std::move(*next));
    }
    // This feed carries no text, only the end mark, so the drain after it collects whatever the
    // reader still held back.
    reader.feed({}, true);
    while (auto next = reader.next()) out.push_back(std::move(*next));
    CHECK(reader.done());
    return out;
}

}  // namespace

int main() {
    // The king takes d3, f6, g4 and b3 in turn; the last hop can cross d3 because that man is
    // already gone.
    const vorn::Board run = board("W:WKd1:Bb3,d3,g4,f6");
    for (const char* text : {"d1xd6xg6xg3xa3", " D1:A3 ", "d1xg6xa3", "d1Xd6Xa3"}) {
        const auto read = vorn::read_move(run, text);
        CHECK(std::holds_alternative<vorn::Action>(read) &&
              full(run, std::get<vorn::Action>(read)) == "d1xd6xg6xg3xa3");
    }
    CHECK(std::get<vorn::ReadMoveError>(vorn::read_move(run, "d1xd5xa3")) ==
          vorn::ReadMoveError::NoLegalAction);
    CHECK(std::get<vorn::ReadMoveError>(vorn::read_move(run, "d1")) ==
          vorn::ReadMoveError::Malformed);
    // Two captures of three men join h5 to g2: by a5 and a2 taking f5, a3, f2, or by c5 and c2
    // taking f5, c4, f2. The ends alone cannot choose.
    const vorn::Board routes = board("W:WKh5:Bf2,a3,c4,f5");
    CHECK(std::get<vorn::ReadMoveError>(vorn::read_move(routes, "h5xg2")) ==
          vorn::ReadMoveError::Ambiguous);

    // Every distinct action is written in its shortest form and read back as itself.
    for (const vorn::Board& b : {vorn::START_BOARD, run, routes, board("B:Wc4,Kc7:BKc2")})
        for (const vorn::Action& a : vorn::distinct_actions(b))
            for (const auto style : {vorn::MoveStyle::Short, vorn::MoveStyle::Full}) {
                // Short may drop middle squares only while the rest still names one action, or the
                // read below would come back Ambiguous.
                const std::optional<std::string> text = vorn::write_move(b, a, style);
                CHECK(text.has_value());
                const auto read = vorn::read_move(b, *text);
                CHECK(std::holds_alternative<vorn::Action>(read) &&
                      std::get<vorn::Action>(read) == a);
            }
    CHECK(*vorn::write_move(run, vorn::distinct_actions(run)[0], vorn::MoveStyle::Short) ==
          "d1xa3");
    CHECK(!vorn::write_move(vorn::START_BOARD, vorn::distinct_actions(run)[0],
                            vorn::MoveStyle::Short));

    // Four games, the third with an illegal first move; the fourth shows that reading resumes
    // after an error.
    const std::string text =
        "\xEF\xBB\xBF[Event \"a\"]\n1. d3-d4 {one} d6-d5 (1... a6-a5) 2. d4xd8! *\n\n"
        "[FEN \"W:WKd1:Bb3,d3,g4,f6\"]\n1. d1:a3 1-0\n\n1. d3-d5 *\n1. a3-a4 1/2-1/2\n";
    const auto whole = read_all(text, text.size());
    CHECK(whole.size() == 4);
    // Pieces of one byte split even the three-byte mark at the front, so tokens must survive
    // across feeds.
    for (std::size_t piece : {1, 2, 5, 17}) {
        const auto cut = read_all(text, piece);
        CHECK(cut.size() == whole.size());
        for (std::size_t i = 0; i < cut.size() && i < whole.size(); ++i) {
            CHECK(cut[i].index() == whole[i].index());
            if (cut[i].index() == 0)
                CHECK(std::get<vorn::PdnGame>(cut[i]) == std::get<vorn::PdnGame>(whole[i]));
        }
    }
    const auto& first = std::get<vorn::PdnGame>(whole[0]);
    // Three actions, not four: the move in parentheses is a variation and stays out of the line.
    CHECK(first.actions.size() == 3 && first.result == "*" && first.tags.size() == 1);
    CHECK(first.comments == std::vector<vorn::PdnNote>{{1, "one"}});
    CHECK(first.annotations == std::vector<vorn::PdnNote>{{3, "!"}});
    const auto& error = std::get<vorn::PdnError>(whole[2]);
    CHECK(error.game == 3 && error.line == 7 && error.column == 4 && error.token == "d3-d5" &&
          error.ply == std::optional<std::size_t>{1});

    // What is written reads back as the same game.
    for (const auto& item : whole) {
        if (item.index() != 0) continue;
        const auto& game = std::get<vorn::PdnGame>(item);
        const auto written = vorn::write_pdn(game, vorn::MoveStyle::Short);
        CHECK(std::holds_alternative<std::string>(written));
        const auto back = read_all(std::get<std::string>(written), 7);
        CHECK(back.size() == 1 && back[0].index() == 0);
        const auto& again = std::get<vorn::PdnGame>(back[0]);
        // Tags are not compared; the second game's FEN position is covered by start.
        CHECK(again.start == game.start && again.actions == game.actions &&
              again.comments == game.comments && again.annotations == game.annotations &&
              again.result == game.result);
    }
    return vorn_test::result("pdn");
}
