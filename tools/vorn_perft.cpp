// vorn-perft: leaf counts of the game tree at every depth up to DEPTH, straight on the engine,
// over any number of threads and with an optional transposition table.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/actions.hpp"
#include "actiongen/generate.hpp"
#include "vorn/board.hpp"
#include "vorn/fen.hpp"
#include "vorn/perft.hpp"
#include "perft_table.hpp"

namespace vorn::tools {

namespace {

constexpr std::string_view USAGE =
    "usage: vorn-perft DEPTH [--divide] [--threads N] [--hash MB]\n"
    "                  [--fen TEXT | --bitboards TURN WHITE BLACK KINGS]\n";

constexpr std::string_view HELP =
    "\n"
    "Counts the leaf positions of the game tree at each depth from 1 to DEPTH below the\n"
    "standard start (or the given position) and prints each count with its time.\n"
    "\n"
    "  DEPTH          the deepest count, 1 to 4096\n"
    "  --divide       then the count at DEPTH below each root action, in notation\n"
    "  --threads N    share the subtrees among N threads (default 1)\n"
    "  --hash MB      a transposition table of MB mebibytes, shared by all threads; each\n"
    "                 entry holds the whole position, so the counts stay exact\n"
    "  --fen TEXT     the position as text, such as \"W:Wa3,b3,Kd4:Bd6,e7\": side to move,\n"
    "                 then each side's squares, kings prefixed by K\n"
    "  --bitboards TURN WHITE BLACK KINGS\n"
    "                 the position as four integers, decimal or 0x hex; TURN is 0 (White)\n"
    "                 or 1 (Black)\n"
    "\n"
    "Counts go to standard output, progress of long counts to standard error.\n";

constexpr unsigned MAX_THREADS = 1024;
constexpr std::uint64_t MAX_HASH_MB = std::uint64_t{1} << 20;

// Subtrees are split off the root until each thread has this many to take from the queue,
// so that the last ones to finish are small against the whole.
constexpr std::size_t SUBTREES_PER_THREAD = 256;
// Shallower subtrees cost less than handing them out.
constexpr std::uint64_t MIN_SUBTREE_DEPTH = 4;
// Room for the actions of almost every position, so that lists seldom grow during a count.
constexpr std::size_t LIST_CAPACITY = 48;
// A position one ply above the leaves is counted in bulk faster than it is looked up.
constexpr std::uint64_t MIN_STORED_DEPTH = 2;

struct Options {
    std::uint64_t depth;
    bool divide;
    unsigned threads;
    std::uint64_t hash_mb;
    Board board;
};

struct UsageError {
    std::string message;
};

std::optional<std::uint64_t> parse_integer(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::variant<Options, UsageError> parse_arguments(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Options o{0, false, 1, 0, START_BOARD};
    std::optional<std::uint64_t> depth;
    bool position_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The value that follows an option, or none at the end of the line.
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (arg == "--divide") {
            o.divide = true;
        } else if (arg == "--threads") {
            const auto text = value();
            if (!text) return UsageError{"--threads needs a number of threads"};
            const auto n = parse_integer(*text);
            if (!n || *n < 1 || *n > MAX_THREADS)
                return UsageError{"--threads must be 1 to " + std::to_string(MAX_THREADS) +
                                  ", got '" + std::string{*text} + "'"};
            o.threads = static_cast<unsigned>(*n);
        } else if (arg == "--hash") {
            const auto text = value();
            if (!text) return UsageError{"--hash needs a size in MB"};
            const auto n = parse_integer(*text);
            if (!n || *n < 1 || *n > MAX_HASH_MB)
                return UsageError{"--hash must be 1 to " + std::to_string(MAX_HASH_MB) +
                                  " MB, got '" + std::string{*text} + "'"};
            o.hash_mb = *n;
        } else if (arg == "--fen") {
            if (position_given) return UsageError{"give at most one of --fen and --bitboards"};
            position_given = true;
            const auto text = value();
            if (!text) return UsageError{"--fen needs a position text"};
            auto parsed = from_fen(*text);
            if (const auto* error = std::get_if<FenError>(&parsed))
                return UsageError{"--fen: " + error->message};
            o.board = std::get<Board>(parsed);
        } else if (arg == "--bitboards") {
            if (position_given) return UsageError{"give at most one of --fen and --bitboards"};
            position_given = true;
            if (args.size() - i - 1 < 4)
                return UsageError{"--bitboards needs four integers: TURN WHITE BLACK KINGS"};
            std::array<std::uint64_t, 4> v{};
            constexpr std::array<std::string_view, 4> NAMES{"TURN", "WHITE", "BLACK", "KINGS"};
            for (std::size_t k = 0; k < 4; ++k) {
                const std::string_view text = args[++i];
                const auto n = parse_integer(text);
                if (!n)
                    return UsageError{"--bitboards: " + std::string{NAMES[k]} +
                                      " must be a non-negative 64-bit integer, got '" +
                                      std::string{text} + "'"};
                v[k] = *n;
            }
            const auto board = v[0] > 1 ? std::nullopt
                                        : from_bitboards(static_cast<std::uint8_t>(v[0]), v[1],
                                                         v[2], v[3]);
            if (!board) return UsageError{"--bitboards: " + std::string{TURN_ERROR}};
            o.board = *board;
        } else if (arg.starts_with("-")) {
            return UsageError{"unknown option '" + std::string{arg} + "'"};
        } else if (depth) {
            return UsageError{"one DEPTH only, got '" + std::string{arg} + "' as well"};
        } else {
            depth = parse_integer(arg);
            if (!depth || *depth < 1 || *depth > MAX_PERFT_DEPTH)
                return UsageError{"DEPTH must be 1 to " + std::to_string(MAX_PERFT_DEPTH) +
                                  ", got '" + std::string{arg} + "'"};
        }
    }
    if (!depth) return UsageError{"DEPTH is missing"};
    o.depth = *depth;
    return o;
}

// One thread's counting state: one list per remaining depth, reused at every node.
struct Counter {
    std::vector<ActionList> per_depth;  // remaining depth d uses per_depth[d - 2]
    ActionList last;                    // captures at remaining depth 1
    PerftTable* table;

