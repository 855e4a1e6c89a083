#include "vorn/search.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unistd.h>
#include <utility>

#include "actiongen/few_captures.hpp"
#include "actiongen/generate.hpp"
#include "actiongen/pawn_captures.hpp"
#include "env/workers.hpp"
#include "search/evaluation.hpp"
#include "search/table.hpp"
#include "status_of.hpp"
#include "vorn/actions.hpp"
#include "vorn/status.hpp"

namespace vorn {

namespace {

using search::Bound;
using search::Stored;
using search::Table;
using Clock = std::chrono::steady_clock;

inline constexpr Score INFINITE_SCORE = WIN_SCORE + 1;
// A table win is certain but its length unknown: above every evaluation, below every win
// whose length the search has seen.
inline constexpr Score TABLE_WIN_SCORE = MAX_EVAL + 1000;
inline constexpr std::uint16_t DRAW_CLOCK = 150;
// Between two looks at the clock and at the stop request.
inline constexpr std::uint64_t POLL_INTERVAL = 1024;
// A new depth is not begun once this share of the time is gone: it would seldom finish.
inline constexpr double DEPTH_TIME_SHARE = 0.5;
inline constexpr int HISTORY_BITS = 12;
inline constexpr std::size_t HISTORY_SLOTS = std::size_t{1} << HISTORY_BITS;
// Nodes this deep and deeper share their actions with idle threads; below, a node's search
// costs too little to be worth the handing over.
inline constexpr int SPLIT_DEPTH = 3;
// Helpers take the owner's history for a shared node's actions this deep: their own, learnt
// on scraps of other threads' trees, orders a large subtree worse.
inline constexpr int HISTORY_DEPTH = 6;
// Positions one ply above the leaves cost less to search than to look up.
inline constexpr int MIN_TABLE_DEPTH = 2;

constexpr bool is_capture(const Board& b, const Action& a) {
    return team_delta(a, opponent(b.turn)) != 0;
}

// Whether the position before the action can never recur: a capture takes pieces for good
// and a man never steps back. A man's step along its row can be stepped back, so only one
// that leaves the row counts.
constexpr bool is_irreversible(const Board& b, const Action& a) {
    if (is_capture(b, a)) return true;
    const auto moved = team_delta(a, b.turn);
    const auto from = moved & b.friendly() & ~b.kings;
    if (from == 0) return false;
    const auto to = moved & ~from;
    return std::countr_zero(from) / 8 != std::countr_zero(to) / 8;
}

// The quiet actions of side T, written from `out` on; returns how many. Room for three steps a
// man and fourteen slides a king is the caller's. The search makes its own list of them, a
// direction at a time, without the capture search's bookkeeping: quiet actions never repeat.
template <Team T, Direction D>
inline std::size_t man_steps(Bitboard men, Bitboard empty, Action* out) {
    std::size_t n = 0;
    for (Bitboard targets = step<D>(men) & empty; targets != 0; targets &= targets - 1) {
        const Bitboard to = lowest_bit(targets);
        Action a{0, 0, to & PROMOTION_ROW[index(T)]};
        own_delta<T>(a) = step<reverse(D)>(to) | to;
        out[n++] = a;
    }
    return n;
}

template <Team T>
inline std::size_t quiet_actions(const Board& b, Action* out) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    const Bitboard men = own & ~b.kings;
    std::size_t n = 0;
    for_each_square(own & b.kings, [&](std::uint8_t sq) {
        const Bitboard from = Bitboard{1} << sq;
        for_each_square(king_slides_at(sq, occupied) & empty, [&](std::uint8_t to) {
            const Bitboard moved = from | (Bitboard{1} << to);
            Action a{0, 0, moved};
            own_delta<T>(a) = moved;
            out[n++] = a;
        });
    });
    n += man_steps<T, FORWARD<T>>(men, empty, out + n);
    n += man_steps<T, Direction::Left>(men, empty, out + n);
    n += man_steps<T, Direction::Right>(men, empty, out + n);
    return n;
}

constexpr std::size_t quiet_room(const Board& b) {
    const Bitboard own = b.friendly();
    return 3 * static_cast<std::size_t>(std::popcount(own & ~b.kings)) +
           14 * static_cast<std::size_t>(std::popcount(own & b.kings));
}

// The quiet action of the side to move from one square to another, if it has one there; the
// caller knows that no capture is pending. How the table and the killers name actions they
// give back before the node's actions are listed.
inline std::optional<Action> quiet_action(const Board& b, unsigned from, unsigned to) {
    const Bitboard f = Bitboard{1} << from;
    const Bitboard t = Bitboard{1} << to;
    const Bitboard occupied = b.occupied();
    if ((b.friendly() & f) == 0 || (occupied & t) != 0) return std::nullopt;
    Action a{0, 0, 0};
    if ((b.kings & f) != 0) {
        if ((king_slides_at(static_cast<std::uint8_t>(from), occupied) & t) == 0)
            return std::nullopt;
        a.kings = f | t;
    } else {
        if ((PAWN_MOVES[index(b.turn)][from] & t) == 0) return std::nullopt;
        a.kings = t & PROMOTION_ROW[index(b.turn)];
    }
    (b.turn == Team::White ? a.white : a.black) = f | t;
    return a;
}

// A quiet action as the table keeps it: its source square times 64 plus its destination.
constexpr int quiet_code(const Board& b, const Action& a) {
    const Bitboard moved = team_delta(a, b.turn);
    const Bitboard from = moved & b.friendly();
    return lowest_square(from) * 64 + lowest_square(moved ^ from);
}

// Whether a quiet action (a killer, found in another position) is one of this position's:
// the test quiet_action makes, on the action as it stands.
inline bool is_quiet_action_of(const Board& b, const Action& a) {
    const Bitboard moved = team_delta(a, b.turn);
    const Bitboard from = moved & b.friendly();
    const Bitboard to = moved ^ from;
    const Bitboard occupied = b.occupied();
    if (team_delta(a, opponent(b.turn)) != 0 || !std::has_single_bit(from) ||
        !std::has_single_bit(to) || (to & occupied) != 0)
        return false;
    const auto sq = static_cast<std::uint8_t>(lowest_square(from));
    if ((b.kings & from) != 0) return a.kings == moved && (king_slides_at(sq, occupied) & to) != 0;
    return a.kings == (to & PROMOTION_ROW[index(b.turn)]) &&
           (PAWN_MOVES[index(b.turn)][sq] & to) != 0;
}

// Whether a man of the side to move can be crowned by a quiet action: crowning comes before
// the killers, so they are not tried ahead of the list then.
constexpr bool may_crown(const Board& b) {
    const Bitboard men = b.friendly() & ~b.kings;
    const Bitboard row = PROMOTION_ROW[index(b.turn)];
    const Bitboard ahead =
        b.turn == Team::White ? step<Direction::Up>(men) : step<Direction::Down>(men);
    return ((ahead & ~b.occupied() & row) | (men & row)) != 0;
}

// Out of line and cold: inlined, the compiler worked the jumps out at every node, ahead of
// the test that almost always makes them needless.
template <Team T>
[[gnu::noinline, gnu::cold]] bool blocked(const Board& b) {
    return rules::is_blocked_of<T>(b);
}

// Positions of one line compared without the turn, which alternates along it.
constexpr bool same_pieces(const Board& x, const Board& y) {
    return ((x.pieces[0] ^ y.pieces[0]) | (x.pieces[1] ^ y.pieces[1]) | (x.kings ^ y.kings)) == 0;
}

// Won and lost scores count plies from the root; the table keeps them counted from the
// position itself, so a position reached at another ply reads them right.
constexpr Score to_table(Score s, int ply) {
    if (s > WIN_SCORE - MAX_PLY) return s + ply;
    if (s < -WIN_SCORE + MAX_PLY) return s - ply;
    return s;
}
constexpr Score from_table(Score s, int ply) {
    if (s > WIN_SCORE - MAX_PLY) return s - ply;
    if (s < -WIN_SCORE + MAX_PLY) return s + ply;
    return s;
}

struct RootMove {
    Action action;
    Score score;
    std::vector<Action> pv;
};

}  // namespace

