#pragma once

// Move generation: the legal actions of a position, as a new list or into a list the caller
// reuses. The board is never changed.

#include <vector>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn {

// Every legal action of the side to move, in the fixed order: king captures, man captures
// (longest only), otherwise quiet king moves then quiet man moves. Throws std::bad_alloc only.
ActionList actions(const Board& b);

// The same list, written into the caller's list after emptying it; its capacity is kept.
void actions_into(const Board& b, ActionList& list);

// One entry per distinct action (equal deltas are one action), in order of first appearance in
// `actions`. Searches, tables and front-ends want this list; `actions` keeps every sequence.
// A king's hop made a second time in a search (the same piece jumped the same way after the
// same captures) is not followed again, and a king whose search grows past a few hundred hops
// (against at most 16 opponent pieces) is listed from a graph of the pieces it has taken, each
// set's hops made once; so a position whose kings make each action along thousands of walks
// lists in a fraction of the time `actions` takes. Per-thread storage of the search stays
// between calls. Throws std::bad_alloc only.
ActionList distinct_actions(const Board& b);
// The same list, written into the caller's list after emptying it; its capacity is kept.
void distinct_actions_into(const Board& b, ActionList& list);

// The distinct actions written into `list`, and into `paths` the detailed form of each, what
// to_detailed gives for it (so the path actions() shows for it), found by searching once
// for all of them rather than once per action. Throws std::bad_alloc only.
void distinct_detailed_actions(const Board& b, ActionList& list, std::vector<ActionPath>& paths);

}  // namespace vorn
