#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "env/play.hpp"
#include "env/workers.hpp"
#include "vorn/actions.hpp"
#include "vorn/env.hpp"

namespace vorn {

namespace {

// Byte j of SPREAD[x] is bit j of x: eight squares of a bitboard become eight plane cells.
inline constexpr auto SPREAD = [] {
    std::array<std::uint64_t, 256> table{};
    for (std::uint64_t x = 0; x < 256; ++x)
        for (unsigned j = 0; j < 8; ++j)
            if ((x >> j) & 1) table[x] |= std::uint64_t{1} << (8 * j);
    return table;
}();
static_assert(SPREAD[0x81] == 0x0100000000000001);

void write_plane(std::uint8_t* out, Bitboard set) {
    for (unsigned row = 0; row < 8; ++row) {
        const std::uint64_t cells = SPREAD[(set >> (8 * row)) & 0xff];
        std::memcpy(out + 8 * row, &cells, 8);  // little-endian byte order is square order
    }
}

struct Game {
    env::Play play;
    Board first;
    Xoshiro generator;
    ActionList list;
    std::vector<std::uint32_t> indices;  // of `list`, same order
    std::vector<std::uint32_t> sorted;   // the legal indices ascending
    std::uint32_t occurrences;
    bool done;
};

}  // namespace

struct BatchEnv::State {
    std::size_t games;
    EnvOptions options;
    std::vector<Game> game;
    std::vector<Board> windows;  // WINDOW boards per game
    std::vector<std::uint64_t> bitboards;
    std::vector<std::uint8_t> planes;
    std::vector<std::uint8_t> mask;
    std::vector<std::int32_t> legal;
    std::vector<float> rewards;
    std::vector<std::uint8_t> terminated;
    std::vector<std::uint8_t> truncated;
    std::vector<std::uint8_t> reason;
    std::vector<std::uint32_t> plies;
    std::vector<std::uint8_t> turn;
    env::Workers workers;

    State(std::size_t g, const EnvOptions& o)
        : games{g},
          options{o},
          game(g),
          windows(g * env::WINDOW),
          bitboards(4 * g),
          planes(o.planes ? PLANES * 64 * g : 0),
          mask(MASK_BYTES * g),
          legal(g),
          rewards(2 * g),
          terminated(g),
          truncated(g),
          reason(g),
          plies(g),
          turn(g),
          workers{std::max(1u, o.threads)} {}

    void observe(std::size_t g) {
        const Board& b = game[g].play.board;
        std::uint64_t* bits = &bitboards[4 * g];
        bits[0] = b.pieces[0];
        bits[1] = b.pieces[1];
        bits[2] = b.kings;
        bits[3] = index(b.turn);
        turn[g] = static_cast<std::uint8_t>(index(b.turn));
        if (!options.planes) return;
        const Board v = options.view == PlanesView::Mover && b.turn == Team::Black ? rotate(b) : b;
        std::uint8_t* out = &planes[PLANES * 64 * g];
        write_plane(out, v.pieces[0] & ~v.kings);
        write_plane(out + 64, v.pieces[0] & v.kings);
        write_plane(out + 128, v.pieces[1] & ~v.kings);
        write_plane(out + 192, v.pieces[1] & v.kings);
    }

    void clear_mask(std::size_t g) {
        std::uint8_t* m = &mask[MASK_BYTES * g];
        for (std::uint32_t i : game[g].indices) m[i >> 3] = 0;
        game[g].indices.clear();
        game[g].list.clear();
        game[g].sorted.clear();
        legal[g] = 0;
    }

    // Lists the legal actions of a game in progress; false when they overflow the slots.
    bool list_actions(std::size_t g) {
        Game& x = game[g];
        distinct_actions_into(x.play.board, x.list);
        x.indices.resize(x.list.size());
        const bool fits = action_indices(x.play.board, x.list, x.indices);
        std::uint8_t* m = &mask[MASK_BYTES * g];
        x.sorted.clear();
        std::int32_t listed = 0;
        for (std::uint32_t i : x.indices) {
            if (i >= ACTION_SPACE) continue;
            ++listed;
            m[i >> 3] = static_cast<std::uint8_t>(m[i >> 3] | (1u << (i & 7)));
        }
        legal[g] = listed;
        return fits;
    }

    bool restart(std::size_t g) {
        clear_mask(g);
        Game& x = game[g];
        env::start(x.play, x.first);
        x.occurrences = 1;
        x.done = false;
        rewards[2 * g] = rewards[2 * g + 1] = 0;
        terminated[g] = truncated[g] = reason[g] = 0;
        plies[g] = 0;
        observe(g);
        return list_actions(g);
    }

    // Plays the action at position `at` of the game's list.
    bool play_at(std::size_t g, std::size_t at) {
        Game& x = game[g];
        const Action a = x.list[at];
        clear_mask(g);
        const env::Result r = env::advance(x.play, a);
        plies[g] = x.play.plies;
        observe(g);
        if (r.reason != EndReason::None) {
            x.done = true;
            terminated[g] = 1;
            reason[g] = static_cast<std::uint8_t>(r.reason);
            const bool won = r.status.kind == StatusKind::Won;
            const float white = won ? (r.status.team == Team::White ? 1.0f : -1.0f) : 0.0f;
            rewards[2 * g] = white;
            rewards[2 * g + 1] = -white;
            return true;
        }
        rewards[2 * g] = rewards[2 * g + 1] = 0;
        if (options.step_limit != 0 && x.play.plies >= options.step_limit) {
            x.done = true;
            truncated[g] = 1;
            return true;
        }
        return list_actions(g);
    }

