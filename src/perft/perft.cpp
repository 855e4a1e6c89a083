#include "vorn/perft.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "perft/nodes.hpp"
#include "perft/repeats.hpp"
#include "perft/table.hpp"
#include "vorn/actions.hpp"

namespace vorn {

std::string to_string(const LeafCount& c) {
    if (c.fits_64_bits()) return std::to_string(c.low);
    constexpr std::uint64_t MASK = 0xffffffff;
    // Most significant first; each pass divides the whole number by ten.
    std::uint64_t limbs[4] = {c.high >> 32, c.high & MASK, c.low >> 32, c.low & MASK};
    std::string digits;
    while ((limbs[0] | limbs[1] | limbs[2] | limbs[3]) != 0) {
        std::uint64_t rest = 0;
        for (std::uint64_t& limb : limbs) {
            const std::uint64_t part = (rest << 32) | limb;
            limb = part / 10;
            rest = part % 10;
        }
        digits.push_back(static_cast<char>('0' + rest));
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

PerftTable::PerftTable(std::size_t bytes, const StopFlag* stop)
    : storage_(std::make_unique<Storage>(bytes, stop)) {}
PerftTable::~PerftTable() = default;
std::size_t PerftTable::buckets() const {
    return storage_->buckets;
}
void PerftTable::clear() {
    storage_->new_generation();
}

struct PerftRun {
    static PerftTable::Storage* storage(PerftTable* t) { return t ? t->storage_.get() : nullptr; }
};

namespace {

// Room for the actions of almost every position, so that lists seldom grow during a count.
constexpr std::size_t LIST_CAPACITY = 48;
// What a call on one thread leaves behind for the next: lists that grew past this many
// actions are given back once this many calls in a row did without them (a loop over one
// large board keeps them), and levels past this depth always.
constexpr std::size_t KEPT_LIST_CAPACITY = 1024;
constexpr unsigned CALLS_BEFORE_TRIM = 16;
constexpr std::size_t KEPT_LEVELS = 32;
// Work between two looks at the stop request and the checkpoint: nodes plus leaves, so a
// look comes about every millisecond at the slowest and costs nothing measurable.
constexpr std::uint64_t POLL_WORK = std::uint64_t{1} << 16;
// Subtrees are split off the root until each thread has this many to take from the queue,
// so that the last ones to finish are small against the whole.
constexpr std::size_t SUBTREES_PER_THREAD = 256;
// Shallower subtrees cost less than handing them out.
constexpr std::uint64_t MIN_SUBTREE_DEPTH = 4;
// How often the calling thread of a split count consults its checkpoint and shows progress.
constexpr std::chrono::milliseconds WAIT_POLL{4};
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};

struct Level {
    ActionList list;
    std::vector<std::uint64_t> multiplicity;
};

// One thread's counting state: one list per remaining depth, reused at every node.
struct Counter {
    std::vector<Level> levels;  // remaining depth d uses levels[d - 2]
    ActionList last;            // captures at remaining depth 1
    PerftTable::Storage* table = nullptr;
    const StopFlag* stop = nullptr;     // the caller's request
    const StopFlag* abandon = nullptr;  // another thread of the same count gave up
    Checkpoint checkpoint{};
    std::uint64_t spent = 0;
    bool stopped = false;
    bool busy = false;
    unsigned calls_without_large = 0;

    void prepare(std::uint64_t depth) {
        const std::size_t wanted = depth > 1 ? static_cast<std::size_t>(depth - 1) : 0;
        if (levels.size() < wanted) {
            const std::size_t had = levels.size();
            levels.resize(wanted);
            // Deeper levels get their room when a count first reaches them: a deep request on a
            // board whose games end early would otherwise reserve megabytes on every thread.
            for (std::size_t i = had; i < std::min(wanted, KEPT_LEVELS); ++i) {
                levels[i].list.reserve(LIST_CAPACITY);
                levels[i].multiplicity.reserve(LIST_CAPACITY);
            }
        }
        last.reserve(LIST_CAPACITY);
        spent = 0;
        stopped = false;
    }

    // After a call on a thread that keeps its counter.
    void trim() {
        if (levels.size() > KEPT_LEVELS) levels.resize(KEPT_LEVELS);
        bool large = last.capacity() > KEPT_LIST_CAPACITY;
        for (const Level& l : levels) large = large || l.list.capacity() > KEPT_LIST_CAPACITY;
        if (!large) return;
        bool used = last.size() > KEPT_LIST_CAPACITY;
        for (const Level& l : levels) used = used || l.list.size() > KEPT_LIST_CAPACITY;
        calls_without_large = used ? 0 : calls_without_large + 1;
        if (calls_without_large < CALLS_BEFORE_TRIM) return;
        calls_without_large = 0;
        const auto give_back = [](auto& v) {
            if (v.capacity() > KEPT_LIST_CAPACITY) {
                std::remove_reference_t<decltype(v)>{}.swap(v);
                v.reserve(LIST_CAPACITY);
            }
        };
        give_back(last);
        for (Level& l : levels) {
            give_back(l.list);
            give_back(l.multiplicity);
        }
    }

    // Whether to stop now; once stopped, every later look says so at once.
    [[gnu::noinline]] bool poll() {
        if (!stopped)
            stopped =
                (stop && stop->requested()) || (abandon && abandon->requested()) || checkpoint();
        spent = stopped ? POLL_WORK : 0;
        return stopped;
    }
};

// The one recursion of every board count. A stopped count returns early with partial sums,
// which never reach the table.
template <Team T, bool Hashed>
LeafCount count_below(const Board& b, std::uint64_t depth, Counter& c) {
    if (depth == 1) return {node_leaves<T>(b, c.last), 0};
    if (c.spent >= POLL_WORK && c.poll()) return {};
    if constexpr (Hashed) {
        if (const auto hit = c.table->probe(b, depth)) return {*hit, 0};
    }
    Level& level = c.levels[depth - 2];
    ActionList& list = level.list;
    node_actions<T>(b, list);
    if (list.empty()) return {1, 0};
    c.spent += list.size();
    LeafCount sum;
    // One ply above the leaves a repeat saves only one count of captures, which comparing
    // a short list pairwise costs about as much as; a long list is sorted, which pays.
    if ((depth > 2 || list.size() > PAIRWISE_REPEATS) && may_repeat(b, list)) {
        collapse_repeats(list, level.multiplicity);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const LeafCount below =
                count_below<opponent(T), Hashed>(apply(b, list[i]), depth - 1, c);
            sum += level.multiplicity[i] == 1 ? below : below * LeafCount{level.multiplicity[i], 0};
        }
    } else {
        for (const Action& a : list)
            sum += count_below<opponent(T), Hashed>(apply(b, a), depth - 1, c);
    }
    if (depth == 2) c.spent += sum.low;
    if constexpr (Hashed) {
        if (!c.stopped && sum.fits_64_bits()) c.table->store(b, depth, sum.low);
    }
    return sum;
}

LeafCount count_subtree(const Board& b, std::uint64_t depth, Counter& c) {
    if (depth == 0) return {1, 0};
    const bool white = b.turn == Team::White;
    if (c.table != nullptr)
        return white ? count_below<Team::White, true>(b, depth, c)
                     : count_below<Team::Black, true>(b, depth, c);
    return white ? count_below<Team::White, false>(b, depth, c)
                 : count_below<Team::Black, false>(b, depth, c);
}

// The distinct actions of the root in order of first appearance, each with its multiplicity
// and no leaves yet.
std::vector<RootCount> distinct_roots(const Board& b) {
    const ActionList list = actions(b);
    std::vector<RootCount> roots;
    if (!may_repeat(b, list)) {
        roots.reserve(list.size());
        for (const Action& a : list) roots.push_back({a, 1, {}});
        return roots;
    }
    std::vector<std::uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0);
    const auto key = [&](std::uint32_t i) {
        return std::tuple{list[i].white, list[i].black, list[i].kings};
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return key(x) < key(y); });
    std::vector<std::pair<std::uint32_t, std::uint64_t>> firsts;  // first index, multiplicity
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && list[order[i]] == list[order[i - 1]])
            ++firsts.back().second;
        else
            firsts.push_back({order[i], 1});
    }
    std::sort(firsts.begin(), firsts.end());
    roots.reserve(firsts.size());
    for (const auto& [first, n] : firsts) roots.push_back({list[first], n, {}});
    return roots;
}

