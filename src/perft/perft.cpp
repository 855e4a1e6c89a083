#include "vorn/perft.hpp"

#include <vector>

#include "actiongen/generate.hpp"

namespace vorn {

namespace {

inline constexpr std::size_t PERFT_LIST_CAPACITY = 48;
// What a call leaves behind for the next, at most about 800 KB: lists that grew past this many
// actions (boards with hundreds of captures) and levels past this depth are given back.
inline constexpr std::size_t KEPT_LIST_CAPACITY = 1024;
inline constexpr std::size_t KEPT_LEVELS = 32;

struct PerftLists {
    std::vector<ActionList> per_depth;  // remaining depth d uses per_depth[d - 2]
    ActionList last;                    // captures at remaining depth 1
};

// The last level counts without building quiet moves or child boards; a position without
// actions counts as one leaf, like a position with exactly one.
template <Team T>
std::uint64_t perft_last(const Board& b, ActionList& captures) {
    captures.clear();
    if (b.pieces[index(T)] == 0) return 1;
    std::uint64_t n;
    if (generate_captures<T>(b, captures))
        n = captures.size();
    else
        n = count_quiet_moves<T>(b);
    return n > 1 ? n : 1;
}

template <Team T>
std::uint64_t perft_inner(const Board& b, std::uint64_t depth, PerftLists& lists) {
    if (depth == 1) return perft_last<T>(b, lists.last);
    ActionList& list = lists.per_depth[depth - 2];
    generate_actions<T>(b, list);
    if (list.empty()) return 1;
    std::uint64_t sum = 0;
    for (const Action& a : list) {
        const Board child{opponent(T), {b.pieces[0] ^ a.white, b.pieces[1] ^ a.black},
                          b.kings ^ a.kings};
        sum += perft_inner<opponent(T)>(child, depth - 1, lists);
    }
    return sum;
}

}  // namespace

// The lists stay with the thread between calls: a shallow count, which a search loop asks for
// again and again, would otherwise spend more time allocating them than counting.
std::uint64_t perft(const Board& b, std::uint64_t depth) {
    if (depth == 0) return 1;
    thread_local PerftLists lists;
    if (lists.per_depth.size() < depth - 1) {
        const std::size_t had = lists.per_depth.size();
        lists.per_depth.resize(depth - 1);
        for (std::size_t i = had; i < lists.per_depth.size(); ++i)
            lists.per_depth[i].reserve(PERFT_LIST_CAPACITY);
    }
    lists.last.reserve(PERFT_LIST_CAPACITY);
    const std::uint64_t leaves = b.turn == Team::White ? perft_inner<Team::White>(b, depth, lists)
                                                       : perft_inner<Team::Black>(b, depth, lists);
    const auto trim = [](ActionList& l) {
        if (l.capacity() > KEPT_LIST_CAPACITY) {
            l = ActionList{};
            l.reserve(PERFT_LIST_CAPACITY);
        }
    };
    if (lists.per_depth.size() > KEPT_LEVELS) lists.per_depth.resize(KEPT_LEVELS);
    for (ActionList& l : lists.per_depth) trim(l);
    trim(lists.last);
    return leaves;
}

}  // namespace vorn
