// vorn-perft: leaf counts of the game tree at every depth up to DEPTH, straight on the engine,
// over any number of threads and with an optional transposition table.

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/fen.hpp"
#include "vorn/perft.hpp"

namespace vorn::tools {

namespace {

// Turns the command line into one position and a depth, then counts the leaves below that position
// at depth 1, 2 and so on up to the requested one, printing a row for each. main answers a help
// request first; otherwise parse_arguments yields either Options or a UsageError, and run takes
// the Options, sets up the optional table once and calls perft for each depth with a fresh
// Progress as callback context. Counts go to standard output, progress and errors to standard
// error. The exit code is 0 after a count or help, 2 for a bad command line and 1 when memory or
// threads run out.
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

// Both limits are 64 bits wide like the parsed numbers, so a huge argument is compared in full
// before it is narrowed.
constexpr std::uint64_t MAX_THREADS = MAX_PERFT_THREADS;
constexpr std::uint64_t MAX_HASH_MB = MAX_PERFT_TABLE_MB;

// A checked request: parse_arguments returns one only once depth and the numeric options are
// within their limits. A hash_mb of 0 means that no table is used.
struct Options {
    std::uint64_t depth;
    bool divide;
    unsigned threads;
    std::uint64_t hash_mb;
    Board board;
};

// The message carries neither program name nor newline; main adds both.
struct UsageError {
    std::string message;
};

// Takes the whole text or nothing. from_chars stops at the first foreign character, so "12x"
// leaves ptr short of end and is refused; a value past 64 bits sets ec, and a leading sign is not
// accepted for an unsigned number. "0x1F" gives 31.
std::optional<std::uint64_t> parse_integer(std::string_view text) {
    int base = 10;
    // A bare "0x" is too short for this branch; it is read as decimal, stops at the x and is
    // refused.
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
    // Depth 0 is only a placeholder: it is overwritten below, or the missing depth is reported.
    Options o{0, false, 1, 0, START_BOARD};
    std::optional<std::uint64_t> depth;
    bool position_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The value that follows an option, or none at the end of the line.
        const auto value = [&]() -> std::optional<std::string_view> {
            // Stepping the loop's own i consumes the value, so it is not read again as an
            // argument. The value is taken whatever it looks like: "--threads --divide" complains
            // about the number '--divide'.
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
            // Checked before the loop below, whose four ++i steps would otherwise run past the
            // end. With 6 arguments and i = 1, exactly 4 remain and pass. The subtraction cannot
            // wrap, since i is below args.size().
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
            // TURN is tested before the cast to 8 bits, because 256 would be cut to 0 and pass for
            // White.
            const auto board =
                v[0] > 1 ? std::nullopt
                         : from_bitboards(static_cast<std::uint8_t>(v[0]), v[1], v[2], v[3]);
            if (!board) return UsageError{"--bitboards: " + std::string{TURN_ERROR}};
            // Boards with overlapping colours or lone king marks are not turned away in this
            // function; run prints those as integers instead of FEN.
            o.board = *board;
        } else if (arg.starts_with("-")) {
            // Reached by negative numbers too, so "-3" is reported as an unknown option rather
            // than as a bad DEPTH.
            return UsageError{"unknown option '" + std::string{arg} + "'"};
        } else if (depth) {
            return UsageError{"one DEPTH only, got '" + std::string{arg} + "' as well"};
        } else {
            // The outer optional doubles as the mark that a DEPTH was seen, which is how a second
            // bare argument is noticed.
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

// Shows how far a long count has come: rewritten in place on a terminal, otherwise a line
// now and then.
class Progress {
public:
    // The clock starts here, so an object serves one depth only; the terminal test is made once
    // and decides both the pace and the form of the output.
    explicit Progress(std::uint64_t depth)
        : depth_(depth), start_(Clock::now()), tty_(isatty(STDERR_FILENO) != 0) {}

    // A static function has no object, so it gets the Progress back from the context pointer. That
    // pointer must be the Progress that run stores in progress_context, still alive during the
    // call.
    static void show(void* self, std::size_t done, std::size_t total) {
        static_cast<Progress*>(self)->show(done, total);
    }

    void finish() {
        // Goes back to the start of the line and erases to its end, so the result row does not
        // land on leftovers of the status. Nothing is sent if no status was shown or if standard
        // error is not a terminal.
        if (shown_ && tty_) std::fprintf(stderr, "\r\033[K");
    }

private:
    using Clock = std::chrono::steady_clock;

    void show(std::size_t done, std::size_t total) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        // On a terminal the status first shows after 1 s and then at least 0.5 s apart. Elsewhere
        // the gap is 30 s, and as last_ starts at 0 it also holds back the first line until 30 s
        // have passed.
        if (seconds < (tty_ ? 1.0 : 10.0) || seconds - last_ < (tty_ ? 0.5 : 30.0)) return;
        last_ = seconds;
        shown_ = true;
        std::fprintf(stderr, "%sdepth %llu: %zu of %zu subtrees, %.0f s%s", tty_ ? "\r" : "",
                     static_cast<unsigned long long>(depth_), done, total, seconds,
                     tty_ ? "" : "\n");
        std::fflush(stderr);
    }

    std::uint64_t depth_;
    Clock::time_point start_;
    bool tty_;
    bool shown_ = false;
    // Seconds from start_ to the latest status printed, not a time of day.
    double last_ = 0;
};

// Why the board has no FEN text, or nothing when it is well formed: FEN writes each square
// once, with its colour, so overlapping colours and king marks on empty squares cannot be
// written back.
std::optional<std::string> not_well_formed(const Board& b) {
    char text[160];
    // Overlap is tested first, so a board with both faults reports just this one. White 0x3 and
    // black 0x6 share 0x2.
    if (const Bitboard both = b.white() & b.black()) {
        std::snprintf(text, sizeof text, "squares 0x%llx hold both a white and a black piece",
                      static_cast<unsigned long long>(both));
        return text;
    }
    if (const Bitboard lone = b.kings & ~b.occupied()) {
        std::snprintf(text, sizeof text, "squares 0x%llx are marked as kings but hold no piece",
                      static_cast<unsigned long long>(lone));
        return text;
    }
    return std::nullopt;
}

// Counts past 2^64 print exactly; from 2^128 on the count only says that it overflowed.
std::string leaves_text(const LeafCount& c) {
    return c.overflowed() ? std::string{"overflow (2^128 or more)"} : to_string(c);
}

double as_double(const LeafCount& c) {
    // The high word counts units of 2^64, so high = 1 and low = 0 gives 18446744073709551616. A
    // double rounds large counts, which is enough for the leaves/s column; the exact count is
    // printed by leaves_text.
    return static_cast<double>(c.low) + static_cast<double>(c.high) * 18446744073709551616.0;
}

using Clock = std::chrono::steady_clock;

int run(const Options& o) {
    std::optional<PerftTable> table;
    const Clock::time_point setup = Clock::now();
    // Mebibytes become bytes by the shift: 16 gives 16777216. The set-up is timed apart, so that
    // it does not count towards a depth.
    if (o.hash_mb > 0) table.emplace(static_cast<std::size_t>(o.hash_mb) << 20);
    const double setup_seconds = std::chrono::duration<double>(Clock::now() - setup).count();

    // The fallback prints the four integers in the order and form that --bitboards reads, so the
    // position can still be given again.
    if (const auto why = not_well_formed(o.board))
        std::printf(
            "position not well formed, so without FEN (%s): --bitboards %llu 0x%llx "
            "0x%llx 0x%llx\n",
            why->c_str(), static_cast<unsigned long long>(index(o.board.turn)),
            static_cast<unsigned long long>(o.board.white()),
            static_cast<unsigned long long>(o.board.black()),
            static_cast<unsigned long long>(o.board.kings));
    else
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

    // Keeps the result of the latest depth. As DEPTH is at least 1 the loop runs, and afterwards
    // this holds the counts at DEPTH that the divide list needs.
    PerftResult last;
    for (std::uint64_t d = 1; d <= o.depth; ++d) {
        // Each depth is timed from the start of its work: the root list is built inside.
        const Clock::time_point start = Clock::now();
        // Starts each depth with an empty table, so its time owes nothing to entries left by a
        // shallower one.
        if (table) table->clear();
        Progress progress(d);
        PerftOptions options;
        options.threads = o.threads;
        options.table = table ? &*table : nullptr;
        // Asks for root counts at the last depth only: with DEPTH 5, depths 1 to 4 go without.
        options.divide = o.divide && d == o.depth;
        options.progress = Progress::show;
        options.progress_context = &progress;
        last = perft(o.board, d, options);
        // Must come before the row is printed, as it clears the status line from the terminal.
        progress.finish();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The floor of 1e-9 s keeps the rate from dividing by zero when the clock shows no time
        // passed.
        std::printf("%5llu %20s %12.3f %16.0f\n", static_cast<unsigned long long>(d),
                    leaves_text(last.leaves).c_str(), seconds,
                    as_double(last.leaves) / std::max(seconds, 1e-9));
        std::fflush(stdout);
    }

    if (o.divide) {
        // One line per distinct root action: sequences with equal deltas are one action,
        // whose count holds the leaves below all of them.
        std::printf("\ndivide %llu\n", static_cast<unsigned long long>(o.depth));
        DetailExpander expand(o.board.turn, o.board);
        for (const RootCount& r : last.roots)
            std::printf("%s %s\n", to_notation(expand(r.action)).c_str(),
                        leaves_text(r.leaves).c_str());
        std::printf("total %s\n", leaves_text(last.leaves).c_str());
    }
    return 0;
}

}  // namespace

}  // namespace vorn::tools

int main(int argc, char** argv) {
    using namespace vorn::tools;
    // Scans the whole line before parsing, so help wins even beside a bad option or in the place
    // of an option's value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            // A string_view need not end in a zero byte, so the length goes along as a precision,
            // which printf takes as an int.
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
    // Covers the table's allocation as well as the counting. Rows of depths already finished have
    // been flushed by then and stay visible.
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
