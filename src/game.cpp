/*
 * Plays, undoes, serialises and counts lines of moves on a GameRecord. make_move and undo_move
 * keep its parts in step: board_hash belongs to board, and position_counts includes the position
 * on the board. The draw rules in status read those counts and the halfmove clock, while perft
 * walks the game tree on a single record by making and undoing moves.
 */
#include "vorn/game.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

#include "perft/repeats.hpp"
#include "vorn/actions.hpp"
#include "vorn/siphash.hpp"

namespace vorn {

namespace {

inline constexpr std::size_t INITIAL_HISTORY = 100;
inline constexpr std::uint16_t MAX_CLOCK = 0xffff;

// Pairs the board with its stored hash so that a lookup need not hash again; it finds the right
// entry only while board_hash matches board.
HashedBoard current(const GameRecord& g) {
    return HashedBoard{g.board, g.board_hash};
}

std::uint32_t count_of(const GameRecord& g) {
    const auto it = g.position_counts.find(current(g));
    return it == g.position_counts.end() ? 0 : it->second;
}

// Without a working source of randomness the key still differs from run to run.
SipKey random_key() noexcept {
    try {
        // Opening the device or drawing from it may throw, and an exception leaving this noexcept
        // function would end the program, so the catch builds a key from the clock and a stack
        // address.
        std::random_device source;
        const auto word = [&] { return (std::uint64_t{source()} << 32) ^ source(); };
        return SipKey{word(), word()};
    } catch (...) {
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return SipKey{now, reinterpret_cast<std::uintptr_t>(&now)};
    }
}

}  // namespace

// SipHash-1-3, as the interpreter and most hash tables use it: four blocks per position.
HashedBoard hashed(const Board& b) {
    // Made once per process, so hashes agree between the records of one run but mean nothing in
    // another.
    static const SipKey key = random_key();
    SipHasher<1, 3> h{key};
    h.block(b.pieces[0]);
    h.block(b.pieces[1]);
    h.block(b.kings);
    // 25 is the message length in bytes, three words of 8 plus one for the side to move; SipHash
    // puts the length in the top byte of its last block.
    return HashedBoard{b, h.finish(index(b.turn) | (std::uint64_t{25} << 56))};
}

GameRecord new_game() {
    return game_from_board(START_BOARD);
}

GameRecord game_from_board(const Board& b) {
    GameRecord g{b, {}, {}, 0, hashed(b).hash};
    g.history.reserve(INITIAL_HISTORY);
    g.position_counts.reserve(INITIAL_HISTORY);
    record_position(g);
    return g;
}

void record_position(GameRecord& g) {
    std::uint32_t& n = g.position_counts[current(g)];
    if (n < UINT32_MAX) ++n;
}

void make_move(GameRecord& g, const Action& a) {
    // Everything that can fail to allocate happens before the record changes; the history
    // still grows geometrically, as push_back would grow it.
    if (g.history.size() == g.history.capacity())
        g.history.reserve(std::max<std::size_t>(2 * g.history.capacity(), INITIAL_HISTORY));
    const HashedBoard next = hashed(apply(g.board, a));
    std::uint32_t& n = g.position_counts.try_emplace(next, 0).first->second;
    // Taken before the board is replaced, because the opponent is read from the side still to
    // move.
    const bool capture = team_delta(a, opponent(g.board.turn)) != 0;
    g.history.push_back(HistoryEntry{a, g.halfmove_clock, g.board_hash});
    g.board = next.board;
    g.board_hash = next.hash;
    // The clock sticks at 65535: min gives 65534 and adding 1 gives 65535 again, where a plain
    // increment would wrap to 0.
    g.halfmove_clock = capture ? 0 : std::min<std::uint16_t>(g.halfmove_clock, MAX_CLOCK - 1) + 1;
    if (n < UINT32_MAX) ++n;
}

bool undo_move(GameRecord& g) {
    if (g.history.empty()) return false;
    const HistoryEntry e = g.history.back();
    g.history.pop_back();
    // The position being left must be uncounted before the board changes, as current(g) is its
    // key. A count of 1 erases the entry, so trying many moves does not fill the map with zeros.
    const auto it = g.position_counts.find(current(g));
    if (it != g.position_counts.end()) {
        if (it->second <= 1)
            g.position_counts.erase(it);
        else
            --it->second;
    }
    // Applying a delta a second time takes it back; line_start relies on the same property. The
    // hash and clock come from the entry instead of being worked out again.
    g.board = apply(g.board, e.delta);
    g.board_hash = e.previous_hash;
    g.halfmove_clock = e.previous_halfmove_clock;
    return true;
}

Board line_start(const GameRecord& g) {
    Board b = g.board;
    for (auto entry = g.history.rbegin(); entry != g.history.rend(); ++entry)
        b = apply(b, entry->delta);
    return b;
}

GameStatus status(const GameRecord& g) {
    const GameStatus bare = status(g.board);
    // A result on the board itself comes before the draws by repetition, at the third occurrence,
    // and by the clock, at 150.
    if (bare.kind != StatusKind::InProgress) return bare;
    if (count_of(g) > 2) return DRAW;
    if (g.halfmove_clock > 149) return DRAW;
    return IN_PROGRESS;
}

bool is_threefold_repetition(const GameRecord& g) {
    return count_of(g) > 2;
}

std::uint8_t position_count(const GameRecord& g) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(count_of(g), 255));
}

