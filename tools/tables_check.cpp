// An independent check of the endgame tables: it solves the whole game graph reachable from
// random positions forwards, with none of the tables' indexing, symmetry or retrograde moves,
// and compares every position of the graph with what the tables say.
//
// The graph holds every board reached by legal actions, both sides to move and every smaller
// material; the value comes from a breadth-first pass back from the finished games over the
// graph's own edges. Under the 150-action rule each piece count is solved after the smaller
// ones: a capture ends the count there, with the answer of the position it leads to.

#include "tables_check.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/actions.hpp"
#include "vorn/fen.hpp"
#include "vorn/status.hpp"

namespace vorn::tools {

namespace {

// Where men may stand in the tables: ranks 2 to 7.
constexpr Bitboard MEN_SQUARES = 0x00ffffffffffff00;

struct BoardHash {
    std::size_t operator()(const Board& b) const {
        std::uint64_t h = b.pieces[0] * 0x9e3779b97f4a7c15 ^ b.pieces[1] * 0xc2b2ae3d27d4eb4f ^
                          b.kings * 0x165667b19e3779f9 ^ static_cast<std::uint64_t>(b.turn);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

enum class Outcome : std::int8_t { Loss = -1, Draw = 0, Win = 1, Unknown = 2 };

struct Node {
    Board board;
    int pieces;
    Outcome terminal;  // Unknown while the game goes on
    std::uint32_t first_child, child_count;
};

struct Solution {
    std::vector<Outcome> value;
    std::vector<std::uint16_t> plies;
};

class Graph {
public:
    std::uint32_t add(const Board& b) {
        const auto [it, fresh] = ids_.try_emplace(b, static_cast<std::uint32_t>(nodes_.size()));
        if (fresh) {
            const GameStatus s = status(b);
            const Outcome t = s.kind == StatusKind::Won
                                  ? (s.team == b.turn ? Outcome::Win : Outcome::Loss)
                              : s.kind == StatusKind::Draw ? Outcome::Draw
                                                           : Outcome::Unknown;
            nodes_.push_back(Node{b, std::popcount(b.occupied()), t, 0, 0});
            waiting_.push_back(it->second);
        }
        return it->second;
    }

    // Adds every board reachable from the ones added so far.
    void close() {
        while (!waiting_.empty()) {
            const std::uint32_t id = waiting_.back();
            waiting_.pop_back();
            if (nodes_[id].terminal != Outcome::Unknown) continue;
            const Board b = nodes_[id].board;
            std::vector<std::uint32_t> kids;
            std::vector<bool> capture;
            for (const Action& a : distinct_actions(b)) {
                kids.push_back(add(apply(b, a)));
                capture.push_back(team_delta(a, opponent(b.turn)) != 0);
            }
            nodes_[id].first_child = static_cast<std::uint32_t>(children_.size());
            nodes_[id].child_count = static_cast<std::uint32_t>(kids.size());
            children_.insert(children_.end(), kids.begin(), kids.end());
            is_capture_.insert(is_capture_.end(), capture.begin(), capture.end());
        }
        parents_first_.assign(nodes_.size() + 1, 0);
        for (const std::uint32_t c : children_) ++parents_first_[c + 1];
        for (std::size_t i = 0; i < nodes_.size(); ++i) parents_first_[i + 1] += parents_first_[i];
        parents_.assign(children_.size(), 0);
        std::vector<std::uint32_t> fill(parents_first_.begin(), parents_first_.end() - 1);
        for (std::uint32_t p = 0; p < nodes_.size(); ++p)
            for (std::uint32_t k = 0; k < nodes_[p].child_count; ++k)
                parents_[fill[children_[nodes_[p].first_child + k]]++] = p;
    }

    std::size_t size() const { return nodes_.size(); }
    const Node& node(std::uint32_t id) const { return nodes_[id]; }

    // Value and plies to the end, repetition a draw.
    Solution solve_game() const {
        return solve([](const Node&) { return true; }, nullptr, 0xffff);
    }

    // Under the 150-action rule: for each node, who forces a capture or the end within the rule
    // from a fresh clock, and the plies it takes.
    Solution solve_rule() const {
        Solution all{std::vector<Outcome>(nodes_.size(), Outcome::Draw),
                     std::vector<std::uint16_t>(nodes_.size(), 0)};
        for (int pieces = 0; pieces <= 64; ++pieces) {
            bool any = false;
            for (const Node& n : nodes_) any = any || n.pieces == pieces;
            if (!any) continue;
            const Solution layer =
                solve([&](const Node& n) { return n.pieces == pieces; }, &all, RULE_PLIES);
            for (std::size_t i = 0; i < nodes_.size(); ++i)
                if (nodes_[i].pieces == pieces) {
                    all.value[i] = layer.value[i];
                    all.plies[i] = layer.plies[i];
                }
        }
        return all;
    }

private:
    // Solves the nodes `in` accepts; a capture out of them (under the rule, `below` given) is
    // an answer of its own: the captured-into position's rule value, reached in one ply.
    template <typename In>
    Solution solve(In&& in, const Solution* below, unsigned limit) const {
        const std::size_t n = nodes_.size();
        Solution s{std::vector<Outcome>(n, Outcome::Unknown), std::vector<std::uint16_t>(n, 0)};
        std::vector<std::uint32_t> open(n, 0);
        std::vector<bool> cannot_lose(n, false);
        std::deque<std::uint32_t> queue;
        std::vector<std::uint32_t> decided_by_capture;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Node& node = nodes_[i];
            if (!in(node)) continue;
            if (node.terminal != Outcome::Unknown) {
                s.value[i] = node.terminal;
                if (node.terminal != Outcome::Draw) queue.push_back(i);
                continue;
            }
            bool capture_win = false;
            for (std::uint32_t k = 0; k < node.child_count; ++k) {
                const std::uint32_t c = children_[node.first_child + k];
                if (below != nullptr && is_capture_[node.first_child + k]) {
                    const Outcome v = below->value[c];
                    if (v == Outcome::Loss) capture_win = true;
                    if (v == Outcome::Draw) cannot_lose[i] = true;
                    continue;
                }
                ++open[i];
            }
            if (capture_win || (open[i] == 0 && !cannot_lose[i])) {
                // Captures only, and one wins, or the opponent wins after every one.
                s.value[i] = capture_win ? Outcome::Win : Outcome::Loss;
                s.plies[i] = 1;
                decided_by_capture.push_back(i);
            }
        }
        // They come after the finished games and before anything decided at two plies.
        queue.insert(queue.end(), decided_by_capture.begin(), decided_by_capture.end());
        while (!queue.empty()) {
            const std::uint32_t c = queue.front();
            queue.pop_front();
            const unsigned d = s.plies[c] + 1u;
            if (d > limit) continue;
            for (std::uint32_t k = parents_first_[c]; k < parents_first_[c + 1]; ++k) {
                const std::uint32_t p = parents_[k];
                if (!in(nodes_[p]) || s.value[p] != Outcome::Unknown) continue;
                if (s.value[c] == Outcome::Loss) {
                    s.value[p] = Outcome::Win;
                } else if (--open[p] != 0 || cannot_lose[p]) {
                    continue;
                } else {
                    s.value[p] = Outcome::Loss;
                }
                s.plies[p] = static_cast<std::uint16_t>(d);
                queue.push_back(p);
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            if (s.value[i] == Outcome::Unknown || s.value[i] == Outcome::Draw) {
                s.value[i] = Outcome::Draw;
                s.plies[i] = 0;
            }
        return s;
    }

    std::unordered_map<Board, std::uint32_t, BoardHash> ids_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> waiting_;
    std::vector<std::uint32_t> children_;
    std::vector<bool> is_capture_;
    std::vector<std::uint32_t> parents_first_, parents_;
};

TableValue as_value(Outcome o) {
    return o == Outcome::Win    ? TableValue::Win
           : o == Outcome::Loss ? TableValue::Loss
                                : TableValue::Draw;
}

// A random board of material m with the side to move's pieces on random squares (men on
// ranks 2 to 7), the side to move drawn at random.
Board random_board(const Material& m, std::mt19937_64& rng) {
    for (;;) {
        Board b{Team::White, {0, 0}, 0};
        const auto place = [&](std::size_t side, int n, bool king) {
            while (n > 0) {
                const auto sq = static_cast<std::uint8_t>(rng() % 64);
                const Bitboard at = Bitboard{1} << sq;
                if ((b.occupied() & at) != 0 || (!king && (at & MEN_SQUARES) == 0)) continue;
                b.pieces[side] |= at;
                if (king) b.kings |= at;
                --n;
            }
        };
        place(0, m.mover_men, false);
        place(0, m.mover_kings, true);
        place(1, m.other_men, false);
        place(1, m.other_kings, true);
        if (rng() % 2 == 1) {
            b = rotate(b);
            b.turn = Team::Black;
        }
        return b;
    }
}

// Whether the side to move forces the end within a number of plies, searched forwards with a
// memo; exact, since a quickest win never repeats a position.
class Horizon {
public:
    // The plies to the end if the game is decided within `most` plies, with its winner.
    std::optional<std::pair<TableValue, unsigned>> solve(const Board& b, unsigned most) {
        for (unsigned d = 0; d <= most; ++d) {
            if (wins_within(b, d)) return std::pair{TableValue::Win, d};
            if (loses_within(b, d)) return std::pair{TableValue::Loss, d};
        }
        return std::nullopt;
    }

    void forget() {
        wins_.clear();
        losses_.clear();
    }

private:
    struct Key {
        Board board;
        unsigned plies;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return BoardHash{}(k.board) ^ k.plies * 0x9e37;
        }
    };

    bool wins_within(const Board& b, unsigned d) {
        const GameStatus s = status(b);
        if (s.kind != StatusKind::InProgress) return s.kind == StatusKind::Won && s.team == b.turn;
        if (d == 0) return false;
        const auto [it, fresh] = wins_.try_emplace(Key{b, d}, false);
        if (!fresh) return it->second;
        bool win = false;
        for (const Action& a : distinct_actions(b))
            if (loses_within(apply(b, a), d - 1)) {
                win = true;
                break;
            }
        wins_[Key{b, d}] = win;
        return win;
    }

    bool loses_within(const Board& b, unsigned d) {
        const GameStatus s = status(b);
        if (s.kind != StatusKind::InProgress) return s.kind == StatusKind::Won && s.team != b.turn;
        if (d == 0) return false;
        const auto [it, fresh] = losses_.try_emplace(Key{b, d}, false);
        if (!fresh) return it->second;
        bool loss = true;
        for (const Action& a : distinct_actions(b))
            if (!wins_within(apply(b, a), d - 1)) {
                loss = false;
                break;
            }
        losses_[Key{b, d}] = loss;
        return loss;
    }

    std::unordered_map<Key, bool, KeyHash> wins_, losses_;
};

}  // namespace

int check_horizon(const Tables& tables, int pieces, int roots, unsigned most, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uint64_t compared = 0, decided = 0, wrong = 0;
    for (const Material& m : table_materials(pieces)) {
        if (m.pieces() != pieces) continue;
        Horizon h;
        int here = 0;
        for (int r = 0; r < roots; ++r) {
            const Board b = random_board(m, rng);
            const auto found = probe(tables, b);
            if (std::holds_alternative<ProbeError>(found)) continue;
            const TableEntry p = std::get<TableEntry>(found);
            const auto forward = h.solve(b, most);
            const bool table_decided = p.value != TableValue::Draw && p.plies <= most;
            const bool agree =
                forward ? table_decided && forward->first == p.value && forward->second == p.plies
                        : !table_decided;
            ++compared;
            ++here;
            if (forward) ++decided;
            if (!agree && ++wrong <= 10)
                std::printf("mismatch %s: tables %d %u, forward %s %u\n", to_fen(b).c_str(),
                            static_cast<int>(p.value), p.plies, forward ? "decided" : "beyond",
                            forward ? forward->second : most);
            if (r % 8 == 7) h.forget();
        }
        std::printf("%-12s compared %d\n", table_file_name(m).c_str(), here);
        std::fflush(stdout);
    }
    std::printf("compared %llu positions within %u plies (%llu decided there), %llu disagree\n",
                static_cast<unsigned long long>(compared), most,
                static_cast<unsigned long long>(decided), static_cast<unsigned long long>(wrong));
    return wrong == 0 ? 0 : 1;
}

int check_tables(const Tables& tables, int pieces, int roots, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uint64_t compared = 0, wrong = 0;
    // Most men first: such a graph reaches nearly every material below it, which is then
    // compared already and needs no graph of its own.
    std::vector<Material> materials = table_materials(pieces);
    std::reverse(materials.begin(), materials.end());
    std::vector<Material> covered;
    const auto is_covered = [&](const Material& m) {
        return std::find(covered.begin(), covered.end(), m) != covered.end();
    };
    for (const Material& m : materials) {
        if (is_covered(m)) continue;
        Graph g;
        for (int r = 0; r < roots; ++r) g.add(random_board(m, rng));
        g.close();
        const Solution game = g.solve_game();
        const Solution rule = g.solve_rule();
        std::uint64_t here = 0;
        for (std::uint32_t i = 0; i < g.size(); ++i) {
            const Node& n = g.node(i);
            const auto found = probe(tables, n.board);
            if (std::holds_alternative<ProbeError>(found)) continue;
            const TableEntry p = std::get<TableEntry>(found);
            const std::uint8_t capture_plies = rule.value[i] == Outcome::Draw
                                                   ? BEYOND_RULE
                                                   : static_cast<std::uint8_t>(rule.plies[i]);
            const TableEntry expected{as_value(game.value[i]), game.plies[i], capture_plies};
            ++here;
            const Material seen = material_of(n.board);
            const bool both_sides =
                seen.mover_men + seen.mover_kings > 0 && seen.other_men + seen.other_kings > 0;
            if (both_sides && seen.pieces() >= 3 && !is_covered(seen)) covered.push_back(seen);
            if (!(p == expected)) {
                if (++wrong <= 10)
                    std::printf(
                        "mismatch %s: tables %d %u %u, forward %d %u %u (value 0 loss, 2 win)\n",
                        to_fen(n.board).c_str(), static_cast<int>(p.value), p.plies,
                        p.capture_plies, static_cast<int>(expected.value), expected.plies,
                        expected.capture_plies);
            }
        }
        compared += here;
        std::printf("%-12s graph %8zu positions compared %8llu\n", table_file_name(m).c_str(),
                    g.size(), static_cast<unsigned long long>(here));
        std::fflush(stdout);
    }
    std::printf("compared %llu positions of %zu materials, %llu disagree\n",
                static_cast<unsigned long long>(compared), covered.size(),
                static_cast<unsigned long long>(wrong));
    return wrong == 0 ? 0 : 1;
}

}  // namespace vorn::tools
