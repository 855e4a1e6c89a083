/*
 * Generates the actions of a node and counts the leaves one ply below it.
 */
#include "perft/nodes.hpp"

#include "actiongen/generate.hpp"

namespace vorn {

template <Team T>
void node_actions(const Board& b, ActionList& list) {
    generate_actions<T>(b, list);
}

template <Team T>
std::uint64_t node_leaves(const Board& b, ActionList& captures) {
    captures.clear();
    if (b.pieces[index(T)] == 0) return 1;
    // Quiet moves are counted only when no capture is found.
    const std::uint64_t n =
        generate_captures<T>(b, captures) ? captures.size() : count_quiet_moves<T>(b);
    return n > 1 ? n : 1;
}

// The bodies are visible only here, so both sides must be instantiated for other units to link.
template void node_actions<Team::White>(const Board&, ActionList&);
template void node_actions<Team::Black>(const Board&, ActionList&);
template std::uint64_t node_leaves<Team::White>(const Board&, ActionList&);
template std::uint64_t node_leaves<Team::Black>(const Board&, ActionList&);

}  // namespace vorn