// The board and its hash stay, and the current position counts as seen once; undo_move then has
// nothing to take back.
void clear_history(GameRecord& g) {
    g.position_counts.clear();
    g.history.clear();
    g.halfmove_clock = 0;
    record_position(g);
}

// Legality is not tested here, so each action must be legal in the position the earlier ones lead
// to.
GameRecord game_from_line(const Board& start, std::span<const Action> actions) {
    GameRecord g = game_from_board(start);
    g.history.reserve(actions.size());
    for (const Action& a : actions) make_move(g, a);
    return g;
}

namespace {

// Lowest byte first on every host: 0x0102 is written as 02 01 and six zero bytes, and word_at
// reads it back the same way.
void put_word(std::uint8_t* out, std::uint64_t w) {
    for (std::size_t k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(w >> (8 * k));
}
std::uint64_t word_at(const std::uint8_t* in) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < 8; ++k) w |= std::uint64_t{in[k]} << (8 * k);
    return w;
}

}  // namespace

std::vector<std::uint8_t> line_bytes(const GameRecord& g) {
    std::vector<std::uint8_t> bytes(g.history.size() * LINE_ACTION_BYTES);
    std::uint8_t* out = bytes.data();
    for (const HistoryEntry& entry : g.history) {
        put_word(out, entry.delta.white);
        put_word(out + 8, entry.delta.black);
        put_word(out + 16, entry.delta.kings);
        out += LINE_ACTION_BYTES;
    }
    return bytes;
}

std::optional<std::vector<Action>> actions_from_bytes(std::span<const std::uint8_t> bytes) {
    // Empty input passes and gives an empty line; only a partial action at the end is refused.
    if (bytes.size() % LINE_ACTION_BYTES != 0) return std::nullopt;
    std::vector<Action> actions;
    actions.reserve(bytes.size() / LINE_ACTION_BYTES);
    for (std::size_t at = 0; at < bytes.size(); at += LINE_ACTION_BYTES)
        actions.push_back(
            Action{word_at(&bytes[at]), word_at(&bytes[at + 8]), word_at(&bytes[at + 16])});
    return actions;
}

namespace {

// Nodes between two looks at the checkpoint: a node at depth 1 still makes and undoes each of
// its actions, a map update both ways.
constexpr std::uint64_t GAME_POLL_NODES = 64;

struct GameCounter {
    std::vector<ActionList> lists;                         // remaining depth d uses lists[d - 1]
    std::vector<std::vector<std::uint64_t>> multiplicity;  // like lists, once needed
    Checkpoint checkpoint;
    std::uint64_t nodes = 0;
    bool stopped = false;
};

// A stopped count returns early with a partial sum; every move made is undone on the way out.
LeafCount game_perft(GameRecord& g, std::uint64_t depth, GameCounter& c) {
    if (++c.nodes % GAME_POLL_NODES == 0 && !c.stopped) c.stopped = c.checkpoint();
    if (c.stopped) return {};
    // Needs depth of at least 1. Deeper calls use lower indices, so they do not overwrite the list
    // being walked here.
    ActionList& list = c.lists[depth - 1];
    actions_into(g.board, list);
    // A position without actions is one leaf, however much depth remains.
    if (list.empty()) return {1, 0};
    // Equal deltas lead to the same position: its subtree is counted once per distinct action.
    const bool repeats = may_repeat(g.board, list);
    if (repeats) {
        // Made only when some position repeats an action: most counts never need it.
        if (c.multiplicity.size() < depth) c.multiplicity.resize(depth);
        collapse_repeats(list, c.multiplicity[depth - 1]);
    }
    LeafCount sum;
    for (std::size_t i = 0; i < list.size() && !c.stopped; ++i) {
        make_move(g, list[i]);
        LeafCount below{1, 0};
        if (depth > 1) {
            try {
                below = game_perft(g, depth - 1, c);
            } catch (...) {
                undo_move(g);
                throw;
            }
        }
        undo_move(g);
        // An action listed twice whose subtree has 5 leaves adds 10.
        sum += repeats ? below * LeafCount{c.multiplicity[depth - 1][i], 0} : below;
    }
    return sum;
}

}  // namespace

PerftResult perft(GameRecord& g, std::uint64_t depth, const Checkpoint& checkpoint) {
    if (depth == 0) return {{1, 0}, {}, false};
    GameCounter c{std::vector<ActionList>(depth), {}, checkpoint};
    for (ActionList& l : c.lists) l.reserve(INITIAL_ACTIONS);
    PerftResult result;
    result.leaves = game_perft(g, depth, c);
    result.stopped = c.stopped;
    return result;
}

std::uint64_t perft(GameRecord& g, std::uint64_t depth) {
    const LeafCount leaves = perft(g, depth, Checkpoint{}).leaves;
    if (!leaves.fits_64_bits())
        throw std::overflow_error("perft: the leaf count does not fit in 64 bits");
    return leaves.low;
}

}  // namespace vorn
