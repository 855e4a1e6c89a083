#pragma once

// Perft: the number of leaf positions of the game tree below a board, to a given depth. A
// position is a leaf at remaining depth 0 or when its side to move has no action; every
// sequence of the action list counts, so actions listed twice (two capture orders with equal
// deltas) lead to two leaves each. One count serves every caller: on the calling thread
// (Board.perft), split over threads, with an exact transposition table, per root action,
// stoppable from another thread, exact past 2^64.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/stop.hpp"

namespace vorn {

// Deeper requests are refused by the callers: no position can be searched that deep in
// practice, and the bound keeps the recursion far inside any thread's stack.
inline constexpr std::uint64_t MAX_PERFT_DEPTH = 4096;
// The most threads and the largest table, in mebibytes, a caller may ask one count for.
inline constexpr std::uint64_t MAX_PERFT_THREADS = 1024;
inline constexpr std::uint64_t MAX_PERFT_TABLE_MB = std::uint64_t{1} << 20;

// A leaf count in two 64-bit words, exact below 2^128. Sums and products that would reach
// 2^128 stick at the largest value, which reads as overflowed.
struct LeafCount {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    friend constexpr bool operator==(const LeafCount&, const LeafCount&) = default;
    constexpr bool fits_64_bits() const { return high == 0; }
    constexpr bool overflowed() const { return low == ~std::uint64_t{0} && high == low; }
};

inline constexpr LeafCount LEAF_COUNT_OVERFLOW{~std::uint64_t{0}, ~std::uint64_t{0}};

constexpr LeafCount operator+(const LeafCount& a, const LeafCount& b) {
    LeafCount r{a.low + b.low, a.high + b.high};
    const std::uint64_t carry = r.low < a.low ? 1 : 0;
    const bool wrapped = r.high < a.high;
    r.high += carry;
    if (wrapped || (carry != 0 && r.high == 0)) return LEAF_COUNT_OVERFLOW;
    return r;
}

constexpr LeafCount& operator+=(LeafCount& a, const LeafCount& b) {
    return a = a + b;
}

// The product, worked in 32-bit limbs: the language has no wider integer to lean on.
constexpr LeafCount operator*(const LeafCount& a, const LeafCount& b) {
    // Counts below a repeated action are almost always small: one multiplication then.
    constexpr std::uint64_t HIGH_HALF = 0xffffffff00000000;
    if (((a.low | b.low) & HIGH_HALF) == 0 && (a.high | b.high) == 0) return {a.low * b.low, 0};
    if (a.overflowed() || b.overflowed()) {
        if (a == LeafCount{} || b == LeafCount{}) return {};
        return LEAF_COUNT_OVERFLOW;
    }
    constexpr std::uint64_t MASK = 0xffffffff;
    const std::uint64_t x[4] = {a.low & MASK, a.low >> 32, a.high & MASK, a.high >> 32};
    const std::uint64_t y[4] = {b.low & MASK, b.low >> 32, b.high & MASK, b.high >> 32};
    std::uint64_t limbs[8] = {};
    for (int i = 0; i < 4; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            const std::uint64_t t = x[i] * y[j] + limbs[i + j] + carry;
            limbs[i + j] = t & MASK;
            carry = t >> 32;
        }
        limbs[i + 4] = carry;
    }
    if ((limbs[4] | limbs[5] | limbs[6] | limbs[7]) != 0) return LEAF_COUNT_OVERFLOW;
    return {limbs[0] | (limbs[1] << 32), limbs[2] | (limbs[3] << 32)};
}
static_assert(LeafCount{~std::uint64_t{0}, 0} + LeafCount{1, 0} == LeafCount{0, 1});
static_assert(LeafCount{std::uint64_t{1} << 63, 0} * LeafCount{4, 0} == LeafCount{0, 2});
static_assert((LeafCount{0, 1} * LeafCount{0, 1}).overflowed());

// The count in decimal digits.
std::string to_string(const LeafCount& c);

// An exact transposition table for counts, shared by every thread of one count: each entry
// holds the whole position (turn and the three bitboards), the remaining depth and the count,
// so a hit is the count of that very subtree, never a collision. Subtrees whose count does
// not fit 64 bits are not stored. Throws std::bad_alloc when the memory cannot be had.
class PerftTable {
public:
    // Room for about `bytes` of entries, at least one bucket; every page is written once here,
    // unless `stop` is requested meanwhile: the table is then fit only to be given back.
    explicit PerftTable(std::size_t bytes, const StopFlag* stop = nullptr);
    ~PerftTable();
    PerftTable(const PerftTable&) = delete;
    PerftTable& operator=(const PerftTable&) = delete;

    std::size_t buckets() const;
    static constexpr std::size_t entries_per_bucket() { return 2; }
    // Makes every entry read as empty, without rewriting the memory.
    void clear();

    struct Storage;

private:
    std::unique_ptr<Storage> storage_;
    friend struct PerftRun;
};

// The count below one distinct root action, in order of first appearance in `actions`:
// `multiplicity` sequences make the action, and `leaves` counts the leaves below all of them.
struct RootCount {
    Action action;
    std::uint64_t multiplicity;
    LeafCount leaves;
};

struct PerftOptions {
    // Threads that share the subtrees; with 1 (and no progress) the count runs on the calling
    // thread, otherwise the calling thread only waits.
    unsigned threads = 1;
    PerftTable* table = nullptr;
    bool divide = false;  // fill PerftResult::roots
    // Stops the count when requested from any thread.
    const StopFlag* stop = nullptr;
    // Consulted on the calling thread every few thousand nodes (or every few milliseconds
    // while it waits for the threads); true stops the count.
    Checkpoint checkpoint{};
    // Told about every quarter of a second, on the calling thread, how many of the split-off
    // subtrees are done; setting it splits the count as threads do.
    void (*progress)(void* context, std::size_t done, std::size_t total) = nullptr;
    void* progress_context = nullptr;
};

struct PerftResult {
    LeafCount leaves;
    std::vector<RootCount> roots;  // with divide, one entry per distinct root action
    bool stopped = false;          // the stop came first: the counts are partial, not exact
};

// Leaf positions `depth` plies below the board, counted as options say; the board is not
// changed and the count does not depend on threads or table. Actions with equal deltas lead
// to the same position, so the subtree below a repeated action is counted once and taken
// times its multiplicity. Precondition: depth <= MAX_PERFT_DEPTH. Throws std::bad_alloc, or
// std::system_error when threads cannot be started.
PerftResult perft(const Board& b, std::uint64_t depth, const PerftOptions& options);

// The plain count on the calling thread. Throws std::overflow_error when it does not fit 64
// bits (such boards exist: tens of millions of capture sequences in one ply), and
// std::bad_alloc.
std::uint64_t perft(const Board& b, std::uint64_t depth);

}  // namespace vorn
