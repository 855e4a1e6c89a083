#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

#include "mix.hpp"
#include "vorn/board.hpp"
#include "vorn/perft.hpp"
#include "vorn/stop.hpp"

namespace vorn {

// The table behind PerftTable, which many threads probe and fill at once.
//
// Each entry is a seqlock: a writer takes it by moving its version from even to odd with a
// compare-and-swap and gives up when another writer holds it; a reader that sees an odd
// version, or a different version after reading, treats the entry as a miss. A torn entry is
// thus never believed, and nobody waits on anybody.
struct PerftTable::Storage {
    // At least one bucket, at most 2^32 buckets. Every page is written here, once: first
    // touches from many threads at once cost far more in the system than the count itself.
    Storage(std::size_t bytes, const StopFlag* stop)
        : buckets(bucket_count(bytes)),
          table(static_cast<Bucket*>(std::calloc(buckets, sizeof(Bucket)))) {
        // The system may promise more than it has; writing every page would then end the
        // process instead of failing here.
        if (!table || buckets * sizeof(Bucket) > physical_memory()) throw std::bad_alloc{};
        advise_huge_pages(table.get(), buckets * sizeof(Bucket));
        // In slices, so that a stop requested meanwhile is seen within milliseconds; a table
        // left half written is only ever given back.
        constexpr std::size_t SLICE = std::size_t{1} << 24;
        auto* bytes_of = reinterpret_cast<unsigned char*>(table.get());
        const std::size_t total = buckets * sizeof(Bucket);
        for (std::size_t at = 0; at < total && !(stop && stop->requested()); at += SLICE)
            std::memset(bytes_of + at, 0, std::min(SLICE, total - at));
    }

    // Entries stored under an earlier generation read as empty.
    void new_generation() { ++generation; }

    std::optional<std::uint64_t> probe(const Board& b, std::uint64_t depth) const {
        const std::uint64_t meta = meta_of(b, depth);
        Bucket& bucket = table[slot_index(b, meta)];
        for (Entry& e : bucket.entries) {
            const std::uint64_t before = load(e.version, std::memory_order_acquire);
            if (before & 1) continue;
            const std::uint64_t m = load(e.meta);
            const Bitboard white = load(e.white);
            const Bitboard black = load(e.black);
            const Bitboard kings = load(e.kings);
            const std::uint64_t count = load(e.count);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (load(e.version) != before) continue;
            if (m == meta && white == b.pieces[0] && black == b.pieces[1] && kings == b.kings)
                return count;
        }
        return std::nullopt;
    }

    // The first entry keeps the deepest subtree of its generation, the second the latest.
    void store(const Board& b, std::uint64_t depth, std::uint64_t count) {
        const std::uint64_t meta = meta_of(b, depth);
        Bucket& bucket = table[slot_index(b, meta)];
        const std::uint64_t deep = load(bucket.entries[0].meta);
        const bool replace_deep =
            (deep >> GENERATION_SHIFT) != generation || ((deep & DEPTH_MASK) >> 1) <= depth;
        Entry& e = bucket.entries[replace_deep ? 0 : 1];
        std::uint64_t version = load(e.version);
        if ((version & 1) || !std::atomic_ref{e.version}.compare_exchange_strong(
                                 version, version + 1, std::memory_order_relaxed))
            return;
        std::atomic_thread_fence(std::memory_order_release);
        put(e.meta, meta);
        put(e.white, b.pieces[0]);
        put(e.black, b.pieces[1]);
        put(e.kings, b.kings);
        put(e.count, count);
        put(e.version, version + 2, std::memory_order_release);
    }

    // meta: bit 0 the turn, bits 1..31 the remaining depth, bits 32..63 the generation.
    static constexpr unsigned GENERATION_SHIFT = 32;
    static constexpr std::uint64_t DEPTH_MASK = (std::uint64_t{1} << GENERATION_SHIFT) - 1;

    // Plain words, all read and written through std::atomic_ref, so zeroed memory is a table
    // of empty entries: meta 0 never matches, since generations start at 1.
    struct Entry {
        std::uint64_t version;  // odd while a writer holds the entry
        std::uint64_t meta;
        Bitboard white;
        Bitboard black;
        Bitboard kings;
        std::uint64_t count;
    };
    struct Bucket {
        std::array<Entry, 2> entries;
    };
    static_assert(std::tuple_size_v<decltype(Bucket::entries)> == entries_per_bucket());
    struct Free {
        void operator()(Bucket* p) const { std::free(p); }
    };

    static std::uint64_t load(std::uint64_t& word,
                              std::memory_order order = std::memory_order_relaxed) {
        return std::atomic_ref{word}.load(order);
    }
    static void put(std::uint64_t& word, std::uint64_t value,
                    std::memory_order order = std::memory_order_relaxed) {
        std::atomic_ref{word}.store(value, order);
    }

    // Large pages spare most of the address-translation misses of random probes; the system
    // may refuse, which only costs speed.
    static void advise_huge_pages(void* p, std::size_t bytes) {
        constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
        const auto begin = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }

    static std::size_t physical_memory() {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page <= 0) return std::numeric_limits<std::size_t>::max();
        return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
    }

    static std::size_t bucket_count(std::size_t bytes) {
        const std::size_t n = bytes / sizeof(Bucket);
        constexpr std::size_t MAX_BUCKETS = std::size_t{1} << 32;
        return n == 0 ? 1 : n < MAX_BUCKETS ? n : MAX_BUCKETS;
    }

    std::uint64_t meta_of(const Board& b, std::uint64_t depth) const {
        return index(b.turn) | (depth << 1) | (generation << GENERATION_SHIFT);
    }

    // Mixes the whole key, then maps the low 32 bits onto [0, buckets) by multiplication,
    // which needs no power-of-two size.
    std::size_t slot_index(const Board& b, std::uint64_t meta) const {
        const std::uint64_t h = mix(mix(mix(b.pieces[0], b.pieces[1]), b.kings), meta);
        return static_cast<std::size_t>(((h & 0xffffffff) * buckets) >> 32);
    }

    std::size_t buckets;
    std::unique_ptr<Bucket[], Free> table;
    std::uint64_t generation = 1;
};

}  // namespace vorn
