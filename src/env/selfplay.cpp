#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "actiongen/pawn_captures.hpp"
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

// What one thread of a call plays with: kept with the helpers from one call to the next, so
// that a call's rows go to pages faulted in by an earlier one rather than to fresh ones that
// every thread faults in at once (on 8 threads a sixth of the call's page faults).
// A line of its own for each: the lists' ends are written at every capture.
struct alignas(64) Scratch {
    Played out;
    std::vector<Board> window = std::vector<Board>(env::WINDOW);
    ActionList list;
    std::vector<std::uint32_t> indices;
};

// Bytes of rows a kept scratch may hold on to between calls: enough for calls of some
// thousands of games a thread, while one of millions gives its buffers back.
inline constexpr std::size_t KEPT_BYTES = std::size_t{16} << 20;

struct Crew {
    std::unique_ptr<env::Workers> workers;
    std::vector<Scratch> scratch;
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
    std::unique_ptr<Crew> take(unsigned threads) {
        {
            const std::lock_guard<std::mutex> lock{mutex_};
            for (auto it = idle_.begin(); it != idle_.end(); ++it)
                if ((*it)->workers->threads() == threads) {
                    std::unique_ptr<Crew> found = std::move(*it);
                    idle_.erase(it);
                    return found;
                }
        }
        auto made = std::make_unique<Crew>();
        made->workers = std::make_unique<env::Workers>(threads);
        made->scratch.resize(threads);
        return made;
    }
    void give(std::unique_ptr<Crew> c) {
        for (Scratch& s : c->scratch)
            if (s.out.positions.capacity() * sizeof(std::uint64_t) > KEPT_BYTES) s.out = Played{};
        const std::lock_guard<std::mutex> lock{mutex_};
        if (idle_.size() < KEPT) idle_.push_back(std::move(c));
    }

private:
    void forget() {
        for (std::unique_ptr<Crew>& c : idle_) static_cast<void>(c.release());
        idle_.clear();
        mutex_.unlock();
    }

    static Idle idle;
    static constexpr std::size_t KEPT = 4;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Crew>> idle_;

    friend Idle& kept_helpers();
};
Idle Idle::idle;

Idle& kept_helpers() {
    return Idle::idle;
}

// A game as self-play plays it: the record's rules (env::advance and env::judge) with what
// only a random player's own game needs. The window's boards are written on every quiet ply
// and kept only past a reversible one; the filter of their keys is built only once the window
// is long enough for a third occurrence, which no shorter window holds.
struct Game {
    Board board;
    std::uint32_t clock;
    std::uint32_t seen_count;  // boards before the current one
    std::array<std::uint64_t, 2> filter;
    Board* seen;
    std::uint64_t* positions;  // the next ply's row
    std::uint32_t* actions;
    Xoshiro generator;
    GameStatus status;
    EndReason reason;
};

// A position comes back at the earliest four plies later (each side's quiet action changes
// only its own pieces, so two plies never undo each other), so its third occurrence needs
// eight boards before it in the window.
inline constexpr std::uint32_t THIRD_OCCURRENCE = 8;

// The top seven bits of the board's key: one bit of the filter.
inline std::uint32_t filter_slot(const Board& b) {
    return static_cast<std::uint32_t>(position_key(b) >> 57);
}

inline bool filter_has(std::array<std::uint64_t, 2>& f, std::uint32_t slot) {
    const std::uint64_t bit = std::uint64_t{1} << (slot & 63);
    std::uint64_t& word = f[slot >> 6];
    const bool had = (word & bit) != 0;
    word |= bit;
    return had;
}

// Whether the current board occurs for the third time in the window; adds it to the filter.
inline bool third_occurrence(Game& g) {
    const std::uint32_t n = g.seen_count;
    if (n < THIRD_OCCURRENCE) return false;
    if (n == THIRD_OCCURRENCE) {
        g.filter = {};
        for (std::uint32_t i = 0; i < n; ++i) filter_has(g.filter, filter_slot(g.seen[i]));
    }
    if (!filter_has(g.filter, filter_slot(g.board))) return false;
    std::uint32_t same = 0;
    for (std::uint32_t i = 0; i < n; ++i) same += g.seen[i] == g.board ? 1u : 0u;
    return same >= 2;
}

