#pragma once

// A game-tree search over the engine: iterative deepening principal variation search with a
// transposition table shared by any number of threads, an evaluation whose weights the caller
// sets, and the game's own ends (a side without pieces or without an action has lost, one
// piece against one, threefold repetition and 150 actions without a capture are draws).
//
// A node is a position the search makes an action into: every child board, at every depth,
// the extensions and the last ply included. The root is not a node.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/game.hpp"
#include "vorn/stop.hpp"

namespace vorn {

// Scores are hundredths of a man from the side to move's point of view. A won position scores
// WIN_SCORE less the plies to the win, a lost one the negation.
using Score = std::int32_t;
inline constexpr Score MAN_SCORE = 100;
inline constexpr Score WIN_SCORE = 30000;
inline constexpr int MAX_PLY = 128;
inline constexpr int MAX_DEPTH = 100;
// Evaluations are held below this, so no evaluation is read as a win.
inline constexpr Score MAX_EVAL = 20000;

constexpr bool is_decided(Score s) {
    return s > WIN_SCORE - MAX_PLY || s < -WIN_SCORE + MAX_PLY;
}

// Plies to the end of a won (positive) or lost (negative) score; none for other scores.
constexpr std::optional<int> plies_to_end(Score s) {
    if (s > WIN_SCORE - MAX_PLY) return WIN_SCORE - s;
    if (s < -WIN_SCORE + MAX_PLY) return -(WIN_SCORE + s);
    return std::nullopt;
}

// The evaluation's terms, each the side to move's count less the opponent's.
enum class Feature : std::uint8_t {
    Men,           // men on the board
    Kings,         // kings on the board
    Advancement,   // rows each man has left behind, summed
    NearCrowning,  // men one or two rows before the crowning row
    Mobility,      // quiet steps of men
    KingMobility,  // empty squares the kings slide to
    Backed,        // men with an own piece right behind: no man in front can jump them
    SidePairs,     // men with an own piece beside them
    Guards,        // men still on their side's first occupied row, barring the crowning row
    Centre,        // men on files c to f
    Trade,         // material lead (a king three men) times the pieces already taken
    FirstKing,     // having a king at all
};
inline constexpr std::size_t FEATURE_COUNT = 12;
inline constexpr std::array<std::string_view, FEATURE_COUNT> FEATURE_NAMES{
    "men",    "kings",      "advancement", "near_crowning", "mobility", "king_mobility",
    "backed", "side_pairs", "guards",      "centre",        "trade",    "first_king"};

using Features = std::array<std::int32_t, FEATURE_COUNT>;

// One weight per feature, in hundredths of a man per unit of the feature.
struct EvalWeights {
    std::array<std::int32_t, FEATURE_COUNT> weights;
    friend constexpr bool operator==(const EvalWeights&, const EvalWeights&) = default;
};

// The untuned baseline: a man 1, a king 3, nothing else.
inline constexpr EvalWeights MATERIAL_WEIGHTS{{100, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
// The weights the search plays with: fitted by tools/fit_eval.py to the outcomes of 4,000
// self-play games at 2,000 nodes a move (a logistic regression of the outcome on the
// features). They beat the hand-set {100, 330, 4, 12, 2, 2, 4, 3, 4, 2, 1, 60} they were
// fitted from by 83 Elo (95 % interval 57 to 109) over 600 games at 5,000 nodes a move.
inline constexpr EvalWeights DEFAULT_WEIGHTS{{100, 44, 20, 107, -4, 3, 10, -8, 40, -37, 1, 492}};

// The feature counts of a board from its side to move's point of view.
Features features(const Board& b);

// The weighted sum of the features, held within +-MAX_EVAL. The board is not searched, and
// its status is not consulted.
Score evaluate(const Board& b, const EvalWeights& w);

// What an endgame table says about a position, from its side to move's point of view.
enum class TableValue : std::uint8_t { Loss = 0, Draw = 1, Win = 2 };

// An optional table lookup the search asks at every node with at most `max_pieces` pieces
// (the root excepted); no answer means the position is searched as usual. It is called from
// every search thread at once.
struct TableProbe {
    std::function<std::optional<TableValue>(const Board&)> probe;
    int max_pieces = 0;
};

// The largest table an engine takes: half the machine's memory (clearing a table touches all
// of it), and 64 GiB at most.
std::size_t largest_table_bytes();

struct EngineOptions {
    unsigned threads = 1;
    std::size_t table_bytes = std::size_t{16} << 20;
    EvalWeights weights = DEFAULT_WEIGHTS;
    TableProbe table_probe;
};

// Limits; a search with none runs to MAX_DEPTH or until stopped.
struct SearchLimits {
    std::optional<int> depth;
    std::optional<std::uint64_t> nodes;
    std::optional<std::chrono::nanoseconds> time;
    unsigned multipv = 1;
};

// Where a search starts: the board, the positions of the line before it (oldest first; only
// those since the last capture or man move off its row can recur) and the actions since the
// last capture.
struct SearchRoot {
    Board board;
    std::vector<Board> earlier;
    std::uint16_t halfmove_clock = 0;
    // Whether the line has already ended in a draw by repetition or by the 150-action rule.
    bool drawn = false;
};

SearchRoot root_of(const Board& b);
SearchRoot root_of(const GameRecord& g);

// One line: its first action, its score and the actions of the principal variation, that
// first action included.
struct SearchLine {
    Action action;
    Score score;
    std::vector<Action> pv;
};

// Lines best first (at most the multi-PV count, none when the game has ended); the deepest
// depth completed, the deepest ply reached, nodes over all threads and the time taken.
struct SearchResult {
    std::vector<SearchLine> lines;
    int depth = 0;
    int seldepth = 0;
    std::uint64_t nodes = 0;
    std::chrono::nanoseconds time{0};
};

using DepthCallback = std::function<void(const SearchResult&)>;

// A search engine: a transposition table, its threads' working state and the evaluation. One
// search runs at a time; `stop` may be requested from any thread while it runs.
class Engine {
public:
    explicit Engine(const EngineOptions& options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Searches to the limits and returns the best lines found. A stopped search returns the
    // lines of the last depth it completed (or, if a better first action turned up in the
    // depth it was working on, that one); from a root with actions it returns a line even if
    // stopped at once. `on_depth` runs on the searching thread after each completed depth.
    // On one thread a search with a node or depth limit is reproducible from a cleared table.
    SearchResult search(const SearchRoot& root, const SearchLimits& limits,
                        const StopFlag* stop = nullptr, const DepthCallback& on_depth = {});

    // Forgets every stored position and the move-ordering statistics.
    void clear();

    const EngineOptions& options() const;

    // The table, the threads' state and the running search's settings; opaque here.
    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
};

}  // namespace vorn
