#include "game.hpp"

namespace vorn {

std::size_t PositionHash::operator()(const Board& b) const noexcept { return position_key(b); }

std::uint64_t position_key(const Board& b) {
    return b.pieces[0] ^ (b.pieces[1] * 0x9e3779b97f4a7c15) ^ (b.kings * 0x517cc1b727220a95) ^
           (index(b.turn) * 0x2545f4914f6cdd1d);
}

GameRecord new_game() { return game_from_board(START_BOARD); }
GameRecord game_from_board(const Board& b) {
    GameRecord g{b, {}, {}, 0};
    record_position(g);
    return g;
}
void record_position(GameRecord& g) { ++g.position_counts[g.board]; }
void make_move(GameRecord& g, const Action& a) { (void)g, (void)a; }
bool undo_move(GameRecord& g) { (void)g; return false; }
GameStatus status(const GameRecord& g) { return status(g.board); }
bool is_threefold_repetition(const GameRecord& g) { (void)g; return false; }
std::uint8_t position_count(const GameRecord& g) { (void)g; return 1; }
void clear_history(GameRecord& g) { (void)g; }
std::uint64_t perft(GameRecord& g, std::uint64_t depth) { (void)g; (void)depth; return 1; }

}  // namespace vorn