// env::judge for T to move; false when the game has ended.
template <Team T>
inline bool goes_on(Game& g, bool repeated) {
    if (!env::can_both_step<T>(g.board)) [[unlikely]] {
        const GameStatus bare = status(g.board);
        if (bare.kind != StatusKind::InProgress) {
            g.status = bare;
            g.reason = board_end_reason(g.board);
            return false;
        }
    }
    if (repeated) [[unlikely]] {
        g.status = DRAW;
        g.reason = EndReason::Repetition;
        return false;
    }
    if (g.clock > 149) [[unlikely]] {
        g.status = DRAW;
        g.reason = EndReason::ActionLimit;
        return false;
    }
    return true;
}

// The quiet action the random player draws in a position without captures, as
// env::nth_quiet finds it, the kings' targets found once for the count and the draw.
template <Team T>
inline std::pair<std::uint8_t, std::uint8_t> draw_quiet(const Board& b, Xoshiro& generator) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    const Bitboard men = own & ~b.kings;
    const Bitboard left = men & step<Direction::Right>(empty);
    const Bitboard right = men & step<Direction::Left>(empty);
    const Bitboard forward = men & step<reverse(FORWARD<T>)>(empty);
    auto n = static_cast<std::uint32_t>(std::popcount(left) + std::popcount(right) +
                                        std::popcount(forward));
    std::uint32_t k;
    if (const Bitboard kings = own & b.kings; kings != 0) {
        std::array<Bitboard, 64> targets;
        std::uint32_t king_moves = 0;
        for (Bitboard rest = kings; rest != 0; rest &= rest - 1) {
            const std::uint8_t sq = lowest_square(rest);
            targets[sq] = king_slides_at(sq, occupied) & empty;
            king_moves += static_cast<std::uint32_t>(std::popcount(targets[sq]));
        }
        k = generator.below(n + king_moves);
        if (k < king_moves)
            for (Bitboard rest = kings;; rest &= rest - 1) {
                const std::uint8_t sq = lowest_square(rest);
                const auto c = static_cast<std::uint32_t>(std::popcount(targets[sq]));
                if (k < c) return {sq, env::nth_square(targets[sq], k)};
                k -= c;
            }
        k -= king_moves;
    } else {
        k = generator.below(n);
    }
    return env::nth_man_quiet<T>(left | right | forward, empty, k);
}

template <Team T>
inline bool quiet_ply(Game& g) {
    const Board before = g.board;
    const auto [from, to] = draw_quiet<T>(before, g.generator);
    *g.actions++ = std::uint32_t{from} * 64 + to;
    const Bitboard f = Bitboard{1} << from;
    const Bitboard t = Bitboard{1} << to;
    const bool king = (before.kings & f) != 0;
    g.board.pieces[index(T)] ^= f | t;
    g.board.kings ^= king ? f | t : t & PROMOTION_ROW[index(T)];
    g.board.turn = opponent(T);
    ++g.clock;
    // Written whatever the action, kept only past one that can be undone: a man leaving its
    // row never comes back.
    g.seen[g.seen_count] = before;
    const auto kept = static_cast<std::uint32_t>(king) | ((from ^ to) < 8 ? 1u : 0u);
    g.seen_count = (g.seen_count + 1) & (0u - kept);
    return goes_on<opponent(T)>(g, third_occurrence(g));
}

// The captures of a position where no king can capture, as the generator's man search lists
// them: men ascending, each left, right, forward, every sequence's jumps the same way deep
// first; only the sequences taking the most pieces, each action once, the first kept. The
// index of its ends goes with each. (A king's captures listed the same way, without the
// generator's skipping of hops made before, took more instructions than its listing.)
template <Team T>
class ManCaptures {
public:
    ManCaptures(const Board& b, ActionList& list, std::vector<std::uint32_t>& indices)
        : b_(b), list_(list), indices_(indices), j_(pawn_jumps<T>(b)) {
        list_.clear();
        indices_.clear();
    }

    // The most pieces a sequence takes.
    std::uint32_t run() {
        using enum Direction;
        for (Bitboard rest = jumpers<T>(b_, j_); rest != 0; rest &= rest - 1) {
            const Bitboard at = lowest_bit(rest);
            origin_ = std::uint32_t{lowest_square(at)} * 64;
            jump<Left>(at, 0, 0, 0);
            jump<Right>(at, 0, 0, 0);
            jump<FORWARD<T>>(at, 0, 0, 0);
        }
        return most_;
    }

private:
    template <Direction D>
    [[gnu::always_inline]] bool jump(Bitboard at, Bitboard own, Bitboard opp, Bitboard kings) {
        if ((at & j_.from[index(D)]) == 0) return false;
        const Bitboard over = step<D>(at);
        const Bitboard landing = vorn::jump<D>(at);
        from<D>(landing, own ^ at ^ landing, opp ^ over, kings ^ (j_.kings & (at | over)));
        return true;
    }

