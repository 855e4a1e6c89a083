#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/mman.h>

#include "mix.hpp"
#include "vorn/board.hpp"
#include "vorn/game.hpp"
#include "vorn/search.hpp"

namespace vorn::search {

enum class Bound : std::uint8_t { None = 0, Upper = 1, Lower = 2, Exact = 3 };

// What the table holds for a position: the score (relative to the position), the depth it was
// searched to, which side of the window it bounds and its best action (-1 for none): where a
// capture is pending the action's index in the distinct-action list, otherwise its source
// square times 64 plus its destination, so that the search can try it before it lists any.
struct Stored {
    Score score;
    int depth;
    Bound bound;
    int action;
};

// Buckets of two entries, one cache line each. An entry is four words: the three bitboards,
// each XORed with the data word, and the data word. Words are written and read one at a time
// without locks, so a read that races a write sees a mix of two entries; its bitboards then
// fail to match (they are checked whole, never by hash alone) and the read is a miss.
class Table {
public:
    explicit Table(std::size_t bytes) {
        const std::size_t wanted = bytes / sizeof(Bucket);
        const std::size_t n = std::bit_floor(wanted > 0 ? wanted : std::size_t{1});
        const std::size_t size = n * sizeof(Bucket);
        // Every probe lands on a page of its own: on 2 MiB pages the translations of a table
        // of hundreds of megabytes stay cached, where 4 KiB pages miss them on almost every
        // probe. The kernel is asked for them where it gives them only on request.
        const std::size_t align = size >= HUGE_PAGE ? HUGE_PAGE : alignof(Bucket);
        void* memory = std::aligned_alloc(align, size);
        if (memory == nullptr) throw std::bad_alloc{};
#ifdef MADV_HUGEPAGE
        if (align == HUGE_PAGE) madvise(memory, size, MADV_HUGEPAGE);
#endif
        buckets_.reset(static_cast<Bucket*>(memory));
        std::uninitialized_value_construct_n(buckets_.get(), n);
        mask_ = n - 1;
    }

    void clear() {
        for (std::size_t i = 0; i <= mask_; ++i)
            for (Entry& e : buckets_.get()[i].entries)
                for (std::atomic<std::uint64_t>& w : e.words) w.store(0, std::memory_order_relaxed);
        generation_ = 0;
    }

    void next_generation() {
        generation_ = static_cast<std::uint8_t>(generation_ + 1);
    }

    // Asks for the position's bucket ahead of the probe: the search asks when it makes the
    // action into the position and lists the position's actions before it probes.
    void prefetch(const Board& b) const {
        __builtin_prefetch(&buckets_.get()[slot(b)]);
    }

    bool probe(const Board& b, Stored& out) const {
        const Bucket& bucket = buckets_.get()[slot(b)];
        for (const Entry& e : bucket.entries) {
            const std::uint64_t data = e.words[3].load(std::memory_order_relaxed);
            if (data == 0 || !holds(e, data, b)) continue;
            out = unpack(data);
            return true;
        }
        return false;
    }

    // Keeps the deeper entry of the bucket's first slot unless it is from an earlier search;
    // the second slot takes whatever the first does not.
    void store(const Board& b, Score score, int depth, Bound bound, int action) {
        Bucket& bucket = buckets_.get()[slot(b)];
        Entry* target = &bucket.entries[1];
        Entry& first = bucket.entries[0];
        const std::uint64_t first_data = first.words[3].load(std::memory_order_relaxed);
        if (first_data == 0 || holds(first, first_data, b) ||
            static_cast<std::uint8_t>(first_data >> 40) != generation_ ||
            static_cast<int>((first_data >> 16) & 0xff) <= depth)
            target = &first;
        const std::uint64_t data = pack(b, score, depth, bound, action);
        target->words[0].store(b.pieces[0] ^ data, std::memory_order_relaxed);
        target->words[1].store(b.pieces[1] ^ data, std::memory_order_relaxed);
        target->words[2].store(b.kings ^ data, std::memory_order_relaxed);
        target->words[3].store(data, std::memory_order_relaxed);
    }

private:
    struct Entry {
        std::atomic<std::uint64_t> words[4];
    };
    struct alignas(64) Bucket {
        Entry entries[2];
    };

    std::size_t slot(const Board& b) const {
        return static_cast<std::size_t>(
                   mix(mix(mix(b.pieces[0], b.pieces[1]), b.kings), index(b.turn))) &
               mask_;
    }

    static bool holds(const Entry& e, std::uint64_t data, const Board& b) {
        return (e.words[0].load(std::memory_order_relaxed) ^ data) == b.pieces[0] &&
               (e.words[1].load(std::memory_order_relaxed) ^ data) == b.pieces[1] &&
               (e.words[2].load(std::memory_order_relaxed) ^ data) == b.kings &&
               ((data >> 26) & 1) == index(b.turn);
    }

    // score 0-15, depth 16-23, bound 24-25, turn 26, action + 1 27-39, generation 40-47.
    std::uint64_t pack(const Board& b, Score score, int depth, Bound bound, int action) const {
        const std::uint64_t stored_action =
            action >= 0 && action < ACTION_CODES - 1 ? static_cast<std::uint64_t>(action) + 1 : 0;
        return std::uint64_t{static_cast<std::uint16_t>(static_cast<std::int16_t>(score))} |
               std::uint64_t{static_cast<std::uint8_t>(depth)} << 16 |
               std::uint64_t{static_cast<std::uint8_t>(bound)} << 24 | index(b.turn) << 26 |
               stored_action << 27 | std::uint64_t{generation_} << 40;
    }

    static Stored unpack(std::uint64_t data) {
        return Stored{static_cast<std::int16_t>(static_cast<std::uint16_t>(data & 0xffff)),
                      static_cast<int>((data >> 16) & 0xff), static_cast<Bound>((data >> 24) & 3),
                      static_cast<int>((data >> 27) & (ACTION_CODES - 1)) - 1};
    }

    struct Free {
        void operator()(Bucket* b) const { std::free(b); }
    };
    static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    static constexpr int ACTION_CODES = 1 << 13;

    std::unique_ptr<Bucket, Free> buckets_;
    std::size_t mask_ = 0;
    std::uint8_t generation_ = 0;
};

}  // namespace vorn::search
