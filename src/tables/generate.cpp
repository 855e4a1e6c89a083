// Retrograde solving. A table and its colour-swapped twin are solved together, since every
// quiet move of one leads into the other; captures and crownings lead into tables solved
// before. Each table is solved twice: once for the value and the plies to the end, once for the
// plies to the next capture under the 150-action rule, where a capture ends the count and its
// table's rule answer (from a fresh clock) says who it favours.
//
// Entries are decided level by level: level n holds the positions whose distance is n. A
// position is won at n when a move reaches a position lost at n - 1; it is lost when every move
// reaches a won position, at one more than the longest of them. Decided values never change, so
// positions found early (a loss whose longest line leaves the table) wait in their level's list.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tables/store.hpp"
#include "vorn/actions.hpp"
#include "vorn/fen.hpp"
#include "vorn/status.hpp"

namespace vorn::tables {

namespace {

using Entry = std::uint32_t;

// Positions decided at one distance, one list per distance.
using Levels = std::map<std::uint16_t, std::vector<Entry>>;

// The counter of a position that has a move no win of the opponent's can answer: it never
// reaches zero, so the position is never taken for lost.
constexpr std::uint8_t CANNOT_LOSE = 0x80;

struct Stopped {};

// Runs work(begin, end, worker) over [0, n) in chunks shared by `threads` workers, checking
// for a request to stop between chunks.
template <typename Work>
void parallel_for(std::size_t n, unsigned threads, const StopFlag* stop, Work&& work) {
    constexpr std::size_t CHUNK = 4096;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto run = [&](unsigned worker) {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed)) return;
            if (stop != nullptr && stop->requested()) {
                stopped.store(true);
                return;
            }
            const std::size_t begin = next.fetch_add(CHUNK);
            if (begin >= n) return;
            work(begin, std::min(n, begin + CHUNK), worker);
        }
    };
    const unsigned count_threads =
        static_cast<unsigned>(std::min<std::size_t>(threads, (n + CHUNK - 1) / CHUNK));
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < count_threads; ++w) pool.emplace_back(run, w);
    run(0);
    for (auto& t : pool) t.join();
    if (stopped) throw Stopped{};
}

// The empty squares a king on `sq` sees along its row and column.
Bitboard free_lines(std::uint8_t sq, Bitboard occupied) {
    Bitboard seen = 0;
    const int row = sq / 8, col = sq % 8;
    constexpr int STEPS[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const auto& step : STEPS) {
        for (int r = row + step[0], c = col + step[1]; r >= 0 && r < 8 && c >= 0 && c < 8;
             r += step[0], c += step[1]) {
            const Bitboard at = Bitboard{1} << (r * 8 + c);
            if ((at & occupied) != 0) break;
            seen |= at;
        }
    }
    return seen;
}

class UnitSolver {
public:
    UnitSolver(const Tables::Impl& solved, std::vector<Material> materials,
               const GenerateOptions& options)
        : solved_(solved), materials_(std::move(materials)), options_(options) {
        for (const Material& m : materials_) {
            layouts_.emplace_back(m);
            base_.push_back(total_);
            total_ += layouts_.back().size();
        }
        words_.resize(total_);
        counters_.resize(total_);
        threads_ = std::max(1u, options.threads);
    }

    // The value and plies to the end of every entry, then the plies to a capture within the rule.
    void solve() {
        rule_ = false;
        run_pass();
        final_words_ = words_;
        rule_ = true;
        run_pass();
    }

    std::size_t tables() const { return materials_.size(); }
    const Material& material(std::size_t t) const { return materials_[t]; }
    const Layout& layout(std::size_t t) const { return layouts_[t]; }

    // The solved entries of table t: words, then the rule bytes.
    std::vector<std::uint16_t> words(std::size_t t) const {
        return {final_words_.begin() + static_cast<std::ptrdiff_t>(base_[t]),
                final_words_.begin() + static_cast<std::ptrdiff_t>(base_[t] + layouts_[t].size())};
    }
    std::vector<std::uint8_t> rule(std::size_t t) const {
        std::vector<std::uint8_t> out(layouts_[t].size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint16_t w = words_[base_[t] + i];
            out[i] = value_of(w) == DRAW_WORD || value_of(w) == UNKNOWN_WORD
                         ? BEYOND_RULE
                         : static_cast<std::uint8_t>(distance_of(w));
        }
        return out;
    }

private:
    std::uint16_t load(Entry e) const {
        return std::atomic_ref<const std::uint16_t>(words_[e]).load(std::memory_order_relaxed);
    }
    bool decide(Entry e, std::uint16_t expected, std::uint16_t word) {
        return std::atomic_ref<std::uint16_t>(words_[e]).compare_exchange_strong(
            expected, word, std::memory_order_relaxed);
    }