    template <Direction Arrived>
    void from(Bitboard at, Bitboard own, Bitboard opp, Bitboard kings) {
        bool on = false;
        for_each_direction<pawn_continuations<T, Arrived>()>([&]<Direction D>() {
            if (jump<D>(at, own, opp, kings)) on = true;
        });
        // A man ending on its promotion row is crowned.
        if (!on) collect(own, opp, kings ^ (at & PROMOTION_ROW[index(T)]), at);
    }

    void collect(Bitboard own, Bitboard opp, Bitboard kings, Bitboard landing) {
        const auto n = static_cast<std::uint32_t>(std::popcount(opp));
        if (n < most_) return;
        const Action a = action_of<T>(own, opp, kings);
        if (n > most_) {
            most_ = n;
            list_.clear();
            indices_.clear();
        } else if (n >= 2 && std::find(list_.begin(), list_.end(), a) != list_.end()) {
            return;
        }
        list_.push_back(a);
        indices_.push_back(origin_ + lowest_square(landing));
    }

    const Board& b_;
    ActionList& list_;
    std::vector<std::uint32_t>& indices_;
    const PawnJumps j_;
    std::uint32_t most_ = 0;
    std::uint32_t origin_ = 0;
};

template <Team T>
inline bool capture_ply(Game& g, ActionList& list, std::vector<std::uint32_t>& indices) {
    const Board& b = g.board;
    if (!env::king_can_capture<T>(b)) {
        // Only sequences of two or more pieces can share their ends.
        if (ManCaptures<T>{b, list, indices}.run() >= 2 && list.size() >= 2)
            action_indices(b, list, indices);
    } else if (!env::single_jumps<T>(b, list, indices)) {
        distinct_actions_into(b, list);
        indices.resize(list.size());
        action_indices(b, list, indices);
    }
    const std::size_t at = g.generator.below(static_cast<std::uint32_t>(list.size()));
    *g.actions++ = indices[at];
    g.board = apply(b, list[at]);
    // Nothing before a capture comes back.
    g.clock = 0;
    g.seen_count = 0;
    return goes_on<opponent(T)>(g, false);
}

// One ply of T, its position recorded first; false when the game has ended after it.
template <Team T>
inline bool ply(Game& g, ActionList& list, std::vector<std::uint32_t>& indices) {
    const Board& b = g.board;
    g.positions[0] = b.pieces[0];
    g.positions[1] = b.pieces[1];
    g.positions[2] = b.kings;
    g.positions[3] = index(T);
    g.positions += 4;
    return env::has_capture<T>(b) ? capture_ply<T>(g, list, indices) : quiet_ply<T>(g);
}

// Plays game `g` to its end; returns +1, -1 or 0 and the reason.
std::pair<std::int8_t, EndReason> play_game(Board* window, const Board& start, std::uint64_t seed,
                                            std::size_t number, Played& out, ActionList& list,
                                            std::vector<std::uint32_t>& indices) {
    // Every capture takes a piece and at most 150 quiet actions come between two: the rows
    // a game can take at most, made room for and then trimmed to what it took.
    const std::size_t most = 151 * (std::size_t(std::popcount(start.occupied())) + 1);
    const std::size_t first = out.actions.size();
    out.positions.resize(4 * (first + most));
    out.actions.resize(first + most);
    Game g{start,
           0,
           0,
           {},
           window,
           out.positions.data() + 4 * first,
           out.actions.data() + first,
           game_generator(seed, number),
           IN_PROGRESS,
           EndReason::None};
    std::uint32_t* const begin = g.actions;
    bool on =
        start.turn == Team::White ? goes_on<Team::White>(g, false) : goes_on<Team::Black>(g, false);
    if (on && start.turn == Team::Black) on = ply<Team::Black>(g, list, indices);
    while (on && ply<Team::White>(g, list, indices) && ply<Team::Black>(g, list, indices)) {
    }
    const auto plies = static_cast<std::size_t>(g.actions - begin);
    out.positions.resize(4 * (first + plies));
    out.actions.resize(first + plies);
    const bool won = g.status.kind == StatusKind::Won;
    return {static_cast<std::int8_t>(won ? (g.status.team == Team::White ? 1 : -1) : 0), g.reason};
}