// Takes the thread's kept counter, or a fresh one when a checkpoint has started another
// count on this thread while the kept one is in use.
class KeptCounter {
public:
    KeptCounter() {
        thread_local Counter kept;
        if (!kept.busy) {
            counter_ = &kept;
            kept.busy = true;
        } else {
            fresh_ = std::make_unique<Counter>();
            counter_ = fresh_.get();
        }
    }
    KeptCounter(const KeptCounter&) = delete;
    KeptCounter& operator=(const KeptCounter&) = delete;
    ~KeptCounter() {
        if (fresh_) return;
        counter_->trim();
        counter_->busy = false;
    }
    Counter& operator*() const { return *counter_; }

private:
    Counter* counter_;
    std::unique_ptr<Counter> fresh_;
};

// The whole count on the calling thread.
PerftResult count_here(const Board& b, std::uint64_t depth, const PerftOptions& options) {
    const KeptCounter kept;
    Counter& c = *kept;
    c.prepare(depth);
    c.table = PerftRun::storage(options.table);
    c.stop = options.stop;
    c.abandon = nullptr;
    c.checkpoint = options.checkpoint;
    PerftResult result;
    if (!options.divide || depth == 0) {
        result.leaves = count_subtree(b, depth, c);
    } else {
        result.roots = distinct_roots(b);
        for (RootCount& r : result.roots) {
            r.leaves =
                count_subtree(apply(b, r.action), depth - 1, c) * LeafCount{r.multiplicity, 0};
            result.leaves += r.leaves;
        }
        if (result.roots.empty()) result.leaves = {1, 0};
    }
    result.stopped = c.stopped;
    c.table = nullptr;
    c.stop = nullptr;
    c.checkpoint = {};
    return result;
}

