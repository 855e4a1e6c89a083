// What a front-end asks of the face: distinct actions with their paths, legality and checked
// play, board checks, and pictures drawn with options.

#include <string>
#include <variant>
#include <vector>

#include "check.hpp"
#include "vorn/action.hpp"
#include "vorn/actions.hpp"
#include "vorn/checks.hpp"
#include "vorn/fen.hpp"
#include "vorn/game.hpp"
#include "vorn/svg.hpp"

namespace {

vorn::Board board_of(const char* fen) {
    return std::get<vorn::Board>(vorn::from_fen(fen));
}

// The actions' deltas with repeats dropped, first appearance kept.
vorn::ActionList first_appearances(const vorn::ActionList& all) {
    vorn::ActionList kept;
    for (const vorn::Action& a : all) {
        bool seen = false;
        for (const vorn::Action& k : kept) seen = seen || k == a;
        if (!seen) kept.push_back(a);
    }
    return kept;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

int main() {
    // A king that makes 5 actions along 20 walks.
    const vorn::Board repeats = board_of("W:WKh1,b2,g2,b3:Bc5,h5,a6,b6,b7,g7");
    const vorn::ActionList all = vorn::actions(repeats);
    CHECK(all.size() == 20);
    CHECK(vorn::distinct_actions(repeats) == first_appearances(all));
    vorn::ActionList listed;
    std::vector<vorn::ActionPath> paths;
    vorn::distinct_detailed_actions(repeats, listed, paths);
    CHECK(listed == first_appearances(all) && paths.size() == listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        CHECK(vorn::to_notation(paths[i]) ==
              vorn::to_notation(vorn::to_detailed(listed[i], repeats.turn, repeats)));

    // Legal here, not in the start position; checked play refuses it and changes nothing.
    const vorn::Action capture = listed[0];
    CHECK(vorn::is_legal(repeats, capture));
    CHECK(!vorn::is_legal(vorn::START_BOARD, capture));
    vorn::GameRecord game = vorn::new_game();
    CHECK(!vorn::play_checked(game, capture));
    CHECK(game.board == vorn::START_BOARD && game.history.empty());
    CHECK(vorn::play_checked(game, vorn::actions(vorn::START_BOARD)[3]));
    CHECK(game.history.size() == 1);

    // Board checks: the start could arise in play; a square of both colours breaks an
    // invariant, a man on its crowning rank only play.
    CHECK(vorn::is_well_formed(vorn::START_BOARD) && vorn::could_arise_in_play(vorn::START_BOARD));
    const vorn::Board both{vorn::Team::White, {0x9, 0x8}, 0};  // a1 and d1; d1 black too
    CHECK(!vorn::is_well_formed(both));
    const std::vector<vorn::BoardFault> faults = vorn::board_faults(both);
    CHECK(faults.size() == 3 && faults[0].problem == vorn::BoardProblem::BothColours);
    CHECK(vorn::describe(faults[0]) == "a white and a black piece share d1");
    CHECK(vorn::describe(faults[1]) ==
          "White men on a1, d1 stand behind the ranks White starts on");
    const vorn::Board crowned = board_of("W:Wa8:Bh1");
    CHECK(vorn::is_well_formed(crowned) && !vorn::could_arise_in_play(crowned));

    // Pictures: the default options give the plain picture; an action is drawn hop by hop.
    CHECK(vorn::board_svg(repeats.state(), vorn::SvgOptions{}) ==
          vorn::board_svg(repeats.state(), vorn::Bitboard{0}));
    vorn::SvgOptions options;
    options.size = 600;
    options.bottom = vorn::Team::Black;
    options.coordinates = false;
    options.path = paths[0];
    options.captured = capture.black;
    const std::string picture = vorn::board_svg(repeats.state(), options);
    CHECK(count(picture, "class=\"hop\"") == paths[0].len - 1u);
    CHECK(count(picture, "class=\"captured\"") == 5);
    CHECK(count(picture, "class=\"file\"") == 0);
    CHECK(picture.find("width=\"600\"") != std::string::npos);
    return vorn_test::result("front");
}
