#pragma once

// The game record: a board with the line that led to it, the draw rules that need that line
// (threefold repetition, 150 actions without a capture), and make and undo. The functions
// taking a `GameRecord&` change the record as they say; those taking a const one do not.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"
#include "vorn/perft.hpp"
#include "vorn/status.hpp"

namespace vorn {

// A position as the game's map keeps it, with its hash: SipHash-1-3 of the whole position
// under a key drawn at random once per process, so that no set of positions, however chosen,
// crowds one bucket. Two are the same position when their boards are equal.
struct HashedBoard {
    Board board;
    std::size_t hash;
    friend constexpr bool operator==(const HashedBoard& a, const HashedBoard& b) {
        return a.board == b.board;
    }
};
HashedBoard hashed(const Board& b);

// The hash is worked out once, when a position is reached, and kept beside it.
struct PositionHash {
    std::size_t operator()(const HashedBoard& k) const noexcept { return k.hash; }
};

// One played action, with the clock and the hash of the position as they were before it, so
// that undo restores them.
struct HistoryEntry {
    Action delta;
    std::uint16_t previous_halfmove_clock;
    std::size_t previous_hash;
};

// The one mutable engine value: a board with the line that led to it.
struct GameRecord {
    Board board;
    std::vector<HistoryEntry> history;
    // Exact occurrence counts; position_count() reports them capped at 255.
    std::unordered_map<HashedBoard, std::uint32_t, PositionHash> position_counts;
    std::uint16_t halfmove_clock;
    std::size_t board_hash;  // hashed(board).hash
};

// white ^ black*K1 ^ kings*K2 ^ turn*K3, modulo 2^64. Inline: the environment's steps take it
// once a ply, where a call costs as much as the mix.
inline std::uint64_t position_key(const Board& b) {
    return b.pieces[0] ^ (b.pieces[1] * 0x9e3779b97f4a7c15) ^ (b.kings * 0x517cc1b727220a95) ^
           (index(b.turn) * 0x2545f4914f6cdd1d);
}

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

// The record that creating a game on `start` and making each action in turn gives. From the
// line_start of a record and its history's deltas, that is the same board, history, position
// counts and clock. Throws std::bad_alloc only.
GameRecord game_from_line(const Board& start, std::span<const Action> actions);

// The deltas of a record's history as bytes, LINE_ACTION_BYTES per action: its white, black
// and kings deltas, each little-endian. Throws std::bad_alloc only.
inline constexpr std::size_t LINE_ACTION_BYTES = 24;
std::vector<std::uint8_t> line_bytes(const GameRecord& g);
// The actions such bytes hold, or none when their number is not a multiple of
// LINE_ACTION_BYTES. Any deltas are taken, as make_move takes them. Throws std::bad_alloc only.
std::optional<std::vector<Action>> actions_from_bytes(std::span<const std::uint8_t> bytes);

// Leaf count through the game's own make and undo, as the board's perft counts it (the subtree
// below a repeated action is played once and taken times its multiplicity); the record is as
// before afterwards, also when `checkpoint`, consulted every few dozen nodes, stops the
// count (the result then says stopped). Precondition: depth <= MAX_PERFT_DEPTH. Throws
// std::bad_alloc only, and then leaves the record as it was.
PerftResult perft(GameRecord& g, std::uint64_t depth, const Checkpoint& checkpoint);

// The plain count: throws std::overflow_error when it does not fit 64 bits, and
// std::bad_alloc; the record is as before either way.
std::uint64_t perft(GameRecord& g, std::uint64_t depth);

}  // namespace vorn