struct Subtree {
    Board board;
    std::uint32_t root;  // the distinct root action it lies below
    LeafCount weight;    // the sequences that lead to it: the product of multiplicities
};

// The subtrees of one count, all of the same remaining depth, and the leaves met on the way
// down to them (positions without actions), credited to their root actions.
struct Split {
    std::vector<Subtree> subtrees;
    std::uint64_t depth;
    std::vector<LeafCount> per_root;
};

// Expands the root level by level until there are `wanted` subtrees or they would get too
// shallow to be worth handing out. Empty when `stop` says so meanwhile.
template <typename Stop>
Split split(const Board& root, const std::vector<RootCount>& roots, std::uint64_t depth,
            std::size_t wanted, Stop&& stop) {
    Split s{{}, depth - 1, std::vector<LeafCount>(roots.size())};
    for (std::size_t i = 0; i < roots.size(); ++i)
        s.subtrees.push_back({apply(root, roots[i].action), static_cast<std::uint32_t>(i),
                              LeafCount{roots[i].multiplicity, 0}});
    Level level;
    while (s.subtrees.size() < wanted && s.depth > MIN_SUBTREE_DEPTH) {
        std::vector<Subtree> next;
        for (std::size_t k = 0; k < s.subtrees.size(); ++k) {
            if (k % 1024 == 0 && stop()) return {};
            const Subtree& t = s.subtrees[k];
            actions_into(t.board, level.list);
            if (level.list.empty()) {
                s.per_root[t.root] += t.weight;
                continue;
            }
            if (may_repeat(t.board, level.list)) {
                collapse_repeats(level.list, level.multiplicity);
            } else {
                level.multiplicity.assign(level.list.size(), 1);
            }
            for (std::size_t i = 0; i < level.list.size(); ++i)
                next.push_back({apply(t.board, level.list[i]), t.root,
                                t.weight * LeafCount{level.multiplicity[i], 0}});
        }
        s.subtrees = std::move(next);
        --s.depth;
    }
    return s;
}

