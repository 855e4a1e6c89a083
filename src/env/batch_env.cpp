#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VORN_WIDE_PLANES 1
#endif

#include "actiongen/few_captures.hpp"
#include "env/play.hpp"
#include "env/quiet.hpp"
#include "env/workers.hpp"
#include "vorn/actions.hpp"
#include "vorn/env.hpp"

namespace vorn {

namespace {

// The 64 cells of a plane, sixteen at a time: each byte picks its row's byte of `set`, masks
// the bit of its column and is made 0 or 1. Reversed, the plane is the one turned by 180
// degrees: the rows are taken from the other end and the columns' bits in the other order, so
// a turned view costs no reversal of the bitboards.
#if defined(__SSSE3__)
template <bool Reversed>
void write_plane(std::uint8_t* out, Bitboard set) {
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(set));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i bits =
        Reversed ? _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1)
                 : _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    for (int q = 0; q < 4; ++q) {
        const char lo = static_cast<char>(Reversed ? 7 - 2 * q : 2 * q);
        const char hi = static_cast<char>(Reversed ? 6 - 2 * q : 2 * q + 1);
        const __m128i rows =
            _mm_setr_epi8(lo, lo, lo, lo, lo, lo, lo, lo, hi, hi, hi, hi, hi, hi, hi, hi);
        const __m128i cells = _mm_min_epu8(_mm_and_si128(_mm_shuffle_epi8(v, rows), bits), one);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 16 * q), cells);
    }
}
#else
// Byte j of SPREAD[x] is bit j of x: eight squares of a bitboard become eight plane cells.
inline constexpr auto SPREAD = [] {
    std::array<std::uint64_t, 256> table{};
    for (std::uint64_t x = 0; x < 256; ++x)
        for (unsigned j = 0; j < 8; ++j)
            if ((x >> j) & 1) table[x] |= std::uint64_t{1} << (8 * j);
    return table;
}();

template <bool Reversed>
void write_plane(std::uint8_t* out, Bitboard set) {
    if (Reversed) set = reverse_bits(set);
    for (unsigned row = 0; row < 8; ++row) {
        const std::uint64_t cells = SPREAD[(set >> (8 * row)) & 0xff];
        std::memcpy(out + 8 * row, &cells, 8);  // little-endian byte order is square order
    }
}
#endif

#if defined(VORN_WIDE_PLANES)
// The four planes of one view where the processor has 32-byte vectors: a half plane at a
// time, its four rows picked from the bitboard in both lanes. ROWS[r][h] picks the rows of
// half h, reversed or not; BITS[r] the bit of each byte's column.
alignas(32) inline constexpr auto WIDE_ROWS = [] {
    std::array<std::array<std::array<std::uint8_t, 32>, 2>, 2> rows{};
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t h = 0; h < 2; ++h)
            for (std::size_t i = 0; i < 32; ++i)
                rows[r][h][i] = static_cast<std::uint8_t>(r ? 7 - 4 * h - i / 8 : 4 * h + i / 8);
    return rows;
}();
alignas(32) inline constexpr auto WIDE_BITS = [] {
    std::array<std::array<std::uint8_t, 32>, 2> bits{};
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t i = 0; i < 32; ++i)
            bits[r][i] = static_cast<std::uint8_t>(1u << (r ? 7 - i % 8 : i % 8));
    return bits;
}();

// The part of a mask that quiet listings write (see clear_ends), cleared 32 bytes at a time.
[[gnu::target("avx2")]] inline void clear_ends_wide(std::uint8_t* m) {
    const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (std::size_t i = 0; i < ENDS_SLOTS / 8; i += 32)
        _mm256_store_si256(reinterpret_cast<__m256i*>(m + i), zero);
}

[[gnu::target("avx2")]] void clear_ends_apart(std::uint8_t* m) {
    clear_ends_wide(m);
}

// A board's words in the order of the bitboards output (white, black, kings, turn), which
// are the board's own turned by one word.
static_assert(offsetof(Board, turn) == 0 && offsetof(Board, pieces) == 8 &&
              offsetof(Board, kings) == 24 && sizeof(Board) == 32);

// The bitboards and the planes of board `b` (turned when `reversed`, the mover's pieces those of
// pieces[reversed]), and the mask's ends cleared, in one call: a call of its own cost the
// clear as much again as its stores, and the sets passed on the stack as many instructions.
[[gnu::target("avx2")]] void write_observation_wide(const Board& b, std::size_t reversed,
                                                    std::uint64_t* bitboards, std::uint8_t* out,
                                                    std::uint8_t* ends) {
    clear_ends_wide(ends);
    const __m256i board = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&b));
    _mm256_store_si256(reinterpret_cast<__m256i*>(bitboards),
                       _mm256_permute4x64_epi64(board, 0x39));
    const __m256i kings = _mm256_set1_epi64x(static_cast<long long>(b.kings));
    const __m256i first = _mm256_set1_epi64x(static_cast<long long>(b.pieces[reversed]));
    const __m256i second = _mm256_set1_epi64x(static_cast<long long>(b.pieces[reversed ^ 1]));
    const __m256i sets[4] = {_mm256_andnot_si256(kings, first), _mm256_and_si256(kings, first),
                             _mm256_andnot_si256(kings, second), _mm256_and_si256(kings, second)};
    const std::size_t r = reversed;
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i bits = _mm256_load_si256(reinterpret_cast<const __m256i*>(WIDE_BITS[r].data()));
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(WIDE_ROWS[r][0].data()));
    const __m256i high =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(WIDE_ROWS[r][1].data()));
    for (int p = 0; p < 4; ++p) {
        const __m256i v = sets[p];
        const __m256i lower =
            _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(v, low), bits), one);
        const __m256i upper =
            _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(v, high), bits), one);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + 64 * p), lower);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + 64 * p + 32), upper);
    }
}
#endif