// Results of more bytes of rows than this are written past the caches: they would not stay
// there for whoever reads them next, and each line written the usual way is read in first.
inline constexpr std::size_t STREAMED_BYTES = std::size_t{16} << 20;

// Copies `n` rows of positions to `to`, 16-byte aligned, past the caches.
inline void stream_positions(const std::uint64_t* from, std::size_t n, std::uint64_t* to) {
#if defined(__SSE2__)
    for (std::size_t i = 0; i < 2 * n; ++i)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to) + i,
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
#else
    std::copy_n(from, 4 * n, to);
#endif
}

// Rows given back and not yet taken again: a few, and some tens of megabytes at most, so that a
// process that once played millions of games does not keep their rows.
class KeptRows {
public:
    KeptRows() {
#if defined(__unix__) || defined(__APPLE__)
        // A fork while another thread holds the lock would leave it held in the child.
        pthread_atfork([] { kept.mutex_.lock(); }, [] { kept.mutex_.unlock(); },
                       [] { kept.mutex_.unlock(); });
#endif
    }
    void* take(std::size_t bytes) {
        const std::lock_guard<std::mutex> lock{mutex_};
        for (Block& b : blocks_)
            if (b.p != nullptr && b.bytes == bytes) {
                held_ -= bytes;
                return std::exchange(b.p, nullptr);
            }
        return nullptr;
    }
    bool keep(void* p, std::size_t bytes) {
        const std::lock_guard<std::mutex> lock{mutex_};
        if (held_ + bytes > MOST) return false;
        for (Block& b : blocks_)
            if (b.p == nullptr) {
                b = {p, bytes};
                held_ += bytes;
                return true;
            }
        return false;
    }

    static KeptRows kept;

private:
    static constexpr std::size_t MOST = std::size_t{64} << 20;
    struct Block {
        void* p = nullptr;
        std::size_t bytes = 0;
    };
    std::mutex mutex_;
    std::array<Block, 4> blocks_{};
    std::size_t held_ = 0;
};
KeptRows KeptRows::kept;

}  // namespace

namespace rows {
void* take(std::size_t bytes) noexcept {
    return KeptRows::kept.take(bytes);
}
bool keep(void* p, std::size_t bytes) noexcept {
    return KeptRows::kept.keep(p, bytes);
}
}  // namespace rows