    // Steps games [lo, hi) with their indices, or without indices with a draw of each game's
    // generator; returns the first that overflowed, or `games`.
    std::size_t step_range(std::size_t lo, std::size_t hi, const std::uint32_t* indices) {
        std::size_t first_overflow = games;
        for (std::size_t g = lo; g < hi; ++g) {
            bool fits = true;
            if (game[g].done) {
                if (options.auto_reset)
                    fits = restart(g);
                else
                    rewards[2 * g] = rewards[2 * g + 1] = 0;
            } else if (indices) {
                std::size_t at = 0;
                while (game[g].indices[at] != indices[g]) ++at;
                fits = play_at(g, at);
            } else {
                Game& x = game[g];
                fits = play_at(g, x.generator.below(static_cast<std::uint32_t>(x.list.size())));
            }
            if (!fits && first_overflow == games) first_overflow = g;
        }
        return first_overflow;
    }

    StepOutcome step_all(const std::uint32_t* indices) {
        // Chunks small enough that a stalled thread holds up little, large enough that the
        // shared counter is touched rarely.
        const std::size_t chunk = std::max<std::size_t>(16, games / (8 * workers.threads()));
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> first_overflow{games};
        std::atomic<bool> out_of_memory{false};
        workers.run([&](unsigned) {
            try {
                for (;;) {
                    const std::size_t lo = next.fetch_add(chunk, std::memory_order_relaxed);
                    if (lo >= games) return;
                    const std::size_t o = step_range(lo, std::min(games, lo + chunk), indices);
                    std::size_t seen = first_overflow.load(std::memory_order_relaxed);
                    while (o < seen && !first_overflow.compare_exchange_weak(seen, o)) {
                    }
                }
            } catch (const std::bad_alloc&) {
                out_of_memory.store(true);
            }
        });
        if (out_of_memory.load()) throw std::bad_alloc{};
        const std::size_t o = first_overflow.load();
        if (o != games) return {StepOutcome::Kind::Overflow, o};
        return {StepOutcome::Kind::Ok, 0};
    }
};

BatchEnv::BatchEnv(std::size_t games, const EnvOptions& options, std::span<const Board> boards)
    : state_{std::make_unique<State>(games, options)} {
    for (std::size_t g = 0; g < games; ++g) {
        Game& x = state_->game[g];
        x.play.seen = &state_->windows[g * env::WINDOW];
        x.first = boards.empty() ? START_BOARD : boards[boards.size() == 1 ? 0 : g];
        x.generator = game_generator(options.seed, g);
        x.list.reserve(INITIAL_ACTIONS);
        x.indices.reserve(INITIAL_ACTIONS);
        x.done = true;
    }
    reset();
}

BatchEnv::~BatchEnv() = default;

std::size_t BatchEnv::games() const {
    return state_->games;
}
const EnvOptions& BatchEnv::options() const {
    return state_->options;
}

void BatchEnv::reset() {
    for (std::size_t g = 0; g < state_->games; ++g) state_->restart(g);
}

void BatchEnv::reseed(std::uint64_t seed) {
    state_->options.seed = seed;
    for (std::size_t g = 0; g < state_->games; ++g)
        state_->game[g].generator = game_generator(seed, g);
}

StepOutcome BatchEnv::step(std::span<const std::uint32_t> indices) {
    State& s = *state_;
    assert(indices.size() == s.games);
    for (std::size_t g = 0; g < s.games; ++g) {
        if (s.game[g].done) continue;
        const std::uint32_t i = indices[g];
        if (i >= ACTION_SPACE || ((s.mask[MASK_BYTES * g + (i >> 3)] >> (i & 7)) & 1) == 0)
            return {StepOutcome::Kind::Illegal, g};
    }
    return s.step_all(indices.data());
}

StepOutcome BatchEnv::step_random() {
    return state_->step_all(nullptr);
}

std::span<const std::uint32_t> BatchEnv::legal_indices(std::size_t g) const {
    Game& x = state_->game[g];
    if (x.sorted.size() != x.indices.size()) {
        x.sorted = x.indices;
        std::sort(x.sorted.begin(), x.sorted.end());
    }
    return x.sorted;
}

const Board& BatchEnv::board(std::size_t g) const {
    return state_->game[g].play.board;
}
std::uint16_t BatchEnv::halfmove_clock(std::size_t g) const {
    return state_->game[g].play.clock;
}

std::uint32_t BatchEnv::position_count(std::size_t g) const {
    const env::Play& p = state_->game[g].play;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < p.seen_count; ++i) n += p.seen[i] == p.board ? 1u : 0u;
    return n;
}

std::uint64_t* BatchEnv::bitboards() {
    return state_->bitboards.data();
}
std::uint8_t* BatchEnv::planes() {
    return state_->planes.data();
}
std::uint8_t* BatchEnv::mask() {
    return state_->mask.data();
}
std::int32_t* BatchEnv::legal() {
    return state_->legal.data();
}
float* BatchEnv::rewards() {
    return state_->rewards.data();
}
std::uint8_t* BatchEnv::terminated() {
    return state_->terminated.data();
}
std::uint8_t* BatchEnv::truncated() {
    return state_->truncated.data();
}
std::uint8_t* BatchEnv::reason() {
    return state_->reason.data();
}
std::uint32_t* BatchEnv::plies() {
    return state_->plies.data();
}
std::uint8_t* BatchEnv::turn() {
    return state_->turn.data();
}

}  // namespace vorn