// What a step reads and writes for every game, kept together. A position without captures
// keeps its actions in the mask itself (the targets of each source are its 64 bits there), its
// sources found again from the board; one with captures keeps its list apart, in Listed.
struct alignas(64) Game {
    env::Play play;
    Xoshiro generator;
    // The random player's action for the position, drawn with the generator's next output as
    // the position is listed, while the list is at hand; the generator moves on only when a
    // step plays it, so a step with the caller's indices leaves it as it was.
    Action pick;
    bool quiet;
    bool done;
    bool spilled;  // more legal indices than its own place in the list holds
    bool picked;   // `pick` is drawn for the position: listed by a step of the random player
    bool beyond;   // the mask has bits past the ends' slots, which only a capture listing sets
};
static_assert(sizeof(Game) == 128);

// The two lists' heads first, on the line a step reads.
struct alignas(64) Listed {
    ActionList list;
    std::vector<std::uint32_t> indices;  // of `list`, same order
    Board first;
};

template <typename F>
void with_team(Team t, F&& f) {
    if (t == Team::White)
        f.template operator()<Team::White>();
    else
        f.template operator()<Team::Black>();
}

// The mask's first 512 bytes, where every listing writes (a quiet one a source's targets at byte
// source * 8), zeroed whole on every step: 32 stores without a branch, where finding the rows
// written again from the board cost some 70 instructions and one and a half mispredicted
// branches a step, a loop as long as the pieces.
// The mask of a game starts on a cache line, so these are its first eight lines.
inline void clear_ends(std::uint8_t* m) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 32
    for (std::size_t i = 0; i < ENDS_SLOTS / 8; i += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(m + i), zero);
#else
    std::memset(m, 0, ENDS_SLOTS / 8);
#endif
}

// The sources whose mask rows a quiet listing of `b` wrote, found again from the board.
[[gnu::always_inline]] inline Bitboard quiet_sources(const Board& b) {
    Bitboard kings = 0, men = 0;
    with_team(b.turn, [&]<Team T>() { env::quiet_sources<T>(b, kings, men); });
    return kings | men;
}

// What the generator's next draw below n will be, the generator left as it is.
[[gnu::always_inline]] inline std::uint32_t upcoming(const Xoshiro& generator, std::uint32_t n) {
    Xoshiro copy = generator;
    return copy.below(n);
}

}  // namespace

// Arrays that start on a cache line: a game's rows of the larger outputs (its mask, its
// planes) then own whole lines, which no other game's thread writes.
template <typename T>
struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <typename U>
    LineAllocator(const LineAllocator<U>&) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{64}); }
    friend bool operator==(const LineAllocator&, const LineAllocator&) { return true; }
};
template <typename T>
using Lines = std::vector<T, LineAllocator<T>>;

// Every game's legal indices have a place of their own in the list, PLACE entries at game *
// PLACE, which the step fills as it lists the game's actions, on the thread stepping the game.
// A quiet action goes from the nearest piece in one of four directions to an empty square,
// so a position without captures has at most 4 * 64 - 4 * pieces, and at most 14 per
// piece: under 200 in all. Captures can share ends and number thousands: those that do not
// fit are written after every game's place, game after game, once the step is over. The
// room behind them is ACTION_SPACE per game, the most a position can show; reserved
// without backing where the system allows, the part never written costs address space
// only, and the list never moves, whatever positions the games reach.
// Seventeen lines rather than sixteen: places a power of two apart would all fall in the few
// cache sets that the mask's lines, as far apart, already crowd.
inline constexpr std::size_t PLACE = 272;

// Memory mapped apart, never moved: `count` entries of T, zeros until written. Where the system
// allows, huge is the pages' size asked for: a step writes one repetition window line per game,
// each in a page of its own with small pages (a window of 152 boards is larger than a page), and
// the walks of a thousand pages' translations cost as much as a tenth of the step.
template <typename T>
class Room {
public:
    explicit Room(std::size_t count, bool huge = false) : bytes_{count * sizeof(T)} {
#if defined(__unix__) || defined(__APPLE__)
#if defined(MADV_HUGEPAGE)
        constexpr std::size_t HUGE_PAGE = std::size_t{1} << 21;
        if (huge) bytes_ = (bytes_ + 2 * HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
#endif
        base_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base_ == MAP_FAILED) throw std::bad_alloc{};
        auto at = reinterpret_cast<std::uintptr_t>(base_);
#if defined(MADV_HUGEPAGE)
        if (huge) {
            at = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
            madvise(reinterpret_cast<void*>(at),
                    (reinterpret_cast<std::uintptr_t>(base_) + bytes_ - at) & ~(HUGE_PAGE - 1),
                    MADV_HUGEPAGE);
        }
#endif
        data_ = reinterpret_cast<T*>(at);
#else
        static_cast<void>(huge);
        base_ = ::operator new (bytes_, std::align_val_t{64});
        std::memset(base_, 0, bytes_);
        data_ = static_cast<T*>(base_);
#endif
    }
    ~Room() {
#if defined(__unix__) || defined(__APPLE__)
        munmap(base_, bytes_);
#else
        ::operator delete (base_, std::align_val_t{64});
#endif
    }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    T* data() const {
        return data_;
    }

private:
    std::size_t bytes_;
    void* base_;
    T* data_;
};