std::size_t largest_table_bytes() {
    constexpr std::size_t CEILING = std::size_t{64} << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return CEILING;
    return std::min(CEILING, static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page));
}

SearchRoot root_of(const Board& b) {
    return SearchRoot{b, {}, 0, false};
}

SearchRoot root_of(const GameRecord& g) {
    SearchRoot root{g.board, {}, g.halfmove_clock, false};
    Board later = g.board;
    for (auto entry = g.history.rbegin(); entry != g.history.rend(); ++entry) {
        const Board earlier = apply(later, entry->delta);
        if (is_irreversible(earlier, entry->delta)) break;
        root.earlier.push_back(earlier);
        later = earlier;
    }
    std::reverse(root.earlier.begin(), root.earlier.end());
    root.drawn =
        status(g.board).kind == StatusKind::InProgress && status(g).kind == StatusKind::Draw;
    return root;
}

namespace {

struct Worker;

// An action of a node whose actions threads share, with what it needs to be searched as the
// node's own loop would have: its index in the node's list and how much shallower it goes.
struct SharedAction {
    Action action;
    std::size_t index;
    int reduction;
};

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A lock held for a few instructions at a time: a waiting thread spins instead of sleeping,
// which cost more than the waits (4 threads to depth 12 from the start took a third longer).
class SpinLock {
public:
    void lock() {
        while (flag_.exchange(true, std::memory_order_acquire))
            while (flag_.load(std::memory_order_relaxed)) cpu_relax();
    }
    void unlock() { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

// Waits a moment without the system, then lets others run if the wait goes on.
inline void pause(unsigned& spins) {
    if (++spins < 64) {
        cpu_relax();
    } else {
        spins = 0;
        std::this_thread::yield();
    }
}

// A node whose actions after the first few the threads search together (young brothers wait:
// the stored action, the killers and the first listed action, searched by the owner alone,
// cut most nodes off or give the window the others are tried against). The owner fills the
// fields above `mutex` before it opens the node; the rest changes under the lock.
struct Split {
    Board board;
    int ply = 0;
    int child_depth = 0;
    Score beta = 0;
    std::uint16_t child_clock = 0;
    bool capture = false;
    // The line to the node, from the root on, and where each of its positions may repeat from.
    std::vector<Board> line;
    std::vector<std::size_t> reversible_from;
    std::vector<SharedAction> actions;
    // The owner's killers below the node when it opened it, for the helpers' order there
    // (with their own, 2 threads to depth 12 from the start took as long as one).
    std::array<std::array<Action, 2>, MAX_PLY> killers;
    // And the owner's history, where the actions are deep enough to pay for the copy. Made
    // the first time a node needs it: each thread has sixteen nodes to open, half a megabyte
    // of copies that a search on one thread would carry for nothing.
    bool has_history = false;
    std::unique_ptr<std::array<std::array<std::int32_t, HISTORY_SLOTS>, 2>> history;

    SpinLock mutex;
    bool open = false;
    std::size_t next = 0;
    int helpers = 0;
    // Written under the lock; read without it by the threads on its actions at each poll.
    std::atomic<Score> alpha{0};
    Score best = 0;
    int best_action = -1;
    Action best_move{};
    bool improved = false;
    // The best action's line from the node's child on.
    std::vector<Action> pv;
    // At the root, each action that raised alpha, in turn, with its score and line.
    std::vector<std::pair<Action, Score>> raised;
    std::vector<std::vector<Action>> raised_pv;
    // Set once an action reaches beta or the search is stopped: the others are not needed.
    std::atomic<bool> stop{false};
    // Whether an action reached beta: the owner then ends the node with it. Otherwise an
    // action a thread left unfinished leaves the node's score unknown.
    bool cut = false;
    bool abandoned = false;
    // Whether a helper would find an action left to take: open, not stopped, not all taken.
    std::atomic<bool> wanted{false};
    // The node the owner was working on when it opened this one: when that one stops, so
    // does this one.
    std::atomic<Split*> parent{nullptr};
};

inline constexpr std::size_t MAX_SPLITS = 16;

}  // namespace

struct Engine::Shared {
    EngineOptions options;
    Table table;
    std::vector<std::unique_ptr<Worker>> workers;
    // Whether threads share nodes' actions, and how many are looking for a node to join: the
    // count changes at every join, so it keeps a cache line of its own, apart from the
    // table's address and the options every node reads.
    bool splitting = false;
    alignas(64) std::atomic<int> idle{0};

    // Set for one search. The count is written by every thread at every poll, so it and the
    // flags read with it keep a cache line of their own, apart from the table's address and
    // the options every node reads.
    alignas(64) std::atomic<bool> abort{false};
    std::atomic<std::uint64_t> total_nodes{0};
    alignas(64) std::uint64_t node_limit = 0;
    int max_depth = MAX_DEPTH;
    unsigned multipv = 1;
    std::optional<Clock::time_point> deadline;
    Clock::time_point started;
    const StopFlag* stop = nullptr;
    const DepthCallback* on_depth = nullptr;
    std::mutex report_mutex;
    int reported_depth = 0;

    // The helper threads, started with the engine and kept between searches (declared last,
    // so they are gone before the workers they search with): a search no longer waits for
    // three threads to start, which on a loaded machine took milliseconds of a 0.2 s search.
    std::unique_ptr<env::Workers> helpers;

    explicit Shared(const EngineOptions& o);
};

namespace {

// A node's actions and their ordering keys. The buffers only grow, so a node never allocates
// once the search has met its widest position.
struct PlyActions {
    ActionList captures;
    std::vector<Action> quiet;
    std::vector<std::uint64_t> keys;
};

// Ordering keys: the priority above, the list index (inverted, so that the first of equals
// wins) below.
constexpr std::uint64_t order_key(std::int32_t priority, std::size_t i) {
    return std::uint64_t{static_cast<std::uint32_t>(priority)} << 32 |
           (0xffffffffu - static_cast<std::uint32_t>(i));
}
constexpr std::size_t key_index(std::uint64_t key) {
    return 0xffffffffu - static_cast<std::uint32_t>(key);
}
constexpr std::int32_t key_priority(std::uint64_t key) {
    return static_cast<std::int32_t>(key >> 32);
}

inline constexpr std::int32_t STORED_PRIORITY = 1 << 30;
inline constexpr std::int32_t CROWNING_PRIORITY = 1 << 29;
inline constexpr std::int32_t KILLER_PRIORITY = 1 << 28;
inline constexpr std::int32_t HISTORY_CEILING = 1 << 27;

struct Worker {
    Engine::Shared& shared;
    unsigned id;

    std::array<PlyActions, MAX_PLY> plies;
    std::vector<std::array<Action, MAX_PLY>> pv;
    std::array<int, MAX_PLY + 1> pv_len{};
    std::array<std::array<Action, 2>, MAX_PLY> killers{};
    // Indexed by side and a hash of the mover's delta, which for a quiet action is its two ends.
    std::array<std::array<std::int32_t, HISTORY_SLOTS>, 2> history{};

