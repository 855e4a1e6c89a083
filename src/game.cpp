#include "vorn/game.hpp"

#include <algorithm>

#include "vorn/actions.hpp"

namespace vorn {

namespace {

inline constexpr std::size_t INITIAL_HISTORY = 100;
inline constexpr std::uint16_t MAX_CLOCK = 0xffff;

std::uint32_t count_of(const GameRecord& g) {
    const auto it = g.position_counts.find(g.board);
    return it == g.position_counts.end() ? 0 : it->second;
}

}  // namespace

std::size_t PositionHash::operator()(const Board& b) const noexcept { return position_key(b); }

std::uint64_t position_key(const Board& b) {
    return b.pieces[0] ^ (b.pieces[1] * 0x9e3779b97f4a7c15) ^ (b.kings * 0x517cc1b727220a95) ^
           (index(b.turn) * 0x2545f4914f6cdd1d);
}

GameRecord new_game() { return game_from_board(START_BOARD); }

GameRecord game_from_board(const Board& b) {
    GameRecord g{b, {}, {}, 0};
    g.history.reserve(INITIAL_HISTORY);
    g.position_counts.reserve(INITIAL_HISTORY);
    record_position(g);
    return g;
}

void record_position(GameRecord& g) {
    std::uint32_t& n = g.position_counts[g.board];
    if (n < UINT32_MAX) ++n;
}

void make_move(GameRecord& g, const Action& a) {
    // Everything that can fail to allocate happens before the record changes; the history
    // still grows geometrically, as push_back would grow it.
    if (g.history.size() == g.history.capacity())
        g.history.reserve(std::max<std::size_t>(2 * g.history.capacity(), INITIAL_HISTORY));
    const Board next = apply(g.board, a);
    std::uint32_t& n = g.position_counts.try_emplace(next, 0).first->second;
    const bool capture = team_delta(a, opponent(g.board.turn)) != 0;
    g.history.push_back(HistoryEntry{a, g.halfmove_clock});
    g.board = next;
    g.halfmove_clock = capture ? 0 : std::min<std::uint16_t>(g.halfmove_clock, MAX_CLOCK - 1) + 1;
    if (n < UINT32_MAX) ++n;
}

bool undo_move(GameRecord& g) {
    if (g.history.empty()) return false;
    const HistoryEntry e = g.history.back();
    g.history.pop_back();
    const auto it = g.position_counts.find(g.board);
    if (it != g.position_counts.end()) {
        if (it->second <= 1)
            g.position_counts.erase(it);
        else
            --it->second;
    }
    g.board = apply(g.board, e.delta);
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
    if (bare.kind != StatusKind::InProgress) return bare;
    if (count_of(g) > 2) return DRAW;
    if (g.halfmove_clock > 149) return DRAW;
    return IN_PROGRESS;
}

bool is_threefold_repetition(const GameRecord& g) { return count_of(g) > 2; }

std::uint8_t position_count(const GameRecord& g) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(count_of(g), 255));
}

void clear_history(GameRecord& g) {
    g.position_counts.clear();
    g.history.clear();
    g.halfmove_clock = 0;
    record_position(g);
}

namespace {

std::uint64_t game_perft(GameRecord& g, std::uint64_t depth, std::vector<ActionList>& lists) {
    ActionList& list = lists[depth - 1];
    actions_into(g.board, list);
    if (list.empty()) return 1;
    std::uint64_t sum = 0;
    for (const Action& a : list) {
        make_move(g, a);
        if (depth == 1) {
            ++sum;
        } else {
            try {
                sum += game_perft(g, depth - 1, lists);
            } catch (...) {
                undo_move(g);
                throw;
            }
        }
        undo_move(g);
    }
    return sum;
}

}  // namespace

std::uint64_t perft(GameRecord& g, std::uint64_t depth) {
    if (depth == 0) return 1;
    std::vector<ActionList> lists(depth);
    for (ActionList& l : lists) l.reserve(INITIAL_ACTIONS);
    return game_perft(g, depth, lists);
}

}  // namespace vorn