// The fewest games a thread of a step takes at a time, a few microseconds of work.
inline constexpr std::size_t MIN_CHUNK = 8;
// Shares start and end on multiples of this many games where the batch allows: the per-game
// words (counts, plies) of two threads' games then never share a line.
inline constexpr std::size_t SHARE_GRAIN = 16;
// The games of a half share that the others leave to its owner once it is in the step. A game
// taken from another's share costs its lines' trip from that core and back at the next step,
// more than the owner takes to step it: with the shares paced, the threads all came to the
// end of their own at about the same time and took each other's last games, 3 us a step.
inline constexpr std::size_t RESERVE = 8;
// The fewest games taken from another's share at a time: the last of a step, eight of them
// cost the thread that took them, whose caches hold none of their lines, longer than the
// owner was behind.
inline constexpr std::size_t MIN_STEAL = 2;

struct BatchEnv::State {
    // Each thread's own share of the games, taken a chunk at a time. A thread steps its own
    // share first and then takes what is left of the others', so a thread that joins late or
    // not at all holds up nothing, while a game whose thread is on time stays on the core
    // whose caches hold its state from the last step: taken from one shared counter, games
    // wander between cores and every step moves their lines across.
    // A share is stepped from both of its ends inwards, its lower half upwards and its upper
    // half downwards. The processor fetches ahead of a run of games in the run's direction,
    // past the share's end: a thread that ran upwards into its neighbour's first games took
    // their lines from the neighbour's core, which found them gone at its next step (eight
    // threads: the first 16 to 24 games of each share took two to four times as long, 4 us a
    // step; with the neighbour idle, or 32 games between the shares, they took as long as the
    // rest). The last share too: past its end lie the first games of the next array.
    struct alignas(64) Share {
        // Upwards: the first game not taken, to `end`; downwards: one past the last game not
        // taken, down to `end`.
        std::atomic<std::size_t> next;
        std::size_t end;
        bool down;
        // Whether the owner is in the step: the others then leave it the last RESERVE games.
        std::atomic<bool> joined;
    };
    // How fast a thread steps its own games, measured at each step. The threads of one process
    // do not run equally fast on a shared machine, and the difference lasts for many steps
    // (eight threads: the fastest finished its share at 22 us, the slowest at 37 us). Games
    // taken from a slow thread's share by the others are those whose lines the slow one holds,
    // so the shares follow the threads' speeds instead, and a thread keeps the same games from
    // one step to the next while the speeds stay as they are.
    struct alignas(64) Pace {
        double per_game = 0;  // nanoseconds, smoothed; 0 before the first measure
        std::uint64_t games = 0;
        std::uint64_t nanoseconds = 0;
    };
    // A run of games [lo, hi) taken from a share, stepped in the share's direction.
    struct Run {
        std::size_t lo = 0, hi = 0;
        bool down = false;
        bool empty() const { return lo == hi; }
    };

    std::size_t games;
    EnvOptions options;
    std::vector<Game> game;
    std::vector<Listed> listed;
    Room<Board> windows;  // WINDOW boards per game
    Lines<std::uint64_t> bitboards;
    Lines<std::uint8_t> planes;
    Lines<std::uint8_t> mask;
    Lines<std::int32_t> legal;
    Lines<float> rewards;
    Lines<std::uint8_t> terminated;
    Lines<std::uint8_t> truncated;
    Lines<std::uint8_t> reason;
    Lines<std::uint32_t> plies;
    Lines<std::uint8_t> turn;
    // Every game's legal indices ascending: game g's legal[g] are at list + starts[g].
    Room<std::uint32_t> list;
    Lines<std::int64_t> starts;
    std::atomic<bool> spills{false};
    // The lists are written only once something has asked for them: a step that no one reads
    // them from is spared the stores.
    bool listing = false;
    // Whether listings draw the random player's picks: the step listing them is one of the
    // random player's, so the next is likely one too. A step with the caller's indices spares
    // the draws (a numpy loop with the kept lists ran 0.91 as fast with them), and a random
    // step after it draws what it lacks from the lists and the board.
    bool picking = true;
#if defined(VORN_WIDE_PLANES)
    const bool wide = __builtin_cpu_supports("avx2");
#endif
    env::Workers workers;
    std::unique_ptr<Share[]> shares;
    std::unique_ptr<Pace[]> paces;
    std::vector<std::size_t> bounds;  // thread p's share is [bounds[p], bounds[p + 1])

