#pragma once

// Endgame tables: the exact value of every position with few pieces, worked out backwards from
// the ends of the game, kept in files and read back by memory mapping.
//
// A table holds one material (the side to move's men and kings against the other side's) with
// the side to move seen as White; a position with Black to move is looked up turned by 180
// degrees with the colours exchanged, and a position and its left-right mirror share one entry.
// For each position a table keeps:
// - the value for the side to move under the board rule (no pieces or no legal action loses, one
//   piece against one is a draw) with repetition a draw and the 150-action rule left aside;
// - the plies to the end of the game with best play (the winner hurries, the loser holds out);
// - under the 150-action rule, the plies to the next capture or the end with the best play for
//   that rule, when the side to move wins (or loses) within the rule from a clock of 0. Only
//   captures reset the clock, so the count runs on through crownings.
// Men stand where play can bring them: a side's men on its start ranks or ahead of them, short of
// the crowning rank (ranks 2 to 7 for either side). A board with a man elsewhere is not covered.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/search.hpp"
#include "vorn/stop.hpp"

namespace vorn {

// The most pieces a table can hold; tables up to this size can be generated and probed.
inline constexpr int MAX_TABLE_PIECES = 5;
// The actions without a capture that end the game in a draw.
inline constexpr std::uint16_t RULE_PLIES = 150;
// The distance to a capture of a position that no side wins within the 150-action rule.
inline constexpr std::uint8_t BEYOND_RULE = 255;

// The pieces of one table: the side to move's men and kings, then the other side's.
struct Material {
    std::uint8_t mover_men;
    std::uint8_t mover_kings;
    std::uint8_t other_men;
    std::uint8_t other_kings;
    friend constexpr bool operator==(const Material&, const Material&) = default;
    constexpr int pieces() const { return mover_men + mover_kings + other_men + other_kings; }
};

// The material of a board with its side to move as the mover.
Material material_of(const Board& b);
// The file name of a table: kings then men of the side to move, "-", the other side's, and
// ".vtb"; "KM-K.vtb" is a king and a man to move against a king.
std::string table_file_name(const Material& m);
// Every material with both sides on the board, more than one piece against one and at most
// `pieces` pieces, in the order generation solves them.
std::vector<Material> table_materials(int pieces);

// What the tables know about one position, for its side to move (TableValue is the one the
// search asks its table hook for).
struct TableEntry {
    TableValue value;
    std::uint16_t plies;         // to the end with best play; 0 for a draw or a finished game
    std::uint8_t capture_plies;  // to the next capture or the end, or BEYOND_RULE
    friend constexpr bool operator==(const TableEntry&, const TableEntry&) = default;
};

// Whether the side to move forces a win before the 150-action rule draws, the clock standing at
// `halfmove_clock` actions since the last capture.
constexpr bool wins_within_rule(const TableEntry& p, std::uint16_t halfmove_clock) {
    return p.value == TableValue::Win && p.capture_plies != BEYOND_RULE &&
           halfmove_clock + p.capture_plies <= RULE_PLIES;
}

enum class ProbeError : std::uint8_t {
    TooManyPieces,  // more pieces than any table holds
    MissingTable,   // the directory had no file for the board's material
    NotCovered,     // two pieces on a square, a king bit on an empty square, a man off ranks 2-7
};
// One sentence naming the fault.
std::string_view message(ProbeError e);

// Why a directory's tables could not be opened.
struct TablesOpenError {
    bool no_directory;  // the directory does not exist or cannot be listed
    std::string message;
};

// The tables found in one directory, mapped read-only; copies share the mappings, and probes
// may run from any number of threads at once.
class Tables {
public:
    // Maps every table file of `directory` (files of other names are ignored). An error names
    // the file that is unreadable, of another version, of the wrong size or whose checksum
    // fails, or says the directory cannot be read.
    static std::variant<Tables, TablesOpenError> open(const std::string& directory);

    // The materials of the mapped tables, in the order of table_materials.
    std::vector<Material> materials() const;
    // The most pieces of any mapped table, 0 when there are none.
    int pieces() const;

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    explicit Tables(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// The table entry of a board with at most MAX_TABLE_PIECES pieces. A finished game (a side
// without pieces or blocked, one piece against one) is answered from the board alone, with no
// table; a capture or a crowning leads into a different table.
std::variant<TableEntry, ProbeError> probe(const Tables& tables, const Board& b);

// An action that keeps the table value: a won position hurries to the next capture within the
// 150-action rule if it can, else to the end; a lost one holds out as long as the rule allows,
// then as long as it can; a drawn one stays drawn. No action for a finished game.
std::variant<std::optional<Action>, ProbeError> best_action(const Tables& tables, const Board& b);

// The search's table hook over these tables, for boards of up to their most pieces: the value
// under the 150-action rule from a fresh clock, so a win the rule would spoil reads as a draw.
// It shares the tables' mappings and may be called from every search thread at once.
TableProbe search_probe(const Tables& tables);

// What the engine plays at the root when the tables hold it: best_action, with a score of
// WIN_SCORE less the plies to the end (or its negation, or 0 for a draw) and a line of that
// one action. Nothing when the board is not in the tables or the game is over.
std::optional<SearchResult> table_root(const Tables& tables, const SearchRoot& root);

// What generation found for one table.
struct TableSummary {
    Material material;
    std::uint64_t entries;                 // stored entries, mirror images sharing one
    std::uint64_t positions;               // boards with White to move that the table covers
    std::uint64_t wins, draws, losses;     // among those boards, for the side to move
    std::uint64_t rule_wins, rule_losses;  // decided within the 150-action rule from clock 0
    std::uint16_t longest_win;             // plies, 0 if nothing is won
    Board longest_win_board;               // a position that needs it, White to move
    std::uint64_t checksum;                // as stored in the file's header
    std::uint64_t file_bytes;
};

struct GenerateOptions {
    int pieces = 3;        // every table with at most this many pieces
    unsigned threads = 1;  // workers sharing each table
    // Polled between small batches of work by every worker; generation stops soon after it is
    // requested.
    const StopFlag* stop = nullptr;
    // Called from the calling thread after each table is written.
    std::function<void(const TableSummary&)> table_done;
};

// Generation that stopped on request, or failed to write into the directory.
struct GenerateError {
    bool stopped;
    std::string message;
};

// Solves every table of up to options.pieces pieces, smallest first, and writes each into
// `directory` (which must exist), replacing files of the same name; a file appears whole or
// not at all. Memory grows with the largest pair of tables plus every smaller table.
std::variant<std::vector<TableSummary>, GenerateError> generate_tables(
    const std::string& directory, const GenerateOptions& options);

}  // namespace vorn
