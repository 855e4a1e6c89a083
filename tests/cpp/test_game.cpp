// The game record through the face: make and undo, repetition and the clock.

#include "check.hpp"
#include "vorn/actions.hpp"
#include "vorn/fen.hpp"
#include "vorn/game.hpp"
#include "vorn/notation.hpp"
#include "vorn/status.hpp"

int main() {
    vorn::GameRecord g = vorn::new_game();
    CHECK(g.board == vorn::START_BOARD && g.history.empty() && vorn::position_count(g) == 1);
    const vorn::ActionList first = vorn::actions(g.board);
    vorn::make_move(g, first[0]);
    CHECK(g.history.size() == 1 && g.halfmove_clock == 1 && g.board.turn == vorn::Team::Black);
    CHECK(vorn::undo_move(g));
    CHECK(g.board == vorn::START_BOARD && g.halfmove_clock == 0);
    CHECK(!vorn::undo_move(g));

    // Two kings going back and forth: the start comes round again every four plies.
    const vorn::Board kings = std::get<vorn::Board>(vorn::from_fen("W:Wa1,Ka2,Kb1:Bh8,Kh7,Kg8"));
    g = vorn::game_from_board(kings);
    const auto play = [&](const char* text) {
        vorn::make_move(g, std::get<vorn::Action>(vorn::parse_action(g.board, text)));
    };
    for (int round = 0; round < 2; ++round) {
        CHECK(!vorn::is_threefold_repetition(g));
        play("a2-a3");
        play("h7-h6");
        play("a3-a2");
        play("h6-h7");
    }
    CHECK(vorn::position_count(g) == 3 && vorn::is_threefold_repetition(g));
    CHECK(vorn::status(g) == vorn::DRAW && vorn::status(g.board) == vorn::IN_PROGRESS);
    CHECK(g.halfmove_clock == 8);

    // perft through make and undo leaves the record as it was.
    vorn::GameRecord start = vorn::new_game();
    CHECK(vorn::perft(start, 4) == 7538);
    CHECK(start.history.empty() && start.board == vorn::START_BOARD);
    vorn::clear_history(g);
    CHECK(g.history.empty() && vorn::position_count(g) == 1 && g.halfmove_clock == 0);
    return vorn_test::result("game");
}