    State(std::size_t g, const EnvOptions& o)
        : games{g},
          options{o},
          game(g),
          listed(g),
          windows(g * env::WINDOW, true),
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
          list(g * (PLACE + ACTION_SPACE)),
          starts(g),
          workers{std::max(1u, o.threads)},
          shares{new Share[2 * workers.threads()]},
          paces{new Pace[workers.threads()]},
          bounds(workers.threads() + 1) {
        const unsigned parts = workers.threads();
        for (unsigned p = 0; p <= parts; ++p) bounds[p] = grained(games * p / parts);
        bounds[parts] = games;
    }

    // `at` rounded to the nearest multiple of the grain, where that leaves every share some.
    std::size_t grained(std::size_t at) const {
        if (games < SHARE_GRAIN * workers.threads()) return at;
        return std::min(games, (at + SHARE_GRAIN / 2) / SHARE_GRAIN * SHARE_GRAIN);
    }

    // The shares of the next step from the threads' speeds in this one and the last: a
    // thread's share in proportion to its games per second. A boundary moves only by a grain
    // or more, so that small differences of measure move no games.
    void pace_shares() {
        const unsigned parts = workers.threads();
        bool measured = true;
        for (unsigned p = 0; p < parts; ++p) {
            Pace& x = paces[p];
            // A thread that stepped few of its own (it joined late) says little of its speed,
            // and one step moves the estimate by a factor of two at most: a thread held up once
            // for a millisecond would otherwise lose its share for good.
            if (x.games >= MIN_CHUNK) {
                double now = static_cast<double>(x.nanoseconds) / static_cast<double>(x.games);
                if (x.per_game != 0) now = std::clamp(now, x.per_game / 2, x.per_game * 2);
                x.per_game = x.per_game == 0 ? now : x.per_game + (now - x.per_game) / 8;
            }
            x.games = x.nanoseconds = 0;
            measured = measured && x.per_game != 0;
        }
        if (!measured) return;  // one without a measure yet: the shares stay
        // Every thread keeps a quarter of an even share at least, so that it is measured still.
        double total = 0;
        for (unsigned p = 0; p < parts; ++p) total += 1 / paces[p].per_game;
        const auto speed = [&](unsigned p) {
            return std::max(1 / paces[p].per_game, total / (4 * parts));
        };
        double all = 0;
        for (unsigned p = 0; p < parts; ++p) all += speed(p);
        double share = 0;
        for (unsigned p = 1; p < parts; ++p) {
            share += speed(p - 1);
            const std::size_t target =
                grained(static_cast<std::size_t>(static_cast<double>(games) * share / all));
            const std::size_t now = bounds[p];
            if (target + SHARE_GRAIN <= now || target >= now + SHARE_GRAIN)
                bounds[p] = std::clamp(target, bounds[p - 1], games);
        }
        for (unsigned p = parts - 1; p > 0; --p) bounds[p] = std::min(bounds[p], bounds[p + 1]);
    }

    // The observations of game g's board, and the quiet part of its mask cleared (see
    // clear_mask) for the listing that follows, in one call where the processor has AVX2.
    void observe(std::size_t g) {
        const Board& b = game[g].play.board;
        std::uint8_t* ends = &mask[MASK_BYTES * g];
        std::uint64_t* bits = &bitboards[4 * g];
        turn[g] = static_cast<std::uint8_t>(index(b.turn));
#if defined(VORN_WIDE_PLANES)
        if (wide && options.planes) {
            const std::size_t turned =
                static_cast<std::size_t>(options.view == PlanesView::Mover) & index(b.turn);
            return write_observation_wide(b, turned, bits, &planes[PLANES * 64 * g], ends);
        }
#endif
        bits[0] = b.pieces[0];
        bits[1] = b.pieces[1];
        bits[2] = b.kings;
        bits[3] = index(b.turn);
        if (!options.planes) {
#if defined(VORN_WIDE_PLANES)
            if (wide) return clear_ends_apart(ends);
#endif
            return clear_ends(ends);
        }
        std::uint8_t* out = &planes[PLANES * 64 * g];
        const bool turned = options.view == PlanesView::Mover && b.turn == Team::Black;
        clear_ends(ends);
        if (turned) {
            write_plane<true>(out, b.pieces[1] & ~b.kings);
            write_plane<true>(out + 64, b.pieces[1] & b.kings);
            write_plane<true>(out + 128, b.pieces[0] & ~b.kings);
            write_plane<true>(out + 192, b.pieces[0] & b.kings);
        } else {
            write_plane<false>(out, b.pieces[0] & ~b.kings);
            write_plane<false>(out + 64, b.pieces[0] & b.kings);
            write_plane<false>(out + 128, b.pieces[1] & ~b.kings);
            write_plane<false>(out + 192, b.pieces[1] & b.kings);
        }
    }

    // The mask past the ends' slots cleared; the ends' part, where every listing writes, is
    // cleared whole by observe, quiet listing or not: a test of which one the position had
    // missed as often as captures come, and a loop over a capture listing's indices cost as
    // much as the stores it spared. A capture listing's lists stay as they are, read only while
    // the game is not quiet, and the next capture listing starts them again.
    void clear_mask(std::size_t g) {
        Game& x = game[g];
        if (x.beyond) [[unlikely]] {
            std::uint8_t* m = &mask[MASK_BYTES * g];
            for (std::uint32_t i : listed[g].indices)
                if (i >= ENDS_SLOTS && i < ACTION_SPACE) m[i >> 3] = 0;
            x.beyond = false;
        }
        x.quiet = true;
        x.spilled = false;
        legal[g] = 0;
    }