// The count split over threads: the subtrees go into one shared queue, which the threads
// empty while the calling thread waits, consulting the checkpoint and showing progress.
PerftResult count_split(const Board& b, std::uint64_t depth, const PerftOptions& options) {
    PerftResult result;
    result.roots = distinct_roots(b);
    if (result.roots.empty()) {
        result.leaves = {1, 0};
        return result;
    }
    StopFlag abandon;
    const auto stop_now = [&] {
        if ((options.stop && options.stop->requested()) || options.checkpoint()) abandon.request();
        return abandon.requested();
    };
    const unsigned threads = std::max(options.threads, 1u);
    Split s = split(b, result.roots, depth, SUBTREES_PER_THREAD * threads, stop_now);
    if (abandon.requested()) {
        result.stopped = true;
        return result;
    }

    std::vector<LeafCount> counts(s.subtrees.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = threads;
    bool stopped = false;  // by a worker, under the mutex
    bool checkpoint_stopped = false;
    std::exception_ptr failure;

    const auto work = [&] {
        try {
            Counter c;
            c.prepare(s.depth);
            c.table = PerftRun::storage(options.table);
            c.stop = options.stop;
            c.abandon = &abandon;
            for (std::size_t i; (i = next.fetch_add(1)) < s.subtrees.size();) {
                counts[i] = count_subtree(s.subtrees[i].board, s.depth, c);
                if (c.stopped) break;
                done.fetch_add(1, std::memory_order_relaxed);
            }
            if (c.stopped) {
                const std::lock_guard lock{mutex};
                stopped = true;
            }
        } catch (...) {
            const std::lock_guard lock{mutex};
            if (!failure) failure = std::current_exception();
            abandon.request();
        }
        const std::lock_guard lock{mutex};
        if (--running == 0) finished.notify_one();
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
        // The threads already started see the request and end; then the failure is told.
        const std::lock_guard lock{mutex};
        running -= threads - static_cast<unsigned>(pool.size());
        if (!failure) failure = std::current_exception();
        abandon.request();
    }
    {
        const auto start = std::chrono::steady_clock::now();
        auto shown = start;
        std::unique_lock lock{mutex};
        while (!finished.wait_for(lock, WAIT_POLL, [&] { return running == 0; })) {
            lock.unlock();
            if (!abandon.requested() && options.checkpoint()) {
                abandon.request();
                checkpoint_stopped = true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (options.progress && now - shown >= PROGRESS_INTERVAL) {
                shown = now;
                options.progress(options.progress_context, done.load(std::memory_order_relaxed),
                                 s.subtrees.size());
            }
            lock.lock();
        }
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    if (stopped || checkpoint_stopped || abandon.requested()) {
        result.stopped = true;
        return result;
    }

    for (std::size_t i = 0; i < s.subtrees.size(); ++i)
        s.per_root[s.subtrees[i].root] += counts[i] * s.subtrees[i].weight;
    for (std::size_t i = 0; i < result.roots.size(); ++i) {
        result.roots[i].leaves = s.per_root[i];
        result.leaves += s.per_root[i];
    }
    if (!options.divide) result.roots.clear();
    return result;
}

}  // namespace

PerftResult perft(const Board& b, std::uint64_t depth, const PerftOptions& options) {
    if (depth <= 1 || (options.threads <= 1 && !options.progress))
        return count_here(b, depth, options);
    return count_split(b, depth, options);
}

std::uint64_t perft(const Board& b, std::uint64_t depth) {
    const LeafCount leaves = perft(b, depth, PerftOptions{}).leaves;
    if (!leaves.fits_64_bits())
        throw std::overflow_error("perft: the leaf count does not fit in 64 bits");
    return leaves.low;
}

}  // namespace vorn
