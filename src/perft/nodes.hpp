#pragma once

// The generation a count does at each node, compiled apart from the recursion: in the
// recursion's own unit the compiler ran out of room to inline the capture search and
// left its scans and list appends as calls, which cost short counts a third of their time.

#include <cstdint>

#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn {

// Every action of side T on `b` into `list`.
template <Team T>
void node_actions(const Board& b, ActionList& list);

// The leaves one ply below `b`, without building quiet moves or child boards; `captures` is
// scratch room. A position without actions counts as one leaf, like a position with one.
template <Team T>
std::uint64_t node_leaves(const Board& b, ActionList& captures);

}  // namespace vorn