    // Lists the legal actions of a game in progress; false when they overflow the slots. The
    // quiet case, four positions in five, is inlined into the step; captures are a call.
    [[gnu::always_inline]] bool list_actions(std::size_t g) {
        Game& x = game[g];
        const Board& b = x.play.board;
        std::uint8_t* m = &mask[MASK_BYTES * g];
        if (env::has_capture(b)) return list_captures(g);
        // Every quiet action is distinct and has its ends alone for its index.
        std::uint32_t n = 0;
        x.quiet = true;
        if (listing) {
            std::uint32_t* out = list.data() + g * PLACE;
            Bitboard kings = 0, men = 0;
            with_team(b.turn, [&]<Team T>() { n = env::write_quiet<T>(b, m, out, kings, men); });
            legal[g] = static_cast<std::int32_t>(n);
            set_start(g, g * PLACE);
            x.picked = false;
            if (!picking) return true;
            // Without kings the generator's order is the list's, men ascending and each one's
            // targets ascending: the pick is read from it, where finding it again from the
            // board walked the men with a branch that misses at the one picked.
            if (kings == 0 && n != 0) {
                const std::uint32_t i = out[upcoming(x.generator, n)];
                x.pick = env::quiet_action(b, static_cast<std::uint8_t>(i >> 6),
                                           static_cast<std::uint8_t>(i & 63));
                x.picked = true;
                return true;
            }
            draw_pick(g);
            return true;
        }
        x.picked = picking;
        if (!picking) {
            Bitboard kings = 0, men = 0;
            with_team(b.turn, [&]<Team T>() { n = env::write_quiet<T>(b, m, kings, men); });
            legal[g] = static_cast<std::int32_t>(n);
            return true;
        }
        std::uint8_t from = 0, to = 0;
        const auto draw = [&x](std::uint32_t count) { return upcoming(x.generator, count); };
        with_team(b.turn, [&]<Team T>() { n = env::write_quiet_picked<T>(b, m, draw, from, to); });
        legal[g] = static_cast<std::int32_t>(n);
        if (n != 0) x.pick = env::quiet_action(b, from, to);
        return true;
    }

    [[gnu::noinline]] bool list_captures(std::size_t g) {
        Game& x = game[g];
        const Board& b = x.play.board;
        std::uint8_t* m = &mask[MASK_BYTES * g];
        x.quiet = false;
        Listed& l = listed[g];
        bool fits = true;
        if (!env::single_jumps(b, l.list, l.indices)) {
            // A capture of more than one piece, or a king's: the search's listings without
            // the distinct listing's sets where its hops are few, in that listing's order.
            // Where no man can jump, some king's hop goes on, or single_jumps had listed it.
            bool fast = false;
            with_team(b.turn, [&]<Team T>() {
                fast =
                    few::lone_capture<T, false>(b, l.list) || few::few_hop_captures<T>(b, l.list);
            });
            if (!fast) distinct_actions_into(b, l.list);
            l.indices.resize(l.list.size());
            fits = action_indices(b, l.list, l.indices);
        }
        std::int32_t shown = 0;
        for (std::uint32_t i : l.indices) {
            if (i >= ACTION_SPACE) continue;
            ++shown;
            m[i >> 3] = static_cast<std::uint8_t>(m[i >> 3] | (1u << (i & 7)));
            x.beyond |= i >= ENDS_SLOTS;
        }
        x.picked = picking;
        if (picking)
            x.pick = l.list[upcoming(x.generator, static_cast<std::uint32_t>(l.list.size()))];
        legal[g] = shown;
        if (listing) place_list(g);
        return fits;
    }

    // The random player's pick for a listed game in progress, drawn from its lists and board:
    // after a listing that drew none, or a new seed.
    [[gnu::noinline]] void draw_pick(std::size_t g) {
        Game& x = game[g];
        x.picked = true;
        if (!x.quiet) {
            const ActionList& l = listed[g].list;
            x.pick = l[upcoming(x.generator, static_cast<std::uint32_t>(l.size()))];
            return;
        }
        const auto n = static_cast<std::uint32_t>(legal[g]);  // a quiet position shows all
        if (n == 0) return;
        const Board& b = x.play.board;
        const std::uint32_t at = upcoming(x.generator, n);
        const auto [from, to] = b.turn == Team::White ? env::nth_quiet<Team::White>(b, at)
                                                      : env::nth_quiet<Team::Black>(b, at);
        x.pick = env::quiet_action(b, from, to);
    }

    // The action that legal index `i` stands for.
    Action action_of(std::size_t g, std::uint32_t i) const {
        const Game& x = game[g];
        if (x.quiet)
            return env::quiet_action(x.play.board, static_cast<std::uint8_t>(i >> 6),
                                     static_cast<std::uint8_t>(i & 63));
        const Listed& l = listed[g];
        std::size_t at = 0;
        while (l.indices[at] != i) ++at;
        return l.list[at];
    }