    // Positions of the line: the root's earlier ones, then one per ply; `reversible_from`
    // is the first index each may repeat.
    std::vector<Board> line;
    std::vector<std::size_t> reversible_from;
    std::size_t root_index = 0;

    // The most pieces a position the endgame tables are asked about has; -1 without tables.
    int probe_pieces = -1;
    std::uint64_t nodes = 0;
    std::uint64_t flushed = 0;
    std::uint64_t next_poll = 0;
    int seldepth = 0;
    bool aborted = false;
    // Set when a node this thread works for no longer needs its result.
    bool stale = false;
    // The shared nodes this thread opened, innermost last, and the one it works on.
    std::array<Split, MAX_SPLITS> splits;
    std::size_t split_count = 0;
    Split* current = nullptr;
    // The shared nodes this thread is searching an action of, outermost first, with the alpha
    // it searches that action against; and the first whose alpha another thread has raised
    // since, whose action is then searched again from there (none: -1).
    struct Working {
        Split* split;
        Score alpha;
    };
    std::array<Working, MAX_PLY> working;
    int working_count = 0;
    int restart = -1;

    std::vector<RootMove> root_moves;
    // The last completed depth's lines and whether the depth under way has finished a move.
    SearchResult completed;
    bool partial_best = false;

    Worker(Engine::Shared& s, unsigned n) : shared{s}, id{n}, pv(MAX_PLY + 1) {
        for (PlyActions& p : plies) {
            p.captures.reserve(INITIAL_ACTIONS);
            p.quiet.resize(INITIAL_ACTIONS);
            p.keys.resize(INITIAL_ACTIONS);
        }
    }

    void clear_statistics() {
        for (auto& k : killers) k = {};
        for (auto& side : history) side.fill(0);
    }

    void prepare(const SearchRoot& root) {
        line.assign(root.earlier.begin(), root.earlier.end());
        line.push_back(root.board);
        line.resize(root.earlier.size() + MAX_PLY + 1);
        reversible_from.assign(line.size(), 0);
        root_index = root.earlier.size();
        const TableProbe& probe = shared.options.table_probe;
        probe_pieces = probe.probe ? probe.max_pieces : -1;
        nodes = flushed = 0;
        next_poll = std::min(POLL_INTERVAL, shared.node_limit);
        seldepth = 0;
        aborted = stale = false;
        working_count = 0;
        restart = -1;
        for (auto& k : killers) k = {};
        for (auto& side : history)
            for (std::int32_t& h : side) h /= 2;
        completed = SearchResult{};
        partial_best = false;
    }

    // Every POLL_INTERVAL nodes (and exactly at the node limit): the shared count, the stop
    // request, the clock and the other threads' progress. Between polls a node costs an
    // increment and a compare.
    [[gnu::noinline]] void poll() {
        const std::uint64_t total =
            shared.total_nodes.fetch_add(nodes - flushed, std::memory_order_relaxed) + nodes -
            flushed;
        flushed = nodes;
        if (total >= shared.node_limit) shared.abort.store(true, std::memory_order_relaxed);
        // The shared node, or one it is inside, no longer needs the action under way.
        if (stopped_from(current)) stale = true;
        if (restart < 0) {
            for (int w = 0; w < working_count; ++w) {
                const Working& k = working[static_cast<std::size_t>(w)];
                if (k.split->alpha.load(std::memory_order_relaxed) > k.alpha) {
                    restart = w;
                    break;
                }
            }
        }
        if (id == 0) check_limits();
        if (stale || restart >= 0 || shared.abort.load(std::memory_order_relaxed)) aborted = true;
        const std::uint64_t left = shared.node_limit > total ? shared.node_limit - total : 0;
        next_poll = nodes + std::max<std::uint64_t>(1, std::min(POLL_INTERVAL, left));
    }

    // The main thread's look at the stop request and the clock.
    void check_limits() const {
        if (shared.stop && shared.stop->requested())
            shared.abort.store(true, std::memory_order_relaxed);
        if (shared.deadline && Clock::now() >= *shared.deadline)
            shared.abort.store(true, std::memory_order_relaxed);
    }

    // Counts the node; false once the search is to stop.
    bool count_node() {
        if (++nodes >= next_poll) poll();
        return !aborted;
    }

    // A position recurs two moves of each side back at the earliest: a quiet action changes
    // its own side's pieces, which the other side's next action cannot undo.
    bool is_repetition(std::size_t at, const Board& b) const {
        const std::size_t first = reversible_from[at];
        if (at < first + 4) return false;
        for (std::size_t j = at - 4;; j -= 2) {
            if (same_pieces(line[j], b)) return true;
            if (j < first + 2) return false;
        }
    }

    // is_irreversible for the node's actions, all captures or all quiet: a quiet one is when a
    // man steps forward, which its delta shows as two squares a row apart (a king's has no
    // man in it). Worked out without a branch, which the predictor missed at every tenth node.
    void enter(std::size_t at, const Board& parent, const Action& a, bool capture,
               const Board& child) {
        line[at] = child;
        mark(at, parent, a, capture);
    }

    // enter without the position itself, which a node writes into the line only when it
    // searches on (search_actions): a leaf's repetition test is handed its board.
    void mark(std::size_t at, const Board& parent, const Action& a, bool capture) {
        const Bitboard moved = team_delta(a, parent.turn);
        const Bitboard man = moved & parent.friendly() & ~parent.kings;
        const bool forward = (moved & (step<Direction::Up>(man) | step<Direction::Down>(man))) != 0;
        const std::size_t earlier = reversible_from[at - 1];
        // A mask rather than a choice: the compiler made the choice a branch, which the
        // predictor missed at one node in three.
        const std::size_t resets = std::size_t{0} - static_cast<std::size_t>(capture | forward);
        reversible_from[at] = (at & resets) | (earlier & ~resets);
    }

    [[gnu::always_inline]] void update_pv(int ply, const Action& a) {
        pv[static_cast<std::size_t>(ply)][static_cast<std::size_t>(ply)] = a;
        const int child_len = pv_len[static_cast<std::size_t>(ply + 1)];
        for (int i = ply + 1; i < child_len; ++i)
            pv[static_cast<std::size_t>(ply)][static_cast<std::size_t>(i)] =
                pv[static_cast<std::size_t>(ply + 1)][static_cast<std::size_t>(i)];
        pv_len[static_cast<std::size_t>(ply)] = std::max(child_len, ply + 1);
    }

    // One multiplication instead of finding the ends (start to depth 12 in 0.85 of the time).
    std::int32_t& history_of(const Board& b, const Action& a) {
        const std::uint64_t mixed = team_delta(a, b.turn) * 0x9e3779b97f4a7c15;
        return history[index(b.turn)][static_cast<std::size_t>(mixed >> (64 - HISTORY_BITS))];
    }

    // Keys for the captures: the stored action, then crowning captures and captures of kings.
    void rank_captures(const Board& b, int ply, const Action* actions, std::size_t size,
                       int stored_action) {
        std::uint64_t* keys = plies[static_cast<std::size_t>(ply)].keys.data();
        const Bitboard their_kings = b.hostile() & b.kings;
        for (std::size_t i = 0; i < size; ++i) {
            const Action& a = actions[i];
            const std::int32_t p =
                std::popcount(team_delta(a, opponent(b.turn)) & their_kings) * 16 +
                ((a.kings & ~their_kings) != 0 ? 8 : 0);
            keys[i] = order_key(p, i);
        }
        if (stored_action >= 0) {
            const auto i = static_cast<std::size_t>(stored_action);
            keys[i] = order_key(STORED_PRIORITY, i);
        }
    }

