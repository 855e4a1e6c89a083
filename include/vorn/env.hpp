#pragma once

// Self-play for learning: a fixed action space (one index per distinct legal action), a batch
// of games stepped by index with every output in flat arrays the environment owns, and random
// self-play of many games in one call. Nothing here allocates per move once the arrays exist.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/status.hpp"
#include "vorn/stop.hpp"

namespace vorn {

// Index = source * 64 + destination for the first action with those ends; the actions that
// share ends with an earlier one (only captures of two or more pieces can) take the extra
// slots in turn. "First" and "in turn" follow one order: ends, then the captured set as an
// unsigned number. A king that comes back to its own square has equal ends: the square of the
// walk that `actions` lists first for that action.
inline constexpr std::uint32_t ENDS_SLOTS = 64 * 64;
inline constexpr std::uint32_t EXTRA_SLOTS = 4096;
inline constexpr std::uint32_t ACTION_SPACE = ENDS_SLOTS + EXTRA_SLOTS;
// The packed mask of one position: bit i of byte i / 8 (least significant first) for index i.
inline constexpr std::size_t MASK_BYTES = ACTION_SPACE / 8;

// Writes the index of each action of `distinct` (the distinct actions of `b`, in any order)
// into `indices`, which holds as many entries. False when the position has more actions sharing
// ends than there are extra slots; those past the last slot get ACTION_SPACE. Throws
// std::bad_alloc only.
bool action_indices(const Board& b, std::span<const Action> distinct,
                    std::span<std::uint32_t> indices);

// The index of a legal action of `b`, or none when `a` is not one.
std::optional<std::uint32_t> action_index(const Board& b, const Action& a);

// The distinct legal action of `b` that `index` stands for, or none.
std::optional<Action> index_action(const Board& b, std::uint32_t index);

// Why a game ended, in the order the rules are asked: the bare board first, then the record.
enum class EndReason : std::uint8_t {
    None = 0,
    NoPieces = 1,
    Blocked = 2,  // the side to move, or the side that just moved, has no legal action
    OneAgainstOne = 3,
    Repetition = 4,
    ActionLimit = 5,  // 150 actions without a capture
};

// The reason `status(b)` gives a result, or None when it gives none.
EndReason board_end_reason(const Board& b);

// The random players draw from xoshiro256**, one generator per game, seeded with four outputs
// of splitmix64 started at splitmix64's mix of (seed XOR mix(game number)). A game's moves thus
// depend on the seed and its number only, never on how games are split over threads.
struct Xoshiro {
    std::array<std::uint64_t, 4> s;
    // In the header: a random player draws once a step, and a call would cost as much.
    std::uint64_t next() {
        const std::uint64_t result = std::rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = std::rotl(s[3], 45);
        return result;
    }
    // Uniform in [0, n) for n >= 1: the top 32 bits times n, shifted down.
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
};
Xoshiro game_generator(std::uint64_t seed, std::uint64_t game);

enum class PlanesView : std::uint8_t {
    Mover = 0,  // own men, own kings, opponent men, opponent kings; Black's boards rotated
    White = 1,  // white men, white kings, black men, black kings, unrotated
};
inline constexpr std::size_t PLANES = 4;

struct EnvOptions {
    std::uint64_t seed = 0;
    std::uint32_t step_limit = 0;  // actions per game before it is truncated; 0 for none
    bool auto_reset = true;        // finished games start again on the next step
    bool planes = true;            // fill the planes on every step
    PlanesView view = PlanesView::Mover;
    unsigned threads = 1;
};

// What a step reports besides the arrays: every game stepped, an index that is not legal (no
// game changed), or a position with more actions sharing ends than the extra slots hold (every
// game stepped; that game's mask lists only what fits).
struct StepOutcome {
    enum class Kind : std::uint8_t { Ok = 0, Illegal = 1, Overflow = 2 } kind;
    std::size_t game;
};

// G games, stepped together. The arrays are allocated once, are laid out game after game,
// and stay at their addresses for the environment's lifetime:
//   bitboards  G x 4 uint64  white, black, kings, turn (0 White, 1 Black)
//   planes     G x 4 x 8 x 8 uint8 (0 or 1), square row * 8 + column, row 0 the view's rank 1
//   mask       G x MASK_BYTES uint8, legal  G int32 (number of legal indices)
//   rewards    G x 2 float32 (White, Black): +1 won, -1 lost, 0 otherwise
//   terminated, truncated  G uint8 (0 or 1); reason G uint8 (EndReason); plies G uint32
//   turn       G uint8, the side to move (0 White, 1 Black)
//   legal_list  legal_room() uint32, legal_starts G int64: game g's legal indices ascending
//              are the legal[g] entries from legal_list[legal_starts[g]], refilled by every
//              step and reset once keep_lists() has been called, as legal_indices,
//              legal_list and legal_starts do (entries outside the games' lists mean nothing)
// A finished game keeps its last position, a zero mask and its flags until it is reset.
class BatchEnv {
public:
    // From the start position, or from `boards` (one for every game, or one for all). Each
    // board must be in progress: the caller checks with env_board_error.
    BatchEnv(std::size_t games, const EnvOptions& options, std::span<const Board> boards);
    ~BatchEnv();
    BatchEnv(const BatchEnv&) = delete;
    BatchEnv& operator=(const BatchEnv&) = delete;