    bool restart(std::size_t g) {
        clear_mask(g);
        Game& x = game[g];
        env::start(x.play, listed[g].first);
        x.done = false;
        rewards[2 * g] = rewards[2 * g + 1] = 0;
        terminated[g] = truncated[g] = reason[g] = 0;
        plies[g] = 0;
        observe(g);
        return list_actions(g);
    }

    [[gnu::always_inline]] bool play(std::size_t g, const Action& a) {
        Game& x = game[g];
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

    // A step's reads and writes for one game miss every cache level once the batch outgrows
    // the core's own: its record first, then, once that is in, the lines its outputs take.
    void prefetch_record(std::size_t g) const {
        __builtin_prefetch(&game[g], 1);
        __builtin_prefetch(reinterpret_cast<const char*>(&game[g]) + 64, 1);
    }
    void prefetch_outputs(std::size_t g) const {
        const std::uint8_t* m = &mask[MASK_BYTES * g];
        // The lines a quiet position's clear writes, which hold every quiet listing's rows.
        for (unsigned row = 0; row < 8; ++row) __builtin_prefetch(m + 64 * row, 1);
        if (listing) {  // the two lines a list of up to thirty-two indices takes
            __builtin_prefetch(list.data() + g * PLACE, 1);
            __builtin_prefetch(list.data() + g * PLACE + 16, 1);
        }
        if (options.planes)
            for (std::size_t line = 0; line < PLANES; ++line)
                __builtin_prefetch(&planes[PLANES * 64 * g + 64 * line], 1);
        __builtin_prefetch(&bitboards[4 * g], 1);
        // Whatever the position now, the next may have captures: whether it does is not known
        // until it is made, and a capture listing whose list heads were not fetched waited for
        // them (a test of the position now was also a branch that missed as often as captures
        // come).
        __builtin_prefetch(&listed[g]);
    }
    // The lists' first lines, whose heads the step before fetched: for the same reason, for
    // every game.
    void prefetch_lists(std::size_t g) const {
        const Listed& l = listed[g];
        __builtin_prefetch(l.indices.data(), 1);
        __builtin_prefetch(l.list.data(), 1);
    }

    // The shown indices of a position with captures, ascending, from `out` on.
    void write_listed(std::size_t g, std::uint32_t* out) const {
        std::uint32_t* const first = out;
        for (std::uint32_t i : listed[g].indices)
            if (i < ACTION_SPACE) *out++ = i;
        std::sort(first, out);
    }

    // A game's list start, written only when it moves: most stay at the game's place step
    // after step, and a line left as it was stays in the caches of the threads that read it
    // (a numpy player reads every game's start each step; rewritten, each of their lines came
    // from the core of the thread that stepped its games).
    void set_start(std::size_t g, std::size_t at) {
        if (starts[g] != static_cast<std::int64_t>(at)) starts[g] = static_cast<std::int64_t>(at);
    }

    // A capture position's list in its place, or marked for after every place.
    void place_list(std::size_t g) {
        if (static_cast<std::size_t>(legal[g]) <= PLACE) {
            set_start(g, g * PLACE);
            write_listed(g, list.data() + g * PLACE);
        } else {
            game[g].spilled = true;
            spills.store(true, std::memory_order_relaxed);
        }
    }

    // Every game's list from its mask or its listed actions, for lists turned on between
    // steps.
    void list_all() {
        for (std::size_t g = 0; g < games; ++g) {
            const Game& x = game[g];
            starts[g] = static_cast<std::int64_t>(g * PLACE);
            if (!x.quiet) {
                place_list(g);
                continue;
            }
            const std::uint8_t* m = &mask[MASK_BYTES * g];
            std::uint32_t* out = list.data() + g * PLACE;
            for (Bitboard rest = quiet_sources(x.play.board); rest != 0; rest &= rest - 1) {
                const std::uint8_t sq = lowest_square(rest);
                Bitboard t;
                std::memcpy(&t, m + 8 * std::size_t{sq}, 8);
                out = env::write_targets(out, sq, t);
            }
        }
        place_spills();
    }

    // The lists too long for their games' places, after every place.
    void place_spills() {
        if (!listing || !spills.load(std::memory_order_relaxed)) return;
        spills.store(false, std::memory_order_relaxed);
        std::size_t at = games * PLACE;
        for (std::size_t g = 0; g < games; ++g) {
            if (!game[g].spilled) continue;
            starts[g] = static_cast<std::int64_t>(at);
            write_listed(g, list.data() + at);
            at += static_cast<std::size_t>(legal[g]);
        }
    }

    // Steps the games of `run` in its direction with their indices, or without indices with the
    // random player's picks, fetching ahead as far as `bound` (past the run in its direction, or
    // its end); returns the lowest that overflowed, or `games`.
    template <bool Down>
    std::size_t step_range(Run run, std::size_t bound, const std::uint32_t* indices) {
        std::size_t first_overflow = games;
        const std::size_t n = run.hi - run.lo;
        // The first games' lines, which the loop fetches ahead for the games after them only: a
        // run that does not follow on from the one before (the first of a half share, one
        // taken from another's) otherwise waited for each of its first games in turn.
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) {
            const std::size_t g = Down ? run.hi - 1 - i : run.lo + i;
            prefetch_record(g);
            if (i < 4) prefetch_outputs(g);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t g = Down ? run.hi - 1 - i : run.lo + i;
            // Not past what this thread holds: the lines beyond it may be another thread's.
            const auto within = [&](std::size_t d) {
                return Down ? g >= bound + d : g + d < bound;
            };
            const auto at = [&](std::size_t d) { return Down ? g - d : g + d; };
            if (within(8)) prefetch_record(at(8));
            // The window's next line is far from the rest and as often in memory as in a
            // cache: asked for sooner.
            if (within(6)) {
                const env::Play& later = game[at(6)].play;
                __builtin_prefetch(later.seen + later.seen_count, 1);
            }
            if (within(4)) prefetch_outputs(at(4));
            if (within(2)) prefetch_lists(at(2));
            bool fits = true;
            if (game[g].done) [[unlikely]] {
                if (options.auto_reset)
                    fits = restart(g);
                else
                    rewards[2 * g] = rewards[2 * g + 1] = 0;
            } else {
                // One call of play, inlined here: a call of its own cost a sixth of its
                // instructions in saving and restoring registers.
                Action a;
                if (indices) {
                    a = action_of(g, indices[g]);
                } else {
                    if (!game[g].picked) [[unlikely]]
                        draw_pick(g);
                    game[g].generator.next();
                    a = game[g].pick;
                }
                fits = play(g, a);
            }
            if (!fits && g < first_overflow) first_overflow = g;
        }
        return first_overflow;
    }

