// vorn-pgo-train: the work a profile-guided build learns its branch weights and layout from,
// run once at build time against an instrumented copy of the engine. It plays the paths users
// time: the search on one thread, the batched environment's random steps, random self-play,
// perft and the distinct listing of a king with many ways to take. Its output is thrown away;
// only the profile counts matter, so it needs to be typical work, not a check.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/actions.hpp"
#include "vorn/board.hpp"
#include "vorn/env.hpp"
#include "vorn/fen.hpp"
#include "vorn/perft.hpp"
#include "vorn/search.hpp"
#include "vorn/status.hpp"
#include "vorn/stop.hpp"

namespace vorn::tools {

namespace {

Board board_of(std::string_view fen) {
    const auto read = from_fen(fen);
    if (const Board* b = std::get_if<Board>(&read)) return *b;
    std::fprintf(stderr, "vorn-pgo-train: bad position %.*s\n", static_cast<int>(fen.size()),
                 fen.data());
    return new_board();
}

// An opening, a middle game with kings, and a king ending: the search's mix of men's moves,
// captures and king slides.
constexpr std::string_view SEARCH_POSITIONS[] = {
    "W:WKd1,b2,h2,a3,c3,e3,g3:Bb6,d6,f6,h6,c7,g7,Ke8",
    "B:Wa2,c2,e2,g2,b3,d3,f3,h3,a4,c4:Bb5,d5,f5,h5,a6,c6,e6,g6,b7,d7",
    "W:WKa1,Kc3,e4,g2:BKh8,Kf6,b5,d6",
};

constexpr std::string_view MANY_WAYS = "W:WKa4:BKc1,Kg1,d2,h2,a3,e3,c4,g4,f5,a6,b6,e6,h6,c7,g7,d8";

SearchResult search_from(const Board& b, const SearchLimits& limits) {
    EngineOptions options;
    options.table_bytes = std::size_t{64} << 20;
    Engine engine{options};
    return engine.search(root_of(b), limits);
}

std::uint64_t search_work() {
    SearchLimits to_depth;
    to_depth.depth = 12;
    std::uint64_t nodes = search_from(new_board(), to_depth).nodes;
    SearchLimits to_nodes;
    to_nodes.nodes = 1'500'000;
    for (const std::string_view fen : SEARCH_POSITIONS)
        nodes += search_from(board_of(fen), to_nodes).nodes;
    return nodes;
}

std::uint64_t env_work() {
    std::uint64_t total = 0;
    for (const bool lists : {false, true}) {
        EnvOptions options;
        options.seed = 1;
        BatchEnv env{1024, options, std::span<const Board>{}};
        if (lists) env.keep_lists();
        for (int i = 0; i < (lists ? 100 : 400); ++i) env.step_random();
        for (std::size_t g = 0; g < env.games(); ++g) total += env.plies()[g];
    }
    const StopFlag stop;
    for (std::uint64_t seed = 0; seed < 12; ++seed) {
        const auto played = random_selfplay(200, seed, new_board(), 1, stop);
        if (played) total += played->actions.size();
    }
    return total;
}

std::uint64_t listing_work() {
    std::uint64_t total = perft(new_board(), 7);
    total += perft(board_of(SEARCH_POSITIONS[0]), 5);
    const Board many = board_of(MANY_WAYS);
    ActionList list;
    std::vector<ActionPath> paths;
    for (int i = 0; i < 150; ++i) {
        distinct_detailed_actions(many, list, paths);
        total += list.size();
    }
    for (int i = 0; i < 20; ++i) total += actions(many).size();
    return total;
}

}  // namespace

}  // namespace vorn::tools

int main() {
    using namespace vorn::tools;
    const std::uint64_t nodes = search_work();
    const std::uint64_t plies = env_work();
    const std::uint64_t listed = listing_work();
    std::printf("vorn-pgo-train: %llu nodes, %llu plies, %llu listed\n",
                static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(plies),
                static_cast<unsigned long long>(listed));
    return 0;
}