    // Keys for the quiet actions: crownings, killers, then the history. Actions already
    // searched (`done`, at most three) get key 0, below every other, and are counted. A quiet
    // action is told by its mover's delta alone. Where no man can be crowned (`crowning`
    // false) the node tried its killers before it listed, so only the history is left.
    std::size_t rank_quiet(const Board& b, int ply, const Action* actions, std::size_t size,
                           std::span<const Action> done, bool crowning) {
        std::uint64_t* keys = plies[static_cast<std::size_t>(ply)].keys.data();
        const auto& killer = killers[static_cast<std::size_t>(ply)];
        std::array<Bitboard, 3> tried{};
        for (std::size_t j = 0; j < done.size(); ++j) tried[j] = team_delta(done[j], b.turn);
        std::size_t skipped = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const Action& a = actions[i];
            const Bitboard moved = team_delta(a, b.turn);
            if ((moved == tried[0]) | (moved == tried[1]) | (moved == tried[2])) {
                keys[i] = 0;
                ++skipped;
                continue;
            }
            std::int32_t p;
            if (!crowning) {
                p = history_of(b, a);
            } else if (a.kings != 0 && (moved & b.kings) == 0) {
                p = CROWNING_PRIORITY;
            } else if (a == killer[0]) {
                p = KILLER_PRIORITY;
            } else if (a == killer[1]) {
                p = KILLER_PRIORITY - 1;
            } else {
                p = history_of(b, a);
            }
            keys[i] = order_key(p, i);
        }
        return skipped;
    }

    // The index of the action with the best key. The keys still stand at their actions'
    // indices, so the best key names its own place: a running maximum finds it without the
    // branch a search for the place takes at every key.
    std::size_t best_first(int ply, std::size_t size) {
        std::uint64_t* keys = plies[static_cast<std::size_t>(ply)].keys.data();
        std::uint64_t top = keys[0];
        for (std::size_t i = 1; i < size; ++i) top = std::max(top, keys[i]);
        const std::size_t best = key_index(top);
        std::swap(keys[0], keys[best]);
        return best;
    }