    // Lowers `at` to `o` if that is lower.
    static void lower(std::atomic<std::size_t>& at, std::size_t o) {
        std::size_t seen = at.load(std::memory_order_relaxed);
        while (o < seen && !at.compare_exchange_weak(seen, o)) {
        }
    }

    // Calls work(run, next) for runs that cover every game once, shared out over the threads
    // as the shares say; `next` is the run the thread takes after `run` from the same share,
    // or an empty one. `timed`: the threads' speeds are measured for the next shares.
    template <typename Work>
    void share_out(Work&& work, bool timed) {
        const unsigned parts = workers.threads();
        for (unsigned p = 0; p < parts; ++p) {
            const std::size_t lo = bounds[p], hi = bounds[p + 1];
            const std::size_t mid = lo + (hi - lo) / 2;
            Share& up = shares[2 * p];
            Share& down = shares[2 * p + 1];
            up.next.store(lo, std::memory_order_relaxed);
            up.end = mid;
            up.down = false;
            down.next.store(hi, std::memory_order_relaxed);
            down.end = mid;
            down.down = true;
            up.joined.store(false, std::memory_order_relaxed);
            down.joined.store(false, std::memory_order_relaxed);
        }
        std::atomic<bool> out_of_memory{false};
        workers.run([&](unsigned part) {
            // A part of what is left, smaller as the share runs out: large while the thread
            // is alone in its share, and at the end small enough that the last thread to finish
            // a step holds up the others for a few games, not for a quarter of a share.
            // Another's share is taken in smaller parts than its owner takes, whose caches
            // hold its games.
            const auto take = [&](Share& share, std::size_t part_of, bool own) -> Run {
                std::size_t at = share.next.load(std::memory_order_relaxed);
                for (;;) {
                    const std::size_t left = share.down ? (at > share.end ? at - share.end : 0)
                                                        : (at < share.end ? share.end - at : 0);
                    const std::size_t free = own || !share.joined.load(std::memory_order_relaxed)
                                                 ? left
                                                 : (left > RESERVE ? left - RESERVE : 0);
                    if (free == 0) return {};
                    const std::size_t n =
                        std::min(free, std::max(own ? MIN_CHUNK : MIN_STEAL, left / part_of));
                    const std::size_t to = share.down ? at - n : at + n;
                    if (share.next.compare_exchange_weak(at, to, std::memory_order_relaxed))
                        return share.down ? Run{to, at, true} : Run{at, to, false};
                }
            };
            const auto started = std::chrono::steady_clock::now();
            std::uint64_t stepped = 0;
            try {
                // In its own share a thread takes each chunk before it steps the one before, and
                // fetches ahead into it when it follows on: a chunk's first games otherwise had
                // their lines asked for only as they were stepped. Another share's chunks are
                // taken one at a time, so that none waits behind a thread busy with another.
                shares[2 * part].joined.store(true, std::memory_order_relaxed);
                shares[2 * part + 1].joined.store(true, std::memory_order_relaxed);
                for (unsigned half = 0; half < 2; ++half) {
                    Share& own = shares[2 * part + half];
                    for (Run now = take(own, 3, true); !now.empty();) {
                        const Run next = take(own, 3, true);
                        work(now, next);
                        stepped += now.hi - now.lo;
                        now = next;
                    }
                }
                if (timed && parts > 1) {
                    paces[part].games = stepped;
                    paces[part].nanoseconds = static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count());
                }
                for (unsigned k = 1; k < parts; ++k) {
                    for (unsigned half = 0; half < 2; ++half) {
                        Share& share = shares[2 * ((part + k) % parts) + 1 - half];
                        for (Run now = take(share, 4, false); !now.empty();
                             now = take(share, 4, false))
                            work(now, Run{});
                    }
                }
            } catch (const std::bad_alloc&) {
                out_of_memory.store(true);
            }
        });
        if (timed && parts > 1) pace_shares();
        if (out_of_memory.load()) throw std::bad_alloc{};
    }

    StepOutcome step_all(const std::uint32_t* indices) {
        picking = indices == nullptr;
        std::atomic<std::size_t> first_overflow{games};
        share_out(
            [&](Run now, Run next) {
                // `bound` as far as the next run when it follows on in the same direction.
                const bool on = !next.empty() && next.down == now.down &&
                                (now.down ? next.hi == now.lo : next.lo == now.hi);
                lower(first_overflow, now.down
                                          ? step_range<true>(now, on ? next.lo : now.lo, indices)
                                          : step_range<false>(now, on ? next.hi : now.hi, indices));
            },
            true);
        place_spills();
        const std::size_t o = first_overflow.load();
        if (o != games) return {StepOutcome::Kind::Overflow, o};
        return {StepOutcome::Kind::Ok, 0};
    }

    // The lowest game in progress whose index its mask does not allow, or `games`. Shared out
    // as the step is: a game's mask was written by the thread that stepped it, and read on the
    // calling thread for every game it cost about 15 us a step with 1024 games on eight
    // threads, a third of the step itself. In the run's direction, as the step goes.
    std::size_t first_illegal(const std::uint32_t* indices) {
        std::atomic<std::size_t> first{games};
        share_out(
            [&](Run now, Run) {
                // The byte of each game's mask that its index reads is a miss where the games
                // were stepped by another thread, which the prefetch lets overlap.
                constexpr std::size_t AHEAD = 16;
                for (std::size_t k = 0, n = now.hi - now.lo; k < n; ++k) {
                    const std::size_t g = now.down ? now.hi - 1 - k : now.lo + k;
                    if (k + AHEAD < n) {
                        const std::size_t later = now.down ? g - AHEAD : g + AHEAD;
                        const std::uint32_t i = std::min(indices[later], ACTION_SPACE - 1);
                        __builtin_prefetch(&mask[MASK_BYTES * later + (i >> 3)]);
                    }
                    // A game is done exactly when one of its flags is up.
                    if ((terminated[g] | truncated[g]) != 0) continue;
                    const std::uint32_t i = indices[g];
                    if (i >= ACTION_SPACE ||
                        ((mask[MASK_BYTES * g + (i >> 3)] >> (i & 7)) & 1) == 0)
                        lower(first, g);
                }
            },
            false);
        return first.load();
    }
};

