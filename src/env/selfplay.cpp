#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "env/play.hpp"
#include "env/quiet.hpp"
#include "env/workers.hpp"
#include "vorn/actions.hpp"
#include "vorn/env.hpp"

namespace vorn {

namespace {

// Plies reserved per game a thread is likely to play.
inline constexpr std::size_t RESERVED_PLIES = 160;
inline constexpr std::size_t RESERVED_GAMES = std::size_t{1} << 14;

// The plies one thread has played, game after game in the order it took them.
struct Played {
    Plies<std::uint64_t> positions;
    Plies<std::uint32_t> actions;
    struct Span {
        std::size_t game;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Span> spans;
};

// Helper threads kept from one call to the next: starting seven of them took about a tenth of a
// call of 1600 games. Calls at the same time each take a set of their own.
class Idle {
public:
    Idle() {
#if defined(__unix__) || defined(__APPLE__)
        // A child of fork has none of the kept threads: joining them would never end. It lets
        // go of their sets unjoined, and the lock, held across the fork, starts open.
        pthread_atfork([] { idle.mutex_.lock(); }, [] { idle.mutex_.unlock(); },
                       [] { idle.forget(); });
#endif
    }
    std::unique_ptr<env::Workers> take(unsigned threads) {
        {
            const std::lock_guard<std::mutex> lock{mutex_};
            for (auto it = idle_.begin(); it != idle_.end(); ++it)
                if ((*it)->threads() == threads) {
                    std::unique_ptr<env::Workers> found = std::move(*it);
                    idle_.erase(it);
                    return found;
                }
        }
        return std::make_unique<env::Workers>(threads);
    }
    void give(std::unique_ptr<env::Workers> w) {
        const std::lock_guard<std::mutex> lock{mutex_};
        if (idle_.size() < KEPT) idle_.push_back(std::move(w));
    }

private:
    void forget() {
        for (std::unique_ptr<env::Workers>& w : idle_) static_cast<void>(w.release());
        idle_.clear();
        mutex_.unlock();
    }

    static Idle idle;
    static constexpr std::size_t KEPT = 4;
    std::mutex mutex_;
    std::vector<std::unique_ptr<env::Workers>> idle_;

