#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"
#include "vorn/perft.hpp"
#include "vorn/status.hpp"

namespace vorn {

struct HistoryEntry {
    Action delta;
    std::uint16_t previous_halfmove_clock;
};

// Positions are told apart by their whole contents; the mixed key only spreads them.
struct PositionHash {
    std::size_t operator()(const Board& b) const noexcept;
};

// The one mutable engine value: a board with the line that led to it.
struct GameRecord {
    Board board;
    std::vector<HistoryEntry> history;
    // Exact occurrence counts; position_count() reports them capped at 255.
    std::unordered_map<Board, std::uint32_t, PositionHash> position_counts;
    std::uint16_t halfmove_clock;
};

// white ^ black*K1 ^ kings*K2 ^ turn*K3, modulo 2^64.
std::uint64_t position_key(const Board& b);

GameRecord new_game();
GameRecord game_from_board(const Board& b);

// Counts the current position once more.
void record_position(GameRecord& g);

// Applies any action and records it; the clock stops at 65535 rather than wrap.
void make_move(GameRecord& g, const Action& a);
bool undo_move(GameRecord& g);

// The bare-board rule first, then threefold repetition, then the 150-move rule.
GameStatus status(const GameRecord& g);
bool is_threefold_repetition(const GameRecord& g);
// Occurrences of the current position, 255 for any number from 255 up.
std::uint8_t position_count(const GameRecord& g);
void clear_history(GameRecord& g);

// Leaf count through the game's own make and undo, as the board's perft counts it (the subtree
// below a repeated action is played once and taken times its multiplicity); the record is as
// before afterwards, also when `checkpoint`, consulted every thousand nodes or so, stops the
// count (the result then says stopped). Precondition: depth <= MAX_PERFT_DEPTH. Throws
// std::bad_alloc only, and then leaves the record as it was.
PerftResult perft(GameRecord& g, std::uint64_t depth, const Checkpoint& checkpoint = {});

}  // namespace vorn