BatchEnv::BatchEnv(std::size_t games, const EnvOptions& options, std::span<const Board> boards)
    : state_{std::make_unique<State>(games, options)} {
    for (std::size_t g = 0; g < games; ++g) {
        Game& x = state_->game[g];
        x.play.seen = state_->windows.data() + g * env::WINDOW;
        state_->listed[g].first = boards.empty() ? START_BOARD : boards[boards.size() == 1 ? 0 : g];
        x.generator = game_generator(options.seed, g);
        state_->listed[g].list.reserve(INITIAL_ACTIONS);
        state_->listed[g].indices.reserve(INITIAL_ACTIONS);
        x.quiet = true;
        x.done = true;
        x.spilled = false;
        x.beyond = false;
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
    state_->place_spills();
}

void BatchEnv::reseed(std::uint64_t seed) {
    state_->options.seed = seed;
    for (std::size_t g = 0; g < state_->games; ++g) {
        state_->game[g].generator = game_generator(seed, g);
        if (!state_->game[g].done) state_->draw_pick(g);
    }
}

StepOutcome BatchEnv::step(std::span<const std::uint32_t> indices) {
    State& s = *state_;
    assert(indices.size() == s.games);
    const std::size_t g = s.first_illegal(indices.data());
    if (g != s.games) return {StepOutcome::Kind::Illegal, g};
    return s.step_all(indices.data());
}

StepOutcome BatchEnv::step_random() {
    return state_->step_all(nullptr);
}

void BatchEnv::keep_lists() {
    State& s = *state_;
    if (s.listing) return;
    s.listing = true;
    s.list_all();
}

std::span<const std::uint32_t> BatchEnv::legal_indices(std::size_t g) {
    keep_lists();
    const State& s = *state_;
    return {s.list.data() + s.starts[g], static_cast<std::size_t>(s.legal[g])};
}

const Board& BatchEnv::board(std::size_t g) const {
    return state_->game[g].play.board;
}
std::uint16_t BatchEnv::halfmove_clock(std::size_t g) const {
    return state_->game[g].play.clock;
}

std::uint32_t BatchEnv::position_count(std::size_t g) const {
    const env::Play& p = state_->game[g].play;
    std::uint32_t n = 1;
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
std::uint32_t* BatchEnv::legal_list() {
    keep_lists();
    return state_->list.data();
}
std::int64_t* BatchEnv::legal_starts() {
    keep_lists();
    return state_->starts.data();
}
std::size_t BatchEnv::legal_room() const {
    return state_->games * (PLACE + ACTION_SPACE);
}

}  // namespace vorn