    std::size_t table_of(Entry e) const { return e >= base_.back() ? base_.size() - 1 : 0; }
    Board board_of(Entry e) const {
        const std::size_t t = table_of(e);
        return layouts_[t].board(e - base_[t]);
    }

    // The table of this pair that holds a White-to-move board, if any.
    std::optional<std::size_t> in_unit(const Board& w) const {
        const Material m = material_of(w);
        for (std::size_t t = 0; t < materials_.size(); ++t)
            if (materials_[t] == m) return t;
        return std::nullopt;
    }

    // What a move that leaves the pair leads to, for the side to move after it.
    std::uint16_t outside_word(const Board& child, bool capture) const {
        const auto looked = look_up(solved_, child);
        // Every table this one leads into is solved first.
        const Looked l = std::get<Looked>(looked);
        if (!rule_) return l.word;
        if (l.rule == BEYOND_RULE) return DRAW_WORD;
        // A capture starts the clock again: only who wins from there counts.
        return static_cast<std::uint16_t>(value_of(l.word) | (capture ? 0 : l.rule));
    }

    void push(std::vector<Levels>& found, unsigned worker, std::uint16_t distance, Entry e) {
        found[worker][distance].push_back(e);
    }

    void merge(std::vector<Levels>& found) {
        for (Levels& f : found) {
            for (auto& [d, list] : f) {
                auto& to = levels_[d];
                to.insert(to.end(), list.begin(), list.end());
            }
            f.clear();
        }
    }

    void run_pass() {
        levels_.clear();
        pending_.clear();
        std::vector<Levels> found(threads_), wins(threads_);
        parallel_for(total_, threads_, options_.stop,
                     [&](std::size_t begin, std::size_t end, unsigned worker) {
                         ActionList list;
                         std::vector<Entry> children;
                         for (std::size_t e = begin; e < end; ++e)
                             initialise(static_cast<Entry>(e), list, children, found, wins, worker);
                     });
        merge(found);
        for (Levels& w : wins) {
            for (auto& [d, list] : w) {
                auto& to = pending_[d];
                to.insert(to.end(), list.begin(), list.end());
            }
        }
        for (std::uint16_t n = 1;; ++n) {
            if (rule_ && n > RULE_PLIES) break;
            const bool more =
                levels_.lower_bound(static_cast<std::uint16_t>(n - 1)) != levels_.end() ||
                pending_.lower_bound(n) != pending_.end();
            if (!more) break;
            if (const auto it = pending_.find(n); it != pending_.end()) {
                const std::vector<Entry> list = std::move(it->second);
                pending_.erase(it);
                parallel_for(
                    list.size(), threads_, options_.stop,
                    [&](std::size_t begin, std::size_t end, unsigned worker) {
                        for (std::size_t i = begin; i < end; ++i) {
                            const std::uint16_t w = load(list[i]);
                            if (value_of(w) == UNKNOWN_WORD &&
                                decide(list[i], w, static_cast<std::uint16_t>(WIN_WORD | n)))
                                push(found, worker, n, list[i]);
                        }
                    });
            }
            if (const auto it = levels_.find(static_cast<std::uint16_t>(n - 1));
                it != levels_.end()) {
                const std::vector<Entry> list = std::move(it->second);
                levels_.erase(it);
                parallel_for(list.size(), threads_, options_.stop,
                             [&](std::size_t begin, std::size_t end, unsigned worker) {
                                 std::vector<Entry> preds;
                                 for (std::size_t i = begin; i < end; ++i)
                                     propagate(list[i], n, preds, found, worker);
                             });
            }
            merge(found);
        }
        for (auto& w : words_)
            if (value_of(w) == UNKNOWN_WORD) w = DRAW_WORD;
    }

