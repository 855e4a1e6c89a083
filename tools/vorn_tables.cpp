// vorn-tables: solves the endgame tables of up to N pieces into a directory, or looks a
// position up in them.

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tables_check.hpp"
#include "vorn/fen.hpp"
#include "vorn/tables.hpp"

namespace vorn::tools {

namespace {

// Handles one directory of endgame tables in one of three ways: looking up a position, comparing
// the tables with forward searches, or solving them. run reads the options into local variables
// first and acts only after the whole line has been accepted, so a bad option is refused before a
// table is opened or written. A lookup goes through probe_position, a comparison through
// check_tables or check_horizon, and solving through generate_tables with a callback that prints a
// row per table. A bad command line exits with 2 by way of fail, and failures to open, probe or
// generate exit with 1.
constexpr std::string_view USAGE =
    "usage: vorn-tables DIRECTORY [--pieces N] [--threads N]\n"
    "       vorn-tables DIRECTORY --probe FEN\n"
    "       vorn-tables DIRECTORY --check ROOTS [--pieces N] [--seed S] [--horizon PLIES]\n";

constexpr std::string_view HELP =
    "\n"
    "Solves every endgame table of at most N pieces (default 3, at most 5) and writes one file\n"
    "per material into DIRECTORY, which must exist; prints one line per table: its file, entries,\n"
    "positions with White to move, wins, draws and losses for the side to move, the longest win\n"
    "in plies with a position that needs it, the checksum and the time so far.\n"
    "\n"
    "  --pieces N     the largest tables to solve, 3 to 5\n"
    "  --threads N    workers sharing each table (default 1)\n"
    "  --probe FEN    instead, print the value, plies to the end and plies to the next capture\n"
    "                 (under the 150-action rule) of the position, such as \"W:WKd4,e3:Bd6\"\n"
    "  --check ROOTS  instead, solve the game graph of ROOTS random positions of every\n"
    "                 material of up to N pieces forwards, on its own, and compare all its\n"
    "                 positions with the tables; exits with 1 on any disagreement. The graph\n"
    "                 of a material holds everything play can reach from it, so beyond three\n"
    "                 pieces it takes gigabytes\n"
    "  --horizon PLIES  with --check, instead search ROOTS random positions of every material\n"
    "                 of exactly N pieces forwards to PLIES plies, which stays within reach for\n"
    "                 any N: a position the tables call decided within PLIES plies must be so\n"
    "                 in as many, and no other\n"
    "  --seed S       the random positions' seed (default 1)\n";

// Decimal digits only, and the whole text must be used: "12x", "-1", "0x10" and the empty text
// give nothing, as does a number too large for unsigned.
std::optional<unsigned> parse_count(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Returns the exit code 2, so a caller can report and leave in a single return statement. The
// message needs no program name or newline.
int fail(const std::string& message) {
    std::fprintf(stderr, "vorn-tables: %s\n%.*s", message.c_str(), static_cast<int>(USAGE.size()),
                 USAGE.data());
    return 2;
}

const char* value_name(TableValue v) {
    return v == TableValue::Win ? "win" : v == TableValue::Loss ? "loss" : "draw";
}

// The FEN is read before the tables are opened, so a bad text is refused as a usage error with 2
// without touching the directory. A failure from there on returns 1.
int probe_position(const std::string& directory, std::string_view fen) {
    auto parsed = from_fen(fen);
    if (const auto* error = std::get_if<FenError>(&parsed))
        return fail("--probe: " + error->message);
    auto opened = Tables::open(directory);
    if (const auto* error = std::get_if<TablesOpenError>(&opened)) {
        std::fprintf(stderr, "vorn-tables: %s\n", error->message.c_str());
        return 1;
    }
    const auto found = probe(std::get<Tables>(opened), std::get<Board>(parsed));
    if (const auto* error = std::get_if<ProbeError>(&found)) {
        std::fprintf(stderr, "vorn-tables: %.*s\n", static_cast<int>(message(*error).size()),
                     message(*error).data());
        return 1;
    }
    const TableEntry p = std::get<TableEntry>(found);
    // BEYOND_RULE is a marker, not a number of plies, hence "none". The string made by to_string
    // lives until the end of the whole printf statement, so its c_str stays valid during the call.
    std::printf("%s plies %u capture_plies %s\n", value_name(p.value), p.plies,
                p.capture_plies == BEYOND_RULE ? "none" : std::to_string(p.capture_plies).c_str());
    return 0;
}

int run(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // Help is recognised only as the sole argument; after a directory, "--help" is treated as an
    // option that lacks its value.
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::printf("%.*s%.*s", static_cast<int>(USAGE.size()), USAGE.data(),
                    static_cast<int>(HELP.size()), HELP.data());
        return 0;
    }
    if (args.empty() || args[0].starts_with("-")) return fail("give the table directory first");
    const std::string directory{args[0]};
    GenerateOptions options;
    // These are optional so that an option not given differs from one given as 0, which --horizon
    // accepts.
    std::optional<std::string_view> fen;
    std::optional<unsigned> roots;
    unsigned seed = 1;
    std::optional<unsigned> horizon;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Options here always come in pairs with a value, so this is tested before the name is
        // looked at; an unknown option in last place is therefore told that it needs a value.
        if (i + 1 >= args.size()) return fail(std::string{arg} + " needs a value");
        const std::string_view text = args[++i];
        if (arg == "--probe") {
            fen = text;
        } else if (arg == "--check") {
            roots = parse_count(text);
            if (!roots || *roots < 1)
                return fail("--check needs a number of positions, got '" + std::string{text} + "'");
        } else if (arg == "--horizon") {
            horizon = parse_count(text);
            if (!horizon || *horizon > 64)
                return fail("--horizon must be 0 to 64 plies, got '" + std::string{text} + "'");
        } else if (arg == "--seed") {
            const auto n = parse_count(text);
            if (!n) return fail("--seed needs a number, got '" + std::string{text} + "'");
            seed = *n;
        } else if (arg == "--pieces") {
            const auto n = parse_count(text);
            if (!n || *n < 3 || *n > MAX_TABLE_PIECES)
                return fail("--pieces must be 3 to " + std::to_string(MAX_TABLE_PIECES) +
                            ", got '" + std::string{text} + "'");
            options.pieces = static_cast<int>(*n);
        } else if (arg == "--threads") {
            const auto n = parse_count(text);
            if (!n || *n < 1 || *n > 1024)
                return fail("--threads must be 1 to 1024, got '" + std::string{text} + "'");
            options.threads = *n;
        } else {
            return fail("unknown option '" + std::string{arg} + "'");
        }
    }
    // The order settles conflicts: --probe wins over --check, and solving happens when neither is
    // given. Options that the chosen way does not use are ignored; the horizon, for one, is read
    // only under --check.
    if (fen) return probe_position(directory, *fen);
    if (roots) {
        auto opened = Tables::open(directory);
        if (const auto* error = std::get_if<TablesOpenError>(&opened)) {
            std::fprintf(stderr, "vorn-tables: %s\n", error->message.c_str());
            return 1;
        }
        // Refers into opened, which owns the tables and must outlive the check; both calls return
        // from inside this block.
        const Tables& tables = std::get<Tables>(opened);
        // Tests whether a horizon was given, not its value, so "--horizon 0" still picks
        // check_horizon.
        if (horizon)
            return check_horizon(tables, options.pieces, static_cast<int>(*roots), *horizon, seed);
        return check_tables(tables, options.pieces, static_cast<int>(*roots), seed);
    }