    Counter(std::uint64_t depth, PerftTable* t) : per_depth(depth > 1 ? depth - 1 : 0), table(t) {
        for (ActionList& l : per_depth) l.reserve(LIST_CAPACITY);
        last.reserve(LIST_CAPACITY);
    }
};

// The last level counts without building quiet moves or child boards; a position without
// actions counts as one leaf, like a position with exactly one.
template <Team T>
std::uint64_t count_last(const Board& b, ActionList& captures) {
    captures.clear();
    if (b.pieces[index(T)] == 0) return 1;
    const std::uint64_t n =
        generate_captures<T>(b, captures) ? captures.size() : count_quiet_moves<T>(b);
    return n > 1 ? n : 1;
}

template <Team T, bool Hashed>
std::uint64_t count(const Board& b, std::uint64_t depth, Counter& c) {
    if (depth == 1) return count_last<T>(b, c.last);
    if constexpr (Hashed) {
        if (depth >= MIN_STORED_DEPTH) {
            if (const auto hit = c.table->probe(b, depth)) return *hit;
        }
    }
    ActionList& list = c.per_depth[depth - 2];
    generate_actions<T>(b, list);
    std::uint64_t sum = 0;
    for (const Action& a : list) {
        const Board child{opponent(T), {b.pieces[0] ^ a.white, b.pieces[1] ^ a.black},
                          b.kings ^ a.kings};
        sum += count<opponent(T), Hashed>(child, depth - 1, c);
    }
    if (list.empty()) sum = 1;
    if constexpr (Hashed) {
        if (depth >= MIN_STORED_DEPTH) c.table->store(b, depth, sum);
    }
    return sum;
}

std::uint64_t count_subtree(const Board& b, std::uint64_t depth, Counter& c) {
    if (depth == 0) return 1;
    const bool white = b.turn == Team::White;
    if (c.table != nullptr)
        return white ? count<Team::White, true>(b, depth, c) : count<Team::Black, true>(b, depth, c);
    return white ? count<Team::White, false>(b, depth, c) : count<Team::Black, false>(b, depth, c);
}

struct Subtree {
    Board board;
    std::uint32_t root;  // the root action it lies below
};

// The subtrees of one count, all of the same remaining depth, and the leaves met on the way
// down to them (positions without actions), credited to their root actions.
struct Split {
    std::vector<Subtree> subtrees;
    std::uint64_t depth;
    std::vector<std::uint64_t> per_root;
};

// Expands the root level by level until there are `wanted` subtrees or they would get too
// shallow to be worth handing out.
Split split(const Board& root, const ActionList& root_actions, std::uint64_t depth,
            std::size_t wanted) {
    Split s{{}, depth - 1, std::vector<std::uint64_t>(root_actions.size(), 0)};
    for (std::size_t i = 0; i < root_actions.size(); ++i)
        s.subtrees.push_back({apply(root, root_actions[i]), static_cast<std::uint32_t>(i)});
    ActionList list;
    while (s.subtrees.size() < wanted && s.depth > MIN_SUBTREE_DEPTH) {
        std::vector<Subtree> next;
        for (const Subtree& t : s.subtrees) {
            actions_into(t.board, list);
            if (list.empty()) ++s.per_root[t.root];
            for (const Action& a : list) next.push_back({apply(t.board, a), t.root});
        }
        s.subtrees = std::move(next);
        --s.depth;
    }
    return s;
}

// Shows how far a long count has come: rewritten in place on a terminal, otherwise a line
// now and then.
class Progress {
public:
    Progress(std::uint64_t depth, std::size_t total)
        : depth_(depth), total_(total), tty_(isatty(STDERR_FILENO) != 0) {}

