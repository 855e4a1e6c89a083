// The game record through the face: make and undo, repetition and the clock.

#include <algorithm>
#include <cstdint>
#include <vector>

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

    // Positions of one key are still told apart, and spread across the map's buckets.
    constexpr std::uint64_t K1 = 0x9e3779b97f4a7c15;
    vorn::GameRecord crowded = vorn::new_game();
    for (std::uint64_t i = 1; i <= 64; ++i) {
        vorn::Board b{static_cast<vorn::Team>(i % 2), {0, i << 8}, 0};
        b.pieces[0] = 0x1234 ^ (b.pieces[1] * K1) ^ (i % 2 * 0x2545f4914f6cdd1d);
        CHECK(vorn::position_key(b) == 0x1234);
        vorn::make_move(crowded, vorn::Action{crowded.board.pieces[0] ^ b.pieces[0],
                                              crowded.board.pieces[1] ^ b.pieces[1],
                                              crowded.board.kings ^ b.kings});
        CHECK(vorn::position_count(crowded) == 1);
    }
    std::size_t largest = 0;
    for (std::size_t i = 0; i < crowded.position_counts.bucket_count(); ++i)
        largest = std::max(largest, crowded.position_counts.bucket_size(i));
    CHECK(largest < 8);
    CHECK(vorn::position_key(vorn::START_BOARD) == (0xffff00 ^ (0xffff0000000000 * K1)));

    // A line as bytes rebuilds the record it came from.
    const auto actions = vorn::actions_from_bytes(vorn::line_bytes(crowded));
    CHECK(actions && actions->size() == 64);
    const vorn::GameRecord again = vorn::game_from_line(vorn::line_start(crowded), *actions);
    CHECK(again.board == crowded.board && again.history.size() == 64);
    CHECK(again.position_counts == crowded.position_counts);
    CHECK(!vorn::actions_from_bytes(std::vector<std::uint8_t>(25)));
    return vorn_test::result("game");
}