    const auto start = std::chrono::steady_clock::now();
    // The callback holds start by reference, which works because generate_tables is called in this
    // same scope. The seconds run from that one start, so each row shows the total so far, not the
    // time of its own table.
    options.table_done = [&](const TableSummary& s) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A longest_win of 0 means there is no winning position to show, so a dash stands in for
        // the FEN and keeps the columns in place.
        std::printf("%-12s entries %10" PRIu64 " positions %10" PRIu64 " wins %10" PRIu64
                    " draws %10" PRIu64 " losses %10" PRIu64
                    " longest %4u %-24s checksum %016" PRIx64 " %8.1fs\n",
                    table_file_name(s.material).c_str(), s.entries, s.positions, s.wins, s.draws,
                    s.losses, s.longest_win,
                    s.longest_win > 0 ? to_fen(s.longest_win_board).c_str() : "-", s.checksum,
                    seconds);
        // Solving can take long, so each row is pushed out at once, even when the output goes to a
        // file or pipe.
        std::fflush(stdout);
    };
    const auto result = generate_tables(directory, options);
    if (const auto* error = std::get_if<GenerateError>(&result)) {
        std::fprintf(stderr, "vorn-tables: %s\n", error->message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

}  // namespace vorn::tools

int main(int argc, char** argv) {
    return vorn::tools::run(argc, argv);
}