    void show(std::size_t done, double seconds) {
        if (seconds < (tty_ ? 1.0 : 10.0) || seconds - last_ < (tty_ ? 0.5 : 30.0)) return;
        last_ = seconds;
        shown_ = true;
        std::fprintf(stderr, "%sdepth %llu: %zu of %zu subtrees, %.0f s%s", tty_ ? "\r" : "",
                     static_cast<unsigned long long>(depth_), done, total_, seconds,
                     tty_ ? "" : "\n");
        std::fflush(stderr);
    }

    void finish() {
        if (shown_ && tty_) std::fprintf(stderr, "\r\033[K");
    }

private:
    std::uint64_t depth_;
    std::size_t total_;
    bool tty_;
    bool shown_ = false;
    double last_ = 0;
};

struct Result {
    std::uint64_t leaves;
    std::vector<std::uint64_t> per_root;  // below each root action, in generation order
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The count at one depth: the subtrees go into one shared queue, which the threads empty.
Result count_depth(const Board& root, const ActionList& root_actions, std::uint64_t depth,
                   unsigned threads, PerftTable* table, Clock::time_point start) {
    if (table) table->new_generation();
    if (root_actions.empty()) return {1, {}};
    if (depth == 1) return {root_actions.size() > 1 ? root_actions.size() : 1,
                            std::vector<std::uint64_t>(root_actions.size(), 1)};

    Split s = split(root, root_actions, depth, SUBTREES_PER_THREAD * threads);
    std::vector<std::uint64_t> counts(s.subtrees.size(), 0);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = threads;
    std::exception_ptr failure;

    const auto work = [&] {
        try {
            Counter c(s.depth, table);
            for (std::size_t i; (i = next.fetch_add(1)) < s.subtrees.size();) {
                counts[i] = count_subtree(s.subtrees[i].board, s.depth, c);
                done.fetch_add(1, std::memory_order_relaxed);
            }
        } catch (...) {
            const std::lock_guard lock{mutex};
            failure = std::current_exception();
            next.store(s.subtrees.size());
        }
        const std::lock_guard lock{mutex};
        if (--running == 0) finished.notify_one();
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
        // The threads already started find the queue empty and end; then the failure is told.
        const std::lock_guard lock{mutex};
        running -= threads - static_cast<unsigned>(pool.size());
        failure = std::current_exception();
        next.store(s.subtrees.size());
    }
    {
        Progress progress(depth, s.subtrees.size());
        std::unique_lock lock{mutex};
        while (!finished.wait_for(lock, std::chrono::milliseconds(250),
                                  [&] { return running == 0; }))
            progress.show(done.load(std::memory_order_relaxed), seconds_since(start));
        progress.finish();
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);

    for (std::size_t i = 0; i < s.subtrees.size(); ++i) s.per_root[s.subtrees[i].root] += counts[i];
    std::uint64_t leaves = 0;
    for (std::uint64_t n : s.per_root) leaves += n;
    return {leaves, std::move(s.per_root)};
}

int run(const Options& o) {
    std::optional<PerftTable> table;
    const Clock::time_point setup = Clock::now();
    if (o.hash_mb > 0) table.emplace(static_cast<std::size_t>(o.hash_mb) << 20);
    const double setup_seconds = seconds_since(setup);

    std::printf("position %s\n", to_fen(o.board).c_str());
    std::printf("threads %u, ", o.threads);
    if (table)
        std::printf("table %llu MB (%zu buckets of %zu entries, set up in %.3f s)\n",
                    static_cast<unsigned long long>(o.hash_mb), table->buckets(),
                    PerftTable::entries_per_bucket(), setup_seconds);
    else
        std::printf("no table\n");
    std::printf("%5s %20s %12s %16s\n", "depth", "leaves", "seconds", "leaves/s");
    std::fflush(stdout);

    const ActionList root_actions = actions(o.board);
    Result last{0, {}};
    for (std::uint64_t d = 1; d <= o.depth; ++d) {
        const Clock::time_point start = Clock::now();
        last = count_depth(o.board, root_actions, d, o.threads, table ? &*table : nullptr, start);
        const double seconds = seconds_since(start);
        std::printf("%5llu %20llu %12.3f %16.0f\n", static_cast<unsigned long long>(d),
                    static_cast<unsigned long long>(last.leaves), seconds,
                    static_cast<double>(last.leaves) / std::max(seconds, 1e-9));
        std::fflush(stdout);
    }

    if (o.divide) {
        std::printf("\ndivide %llu\n", static_cast<unsigned long long>(o.depth));
        for (std::size_t i = 0; i < root_actions.size(); ++i)
            std::printf("%s %llu\n",
                        to_notation(to_detailed(root_actions[i], o.board.turn, o.board)).c_str(),
                        static_cast<unsigned long long>(last.per_root[i]));
        std::printf("total %llu\n", static_cast<unsigned long long>(last.leaves));
    }
    return 0;
}

}  // namespace

}  // namespace vorn::tools

int main(int argc, char** argv) {
    using namespace vorn::tools;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf("%.*s%.*s", static_cast<int>(USAGE.size()), USAGE.data(),
                        static_cast<int>(HELP.size()), HELP.data());
            return 0;
        }
    }
    const auto parsed = parse_arguments(argc, argv);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "%.*svorn-perft: error: %s\n", static_cast<int>(USAGE.size()),
                     USAGE.data(), error->message.c_str());
        return 2;
    }
    try {
        return run(std::get<Options>(parsed));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vorn-perft: error: out of memory\n");
        return 1;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "vorn-perft: error: cannot start the threads: %s\n", e.what());
        return 1;
    }
}