    std::size_t games() const;
    const EnvOptions& options() const;

    // Every game back to its first board; the generators keep their streams unless reseeded.
    void reset();
    void reseed(std::uint64_t seed);

    // Steps every game with its index (one per game), shared out over the option's threads;
    // a finished game is reset instead (auto_reset) or left alone, and its index is ignored.
    // All indices are checked first: an index that its game in play does not allow changes
    // no game and comes back as Illegal.
    StepOutcome step(std::span<const std::uint32_t> indices);
    // The same, each index drawn uniformly from the game's legal indices by its generator.
    StepOutcome step_random();

    // Fills legal_list and legal_starts now and on every step and reset from now on; before,
    // the step does not write them. Throws nothing.
    void keep_lists();
    // The legal indices of game g in ascending order, in legal_list (keeps the lists).
    std::span<const std::uint32_t> legal_indices(std::size_t g);
    const Board& board(std::size_t g) const;
    // The history-dependent state: actions since the last capture, occurrences of the board.
    std::uint16_t halfmove_clock(std::size_t g) const;
    std::uint32_t position_count(std::size_t g) const;

    std::uint64_t* bitboards();
    std::uint8_t* planes();
    std::uint8_t* mask();
    std::int32_t* legal();
    float* rewards();
    std::uint8_t* terminated();
    std::uint8_t* truncated();
    std::uint8_t* reason();
    std::uint32_t* plies();
    std::uint8_t* turn();
    std::uint32_t* legal_list();
    std::int64_t* legal_starts();
    std::size_t legal_room() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Why a board cannot start an environment game, or none: colours overlap, king bits outside
// the pieces, the game already over by the board alone, or more actions sharing ends than the
// extra slots hold. Throws std::bad_alloc only.
std::optional<const char*> env_board_error(const Board& b);

// Random self-play of `games` games from `start` to their end by the rules. Game g's plies
// are rows offsets[g] .. offsets[g + 1]: the position before each action (white, black, kings,
// turn) and the action's index; result is +1 (White won), -1 (Black won) or 0, reason the
// EndReason. Games are shared over `threads` threads; the output is the same for any count.
//
// Rows of a megabyte or more come in whole megabytes, and the last few given back are kept for
// the next call of their size: a call's result is given back as the next call's is made, and
// fresh rows cost a page fault every 4 KiB on every thread that writes them, and their
// return a flush of those threads' address translations.
namespace rows {
inline constexpr std::size_t UNIT = std::size_t{1} << 20;
// Rows of exactly `bytes` (a multiple of UNIT) kept from before, or null.
void* take(std::size_t bytes) noexcept;
// Whether the rows are kept; if not, they are the caller's to free.
bool keep(void* p, std::size_t bytes) noexcept;
}  // namespace rows

template <typename T>
struct Uninitialised : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <typename U>
    Uninitialised(const Uninitialised<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n * sizeof(T) < rows::UNIT) return std::allocator<T>::allocate(n);
        const std::size_t bytes = whole(n);
        if (void* p = rows::take(bytes)) return static_cast<T*>(p);
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < rows::UNIT) return std::allocator<T>::deallocate(p, n);
        const std::size_t bytes = whole(n);
        if (!rows::keep(p, bytes)) ::operator delete(p, bytes);
    }
    // What resize() adds is left as it is: the plies are written over it, by several threads,
    // and a zeroing resize would first touch every page on one.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

private:
    static std::size_t whole(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T) - rows::UNIT) throw std::bad_alloc{};
        return (n * sizeof(T) + rows::UNIT - 1) / rows::UNIT * rows::UNIT;
    }
};
template <typename T>
using Plies = std::vector<T, Uninitialised<T>>;

struct SelfPlay {
    Plies<std::uint64_t> positions;  // plies x 4
    Plies<std::uint32_t> actions;
    std::vector<std::int64_t> offsets;  // games + 1
    std::vector<std::int8_t> results;
    std::vector<std::uint8_t> reasons;
};

// None when `stop` was requested before every game was played; it is polled between games.
// Throws std::bad_alloc only.
std::optional<SelfPlay> random_selfplay(std::size_t games, std::uint64_t seed, const Board& start,
                                        unsigned threads, const StopFlag& stop);

}  // namespace vorn