std::optional<SelfPlay> random_selfplay(std::size_t games, std::uint64_t seed, const Board& start,
                                        unsigned threads, const StopFlag& stop) {
    threads = std::max(1u, threads);
    SelfPlay result;
    result.offsets.resize(games + 1);
    result.results.resize(games);
    result.reasons.resize(games);
    // A run of games in order for each thread, which then helps with the runs after its own:
    // its rows then go to much the same part of the result on every call, and stay in its cache
    // from the one to the next.
    struct alignas(64) Run {
        std::atomic<std::size_t> next;
        std::size_t end;
    };
    const std::unique_ptr<Run[]> runs{new Run[threads]};
    for (unsigned p = 0; p < threads; ++p) {
        runs[p].next.store(games * p / threads, std::memory_order_relaxed);
        runs[p].end = games * (p + 1) / threads;
    }
    std::atomic<bool> out_of_memory{false};
    std::atomic<bool> stopped{false};
    // Kept for the gather as well, which the threads share out too.
    const struct Lent {
        std::unique_ptr<Crew> crew;
        ~Lent() { kept_helpers().give(std::move(crew)); }
    } lent{kept_helpers().take(threads)};
    env::Workers& workers = *lent.crew->workers;
    std::vector<Scratch>& scratch = lent.crew->scratch;
    // Emptied here, not by the threads: a helper that joins too late, or not at all, leaves
    // its buffers as the last call left them, and the gather reads every thread's.
    for (Scratch& kit : scratch) {
        kit.out.positions.clear();
        kit.out.actions.clear();
        kit.out.spans.clear();
    }
    workers.run([&](unsigned part) {
        try {
            Scratch& kit = scratch[part];
            // Filled here and handed back at the end: neighbouring threads' vectors would
            // share the lines their ends are written to at every ply.
            Played out = std::move(kit.out);
            const struct Hand {
                Played& from;
                Played& to;
                ~Hand() { to = std::move(from); }
            } hand{out, kit.out};
            kit.list.reserve(INITIAL_ACTIONS);
            // Room for more plies than random games take on average, given once: growing
            // copies every ply again and touches fresh pages twice. Pages never written
            // are never faulted in; past RESERVED_GAMES the buffers grow as they go.
            const std::size_t share = std::min(games / threads + 1, RESERVED_GAMES);
            out.positions.reserve(4 * RESERVED_PLIES * share);
            out.actions.reserve(RESERVED_PLIES * share);
            out.spans.reserve(share);
            for (unsigned i = 0; i < threads; ++i) {
                Run& run = runs[(part + i) % threads];
                for (;;) {
                    if (stop.requested()) {
                        stopped.store(true);
                        return;
                    }
                    if (out_of_memory.load(std::memory_order_relaxed)) return;
                    const std::size_t g = run.next.fetch_add(1, std::memory_order_relaxed);
                    if (g >= run.end) break;
                    const std::size_t first = out.actions.size();
                    const auto [score, why] =
                        play_game(kit.window.data(), start, seed, g, out, kit.list, kit.indices);
                    const std::size_t count = out.actions.size() - first;
                    out.spans.push_back({g, first, count});
                    // Written as the game ends: a run's lines are its thread's alone, but where
                    // runs meet or another thread helps with it.
                    result.offsets[g + 1] = static_cast<std::int64_t>(count);
                    result.results[g] = score;
                    result.reasons[g] = static_cast<std::uint8_t>(why);
                }
            }
        } catch (const std::bad_alloc&) {
            out_of_memory.store(true);
        }
    });
    if (out_of_memory.load()) throw std::bad_alloc{};
    if (stopped.load()) return std::nullopt;
    // Each game's first row from the counts in game order.
    for (std::size_t g = 0; g < games; ++g) result.offsets[g + 1] += result.offsets[g];
    // One thread took the games in order: its buffers are the result.
    if (threads == 1) {
        result.positions = std::move(scratch[0].out.positions);
        result.actions = std::move(scratch[0].out.actions);
        return result;
    }
    const auto total = static_cast<std::size_t>(result.offsets[games]);
    // Left unwritten by the resize and copied into by every thread: one thread zeroing and
    // copying it all took about an eighth of the time on eight.
    result.positions.resize(4 * total);
    result.actions.resize(total);
    // Each thread copies the games it played, from its own cache. Rows another thread had
    // read stayed in that thread's cache as well, and the next call's writes to them each
    // waited for their copies to be dropped first: on 8 threads, play took a third longer than
    // on one. A part whose helper stayed out is copied by the first thread free.
    std::vector<std::atomic<bool>> claimed(threads);
    const bool streamed =
        total * (4 * sizeof(std::uint64_t) + sizeof(std::uint32_t)) > STREAMED_BYTES;
    workers.run([&](unsigned part) {
        for (unsigned n = 0; n < threads; ++n) {
            const unsigned t = (part + n) % threads;
            if (claimed[t].load(std::memory_order_relaxed) ||
                claimed[t].exchange(true, std::memory_order_relaxed))
                continue;
            const Played& from = scratch[t].out;
            const std::vector<Played::Span>& spans = from.spans;
            for (std::size_t i = 0, j = 0; i < spans.size(); i = j) {
                // Games played one after another sit one after another in both.
                do ++j;
                while (j < spans.size() && spans[j].game == spans[j - 1].game + 1);
                const std::size_t first = spans[i].first;
                const std::size_t count = spans[j - 1].first + spans[j - 1].count - first;
                const auto at = static_cast<std::size_t>(result.offsets[spans[i].game]);
                if (streamed)
                    stream_positions(from.positions.data() + 4 * first, count,
                                     result.positions.data() + 4 * at);
                else
                    std::copy_n(from.positions.data() + 4 * first, 4 * count,
                                result.positions.data() + 4 * at);
                std::copy_n(from.actions.data() + first, count, result.actions.data() + at);
            }
        }
#if defined(__SSE2__)
        // Streamed stores are ordered with nothing else: all are out before the part ends.
        if (streamed) _mm_sfence();
#endif
    });
    return result;
}

}  // namespace vorn