    void initialise(Entry e, ActionList& list, std::vector<Entry>& children,
                    std::vector<Levels>& found, std::vector<Levels>& wins, unsigned worker) {
        const Board b = board_of(e);
        counters_[e] = 0;
        const GameStatus s = status(b);
        if (s.kind == StatusKind::Won) {
            words_[e] = s.team == Team::White ? WIN_WORD : LOSS_WORD;
            push(found, worker, 0, e);
            return;
        }
        distinct_actions_into(b, list);
        constexpr unsigned NONE = 0xffff;
        unsigned best_win = NONE, longest_loss = 0;
        bool cannot_lose = false;
        children.clear();
        for (const Action& a : list) {
            const Board child = apply(b, a);
            const Board w = as_white_to_move(child);
            if (const auto t = in_unit(w)) {
                children.push_back(static_cast<Entry>(base_[*t] + layouts_[*t].locate(w).index));
                continue;
            }
            const std::uint16_t word = outside_word(child, a.black != 0);
            const unsigned d = distance_of(word) + 1u;
            if (value_of(word) == LOSS_WORD)
                best_win = std::min(best_win, d);
            else if (value_of(word) == WIN_WORD)
                longest_loss = std::max(longest_loss, d);
            else
                cannot_lose = true;
        }
        if (rule_ && best_win != NONE && best_win > RULE_PLIES) {
            best_win = NONE;
            cannot_lose = true;
        }
        if (rule_ && longest_loss > RULE_PLIES) cannot_lose = true;
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        if (children.empty()) {
            if (best_win != NONE) {
                words_[e] = static_cast<std::uint16_t>(WIN_WORD | best_win);
                push(found, worker, static_cast<std::uint16_t>(best_win), e);
            } else if (cannot_lose) {
                words_[e] = DRAW_WORD;
            } else {
                words_[e] = static_cast<std::uint16_t>(LOSS_WORD | longest_loss);
                push(found, worker, static_cast<std::uint16_t>(longest_loss), e);
            }
            return;
        }
        words_[e] = static_cast<std::uint16_t>(UNKNOWN_WORD | longest_loss);
        counters_[e] = static_cast<std::uint8_t>(
            children.size() | (cannot_lose || best_win != NONE ? CANNOT_LOSE : 0));
        if (best_win != NONE) wins[worker][static_cast<std::uint16_t>(best_win)].push_back(e);
    }

    // The entries with a quiet move into entry e, each once. The move was Black's (e has White
    // to move): a man came from beside or behind its square, a king along a free line.
    void predecessors(Entry e, std::vector<Entry>& preds) const {
        preds.clear();
        const std::size_t t = table_of(e);
        const Board r = layouts_[t].board(e - base_[t]);
        const bool apart = layouts_[t].mirror_stored_apart(e - base_[t]);
        const auto from = [&](const Board& x) {
            const Bitboard occupied = x.occupied();
            const auto add = [&](std::uint8_t sq, std::uint8_t origin, bool king) {
                Board p = x;
                const Bitboard move = (Bitboard{1} << sq) | (Bitboard{1} << origin);
                p.pieces[1] ^= move;
                if (king) p.kings ^= move;
                p.turn = Team::Black;
                const Board w = as_white_to_move(p);
                const std::size_t pt = *in_unit(w);
                const Located l = layouts_[pt].locate(w);
                // Where e's mirror image has an entry of its own, a predecessor stored mirrored
                // moves into that entry, not into e.
                if (apart && l.mirrored) return;
                preds.push_back(static_cast<Entry>(base_[pt] + l.index));
            };
            for_each_square(x.black() & ~x.kings, [&](std::uint8_t sq) {
                const Bitboard at = Bitboard{1} << sq;
                if ((at & FILES_A_TO_G) != 0 && ((at << 1) & occupied) == 0)
                    add(sq, static_cast<std::uint8_t>(sq + 1), false);
                if ((at & FILES_B_TO_H) != 0 && ((at >> 1) & occupied) == 0)
                    add(sq, static_cast<std::uint8_t>(sq - 1), false);
                if (((at << 8) & MEN_SQUARES & ~occupied) != 0)
                    add(sq, static_cast<std::uint8_t>(sq + 8), false);
            });
            for_each_square(x.black() & x.kings, [&](std::uint8_t sq) {
                for_each_square(free_lines(sq, occupied),
                                [&](std::uint8_t origin) { add(sq, origin, true); });
            });
        };
        from(r);
        if (!apart) from(mirror(r));
        std::sort(preds.begin(), preds.end());
        preds.erase(std::unique(preds.begin(), preds.end()), preds.end());
    }