    friend Idle& kept_helpers();
};
Idle Idle::idle;

Idle& kept_helpers() {
    return Idle::idle;
}

// The quiet action the random player draws in a position without captures.
template <Team T>
std::pair<std::uint8_t, std::uint8_t> draw_quiet(const Board& b, Xoshiro& generator) {
    return env::nth_quiet<T>(b,
                             generator.below(static_cast<std::uint32_t>(count_quiet_moves<T>(b))));
}

// Plays game `g` to its end; returns +1, -1 or 0 and the reason.
std::pair<std::int8_t, EndReason> play_game(env::Play& p, const Board& start, std::uint64_t seed,
                                            std::size_t g, Played& out, ActionList& list,
                                            std::vector<std::uint32_t>& indices) {
    Xoshiro generator = game_generator(seed, g);
    env::start(p, start);
    env::Result r = env::judge(p, 1);
    while (r.reason == EndReason::None) {
        const Board& b = p.board;
        out.positions.insert(out.positions.end(),
                             {b.pieces[0], b.pieces[1], b.kings, index(b.turn)});
        if (!env::has_capture(b)) {
            // A quiet action has its ends alone for its index.
            const auto [from, to] = b.turn == Team::White ? draw_quiet<Team::White>(b, generator)
                                                          : draw_quiet<Team::Black>(b, generator);
            out.actions.push_back(std::uint32_t{from} * 64 + to);
            r = env::advance(p, env::quiet_action(b, from, to));
            continue;
        }
        if (!env::single_jumps(b, list, indices)) {
            distinct_actions_into(b, list);
            indices.resize(list.size());
            action_indices(b, list, indices);
        }
        const std::size_t at = generator.below(static_cast<std::uint32_t>(list.size()));
        const Action a = list[at];
        out.actions.push_back(indices[at]);
        r = env::advance(p, a);
    }
    const bool won = r.status.kind == StatusKind::Won;
    return {static_cast<std::int8_t>(won ? (r.status.team == Team::White ? 1 : -1) : 0), r.reason};
}

}  // namespace

std::optional<SelfPlay> random_selfplay(std::size_t games, std::uint64_t seed, const Board& start,
                                        unsigned threads, const StopFlag& stop) {
    threads = std::max(1u, threads);
    SelfPlay result;
    result.results.resize(games);
    result.reasons.resize(games);
    std::vector<Played> played(threads);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> out_of_memory{false};
    std::atomic<bool> stopped{false};
    // Kept for the gather as well, which the threads share out too.
    const struct Lent {
        std::unique_ptr<env::Workers> workers;
        ~Lent() { kept_helpers().give(std::move(workers)); }
    } lent{kept_helpers().take(threads)};
    env::Workers& workers = *lent.workers;
    workers.run([&](unsigned part) {
        try {
            std::vector<Board> window(env::WINDOW);
            env::Play play{};
            play.seen = window.data();
            ActionList list;
            list.reserve(INITIAL_ACTIONS);
            std::vector<std::uint32_t> indices;
            // Filled here and moved out at the end: neighbouring threads' vectors would
            // share the lines their ends are written to at every ply.
            Played out;
            // Room for more plies than random games take on average, given once: growing
            // copies every ply again and touches fresh pages twice. Pages never written
            // are never faulted in; past RESERVED_GAMES the buffers grow as they go.
            const std::size_t share = std::min(games / threads + 1, RESERVED_GAMES);
            out.positions.reserve(4 * RESERVED_PLIES * share);
            out.actions.reserve(RESERVED_PLIES * share);
            out.spans.reserve(share);
            const struct Hand {
                Played& from;
                Played& to;
                ~Hand() { to = std::move(from); }
            } hand{out, played[part]};
            for (;;) {
                if (stop.requested()) {
                    stopped.store(true);
                    return;
                }
                if (out_of_memory.load(std::memory_order_relaxed)) return;
                const std::size_t g = next.fetch_add(1);
                if (g >= games) return;
                const std::size_t first = out.actions.size();
                const auto [score, why] = play_game(play, start, seed, g, out, list, indices);
                result.results[g] = score;
                result.reasons[g] = static_cast<std::uint8_t>(why);
                out.spans.push_back({g, first, out.actions.size() - first});
            }
        } catch (const std::bad_alloc&) {
            out_of_memory.store(true);
        }
    });
    if (out_of_memory.load()) throw std::bad_alloc{};
    if (stopped.load()) return std::nullopt;
    // One thread took the games in order: its buffers are the result.
    if (threads == 1) {
        result.offsets.resize(games + 1);
        for (std::size_t g = 0; g < games; ++g)
            result.offsets[g] = static_cast<std::int64_t>(played[0].spans[g].first);
        result.offsets[games] = static_cast<std::int64_t>(played[0].actions.size());
        result.positions = std::move(played[0].positions);
        result.actions = std::move(played[0].actions);
        return result;
    }
    // Gather in game order: where each game's plies sit in its thread's buffers.
    std::vector<std::pair<const Played*, const Played::Span*>> where(games);
    for (const Played& t : played)
        for (const Played::Span& s : t.spans) where[s.game] = {&t, &s};
    result.offsets.resize(games + 1);
    std::size_t total = 0;
    for (std::size_t g = 0; g < games; ++g) {
        result.offsets[g] = static_cast<std::int64_t>(total);
        total += where[g].second->count;
    }
    result.offsets[games] = static_cast<std::int64_t>(total);
    // Left unwritten by the resize and copied into by every thread, a run of games at a time:
    // one thread zeroing and copying it all took about an eighth of the time on eight.
    result.positions.resize(4 * total);
    result.actions.resize(total);
    constexpr std::size_t RUN = 64;
    std::atomic<std::size_t> gathered{0};
    workers.run([&](unsigned) {
        for (;;) {
            const std::size_t lo = gathered.fetch_add(RUN, std::memory_order_relaxed);
            if (lo >= games) return;
            for (std::size_t g = lo; g < std::min(games, lo + RUN); ++g) {
                const auto [t, s] = where[g];
                const auto at = static_cast<std::size_t>(result.offsets[g]);
                std::copy_n(t->positions.data() + 4 * s->first, 4 * s->count,
                            result.positions.data() + 4 * at);
                std::copy_n(t->actions.data() + s->first, s->count, result.actions.data() + at);
            }
        }
    });
    return result;
}

}  // namespace vorn
