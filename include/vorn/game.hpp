#pragma once

// The game record: a board with the line that led to it, the draw rules that need that line
// (threefold repetition, 150 actions without a capture), and make and undo. The functions
// taking a `GameRecord&` change the record as they say; those taking a const one do not.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"
#include "vorn/status.hpp"

namespace vorn {

// One played action, with the clock as it was before it, so that undo restores both.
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

// A new record of the start position, or of `b`, with an empty line; the position is counted
// once. Throws std::bad_alloc only.
GameRecord new_game();
GameRecord game_from_board(const Board& b);

// Counts the current position once more.
void record_position(GameRecord& g);

// Applies any action and records it; the clock stops at 65535 rather than wrap. Throws
// std::bad_alloc only, and then leaves the record as it was.
void make_move(GameRecord& g, const Action& a);
// Takes back the last action and returns true, or returns false when the line is empty.
bool undo_move(GameRecord& g);

// The bare-board rule first, then threefold repetition, then the 150-move rule.
GameStatus status(const GameRecord& g);
// Whether the current position has occurred three times or more.
bool is_threefold_repetition(const GameRecord& g);
// Occurrences of the current position, 255 for any number from 255 up.
std::uint8_t position_count(const GameRecord& g);
// Forgets the line: the current position becomes the record's start, counted once, and the
// clock restarts at 0. Throws std::bad_alloc only.
void clear_history(GameRecord& g);

// The board the current line starts from: the game's first position, or the one of its last
// clear_history. Replaying the deltas of `history` in order from it reaches `board`.
Board line_start(const GameRecord& g);

// Leaf count through the game's own make and undo; the record is as before afterwards.
// Precondition: depth <= MAX_PERFT_DEPTH. Throws std::bad_alloc only, and then leaves the
// record as it was.
std::uint64_t perft(GameRecord& g, std::uint64_t depth);

}  // namespace vorn