    // Sorts the keys after the first, best first: once the first action has not cut the node
    // off, most nodes go through all of them, and one sort costs less than a search for the
    // best at each. Keys are distinct, so the order is the one those searches would give.
    void sort_rest(int ply, std::size_t size) {
        std::uint64_t* keys = plies[static_cast<std::size_t>(ply)].keys.data();
        for (std::size_t i = 2; i < size; ++i) {
            const std::uint64_t k = keys[i];
            std::size_t j = i;
            // The first key is the best of all, so it stops every key before it.
            for (; keys[j - 1] < k; --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
    }

    void reward(const Board& b, const Action& a, std::size_t uply, int depth) {
        auto& killer = killers[uply];
        if (!(killer[0] == a)) {
            killer[1] = killer[0];
            killer[0] = a;
        }
        std::int32_t& h = history_of(b, a);
        h = std::min(h + depth * depth, HISTORY_CEILING);
    }

    // The node's line becomes the action and `rest`, the line another thread found after it.
    void adopt_pv(int ply, const Action& a, const std::vector<Action>& rest) {
        const auto child = static_cast<std::size_t>(ply + 1);
        for (std::size_t j = 0; j < rest.size(); ++j) pv[child][child + j] = rest[j];
        pv_len[child] = ply + 1 + static_cast<int>(rest.size());
        update_pv(ply, a);
    }

    static bool stopped_from(const Split* sp) {
        for (; sp != nullptr; sp = sp->parent.load(std::memory_order_relaxed))
            if (sp->stop.load(std::memory_order_relaxed)) return true;
        return false;
    }

    bool can_split() const {
        return shared.splitting && split_count < MAX_SPLITS &&
               shared.idle.load(std::memory_order_relaxed) > 0;
    }

    bool share(const Board& b, int ply, int child_depth, Score alpha, Score beta,
               std::uint16_t child_clock, bool capture);
    void work(Split& sp);
    static void abandon(Split& sp) {
        const std::lock_guard<SpinLock> lock{sp.mutex};
        sp.abandoned = true;
    }
    static Score current_alpha(const Split& sp) { return sp.alpha.load(std::memory_order_relaxed); }
    void join(Split& sp);
    Split* find_split(const Split* within) const;
    void help();
    Score search(const Board& b, int depth, Score alpha, Score beta, int ply, std::uint16_t clock);
    template <Team T>
    [[gnu::always_inline]] Score search_as(const Board& b, int depth, Score alpha, Score beta,
                                           int ply, std::uint16_t clock);
    // The part of search past the leaves, kept out of line so that the leaves, inlined into
    // the loop over a node's actions, cost no call.
    [[gnu::noinline]] Score search_actions(const Board& b, int depth, Score alpha, Score beta,
                                           int ply, std::uint16_t clock, bool capture);
    Score search_root(int depth, std::size_t first, std::uint16_t clock);
    void iterate(std::uint16_t clock);
    SearchResult snapshot(int depth) const;
};

[[gnu::always_inline]] inline Score Worker::search(const Board& b, int depth, Score alpha,
                                                   Score beta, int ply, std::uint16_t clock) {
    return b.turn == Team::White ? search_as<Team::White>(b, depth, alpha, beta, ply, clock)
                                 : search_as<Team::Black>(b, depth, alpha, beta, ply, clock);
}

// The status, the test for a pending capture (which decides whether a node lists captures or
// quiet actions) and the leaf's evaluation read one set of openings, and the fills that find
// a king's captures give its slides too. The status is rules::status_of's, and the score
// evaluate_with's.
template <Team T>
[[gnu::always_inline]] inline Score Worker::search_as(const Board& b, int depth, Score alpha,
                                                      Score beta, int ply, std::uint16_t clock) {
    using enum Direction;
    constexpr Team O = opponent(T);
    const auto uply = static_cast<std::size_t>(ply);
    pv_len[uply] = ply;
    if (ply > seldepth) seldepth = ply;
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(O)];
    if (own == 0) return -WIN_SCORE + ply;
    if (opp == 0) return WIN_SCORE - ply;
    if (std::has_single_bit(own) && std::has_single_bit(opp)) return 0;
    const Bitboard empty = ~(own | opp);
    const search::Openings o = search::openings_of(empty);
    // A side that cannot step is seldom blocked outright; the jumps are looked at only then.
    if (!search::can_step<T>(b, o)) [[unlikely]] {
        if (blocked<T>(b)) return -WIN_SCORE + ply;
    }
    if (!search::can_step<O>(b, o)) [[unlikely]] {
        if (blocked<O>(b)) return WIN_SCORE - ply;
    }
    const std::size_t at = root_index + uply;
    if (clock >= DRAW_CLOCK || is_repetition(at, b)) return 0;
    if (std::popcount(b.occupied()) <= probe_pieces) [[unlikely]] {
        if (const auto value = shared.options.table_probe.probe(b)) {
            if (*value == TableValue::Draw) return 0;
            return *value == TableValue::Win ? TABLE_WIN_SCORE - ply : -TABLE_WIN_SCORE + ply;
        }
    }
    if (ply >= MAX_PLY - 1) [[unlikely]]
        return search::evaluate_with(b, shared.options.weights);
    // Quiet positions end the search at depth 0; a pending capture is compulsory, so it is
    // searched on until the position is quiet. A man jumps from where an opponent's piece
    // beside it is open toward the same way.
    const Bitboard men = own & ~b.kings;
    const Bitboard jumps = step<Right>(opp & o.toward<Left>()) |
                           step<Left>(opp & o.toward<Right>()) |
                           step<reverse(FORWARD<T>)>(opp & o.toward<FORWARD<T>>());
    if ((men & jumps) != 0) return search_actions(b, depth, alpha, beta, ply, clock, true);
    const Bitboard kings = own & b.kings;
    int slides = 0;
    if (std::has_single_bit(kings)) {
        // A lone king's rays end on the first piece each way; it takes when that piece is an
        // opponent's open toward the same way, and it slides onto the empty squares before.
        const unsigned sq = static_cast<unsigned>(std::countr_zero(kings));
        const search::Rays rays = search::rays_at(sq, ~empty);
        const Bitboard above = ~((Bitboard{2} << sq) - 1);
        const Bitboard below = kings - 1;
        if ((((rays.row & above & o.toward<Right>()) | (rays.row & below & o.toward<Left>()) |
              (rays.file & above & o.toward<Up>()) | (rays.file & below & o.toward<Down>())) &
             opp) != 0)
            return search_actions(b, depth, alpha, beta, ply, clock, true);
        slides = std::popcount((rays.row | rays.file) & empty);
    } else if (kings != 0) {
        // A king's way in D ends on the first piece; it takes when that piece is an
        // opponent's open toward D, and it slides onto every empty square before.
        const Bitboard up = step<Up>(fill<Up>(kings, empty));
        const Bitboard down = step<Down>(fill<Down>(kings, empty));
        const Bitboard left = step<Left>(fill<Left>(kings, empty));
        const Bitboard right = step<Right>(fill<Right>(kings, empty));
        if ((((up & o.toward<Up>()) | (down & o.toward<Down>()) | (left & o.toward<Left>()) |
              (right & o.toward<Right>())) &
             opp) != 0)
            return search_actions(b, depth, alpha, beta, ply, clock, true);
        slides = std::popcount((up | down | left | right) & empty);
    }
    if (depth > 0) return search_actions(b, depth, alpha, beta, ply, clock, false);
    const int other = search::slides_of(opp & b.kings, empty);
    return T == Team::White ? search::evaluate_open(b, o, slides, other, shared.options.weights)
                            : search::evaluate_open(b, o, other, slides, shared.options.weights);
}

Score Worker::search_actions(const Board& b, int depth, Score alpha, Score beta, int ply,
                             std::uint16_t clock, bool capture) {
    const auto uply = static_cast<std::size_t>(ply);
    const std::size_t at = root_index + uply;
    line[at] = b;
    const bool tabled = depth >= MIN_TABLE_DEPTH;
    const bool pv_node = beta - alpha > 1;
    PlyActions& here = plies[uply];
    const Action* actions = nullptr;
    std::size_t size;
    if (capture) {
        const bool lone = b.turn == Team::White ? few::lone_capture<Team::White>(b, here.captures)
                                                : few::lone_capture<Team::Black>(b, here.captures);
        if (!lone &&
            !(b.turn == Team::White ? few::few_hop_captures<Team::White>(b, here.captures)
                                    : few::few_hop_captures<Team::Black>(b, here.captures)))
            distinct_actions_into(b, here.captures);
        actions = here.captures.data();
        size = here.captures.size();
    } else {
        size = static_cast<std::size_t>(b.turn == Team::White ? count_quiet_moves<Team::White>(b)
                                                              : count_quiet_moves<Team::Black>(b));
    }
    // The status found an action; a side without one has lost all the same.
    if (size == 0) [[unlikely]]
        return -WIN_SCORE + ply;
    // A single capture below the table's depths needs no order and leaves nothing to store:
    // it is searched as the loop below would search it, without the loop.
    if (capture && size == 1 && !tabled) {
        const Action a = actions[0];
        const Board child = apply(b, a);
        if (!count_node()) return 0;
        mark(at + 1, b, a, true);
        const Score s = -search(child, depth, -beta, -alpha, ply + 1, 0);
        if (aborted) return 0;
        if (s > alpha) update_pv(ply, a);
        return s;
    }

    // A quiet node tries the stored action and the killers before it lists its actions: most
    // nodes that one of them cuts off then list none. The killers are looked at first, while
    // the table's bucket, asked for by the parent when it made the action, is on its way.
    std::array<Action, 3> staged;
    std::size_t staged_count = 0;
    const bool crowning = !capture && may_crown(b);
    if (!capture && !crowning) {
        for (const Action& k : killers[uply]) {
            if (k == Action{}) continue;
            if (is_quiet_action_of(b, k)) staged[1 + staged_count++] = k;
        }
    }
    int stored_action = -1;
    // How the node's last search in the table ended, for when its actions are shared.
    bool failed_low = false;
    bool cut_before = false;
    if (tabled) {
        Stored e;
        if (shared.table.probe(b, e)) {
            stored_action = e.action;
            failed_low = e.bound == Bound::Upper;
            cut_before = e.bound == Bound::Lower;
            if (!pv_node && e.depth >= depth) {
                const Score s = from_table(e.score, ply);
                if (e.bound == Bound::Exact || (e.bound == Bound::Lower && s >= beta) ||
                    (e.bound == Bound::Upper && s <= alpha))
                    return s;
            }
        }
    }
    if (capture) {
        if (stored_action >= static_cast<int>(size)) stored_action = -1;
    } else {
        std::optional<Action> stored;
        if (stored_action >= 0)
            stored = quiet_action(b, static_cast<unsigned>(stored_action) / 64,
                                  static_cast<unsigned>(stored_action) % 64);
        // The stored action goes first, and out of the killers it is one of.
        std::size_t kept = 0;
        if (stored) staged[kept++] = *stored;
        for (std::size_t j = 1; j <= staged_count; ++j)
            if (!stored || !(staged[j] == *stored)) staged[kept++] = staged[j];
        staged_count = kept;
    }
    std::size_t listed = 0;
    if (capture) {
        if (here.keys.size() < size) here.keys.resize(size);
        rank_captures(b, ply, actions, size, stored_action);
        listed = size;
    }

    // A forced action costs no depth.
    const int child_depth = depth <= 0 ? 0 : size == 1 ? depth : depth - 1;
    const Score original_alpha = alpha;
    Score best = -INFINITE_SCORE;
    int best_action = -1;
    const std::uint16_t child_clock =
        capture ? 0 : static_cast<std::uint16_t>(std::min<int>(clock + 1, 0xffff));
    // Once a thread is idle, the actions not yet searched are gathered in order and searched
    // by the threads together: those after the first where the node failed low before (its
    // killers and first listed action seldom cut it off), after the first listed one where
    // it was cut off before, and otherwise after the stored action and the killers. Waiting
    // for the first listed action everywhere kept the threads waiting for work a seventh of
    // their time, now half that (4 threads to depth 12 from the start: about 15 % more nodes
    // a second, as many nodes). A node looks again at each action: one that found no thread
    // idle at its first would otherwise be searched by its owner alone to the end, however
    // long it takes, while the others wait for work.
    const std::size_t split_from =
        failed_low ? 1 : std::max<std::size_t>(1, staged_count + (cut_before ? 1 : 0));
    std::vector<SharedAction>* shared_actions = nullptr;
    for (std::size_t n = 0;; ++n) {
        if (n >= split_from && shared_actions == nullptr && depth >= SPLIT_DEPTH && can_split()) {
            shared_actions = &splits[split_count].actions;
            shared_actions->clear();
        }
        Action a;
        std::size_t i = 0;
        bool quiet_late = false;
        if (n < staged_count) {
            a = staged[n];
        } else {
            if (actions == nullptr) {
                const std::size_t room = quiet_room(b);
                if (here.quiet.size() < room) here.quiet.resize(room);
                if (here.keys.size() < room) here.keys.resize(room);
                actions = here.quiet.data();
                const std::size_t made = b.turn == Team::White
                                             ? quiet_actions<Team::White>(b, here.quiet.data())
                                             : quiet_actions<Team::Black>(b, here.quiet.data());
                listed = made - rank_quiet(b, ply, actions, made,
                                           std::span<const Action>{staged.data(), staged_count},
                                           crowning);
                size = made;
            }
            const std::size_t k = n - staged_count;
            if (k >= listed) {
                if (shared_actions != nullptr) {
                    const Split& sp = splits[split_count];
                    if (!share(b, ply, child_depth, alpha, beta, child_clock, capture)) return 0;
                    if (sp.best > best) {
                        best = sp.best;
                        best_action = sp.best_action;
                    }
                    if (sp.improved) {
                        alpha = sp.alpha;
                        adopt_pv(ply, sp.best_move, sp.pv);
                        if (alpha >= beta && !capture) reward(b, sp.best_move, uply, depth);
                    }
                }
                break;
            }
            if (k == 1) sort_rest(ply, size);
            i = k == 0 ? best_first(ply, size) : key_index(here.keys[k]);
            a = actions[i];
            quiet_late = !capture && n >= 3 && child_depth >= 2 &&
                         key_priority(here.keys[k]) < KILLER_PRIORITY - 1;
        }
        // Where the child has five plies or more left, every late quiet action goes two
        // shallower, not only those from the eighth on: which actions come late follows each
        // thread's own history, and threads that reduced different actions there disagreed
        // over large subtrees (4 threads to depth 12 from the start searched 6 M nodes
        // against one thread's 4.1 M; now about 3.5 M each, and one thread no slower).
        const int reduction =
            quiet_late ? (child_depth >= 5 || (n >= 8 && child_depth >= 4) ? 2 : 1) : 0;
        if (shared_actions != nullptr) {
            shared_actions->push_back(SharedAction{a, i, reduction});
            continue;
        }
        const Board child = apply(b, a);
        if (child_depth >= MIN_TABLE_DEPTH) {
            shared.table.prefetch(child);
            // The next action's bucket is asked for as well, while this one's subtree is
            // searched: most nodes that go on past an action reach the next one.
            const std::size_t k = n - staged_count;
            if (n + 1 < staged_count)
                shared.table.prefetch(apply(b, staged[n + 1]));
            else if (n >= staged_count && k >= 1 && k + 1 < listed)
                shared.table.prefetch(apply(b, actions[key_index(here.keys[k + 1])]));
        }
        if (!count_node()) return 0;
        mark(at + 1, b, a, capture);
        // The first action is searched with the whole window; the others with a null window
        // (late quiet ones shallower, and again at full depth if that beats alpha), and with
        // the whole window when the score falls inside it. One call site keeps one copy of
        // the leaf code inlined here.
        int d = child_depth;
        Score hi = beta;
        if (n > 0) {
            d -= reduction;
            hi = alpha + 1;
        }
        Score s;
        for (;;) {
            s = -search(child, d, -hi, -alpha, ply + 1, child_clock);
            if (aborted || s <= alpha) break;
            if (d < child_depth) {
                d = child_depth;
            } else if (hi != beta && s < beta) {
                hi = beta;
            } else {
                break;
            }
        }
        if (aborted) return 0;
        if (s > best) {
            best = s;
            best_action = capture ? static_cast<int>(i) : quiet_code(b, a);
            if (s > alpha) {
                alpha = s;
                update_pv(ply, a);
                if (s >= beta) {
                    if (!capture) reward(b, a, uply, depth);
                    break;
                }
            }
        }
    }
    if (tabled) {
        const Bound bound = best >= beta            ? Bound::Lower
                            : best > original_alpha ? Bound::Exact
                                                    : Bound::Upper;
        shared.table.store(b, to_table(best, ply), depth, bound, best_action);
    }
    return best;
}

// Opens the node to the helpers with the actions gathered in the split's list, searches them
// with them and waits for them to leave; false if the search was stopped.
bool Worker::share(const Board& b, int ply, int child_depth, Score alpha, Score beta,
                   std::uint16_t child_clock, bool capture) {
    Split& sp = splits[split_count];
    {
        const std::lock_guard<SpinLock> lock{sp.mutex};
        sp.next = 0;
        sp.helpers = 0;
        sp.alpha = alpha;
        sp.best = -INFINITE_SCORE;
        sp.best_action = -1;
        sp.improved = false;
        sp.pv.clear();
        sp.raised.clear();
        sp.raised_pv.clear();
        if (sp.actions.empty()) return true;
        sp.board = b;
        sp.ply = ply;
        sp.child_depth = child_depth;
        sp.beta = beta;
        sp.child_clock = child_clock;
        sp.capture = capture;
        const auto from = static_cast<std::ptrdiff_t>(root_index);
        const auto through = static_cast<std::ptrdiff_t>(root_index) + ply + 1;
        sp.line.assign(line.begin() + from, line.begin() + through);
        sp.reversible_from.assign(reversible_from.begin() + from,
                                  reversible_from.begin() + through);
        {
            const auto from_ply = static_cast<std::size_t>(ply + 1);
            const std::size_t to_ply =
                std::min(static_cast<std::size_t>(MAX_PLY),
                         from_ply + static_cast<std::size_t>(child_depth) + 1);
            std::copy(killers.begin() + static_cast<std::ptrdiff_t>(from_ply),
                      killers.begin() + static_cast<std::ptrdiff_t>(to_ply),
                      sp.killers.begin() + static_cast<std::ptrdiff_t>(from_ply));
        }
        sp.has_history = child_depth >= HISTORY_DEPTH;
        if (sp.has_history) {
            if (!sp.history) sp.history = std::make_unique<decltype(history)>();
            *sp.history = history;
        }
        sp.stop.store(false, std::memory_order_relaxed);
        sp.cut = false;
        sp.abandoned = false;
        sp.parent.store(current, std::memory_order_relaxed);
        sp.open = true;
        sp.wanted.store(sp.actions.size() > 1, std::memory_order_release);
    }
    ++split_count;
    Split* const outer = current;
    current = &sp;
    work(sp);
    {
        const std::lock_guard<SpinLock> lock{sp.mutex};
        sp.open = false;
        sp.wanted.store(false, std::memory_order_relaxed);
        if (aborted) sp.stop.store(true, std::memory_order_relaxed);
    }
    // Until its helpers are done, the owner helps them in the nodes they opened.
    unsigned spins = 0;
    for (;;) {
        {
            const std::lock_guard<SpinLock> lock{sp.mutex};
            if (sp.helpers == 0) break;
        }
        if (Split* inner = aborted ? nullptr : find_split(&sp)) {
            join(*inner);
            current = &sp;
            // Stopped from further out while it helped: the node's actions are not needed.
            if (aborted) sp.stop.store(true, std::memory_order_relaxed);
        } else {
            // The main thread waiting here still answers the stop request and the clock.
            if (id == 0) check_limits();
            pause(spins);
        }
    }
    current = outer;
    --split_count;
    if (sp.abandoned && !sp.cut) aborted = true;
    // A cut ends this node only; a stop from further out, or of the whole search, goes on.
    if (aborted && sp.cut && restart < 0 && !shared.abort.load(std::memory_order_relaxed) &&
        !stopped_from(outer))
        aborted = stale = false;
    return !aborted;
}

// Works on a node another thread opened, if it still has actions to take.
void Worker::join(Split& sp) {
    {
        const std::lock_guard<SpinLock> lock{sp.mutex};
        if (!sp.open || sp.stop.load(std::memory_order_relaxed) || sp.next >= sp.actions.size())
            return;
        ++sp.helpers;
        std::copy(sp.line.begin(), sp.line.end(),
                  line.begin() + static_cast<std::ptrdiff_t>(root_index));
        std::copy(sp.reversible_from.begin(), sp.reversible_from.end(),
                  reversible_from.begin() + static_cast<std::ptrdiff_t>(root_index));
        std::copy(sp.killers.begin() + sp.ply + 1,
                  sp.killers.begin() + std::min(MAX_PLY, sp.ply + sp.child_depth + 2),
                  killers.begin() + sp.ply + 1);
    }
    // The owner does not write the node's copy again before its helpers have left.
    if (sp.has_history) history = *sp.history;
    current = &sp;
    work(sp);
    current = nullptr;
    // The node's stop was for its actions, not for this thread (unless an action further out
    // is to be searched again).
    if (aborted && restart < 0 && !shared.abort.load(std::memory_order_relaxed))
        aborted = stale = false;
    const std::lock_guard<SpinLock> lock{sp.mutex};
    --sp.helpers;
}

// An open node with actions left, the outermost of a thread's first; with `within`, only
// one inside it.
Split* Worker::find_split(const Split* within) const {
    for (const auto& w : shared.workers) {
        for (Split& sp : w->splits) {
            if (!sp.wanted.load(std::memory_order_acquire)) continue;
            if (within == nullptr) return &sp;
            for (const Split* p = sp.parent.load(std::memory_order_relaxed); p != nullptr;
                 p = p->parent.load(std::memory_order_relaxed))
                if (p == within) return &sp;
        }
    }
    return nullptr;
}

// Takes the shared node's actions one at a time until none is left or the node needs no more.
void Worker::work(Split& sp) {
    const int ply = sp.ply;
    const auto child_ply = static_cast<std::size_t>(ply + 1);
    const std::size_t at = root_index + static_cast<std::size_t>(ply);
    for (;;) {
        SharedAction m;
        Score alpha;
        {
            const std::lock_guard<SpinLock> lock{sp.mutex};
            if (sp.stop.load(std::memory_order_relaxed) || sp.next >= sp.actions.size()) return;
            m = sp.actions[sp.next++];
            if (sp.next >= sp.actions.size()) sp.wanted.store(false, std::memory_order_relaxed);
            alpha = sp.alpha;
        }
        const Board child = apply(sp.board, m.action);
        if (sp.child_depth >= MIN_TABLE_DEPTH) shared.table.prefetch(child);
        if (!count_node()) {
            abandon(sp);
            return;
        }
        enter(at + 1, sp.board, m.action, sp.capture, child);
        // As the node's own loop: a null window, shallower for a late quiet action, then
        // again at full depth and with the whole window as the score asks.
        const int level = working_count++;
        Working& mine = working[static_cast<std::size_t>(level)];
        mine = Working{&sp, alpha};
        int d = sp.child_depth - m.reduction;
        Score hi = alpha + 1;
        Score s;
        for (;;) {
            s = -search(child, d, -hi, -alpha, ply + 1, sp.child_clock);
            if (aborted && restart == level && !shared.abort.load(std::memory_order_relaxed) &&
                !stopped_from(&sp)) {
                // Another thread raised alpha while this action was searched against the old
                // one: a window that low costs far more than the one it has to clear now
                // (from the start to depth 12, some root actions took several times the
                // nodes). What the table kept of the search still serves.
                aborted = stale = false;
                restart = -1;
                alpha = current_alpha(sp);
                mine.alpha = alpha;
                d = sp.child_depth - m.reduction;
                hi = alpha + 1;
                continue;
            }
            if (aborted || s <= alpha) break;
            if (d == sp.child_depth && (hi == sp.beta || s >= sp.beta)) break;
            // Another thread may have raised alpha meanwhile: the search again starts from
            // there, or is not needed.
            if (const Score now = current_alpha(sp); now > alpha) {
                alpha = now;
                mine.alpha = alpha;
                if (s <= alpha) break;
                hi = alpha + 1;
                continue;
            }
            if (d < sp.child_depth) {
                d = sp.child_depth;
            } else if (hi != sp.beta && s < sp.beta) {
                hi = sp.beta;
            } else {
                break;
            }
        }
        --working_count;
        if (restart >= working_count) restart = -1;
        if (aborted) {
            abandon(sp);
            return;
        }
        const std::lock_guard<SpinLock> lock{sp.mutex};
        if (s > sp.best) {
            sp.best = s;
            sp.best_action =
                sp.capture ? static_cast<int>(m.index) : quiet_code(sp.board, m.action);
        }
        if (s > sp.alpha) {
            sp.alpha = s;
            sp.improved = true;
            sp.best_move = m.action;
            sp.pv.assign(pv[child_ply].begin() + static_cast<std::ptrdiff_t>(child_ply),
                         pv[child_ply].begin() + pv_len[child_ply]);
            if (ply == 0) {
                sp.raised.emplace_back(m.action, s);
                sp.raised_pv.push_back(sp.pv);
            }
            if (s >= sp.beta) {
                sp.cut = true;
                sp.stop.store(true, std::memory_order_relaxed);
                sp.wanted.store(false, std::memory_order_relaxed);
                return;
            }
        }
    }
}

// A helper's search: it joins the nodes other threads open, until the search ends.
void Worker::help() {
    shared.idle.fetch_add(1, std::memory_order_relaxed);
    unsigned spins = 0;
    while (!shared.abort.load(std::memory_order_relaxed)) {
        Split* sp = find_split(nullptr);
        if (sp == nullptr) {
            pause(spins);
            continue;
        }
        shared.idle.fetch_sub(1, std::memory_order_relaxed);
        join(*sp);
        shared.idle.fetch_add(1, std::memory_order_relaxed);
    }
    shared.idle.fetch_sub(1, std::memory_order_relaxed);
}

// Searches root moves from `first` on with a full window; the best moves to `first`, the
// others keep their order.
Score Worker::search_root(int depth, std::size_t first, std::uint16_t clock) {
    const Board& root = line[root_index];
    Score alpha = -INFINITE_SCORE;
    const Score beta = INFINITE_SCORE;
    pv_len[0] = 0;
    const bool capture = is_capture(root, root_moves[0].action);
    const int child_depth = root_moves.size() == 1 ? depth : depth - 1;
    for (std::size_t n = first; n < root_moves.size(); ++n) {
        if (n > first && depth >= SPLIT_DEPTH && can_split()) {
            // The moves left after the first are searched by all threads.
            Split& sp = splits[split_count];
            sp.actions.clear();
            for (std::size_t j = n; j < root_moves.size(); ++j)
                sp.actions.push_back(SharedAction{root_moves[j].action, j, 0});
            const std::uint16_t child_clock =
                capture ? 0 : static_cast<std::uint16_t>(std::min<int>(clock + 1, 0xffff));
            const bool done = share(root, 0, child_depth, alpha, beta, child_clock, capture);
            // Each move that raised alpha moves to the front in turn, as one thread does; those
            // a stopped search had finished count as well, as they would on one thread.
            if (first == 0 && !sp.raised.empty()) partial_best = true;
            for (std::size_t r = 0; r < sp.raised.size(); ++r) {
                alpha = sp.raised[r].second;
                std::size_t k = first + 1;
                while (!(root_moves[k].action == sp.raised[r].first)) ++k;
                RootMove& m = root_moves[k];
                m.score = alpha;
                m.pv.assign(1, m.action);
                m.pv.insert(m.pv.end(), sp.raised_pv[r].begin(), sp.raised_pv[r].end());
                std::rotate(root_moves.begin() + static_cast<std::ptrdiff_t>(first),
                            root_moves.begin() + static_cast<std::ptrdiff_t>(k),
                            root_moves.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            }
            if (!done) return 0;
            break;
        }
        const Action a = root_moves[n].action;
        const Board child = apply(root, a);
        if (child_depth >= MIN_TABLE_DEPTH) shared.table.prefetch(child);
        if (!count_node()) return 0;
        enter(root_index + 1, root, a, capture, child);
        const std::uint16_t child_clock =
            capture ? 0 : static_cast<std::uint16_t>(std::min<int>(clock + 1, 0xffff));
        Score s;
        if (n == first) {
            s = -search(child, child_depth, -beta, -alpha, 1, child_clock);
        } else {
            s = -search(child, child_depth, -alpha - 1, -alpha, 1, child_clock);
            if (s > alpha && !aborted)
                s = -search(child, child_depth, -beta, -alpha, 1, child_clock);
        }
        if (aborted) return 0;
        if (n == first || s > alpha) {
            alpha = s;
            RootMove& m = root_moves[n];
            m.score = s;
            m.pv.assign(1, a);
            for (int i = 1; i < pv_len[1]; ++i) m.pv.push_back(pv[1][static_cast<std::size_t>(i)]);
            std::rotate(root_moves.begin() + static_cast<std::ptrdiff_t>(first),
                        root_moves.begin() + static_cast<std::ptrdiff_t>(n),
                        root_moves.begin() + static_cast<std::ptrdiff_t>(n) + 1);
            if (first == 0) partial_best = true;
        }
    }
    return alpha;
}

SearchResult Worker::snapshot(int depth) const {
    SearchResult r;
    const std::size_t lines = std::min<std::size_t>(shared.multipv, root_moves.size());
    // A move no completed depth has scored (a search stopped at once) is given as even.
    for (std::size_t i = 0; i < lines; ++i) {
        const RootMove& m = root_moves[i];
        r.lines.push_back(SearchLine{m.action, m.score == -INFINITE_SCORE ? 0 : m.score, m.pv});
    }
    r.depth = depth;
    r.seldepth = seldepth;
    return r;
}

void Worker::iterate(std::uint16_t clock) {
    const std::size_t lines = std::min<std::size_t>(shared.multipv, root_moves.size());
    for (int depth = 1; depth <= shared.max_depth; ++depth) {
        partial_best = false;
        for (std::size_t k = 0; k < lines && !aborted; ++k) search_root(depth, k, clock);
        if (aborted) break;
        // Each line was searched without the ones before it; the table can still leave a
        // later one scored higher.
        std::stable_sort(root_moves.begin(),
                         root_moves.begin() + static_cast<std::ptrdiff_t>(lines),
                         [](const RootMove& x, const RootMove& y) { return x.score > y.score; });
        completed = snapshot(depth);
        if (shared.on_depth && *shared.on_depth) {
            const std::lock_guard<std::mutex> lock{shared.report_mutex};
            if (depth > shared.reported_depth) {
                shared.reported_depth = depth;
                SearchResult report = completed;
                report.nodes = shared.total_nodes.load(std::memory_order_relaxed) + nodes - flushed;
                report.time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() -
                                                                                   shared.started);
                (*shared.on_depth)(report);
            }
        }
        if (depth >= shared.max_depth) {
            shared.abort.store(true, std::memory_order_relaxed);
            break;
        }
        if (id == 0 && shared.deadline) {
            const auto spent = Clock::now() - shared.started;
            const auto budget = *shared.deadline - shared.started;
            if (spent > budget * DEPTH_TIME_SHARE) {
                shared.abort.store(true, std::memory_order_relaxed);
                break;
            }
        }
    }
    if (aborted && partial_best) {
        // The first line of the unfinished depth is at least as good as the completed one.
        SearchResult r = completed;
        const RootMove& m = root_moves[0];
        std::erase_if(r.lines, [&](const SearchLine& l) { return l.action == m.action; });
        r.lines.insert(r.lines.begin(), SearchLine{m.action, m.score, m.pv});
        if (r.lines.size() > lines) r.lines.resize(lines);
        completed = r;
    }
    if (completed.lines.empty()) completed = snapshot(0);
}

}  // namespace

Engine::Shared::Shared(const EngineOptions& o) : options{o}, table{o.table_bytes} {
    const unsigned n = std::max(o.threads, 1u);
    options.threads = n;
    for (unsigned i = 0; i < n; ++i) workers.push_back(std::make_unique<Worker>(*this, i));
    splitting = n > 1;
    if (!splitting) return;
    // What the first shared nodes would otherwise allocate inside the first search (the
    // history copies, the largest, only where a node needs one).
    for (auto& w : workers) {
        for (Split& sp : w->splits) {
            sp.line.reserve(MAX_PLY + 1);
            sp.reversible_from.reserve(MAX_PLY + 1);
            sp.actions.reserve(INITIAL_ACTIONS);
            sp.pv.reserve(MAX_PLY);
        }
    }
    helpers = std::make_unique<env::Workers>(n);
}

Engine::Engine(const EngineOptions& options) : shared_{std::make_unique<Shared>(options)} {}
Engine::~Engine() = default;

const EngineOptions& Engine::options() const {
    return shared_->options;
}

void Engine::clear() {
    shared_->table.clear();
    for (auto& w : shared_->workers) w->clear_statistics();
}

SearchResult Engine::search(const SearchRoot& root, const SearchLimits& limits,
                            const StopFlag* stop, const DepthCallback& on_depth) {
    Shared& s = *shared_;
    s.started = Clock::now();
    SearchResult result;
    if (root.drawn || status(root.board).kind != StatusKind::InProgress) return result;
    const ActionList actions = distinct_actions(root.board);
    if (actions.empty()) return result;

    s.abort.store(false);
    s.total_nodes.store(0);
    s.reported_depth = 0;
    s.node_limit = limits.nodes.value_or(std::numeric_limits<std::uint64_t>::max());
    s.max_depth = std::clamp(limits.depth.value_or(MAX_DEPTH), 1, MAX_DEPTH);
    s.multipv = std::max(limits.multipv, 1u);
    s.deadline = limits.time ? std::optional{s.started + *limits.time} : std::nullopt;
    s.stop = stop;
    s.on_depth = &on_depth;
    s.table.next_generation();

    for (auto& w : s.workers) {
        w->prepare(root);
        w->root_moves.clear();
        for (const Action& a : actions) w->root_moves.push_back(RootMove{a, -INFINITE_SCORE, {a}});
    }
    // A helper that wakes only after the main thread is done stays out of the search. The
    // main thread's failure (out of memory) still ends the helpers' part before it is passed
    // on: they are kept for the next search.
    std::exception_ptr failure;
    const auto part = [&s, &root, &failure](unsigned i) {
        if (i == 0) {
            try {
                s.workers[0]->iterate(root.halfmove_clock);
            } catch (...) {
                failure = std::current_exception();
            }
            s.abort.store(true);
        } else {
            s.workers[i]->help();
        }
    };
    if (s.helpers)
        s.helpers->run(part);
    else
        part(0);
    if (failure) std::rethrow_exception(failure);

    // The deepest completed depth wins; among equals, the lowest thread.
    const Worker* chosen = s.workers[0].get();
    for (const auto& w : s.workers)
        if (w->completed.depth > chosen->completed.depth) chosen = w.get();
    result = chosen->completed;
    result.seldepth = 0;
    result.nodes = 0;
    for (const auto& w : s.workers) {
        result.nodes += w->nodes;
        result.seldepth = std::max(result.seldepth, w->seldepth);
    }
    result.time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - s.started);
    return result;
}

}  // namespace vorn