    void propagate(Entry e, std::uint16_t n, std::vector<Entry>& preds, std::vector<Levels>& found,
                   unsigned worker) {
        const std::uint16_t word = load(e);
        predecessors(e, preds);
        for (const Entry f : preds) {
            const std::uint16_t current = load(f);
            if (value_of(current) != UNKNOWN_WORD) continue;
            if (value_of(word) == LOSS_WORD) {
                if (decide(f, current, static_cast<std::uint16_t>(WIN_WORD | n)))
                    push(found, worker, n, f);
                continue;
            }
            const std::uint8_t before =
                std::atomic_ref<std::uint8_t>(counters_[f]).fetch_sub(1, std::memory_order_relaxed);
            if (before != 1) continue;
            // The undecided word keeps the longest line through a move out of the pair.
            const auto d = std::max<std::uint16_t>(n, distance_of(current));
            if (rule_ && d > RULE_PLIES) continue;
            if (decide(f, current, static_cast<std::uint16_t>(LOSS_WORD | d)))
                push(found, worker, d, f);
        }
    }

    const Tables::Impl& solved_;
    std::vector<Material> materials_;
    const GenerateOptions& options_;
    std::vector<Layout> layouts_;
    std::vector<std::uint64_t> base_;
    std::uint64_t total_ = 0;
    unsigned threads_ = 1;
    bool rule_ = false;
    std::vector<std::uint16_t> words_, final_words_;
    std::vector<std::uint8_t> counters_;
    Levels levels_, pending_;
};

TableSummary summarise(const TableData& t) {
    TableSummary s{t.material, t.layout.size(), 0,          0,           0, 0, 0, 0,
                   0,          Board{},         t.checksum, t.file_bytes};
    for (std::uint64_t i = 0; i < t.layout.size(); ++i) {
        // An entry stands for a board and its mirror image unless that image is stored apart.
        const std::uint64_t boards = t.layout.mirror_stored_apart(i) ? 1 : 2;
        s.positions += boards;
        const std::uint16_t v = value_of(t.words[i]);
        if (v == WIN_WORD) {
            s.wins += boards;
            if (t.rule[i] != BEYOND_RULE) s.rule_wins += boards;
            if (distance_of(t.words[i]) > s.longest_win) {
                s.longest_win = distance_of(t.words[i]);
                s.longest_win_board = t.layout.board(i);
            }
        } else if (v == LOSS_WORD) {
            s.losses += boards;
            if (t.rule[i] != BEYOND_RULE) s.rule_losses += boards;
        } else {
            s.draws += boards;
        }
    }
    return s;
}

// Writes the image beside its final name and renames it into place.
std::string write_file(const std::string& directory, const Material& m,
                       const std::vector<std::uint8_t>& image) {
    const auto path = std::filesystem::path(directory) / table_file_name(m);
    const auto part = std::filesystem::path(directory) / (table_file_name(m) + ".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        out.close();
        if (!out) return "cannot write the table file '" + part.string() + "'";
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) return "cannot write the table file '" + path.string() + "'";
    return {};
}

}  // namespace

}  // namespace vorn::tables

namespace vorn {

std::variant<std::vector<TableSummary>, GenerateError> generate_tables(
    const std::string& directory, const GenerateOptions& options) {
    using namespace tables;
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec))
        return GenerateError{false, "the table directory '" + directory + "' does not exist"};
    Tables::Impl solved;
    std::vector<TableSummary> summaries;
    const std::vector<Material> all = table_materials(options.pieces);
    try {
        for (std::size_t i = 0; i < all.size();) {
            std::vector<Material> unit{all[i]};
            const Material twin{all[i].other_men, all[i].other_kings, all[i].mover_men,
                                all[i].mover_kings};
            if (!(twin == all[i])) unit.push_back(twin);
            i += unit.size();
            UnitSolver solver(solved, unit, options);
            solver.solve();
            for (std::size_t t = 0; t < solver.tables(); ++t) {
                auto table = table_from_image(
                    solver.material(t),
                    file_image(solver.material(t), solver.words(t), solver.rule(t)));
                if (const std::string fault = write_file(directory, table->material, table->owned);
                    !fault.empty())
                    return GenerateError{false, fault};
                summaries.push_back(summarise(*table));
                if (options.table_done) options.table_done(summaries.back());
                solved.add(std::move(table));
            }
        }
    } catch (const Stopped&) {
        return GenerateError{true, "table generation was stopped"};
    }
    return summaries;
}

}  // namespace vorn
